// The composer reached from the mail desk: Read Email's Reply and Forward,
// the Out-Basket's Edit.
#include <gtest/gtest.h>

#include "basket_test_util.h"
#include "mail/baskets.h"
#include "screen_cells.h"

namespace {

struct callers_fixture : ::testing::Test {
  mail_world world;
  screen_watch watch;
  static std::string only(const char* pattern) {
    auto found = dos_find(std::string("USER1\\") + pattern);
    EXPECT_EQ(found.size(), 1u) << pattern;
    return found.empty() ? std::string() : read_text_file("USER1\\" + found[0].name);
  }
};

const std::string rule = std::string(69, '-');

}  // namespace

TEST_F(callers_fixture, ReplyQuotesTheDateAndReviewShowsTheMessage) {
  write_dos_file("USER1\\B7L14000.INN", received_file("Lunch", "John Smith", "Shall we meet?"));
  // Read Email, Reply (in the text at once), Review, a line, Out-Basket.
  watch.keys->push_keys({KEY_ALT_0, key_for_char('r'), KEY_ALT_R, KEY_ESC});
  watch.keys->push_text("Yes.");
  watch.keys->push_keys({KEY_ALT_O, KEY_ESC, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("Reply to a message"));
  EXPECT_TRUE(watch.shown("View Mail"));
  std::string letter = only("*.OUB");
  EXPECT_NE(letter.find("\nJ.SMITH\n \nLunch                    ORU11\n"), std::string::npos) << letter;
  EXPECT_NE(letter.find("Reply from your message of Sun, Jul 21, 91 at  2:05 pm\n" + rule + "\nYes."),
            std::string::npos)
      << letter;
}

TEST_F(callers_fixture, ForwardCarriesTheTextToANewRecipient) {
  write_dos_file("USER1\\B7L14000.INN", received_file("Lunch", "John Smith", "Shall we meet?"));
  watch.keys->push_keys({KEY_ALT_0, key_for_char('f')});
  watch.keys->push_text("B.USER");
  watch.keys->push_keys({KEY_ALT_O, KEY_ESC, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("Forward a message"));
  std::string letter = only("*.OUB");
  EXPECT_NE(letter.find("\nB.USER\n \nLunch                    ORU12\n"), std::string::npos) << letter;
  EXPECT_NE(letter.find("Forward message from John Smith of Sun, Jul 21, 91 at  2:05 pm\n" + rule + "\n"),
            std::string::npos)
      << letter;
  EXPECT_NE(letter.find("Shall we meet?"), std::string::npos) << letter;
}

TEST_F(callers_fixture, EditFromTheOutBasketWritesTheLetterBackAndItsRow) {
  write_dos_file("USER1\\B7L15000.OUB", outgoing_file("Note", "Bob User", "Hello"));
  write_dos_file("USER1\\B7L15001.OUB", outgoing_file("Other", "Bob User", "Hi"));
  // Edit the second row: the subject (Shift-Tab from the text) replaced;
  // leave with Yes.
  watch.keys->push_keys({KEY_DOWN, KEY_ALT_E, KEY_SHIFT_TAB});
  watch.keys->push_text("New subject");
  watch.keys->push_keys({KEY_ESC, KEY_ENTER, KEY_ESC});
  EXPECT_EQ(open_out_basket(), 0);
  EXPECT_TRUE(watch.shown("Edit a message"));
  // Back in the Out-Basket the edited letter's own row shows its new
  // subject (and the day it was written back), and stays the current one.
  const screen_list rows{4, 4, 2, 70}, up_to_dates{4, 4, 2, 64};
  const text_screen& back = key_wait_record::screens.back();
  EXPECT_EQ(up_to_dates.texts(back), (std::vector<std::string>{"  1 " + pad("Other", 30) + "Bob User",
                                                               "  2 " + pad("New subject", 30) + "Bob User"}));
  EXPECT_EQ(rows.rows_in(back, 0x0F), std::vector<int>{1});
  EXPECT_EQ(read_text_file("USER1\\B7L15001.OUB").substr(0, 30), pad("Other", 30));
  const std::string letter = read_text_file("USER1\\B7L15000.OUB");
  EXPECT_EQ(letter.substr(0, 30), pad("New subject", 30));
  EXPECT_NE(letter.find("New subject              ORU13\nHello"), std::string::npos) << letter;
}
