// The composer reached from the mail desk: Read Email's Reply and Forward,
// the Out-Basket's Edit.
#include <gtest/gtest.h>

#include "basket_test_util.h"
#include "mail/baskets.h"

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
  // Edit: the subject (Shift-Tab from the text) replaced; leave with Yes.
  watch.keys->push_keys({KEY_ALT_E, KEY_SHIFT_TAB});
  watch.keys->push_text("New subject");
  watch.keys->push_keys({KEY_ESC, KEY_ENTER, KEY_ESC});
  EXPECT_EQ(open_out_basket(), 0);
  EXPECT_TRUE(watch.shown("Edit a message"));
  EXPECT_TRUE(watch.shown("  1 New subject"));
  std::string letter = only("*.OUB");
  EXPECT_EQ(letter.substr(0, 30), pad("New subject", 30));
  EXPECT_NE(letter.find("New subject              ORU13\nHello"), std::string::npos) << letter;
}
