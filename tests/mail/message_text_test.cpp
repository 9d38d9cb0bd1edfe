#include "mail/message_text.h"

#include <gtest/gtest.h>

#include <string>

#include "key_wait_record.h"
#include "platform/cp437.h"
#include "platform/screen.h"
#include "session/mail_test_util.h"

TEST(ViewMail, ShowsTheMessageFileFramedAndCentredUntilEscape) {
  mail_world world;
  headless_backend& keys = use_headless_screen();
  write_dos_file("USER1\\B7L14135.INO", std::string(65, ' ') + "\n\nItem    1234567\nFrom:   J.SMITH\n");
  key_wait_record waits(key_wait_record::waits_and_checks);
  keys.push_key(KEY_ESC);
  EXPECT_EQ(show_text_file("USER1\\B7L14135.INO"), 1);
  ASSERT_FALSE(waits.screens.empty());
  const text_screen& s = waits.screens.front();
  auto text_at = [&](int row, int col, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(s.at(row, col + int(i)).ch));
    return out;
  };
  // 18 rows by 74 columns inside the frame: rows 2..21, columns 2..77.
  struct {
    int row, col;
    const char* ch;
  } corners[] = {{2, 2, "┌"}, {2, 77, "┐"}, {21, 2, "└"}, {21, 77, "┘"}};
  for (const auto& c : corners) {
    EXPECT_EQ(text_at(c.row, c.col, 1), utf8_to_cp437(c.ch)) << c.row << "," << c.col;
    EXPECT_EQ(s.at(c.row, c.col).attr, 0x17) << c.row << "," << c.col;
  }
  EXPECT_NE(waits.texts.front().find("► View Mail ◄"), std::string::npos);
  // The file from its first row: an index line of blanks, an empty line, the
  // item line, in the viewer's colour.
  EXPECT_EQ(text_at(5, 3, 15), "Item    1234567");
  EXPECT_EQ(s.at(5, 3).attr, 0x17);
  EXPECT_EQ(text_at(6, 3, 15), "From:   J.SMITH");
}

TEST(ViewMail, AFileThatCannotBeOpenedShowsNothing) {
  mail_world world;
  use_headless_screen();
  key_wait_record waits;
  EXPECT_EQ(show_text_file("USER1\\MISSING.INO"), 0);
  EXPECT_TRUE(waits.screens.empty());
}
