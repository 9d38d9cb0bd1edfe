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
  EXPECT_EQ(fixed.date, (1981 - 1980) * 512 + 1 * 32 + 1);
  EXPECT_EQ(fixed.time, 1 * 2048 + 1 * 32);
  EXPECT_FALSE(dos_get_stamp("MISSING.CFG", back));
}
