/*
 * Checks the DOS-style file calls against a real host directory: wildcard matching on plain
 * strings first, then lookup, time stamps and whole-file replacement inside a scratch_dir. The
 * file tests pass relative DOS paths to the calls and reach the same files through dir.path with
 * host calls, so both views have to agree. Steps within a test build on each other, as later ones
 * use the files and modes that earlier ones left.
 */
#include "platform/dosfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_dir.h"

TEST(DosWildcard, MatchesNameAndExtensionApart) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.IN*", "B7L14135.INN", true}, {"*.IN*", "B7L14135.INO", true}, {"*.IN*", "B7L14135.OUT", false},
      {"*.OUT", "b7l14135.out", true}, {"*.*", "README", true},         {"*", "README", true},
      {"?.TXT", "A.TXT", true},        {"?.TXT", "AB.TXT", false},      {"AB??.TXT", "AB.TXT", true},
      {"*.", "README", true},          {"*.", "A.B", false},            {"GE_MAIL?.BOK", "GE_MAILA.BOK", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(DosFiles, NamesFoundIgnoringCaseAndCreatedUpperCase) {
  scratch_dir dir;
  ASSERT_TRUE(dos_mkdir("user1"));
  EXPECT_TRUE(dos_is_dir("USER1"));
  FILE* f = dos_fopen("User1\\b7l14135.inn", "wb");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  struct stat st;
  EXPECT_EQ(stat((dir.path + "/USER1/B7L14135.INN").c_str(), &st), 0);
  EXPECT_EQ(dos_file_length("USER1\\B7L14135.INN"), 1);
  // Made by the host under a lower-case name, so the lookups below succeed only by comparing
  // without case; dos_find gives the name as it is on disk.
  std::ofstream(dir.path + "/USER1/lower.out") << "abc";
  EXPECT_EQ(dos_file_length("user1\\LOWER.OUT"), 3);
  auto found = dos_find("USER1\\*.OUT");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "lower.out");
  EXPECT_TRUE(dos_rename("USER1\\LOWER.OUT", "USER1\\B7L14135.OUB"));
  EXPECT_FALSE(dos_rename("USER1\\B7L14135.OUB", "USER1\\B7L14135.INN")) << "rename onto an existing file";
  EXPECT_TRUE(dos_remove("USER1\\B7L14135.OUB"));
  EXPECT_EQ(dos_file_length("USER1\\B7L14135.OUB"), -1);
}

TEST(DosFiles, StampsRoundTripThroughModificationTime) {
  scratch_dir dir;
  fclose(dos_fopen("SYS.CFG", "wb"));
  dos_stamp fixed{dos_pack_date(1981, 1, 1), dos_pack_time(1, 1, 0)};
  ASSERT_TRUE(dos_set_stamp("SYS.CFG", fixed));
  dos_stamp back;
  ASSERT_TRUE(dos_get_stamp("SYS.CFG", back));
  EXPECT_EQ(back.date, fixed.date);
  EXPECT_EQ(back.time, fixed.time);
  // Year since 1980, month and day: 512 + 32 + 1 = 545.
  EXPECT_EQ(fixed.date, (1981 - 1980) * 512 + 1 * 32 + 1);
  EXPECT_EQ(fixed.time, 1 * 2048 + 1 * 32);
  EXPECT_FALSE(dos_get_stamp("MISSING.CFG", back));
}

// A file written anew replaces the old one only when it is whole: a write
// that fails on a full disk leaves the old bytes and nothing beside them.
// Modes: a new file gets the usual one, a replaced file keeps its own,
// owner_only narrows it.
TEST(DosFiles, ReplacingAFileRisksNothingAndKeepsItsMode) {
  scratch_dir dir;
  auto mode_of = [](const char* name) {
    struct stat st {};
    stat(dos_host_path(name).c_str(), &st);
    return st.st_mode & 0777;
  };
  // A fixed mask makes the expected mode certain: 0666 without 022 is 0644.
  mode_t mask = umask(022);
  ASSERT_TRUE(dos_replace_file("note.txt", "first\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/NOTE.TXT"));
  EXPECT_EQ(mode_of("NOTE.TXT"), 0644u);

  chmod(dos_host_path("NOTE.TXT").c_str(), 0640);
  ASSERT_TRUE(dos_replace_file_with("NOTE.TXT", [](FILE* f) { fprintf(f, "second %d\r\n", 2); }));
  EXPECT_EQ(file_bytes("NOTE.TXT"), "second 2\r\n");
  EXPECT_EQ(mode_of("NOTE.TXT"), 0640u);
  ASSERT_TRUE(dos_replace_file("NOTE.TXT", "third\r\n", true));
  EXPECT_EQ(mode_of("NOTE.TXT"), 0600u);

  {
    file_size_limit limit(100);
    EXPECT_FALSE(dos_replace_file("NOTE.TXT", std::string(500, 'x')));
    // The callback returns nothing, so the failed write has to be noticed from the stream itself.
    EXPECT_FALSE(dos_replace_file_with("NOTE.TXT", [](FILE* f) { fputs(std::string(500, 'y').c_str(), f); }));
  }
  EXPECT_EQ(file_bytes("NOTE.TXT"), "third\r\n");
  EXPECT_EQ(dos_find("*.*").size(), 1u);
  EXPECT_FALSE(dos_replace_file("NODIR\\NOTE.TXT", "x"));
  umask(mask);
}
