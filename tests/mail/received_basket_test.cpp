// The received baskets' lists and Read Email on the headless screen.
#include <gtest/gtest.h>

#include <cstring>

#include "basket_test_util.h"
#include "config/settings.h"
#include "mail/baskets.h"

namespace {

// Message i of a basket: its name sorts after every lower i, so the list
// shows the highest i first.
std::string name_of(int i, const char* ext = "INN") {
  char name[16];
  snprintf(name, sizeof name, "B7L14%03X.%s", i, ext);
  return name;
}

void put_message(int i, const std::string& sender = "John Smith", const char* ext = "INN") {
  write_dos_file("USER1\\" + name_of(i, ext),
                 received_file("Subject " + std::to_string(i), sender, "Text of message " + std::to_string(i)));
}

bool exists(int i, const char* ext) { return dos_exists("USER1\\" + name_of(i, ext)); }

struct basket_fixture : ::testing::Test {
  mail_world world;
  screen_watch watch;
  void TearDown() override { MAILNAME[0] = 0; }
  const std::string& last_screen() { return screen_watch::seen.back(); }
};

}  // namespace

TEST_F(basket_fixture, SeventeenMessagesMakeTwoPages) {
  for (int i = 0; i < 17; ++i) put_message(i);
  // Focus on Next Page: to page 2; again: "Warning" on the last page; Tab
  // twice wraps to the page field, where 0 shows page 1.
  watch.keys->push_keys({KEY_ENTER});
  watch.keys->push_keys({KEY_ENTER});
  watch.keys->push_keys({KEY_TAB, KEY_TAB});
  watch.keys->push_text("0");
  watch.keys->push_keys({KEY_ENTER, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("17 Messages"));
  EXPECT_TRUE(watch.shown("2   of 2"));
  EXPECT_TRUE(watch.shown("  0 Subject 0 "));  // the oldest alone on page 2
  EXPECT_EQ(watch.tones(100), 1);
  EXPECT_NE(last_screen().find("1   of 2"), std::string::npos);
  EXPECT_NE(last_screen().find("  0 Subject 16 "), std::string::npos);
  EXPECT_NE(last_screen().find("  F Subject 1 "), std::string::npos);
}

TEST_F(basket_fixture, CopiesToOneselfGoToCarbonCopyMail) {
  strcpy(MAILNAME, "Ann User");
  put_message(0);
  put_message(1, "ANN USERSON");
  put_message(2);
  // Row 0 is message 2; Next skips message 1 to message 0 (3 of 3); the
  // marked row cannot be chosen.
  watch.keys->push_keys({KEY_ALT_0, KEY_ALT_N, KEY_ESC, KEY_ALT_1, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("Text of message 0"));
  EXPECT_FALSE(watch.shown("Text of message 1"));
  EXPECT_TRUE(watch.shown("  3 of   3"));
  EXPECT_TRUE(watch.shown("ANN USERSON                   07/21 C"));
  EXPECT_EQ(watch.tones(100), 1);
  EXPECT_TRUE(exists(1, "CCM"));
  EXPECT_TRUE(exists(0, "INO"));
  EXPECT_TRUE(exists(2, "INO"));
}

TEST_F(basket_fixture, DeleteInTheListToggles) {
  put_message(0);
  put_message(1);
  // Row 0 (message 1) marked and unmarked; row 1 (message 0) marked.
  watch.keys->push_keys({KEY_ALT_0, KEY_ESC, KEY_DELETE});
  watch.keys->push_keys({KEY_DELETE, KEY_DOWN, KEY_DELETE, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("07/21 D"));
  EXPECT_FALSE(exists(0, "INN"));
  // Read, then Delete twice: a blank mark, so the file stays as it was.
  EXPECT_TRUE(exists(1, "INN"));
}

TEST_F(basket_fixture, ReaderMarksReachTheFilesWhenTheListCloses) {
  struct {
    const char* what;
    std::vector<key_word> keys;  // in Read Email
    const char* ext;             // nullptr: deleted
  } cases[] = {
      {"read", {}, "INO"},
      {"archived", {'a'}, "STO"},
      {"archived by Ins", {KEY_INSERT}, "STO"},
      {"deleted", {KEY_ALT_D}, nullptr},
      {"deleted and kept", {'D', 'd'}, "INN"},
  };
  for (const auto& c : cases) {
    put_message(5);
    watch.keys->push_keys({KEY_ALT_0});
    for (key_word k : c.keys) watch.keys->push_key(k < 0x100 ? key_for_char(static_cast<uint8_t>(k)) : k);
    watch.keys->push_keys({KEY_ESC, KEY_ESC});
    open_received_basket(BASKET_IN);
    for (const char* ext : {"INN", "INO", "STO"})
      EXPECT_EQ(exists(5, ext), c.ext && strcmp(c.ext, ext) == 0) << c.what << " " << ext;
    for (const char* ext : {"INN", "INO", "STO"}) dos_remove("USER1\\" + name_of(5, ext));
  }
}

TEST_F(basket_fixture, IdAddTwiceAddsTheSenderTwice) {
  put_message(0);
  for (key_word k : {key_for_char('I'), key_for_char('+')}) {
    watch.keys->push_keys({KEY_ALT_0, k, KEY_ESC, KEY_ESC});
    open_received_basket(BASKET_IN);
  }
  std::string book = read_text_file("USER1\\GE_ADDRE.BOK");
  std::string line = pad("John Smith", 30) + " " + pad("J.SMITH", 12) + " 0000000000\n";
  size_t first = book.find(line);
  ASSERT_NE(first, std::string::npos) << book;
  EXPECT_NE(book.find(line, first + 1), std::string::npos) << book;
}

TEST_F(basket_fixture, ReadEmailShowsTheHeaderAndMovesThroughTheList) {
  put_message(0);
  put_message(1);
  // Back from the first gives "Error"; Next goes on to the second.
  watch.keys->push_keys({KEY_ALT_0, KEY_ALT_B, 'n', KEY_ESC, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("From:  John Smith                      (J.SMITH     )"));
  EXPECT_TRUE(watch.shown("Date:  Sun, Jul 21, 91 at  2:05 pm"));
  EXPECT_TRUE(watch.shown("Subject:  Subject 1"));
  EXPECT_TRUE(watch.shown("  1 of   2"));
  EXPECT_TRUE(watch.shown("  2 of   2"));
  EXPECT_TRUE(watch.shown("Text of message 0"));
  EXPECT_EQ(watch.tones(220), 1);
}

TEST_F(basket_fixture, TextKeysScrollTheMessage) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  write_dos_file("USER1\\" + name_of(0), received_file("Long", "John Smith", text));
  watch.keys->push_keys({KEY_ALT_0, KEY_PGDN, KEY_DOWN, KEY_ESC, KEY_ESC});
  open_received_basket(BASKET_IN);
  bool scrolled = false;
  for (const std::string& s : screen_watch::seen)
    if (s.find("│line 14 ") != std::string::npos && s.find("│line 1 ") == std::string::npos) scrolled = true;
  EXPECT_TRUE(scrolled);
}

TEST_F(basket_fixture, AnEmptyBasketShowsTheNotice) {
  watch.keys->push_keys({KEY_ENTER});
  open_received_basket(BASKET_ARCHIVE);
  EXPECT_TRUE(watch.shown("Archived Mail"));
  EXPECT_TRUE(watch.shown("You have NO message available!"));
  EXPECT_EQ(watch.tones(220), 1);
}

TEST_F(basket_fixture, DamagedFilesShowWhatCanBeRead) {
  put_message(0);
  write_dos_file("USER1\\" + name_of(1), std::string("\0\x01\xff\x1b[2J\x07binary", 14) + std::string(3, '\0'));
  write_dos_file("USER1\\" + name_of(2), std::string(200000, 'x'));
  write_dos_file("USER1\\" + name_of(3),
                 item_line("1", 91, 7, 21, 14, 5) + "\nSub: No end\n\n" + std::string(40000, 'y') + "\n");
  write_dos_file("USER1\\" + name_of(4), "");
  write_dos_file("USER1\\" + name_of(5), "]@#" + std::string(62, '#') + "\n\nItem\n");
  // Through all six with Next, then back again.
  watch.keys->push_keys({KEY_ALT_0});
  for (int i = 0; i < 6; ++i) watch.keys->push_key(KEY_ALT_N);
  for (int i = 0; i < 6; ++i) watch.keys->push_key(KEY_ALT_B);
  watch.keys->push_keys({KEY_ESC, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("6 Messages"));
  EXPECT_TRUE(watch.shown("}*$$$"));
  EXPECT_TRUE(watch.shown("No end"));
  EXPECT_TRUE(watch.shown("Text of message 0"));
  EXPECT_TRUE(exists(3, "INO"));
}

TEST_F(basket_fixture, SixHundredLettersListTheNewest499) {
  for (int i = 0; i < 600; ++i) put_message(i);
  // To the last page and back to the first.
  watch.keys->push_keys({KEY_TAB, KEY_TAB});
  watch.keys->push_text("99");
  watch.keys->push_keys({KEY_ENTER, KEY_PGUP, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("499 Messages"));
  // The newest letters are the ones listed: the first row is the last put.
  EXPECT_TRUE(watch.shown("  0 Subject 599 "));
  EXPECT_FALSE(watch.shown(" Subject 100 "));
  EXPECT_TRUE(watch.shown("32  of 32"));
  EXPECT_TRUE(watch.shown("31  of 32"));
  EXPECT_EQ(watch.tones(100), 0);
}
