#include "platform/dosfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_dir.h"

TEST(DosWildcard, MatchesNameAndExtensionApart) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.IN*", "B7L14135.INN", true},
      {"*.IN*", "B7L14135.INO", true},
      {"*.IN*", "B7L14135.OUT", false},
      {"*.OUT", "b7l14135.out", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"AB??.TXT", "AB.TXT", true},
      {"*.", "README", true},
      {"*.", "A.B", false},
      {"GE_MAIL?.BOK", "GE_MAILA.BOK", true},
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

// Opening to write never waits: a FIFO nobody reads fails at once. The
// program's own files are regular files only; a target the user names may
// also be a device or a FIFO that is read. Nothing else is cut short.
TEST(DosFiles, OpeningToWriteNeverWaitsAndTakesOnlyWhatItMay) {
  scratch_dir dir;
  mkfifo((dir.path + "/PIPE.TXT").c_str(), 0600);
  mkfifo((dir.path + "/READ.TXT").c_str(), 0600);
  int reader = open((dir.path + "/READ.TXT").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  mkdir((dir.path + "/SUB").c_str(), 0700);
  write_file(dir.path + "/PLAIN.TXT", "kept");
  struct {
    const char* name;
    const char* mode;
    bool target;  // dos_fopen_target, else dos_fopen
    bool opened;
    int why;
  } cases[] = {
      {"PIPE.TXT", "ab", false, false, EPIPE},
      {"PIPE.TXT", "wb", true, false, EPIPE},
      {"READ.TXT", "ab", false, false, DOS_NOT_REGULAR},
      {"READ.TXT", "w+b", true, true, 0},
      {"/dev/null", "wb", false, false, DOS_NOT_REGULAR},
      {"/dev/null", "ab", true, true, 0},
      {"SUB", "wb", true, false, EISDIR},
      {"PLAIN.TXT", "ab", false, true, 0},
      {"NEW.TXT", "w+b", false, true, 0},
  };
  for (const auto& c : cases) {
    errno = 0;
    FILE* f = c.target ? dos_fopen_target(c.name, c.mode) : dos_fopen(c.name, c.mode);
    EXPECT_EQ(f != nullptr, c.opened) << c.name << " " << c.mode << " " << c.target;
    if (f) {
      fputs("+", f);
      EXPECT_EQ(fclose(f), 0) << c.name;
    } else {
      EXPECT_EQ(errno, c.why) << c.name << " " << c.mode << ": " << dos_open_failure_text(errno);
    }
  }
  EXPECT_EQ(file_bytes("PLAIN.TXT"), "kept+");
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 1);  // what went into the read FIFO
  close(reader);
  EXPECT_EQ(dos_open_failure_text(EPIPE), "no program reads that pipe");
  EXPECT_EQ(dos_open_failure_text(DOS_NOT_REGULAR), "it is not a regular file");
  FILE* f = dos_fopen("PLAIN.TXT", "wb");  // a regular file is cut to nothing
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(file_bytes("PLAIN.TXT"), "");
}

// A file replaced through a symbolic link stays shared: the link stays and
// the file it points to (through further links, relative or not) gets the
// new text; a link to nothing yet makes its target.
TEST(DosFiles, ReplacingThroughALinkWritesItsTarget) {
  scratch_dir dir;
  mkdir((dir.path + "/SHARED").c_str(), 0700);
  write_file(dir.path + "/SHARED/WORDS.DIC", "OLD\r\n");
  ASSERT_EQ(symlink("SHARED/WORDS.DIC", (dir.path + "/MIDDLE.DIC").c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "/MIDDLE.DIC").c_str(), (dir.path + "/ORU_USER.DIC").c_str()), 0);
  ASSERT_EQ(symlink("SHARED/LATER.DIC", (dir.path + "/DANGLING.DIC").c_str()), 0);
  ASSERT_TRUE(dos_replace_file("ORU_USER.DIC", "NEW\r\n"));
  ASSERT_TRUE(dos_replace_file_with("DANGLING.DIC", [](FILE* f) { fputs("MADE\r\n", f); }));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path + "/ORU_USER.DIC"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path + "/MIDDLE.DIC"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path + "/DANGLING.DIC"));
  EXPECT_EQ(read_file(dir.path + "/SHARED/WORDS.DIC"), "NEW\r\n");
  EXPECT_EQ(read_file(dir.path + "/SHARED/LATER.DIC"), "MADE\r\n");
}
