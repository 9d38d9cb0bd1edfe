// The Out-Basket on the headless screen.
#include <gtest/gtest.h>

#include "basket_test_util.h"
#include "comm/online.h"
#include "mail/baskets.h"

namespace {

std::string name_of(int i, const char* ext = "OUB") {
  char name[16];
  snprintf(name, sizeof name, "B7L15%03X.%s", i, ext);
  return name;
}

bool exists(int i, const char* ext) { return dos_exists("USER1\\" + name_of(i, ext)); }

struct out_fixture : ::testing::Test {
  mail_world world;
  screen_watch watch;
  void SetUp() override {
    for (int i = 0; i < 3; ++i)
      write_dos_file("USER1\\" + name_of(i), outgoing_file("Note " + std::to_string(i), "Bob User", "Hello\n"));
  }
  void TearDown() override { connected_flag = 0; }
};

}  // namespace

TEST_F(out_fixture, EscDeletesTheMessagesMarkedDAndForgetsS) {
  // The list starts at the newest (2): mark it to send, delete 1 and 0.
  watch.keys->push_keys({key_for_char('m'), KEY_DOWN, key_for_char('D'), KEY_DOWN, KEY_DELETE, KEY_ESC});
  EXPECT_EQ(open_out_basket(), 0);
  EXPECT_TRUE(watch.shown("3 Messages"));
  EXPECT_TRUE(watch.shown("  1 Note 2                        Bob User                      07/21 S"));
  EXPECT_TRUE(watch.shown("0 Sent this Month"));
  EXPECT_TRUE(exists(2, "OUB"));
  EXPECT_FALSE(exists(1, "OUB"));
  EXPECT_FALSE(exists(0, "OUB"));
  EXPECT_FALSE(exists(2, "OUT"));
}

TEST_F(out_fixture, SendButtonsNeedAConnection) {
  watch.keys->push_keys({KEY_ALT_A, KEY_ALT_S, KEY_ESC});
  EXPECT_EQ(open_out_basket(), 0);
  EXPECT_EQ(watch.tones(100), 2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(exists(i, "OUB"));
}

TEST_F(out_fixture, SendAllQueuesEveryMessageNotMarkedD) {
  connected_flag = 1;
  watch.keys->push_keys({KEY_END, KEY_DELETE, KEY_ALT_A});
  EXPECT_EQ(open_out_basket(), 2);
  EXPECT_TRUE(exists(2, "OUT"));
  EXPECT_TRUE(exists(1, "OUT"));
  EXPECT_FALSE(exists(0, "OUB"));
  EXPECT_FALSE(exists(0, "OUT"));
}

TEST_F(out_fixture, SendMarkQueuesTheMarkedOnes) {
  connected_flag = 1;
  watch.keys->push_keys({KEY_DOWN, KEY_INSERT, KEY_ENTER});  // Enter on Mark marks once more: back to blank
  watch.keys->push_keys({KEY_INSERT, key_for_char('s')});
  EXPECT_EQ(open_out_basket(), 1);
  EXPECT_TRUE(exists(1, "OUT"));
  EXPECT_TRUE(exists(0, "OUB"));
  EXPECT_TRUE(exists(2, "OUB"));
}

TEST(OutBasket, AnEmptyOneShowsTheNotice) {
  mail_world world;
  screen_watch watch;
  watch.keys->push_keys({KEY_ESC});
  EXPECT_EQ(open_out_basket(), 0);
  EXPECT_TRUE(watch.shown("Out-Basket"));
  EXPECT_TRUE(watch.shown("You have NO message available!"));
}

TEST(OutBasket, DamagedFilesShowWhatCanBeRead) {
  mail_world world;
  screen_watch watch;
  write_dos_file("USER1\\B7L15001.OUB", std::string("\0\x01\xff]@#\x1b[2J", 10));
  write_dos_file("USER1\\B7L15002.OUB", std::string(100000, 'x'));
  write_dos_file("USER1\\B7L15003.OUB", "");
  write_dos_file("USER1\\B7L15004.OUB", "Only an index line]@#");
  // Through every row and back, marking each, then Esc: nothing is queued.
  watch.keys->push_keys({KEY_INSERT, KEY_DOWN, KEY_INSERT, KEY_DOWN, KEY_INSERT, KEY_DOWN, KEY_INSERT, KEY_HOME,
                         KEY_END, KEY_PGUP, KEY_PGDN, KEY_ESC});
  EXPECT_EQ(open_out_basket(), 0);
  EXPECT_TRUE(watch.shown("4 Messages"));
  EXPECT_TRUE(watch.shown("  1 Only an index line}*$"));
  EXPECT_TRUE(watch.shown("  3 xxxxxxxxxx"));
  for (const char* n : {"B7L15001", "B7L15002", "B7L15003", "B7L15004"})
    EXPECT_TRUE(dos_exists(std::string("USER1\\") + n + ".OUB")) << n;
}

TEST(OutBasket, SixHundredLettersList499) {
  mail_world world;
  screen_watch watch;
  for (int i = 0; i < 600; ++i)
    write_dos_file("USER1\\" + name_of(i), outgoing_file("Note " + std::to_string(i), "Bob User", "Hi\n"));
  watch.keys->push_keys({KEY_END, KEY_DELETE, KEY_ESC});
  EXPECT_EQ(open_out_basket(), 0);
  EXPECT_TRUE(watch.shown("499 Messages"));
  EXPECT_TRUE(watch.shown("  1 Note 599 "));  // the newest are listed
  EXPECT_TRUE(watch.shown("499 Note 101 "));
  int left = 0;
  for (int i = 0; i < 600; ++i) left += exists(i, "OUB");
  EXPECT_EQ(left, 599);  // the last row's letter was deleted
  EXPECT_FALSE(exists(101, "OUB"));
}
