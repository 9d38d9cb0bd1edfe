// The Out-Basket on the headless screen.
#include <gtest/gtest.h>

#include "basket_test_util.h"
#include "comm/online.h"
#include "mail/baskets.h"
#include "screen_cells.h"

namespace {

std::string name_of(int i, const char* ext = "OUB") {
  char name[16];
  snprintf(name, sizeof name, "B7L15%03X.%s", i, ext);
  return name;
}

bool exists(int i, const char* ext) { return dos_exists("USER1\\" + name_of(i, ext)); }

// Where the Out-Basket, centred on the 80 x 25 screen, draws its parts:
// the counts on its top line, the 16 rows of the list ("%3d " and the
// index line) and each row's mark after it.
const screen_span message_count{2, 4, 12};
const screen_span sent_count{2, 53, 21};
const screen_list list_rows{4, 4, 16, 70};
const screen_list list_marks{4, 74, 16, 1};
constexpr int row_colour = 0x07, current_colour = 0x0F;  // the Out-Basket's record

// The row of entry `number` (1-based) for the letter "Note n" to Bob User.
std::string row_of(int number, int note) {
  char n[8];
  snprintf(n, sizeof n, "%3d ", number);
  return n + pad("Note " + std::to_string(note), 30) + pad("Bob User", 30) + "07/21";
}

// What a recorded screen shows of the list: its marks column (top row
// first) and the row in the current colour (-1: none, -2: more than one).
struct list_state {
  std::string marks;
  int current;
  bool operator==(const list_state&) const = default;
};
std::ostream& operator<<(std::ostream& o, const list_state& l) { return o << '"' << l.marks << "\" " << l.current; }
list_state state_of(const text_screen& s) {
  std::vector<int> lit = list_rows.rows_in(s, current_colour);
  return {list_marks.column(s), lit.empty() ? -1 : lit.size() > 1 ? -2 : lit[0]};
}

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
  const text_screen& start = key_wait_record::screens.front();
  EXPECT_EQ(message_count.text(start), "  3 Messages");
  EXPECT_EQ(sent_count.text(start), "    0 Sent this Month");
  std::vector<std::string> rows = {row_of(1, 2), row_of(2, 1), row_of(3, 0)};
  rows.resize(16);
  EXPECT_EQ(list_rows.texts(start), rows);
  // Each mark on its own row, the current row alone highlighted.
  std::vector<list_state> seen;
  for (const text_screen& s : key_wait_record::screens) seen.push_back(state_of(s));
  const std::string blank(13, ' ');
  EXPECT_EQ(seen, (std::vector<list_state>{{"   " + blank, 0},
                                           {"S  " + blank, 0},
                                           {"S  " + blank, 1},
                                           {"SD " + blank, 1},
                                           {"SD " + blank, 2},
                                           {"SDD" + blank, 2}}));
  for (const text_screen& s : key_wait_record::screens)
    EXPECT_EQ(list_rows.rows_in(s, row_colour).size(), 2u);  // the two other letters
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

// The current row follows the keys and the list's view follows it, the
// row alone in the current colour.
TEST(OutBasket, TheCurrentRowAloneIsHighlightedAndKeptInView) {
  mail_world world;
  screen_watch watch;
  for (int i = 0; i < 20; ++i)
    write_dos_file("USER1\\" + name_of(i), outgoing_file("Note " + std::to_string(i), "Bob User", "Hi\n"));
  struct {
    const char* what;
    std::vector<key_word> keys;
    int row;    // on the screen
    int first;  // the entry on the list's top row
  } cases[] = {
      {"at the start", {}, 0, 1},
      {"down twice", {KEY_DOWN, KEY_DOWN}, 2, 1},
      {"down, up", {KEY_DOWN, KEY_UP}, 0, 1},
      {"up at the top", {KEY_UP}, 0, 1},
      {"N, N, B", {key_for_char('n'), key_for_char('N'), key_for_char('b')}, 1, 1},
      {"Alt-N, Alt-N", {KEY_ALT_N, KEY_ALT_N}, 2, 1},
      {"End", {KEY_END}, 15, 5},
      {"End, Home", {KEY_END, KEY_HOME}, 0, 1},
      {"PgDn", {KEY_PGDN}, 15, 2},
      {"PgDn, PgUp", {KEY_PGDN, KEY_PGUP}, 0, 1},
      {"End, up", {KEY_END, KEY_UP}, 14, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    key_wait_record::clear();
    for (key_word k : c.keys) watch.keys->push_key(k);
    watch.keys->push_key(KEY_ESC);
    EXPECT_EQ(open_out_basket(), 0);
    const text_screen& s = key_wait_record::screens.back();
    EXPECT_EQ(list_rows.rows_in(s, current_colour), std::vector<int>{c.row});
    EXPECT_EQ(list_rows.rows_in(s, row_colour).size(), 15u);
    EXPECT_EQ(list_rows.at(0).text(s), pad(row_of(c.first, 20 - c.first), 70));
    EXPECT_EQ(list_rows.at(15).text(s), pad(row_of(c.first + 15, 20 - c.first - 15), 70));
  }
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
  EXPECT_EQ(message_count.text(key_wait_record::screens.front()), "499 Messages");
  EXPECT_EQ(list_rows.at(0).text(key_wait_record::screens.front()), pad(row_of(1, 599), 70));  // the newest are listed
  // End: the last entry on the list's bottom row, highlighted, marked "D".
  const text_screen& last = key_wait_record::screens.back();
  EXPECT_EQ(list_rows.at(15).text(last), pad(row_of(499, 101), 70));
  EXPECT_EQ(list_rows.rows_in(last, current_colour), std::vector<int>{15});
  EXPECT_EQ(list_marks.column(last), std::string(15, ' ') + "D");
  int left = 0;
  for (int i = 0; i < 600; ++i) left += exists(i, "OUB");
  EXPECT_EQ(left, 599);  // the last row's letter was deleted
  EXPECT_FALSE(exists(101, "OUB"));
}
