#include "main/appli.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_dir.h"

TEST(ApplicationFile, HeaderAndTwoLinesGiveTwoEntries) {
  scratch_dir dir;
  dos_mkdir("SYS");
  write_file(dir.path + "/SYS/APPLI.DAT",
             "ORU applications\r\n"
             "  Word Processor    1 WP       Writes letters\r\n"
             "  Text Editor       2 EDIT     A plain editor\r\n");
  application_table apps;
  EXPECT_EQ(read_application_file(apps), 2);
  EXPECT_STREQ(apps[0].title, "Word Processor    ");
  EXPECT_EQ(apps[0].number, 1);
  EXPECT_STREQ(apps[0].batch_name, "WP");
  EXPECT_STREQ(apps[0].description, "Writes letters");
  EXPECT_STREQ(apps[1].batch_name, "EDIT") << "EDIT and four blanks name EDIT.BAT";
  EXPECT_EQ(application_batch_path(apps[1]), "SYS\\EDIT.BAT");
  EXPECT_EQ(apps[2].title[0], 127);

  write_file(dir.path + "/SYS/EDIT.BAT", std::string("#!/bin/sh\r\nedit \"$@\"\x1a\x00tail", 26));
  EXPECT_EQ(copy_application_batch(apps[1]), 1);
  EXPECT_EQ(read_file(dir.path + "/SYS/ORUTEMP.BAT"), read_file(dir.path + "/SYS/EDIT.BAT"));
}

TEST(ApplicationFile, MissingShortLongAndBinaryLinesStayInBounds) {
  scratch_dir dir;
  application_table apps;
  EXPECT_EQ(read_application_file(apps), 0);
  EXPECT_STREQ(apps[0].title, " System Error ");
  EXPECT_STREQ(apps[0].description, "System Error: can't find the APL file!!!");

  dos_mkdir("SYS");
  std::string lines = "header\n";
  lines += "x\n";                                // short
  lines += "  " + std::string(200, 'L') + "\n";  // long: cut into pieces
  const char binary[] = "  \x01\xff\x00zz  X9 \xfe\xfe";
  lines += std::string(binary, sizeof binary - 1) + "\n";  // binary, NUL, non-digit number
  for (int i = 0; i < 30; ++i) lines += "  More lines than fit 1 MORE     d\n";
  write_file(dir.path + "/SYS/APPLI.DAT", lines);
  EXPECT_EQ(read_application_file(apps), application_count);
  for (const auto& app : apps) {
    EXPECT_LE(strlen(app.title), 18u);
    EXPECT_LE(strlen(app.batch_name), 8u);
    EXPECT_LE(strlen(app.description), 49u);
  }
  EXPECT_STREQ(apps[0].title, "");
  EXPECT_EQ(apps[0].number, 0);
}

TEST(ApplicationFile, ACopyCutShortByAFullDiskLeavesNoBatchFile) {
  scratch_dir dir;
  dos_mkdir("SYS");
  write_file(dir.path + "/SYS/BIG.BAT", std::string(20000, 'x'));
  write_file(dir.path + "/SYS/ORUTEMP.BAT", "the last application");
  application_entry app;
  strcpy(app.batch_name, "BIG");
  int copied;
  {
    file_size_limit full_disk(4096);
    copied = copy_application_batch(app);
  }
  EXPECT_EQ(copied, 0);
  EXPECT_FALSE(dos_exists("SYS\\ORUTEMP.BAT")) << "the starting script finds nothing to run";
  std::vector<dos_find_entry> left = dos_find("SYS\\*.*");
  ASSERT_EQ(left.size(), 1u) << "no part of the copy is left beside it";
  EXPECT_EQ(left[0].name, "BIG.BAT");
}
