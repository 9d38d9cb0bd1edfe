// A board's mail desk on the headless screen: the list a page at a time, the
// reader, a reply queued for the REP packet, and letters deleted.
#include "mail/board_mail.h"

#include <gtest/gtest.h>

#include "basket_test_util.h"
#include "mail/board_mail_store.h"
#include "platform/keys.h"

namespace {

struct board_desk_fixture : ::testing::Test {
  mail_world world;
  screen_watch watch;
  std::string dir;
  void SetUp() override {
    dir = board_mail_dir("Test Board");
    qwk_packet p;
    p.bbs_id = "TESTBBS";
    p.conferences = {{0, "Main Board"}, {300, "Far Away"}};
    for (int i = 1; i <= 20; ++i) {
      qwk_message m;
      m.conference = i % 2 ? 0 : 300;
      m.number = i;
      m.from = "SYSOP";
      m.to = "ALL";
      m.subject = "Letter " + std::to_string(i);
      m.date = "12-31-26";
      m.text = "The text of letter " + std::to_string(i);
      p.messages.push_back(m);
    }
    std::string error;
    ASSERT_EQ(store_qwk_packet(dir, p, error), 20) << error;
  }
  static bool last_shows(const std::string& text) { return screen_watch::seen.back().find(text) != std::string::npos; }
};

TEST_F(board_desk_fixture, ListPagesAndReadsLetters) {
  // Enter reads the first row; N goes to the next letter; Esc back to the
  // list, PgDn to page 2, Esc leaves.
  watch.keys->push_keys({KEY_ENTER});
  watch.keys->push_text("n");
  watch.keys->push_keys({KEY_ESC, KEY_PGDN, KEY_ESC});
  run_board_mail("Test Board");
  EXPECT_TRUE(watch.shown("20 Letters, 0 replies waiting: Test Board"));
  EXPECT_TRUE(watch.shown("  0 0     Letter 1 "));
  EXPECT_TRUE(watch.shown("The text of letter 1"));
  EXPECT_TRUE(watch.shown("The text of letter 2"));
  EXPECT_TRUE(watch.shown("Far Away")) << "letter 2's conference by its name";
  EXPECT_TRUE(watch.shown("  0 0     Letter 17 ")) << "page 2 begins with letter 17";
  auto rows = read_board_rows(dir, 0, 3);
  EXPECT_EQ(rows[0].status, ' ') << "read";
  EXPECT_EQ(rows[1].status, ' ');
  EXPECT_EQ(rows[2].status, '*');
}

TEST_F(board_desk_fixture, AReplyIsQueuedWithTheConferenceAndReference) {
  // Row 1 is letter 2 in conference 300; R opens the reply form, Alt-Q queues.
  watch.keys->push_text("1");
  watch.keys->push_text("r");
  watch.keys->push_keys({KEY_ALT_Q, KEY_ESC, KEY_ESC});
  run_board_mail("Test Board");
  EXPECT_TRUE(watch.shown("Reply to a board letter"));
  auto replies = queued_board_replies(dir);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].conference, 300);
  EXPECT_EQ(replies[0].reference, 2);
  EXPECT_EQ(replies[0].to, "SYSOP");
  EXPECT_EQ(replies[0].subject, "Re: Letter 2");
  EXPECT_NE(replies[0].text.find("> The text of letter 2"), std::string::npos);
}

TEST_F(board_desk_fixture, DeletedLettersLeaveWhenTheDeskCloses) {
  watch.keys->push_keys({KEY_DELETE, KEY_DOWN, KEY_DELETE, KEY_DELETE, KEY_ESC});
  run_board_mail("Test Board");
  EXPECT_EQ(board_letter_count(dir), 19) << "Delete twice on a row takes the mark back";
  EXPECT_EQ(read_board_rows(dir, 0, 1)[0].number, 2);
  EXPECT_FALSE(dos_exists(dir + "\\0-1.LTR"));
  EXPECT_TRUE(dos_exists(dir + "\\300-2.LTR"));
}

}  // namespace

namespace {

TEST_F(board_desk_fixture, APacketTakenInIsStoredAndKept) {
  qwk_packet p;
  p.bbs_id = "TESTBBS";
  p.board_name = "Test Board";
  p.conferences = {{0, "Main Board"}};
  for (long i = 21; i <= 23; ++i) {
    qwk_message m;
    m.number = i;
    m.subject = "New " + std::to_string(i);
    m.text = "x";
    p.messages.push_back(m);
  }
  std::string path = world.dir.path + "/TESTBBS.QWK", error;
  ASSERT_TRUE(
      write_qwk_archive(path, {{"CONTROL.DAT", build_qwk_control(p)}, {"MESSAGES.DAT", build_qwk_messages(p)}}, error));
  watch.keys->push_keys({KEY_ENTER});
  EXPECT_EQ(take_in_qwk_packet("Test Board", path), 3);
  EXPECT_TRUE(watch.shown("3 new letters read from the packet."));
  EXPECT_EQ(board_letter_count(dir), 23);
  EXPECT_TRUE(dos_exists(dir + "\\LAST.QWK"));
  watch.keys->push_keys({KEY_ENTER});
  EXPECT_EQ(take_in_qwk_packet("Test Board", world.dir.path + "/NONE.QWK"), -1);
  EXPECT_EQ(watch.tones(220), 1) << "Error";
}

}  // namespace
