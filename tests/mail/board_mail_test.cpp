// A board's mail desk on the headless screen: the list a page at a time, the
// reader, a reply queued for the REP packet, and letters deleted.
#include "mail/board_mail.h"

#include <gtest/gtest.h>

#include "basket_test_util.h"
#include "mail/board_mail_store.h"
#include "platform/keys.h"
#include "screen_cells.h"

namespace {

// Where the desk, centred on the 80 x 25 screen, draws its parts: the
// count line and the page field on its top line, the 16 rows of the list
// and the marks after each.
const screen_span count_line{2, 4, 60};
const screen_span page_field{2, 65, 3};
const screen_span page_count{2, 68, 6};
const screen_list list_rows{4, 4, 16, 70};
const screen_list after_digits{4, 7, 16, 67};  // a row past its hot digit
const screen_list list_marks{4, 74, 16, 2};
constexpr int row_colour = 0x1F, current_colour = 0x0F;

// Row `row` of a page showing letter n of the fixture's packet: odd ones
// in conference 0, even ones in 300.
std::string row_of(int row, int n) {
  char text[80];
  snprintf(text, sizeof text, "  %X %-5d %-30s %-19s 12-31-26", row, n % 2 ? 0 : 300,
           ("Letter " + std::to_string(n)).c_str(), "SYSOP");
  return text;
}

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
  EXPECT_TRUE(watch.shown("The text of letter 1"));
  EXPECT_TRUE(watch.shown("The text of letter 2"));
  EXPECT_TRUE(watch.shown("Far Away")) << "letter 2's conference by its name";
  // Page 1 at the start: letters 1 to 16 in order, unread, the first row
  // current.
  const text_screen& start = key_wait_record::screens.front();
  EXPECT_EQ(count_line.text(start), pad("20 Letters, 0 replies waiting: Test Board", 60));
  EXPECT_EQ(page_field.text(start), "1  ");
  EXPECT_EQ(page_count.text(start), " of 2 ");
  std::vector<std::string> shown;
  for (int i = 0; i < 16; ++i) shown.push_back(row_of(i, i + 1));
  EXPECT_EQ(list_rows.texts(start), shown);
  std::string unread;
  for (int i = 0; i < 16; ++i) unread += "* ";
  EXPECT_EQ(list_marks.column(start), unread);
  EXPECT_EQ(after_digits.rows_in(start, current_colour), std::vector<int>{0});
  // Back from the reader: both letters read, the second one's row current.
  std::vector<const text_screen*> desk;
  for (const text_screen& s : key_wait_record::screens)
    if (screen_span{1, 0, 80}.text(s).find("► Board Mail ◄") != std::string::npos) desk.push_back(&s);
  ASSERT_GE(desk.size(), 3u);
  const text_screen& back = *desk[desk.size() - 2];
  EXPECT_EQ(list_marks.column(back), "    " + unread.substr(4));
  EXPECT_EQ(after_digits.rows_in(back, current_colour), std::vector<int>{1});
  EXPECT_EQ(after_digits.rows_in(back, row_colour).size(), 15u);
  // Page 2: letters 17 to 20, the other rows blank.
  const text_screen& second = *desk.back();
  EXPECT_EQ(page_field.text(second), "2  ");
  shown = {row_of(0, 17), row_of(1, 18), row_of(2, 19), row_of(3, 20)};
  shown.resize(16);
  EXPECT_EQ(list_rows.texts(second), shown);
  EXPECT_EQ(list_marks.column(second), pad("* * * * ", 32));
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
  // Each mark on its own row as it is given and taken back (a mark taken
  // back leaves the letter marked read).
  std::vector<std::string> marks;
  for (const text_screen& s : key_wait_record::screens) {
    std::string m = list_marks.at(0).text(s) + list_marks.at(1).text(s) + list_marks.at(2).text(s);
    if (marks.empty() || marks.back() != m) marks.push_back(m);
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"* * * ", "D * * ", "D D * ", "D   * "}));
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
