// The received baskets' lists and Read Email on the headless screen.
#include <gtest/gtest.h>

#include <cstring>

#include "basket_test_util.h"
#include "config/settings.h"
#include "mail/baskets.h"
#include "screen_cells.h"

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

// Where the basket's dialog, centred on the 80 x 25 screen, draws its
// parts: the message count and the page field on its top line, the 16 rows
// of the list ("  %X " and the index line), and the two marks after each.
const screen_span message_count{2, 4, 12};
const screen_span page_field{2, 67, 3};
const screen_span page_count{2, 70, 6};
const screen_list list_rows{4, 4, 16, 70};
const screen_list row_digits{4, 6, 16, 1};               // the row's hot key
const screen_list after_digits{4, 7, 16, 67};            // the rest of the row
const screen_list list_marks{4, 74, 16, 2};              // status and address-book byte
constexpr int row_colour = 0x1F, current_colour = 0x0F;  // the basket's record
constexpr int digit_colour = 0x1C, current_digit_colour = 0x0C;

// The row text of message `message` on row `row` of its page.
std::string row_of(int row, int message, const std::string& sender = "John Smith") {
  char digit[8];
  snprintf(digit, sizeof digit, "  %X ", row);
  return digit + pad("Subject " + std::to_string(message), 30) + pad(sender, 30) + "07/21";
}

// The 16 rows of a page: the texts given, then blank rows.
std::vector<std::string> page_of(std::vector<std::string> rows) {
  rows.resize(16);
  return rows;
}

// The marks column of a page, top row first (two cells a row), blank
// below the rows given.
std::string marks_of(const std::string& marks) { return pad(marks, 32); }
std::string times(int n, const std::string& marks) {
  std::string out;
  for (int i = 0; i < n; ++i) out += marks;
  return out;
}

// Whether a recorded screen shows a dialog of that title (its top line).
bool titled(const text_screen& s, const char* title) {
  return screen_span{1, 0, 80}.text(s).find(std::string("► ") + title + " ◄") != std::string::npos;
}

// The recorded screens of one dialog on top, in order.
std::vector<const text_screen*> screens_of(const char* title) {
  std::vector<const text_screen*> out;
  for (const text_screen& s : key_wait_record::screens)
    if (titled(s, title)) out.push_back(&s);
  return out;
}

struct basket_fixture : ::testing::Test {
  mail_world world;
  screen_watch watch;
  void TearDown() override { MAILNAME[0] = 0; }
  const std::string& last_screen() { return screen_watch::seen.back(); }
  const text_screen& last_cells() { return key_wait_record::screens.back(); }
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
  EXPECT_EQ(watch.tones(100), 1);
  // Page 1: the newest 16, rows 0 to F in order, each unread.
  std::vector<std::string> first;
  for (int row = 0; row < 16; ++row) first.push_back(row_of(row, 16 - row));
  const text_screen& start = key_wait_record::screens.front();
  EXPECT_EQ(message_count.text(start), " 17 Messages");
  EXPECT_EQ(page_field.text(start), "1  ");
  EXPECT_EQ(page_count.text(start), " of 2 ");
  EXPECT_EQ(list_rows.texts(start), first);
  EXPECT_EQ(list_marks.column(start), times(16, "* "));
  // Page 2: the oldest alone, the other rows blank, marks and all.
  const text_screen* second = nullptr;
  for (const text_screen& s : key_wait_record::screens)
    if (!second && page_field.text(s) == "2  ") second = &s;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(page_count.text(*second), " of 2 ");
  EXPECT_EQ(list_rows.texts(*second), page_of({row_of(0, 0)}));
  EXPECT_EQ(list_marks.column(*second), marks_of("* "));
  // 0 in the page field: page 1 again.
  EXPECT_EQ(page_field.text(last_cells()), "1  ");
  EXPECT_EQ(list_rows.texts(last_cells()), first);
}

TEST_F(basket_fixture, CopiesToOneselfGoToCarbonCopyMail) {
  strcpy(MAILNAME, "Ann User");
  put_message(0);
  put_message(1, "ANN USERSON");
  put_message(2);
  // Row 0 is message 2; Next skips message 1 to message 0 (3 of 3); the
  // marked row cannot be chosen, by its digit or by moving onto it.
  watch.keys->push_keys({KEY_ALT_0, KEY_ALT_N, KEY_ESC, KEY_ALT_1, KEY_UP, KEY_ESC});
  open_received_basket(BASKET_IN);
  EXPECT_TRUE(watch.shown("Text of message 0"));
  EXPECT_FALSE(watch.shown("Text of message 1"));
  EXPECT_TRUE(watch.shown("  3 of   3"));
  EXPECT_EQ(watch.tones(100), 1);
  const text_screen& start = key_wait_record::screens.front();
  EXPECT_EQ(list_rows.texts(start), page_of({row_of(0, 2), row_of(1, 1, "ANN USERSON"), row_of(2, 0)}));
  EXPECT_EQ(list_marks.column(start), marks_of("* C * "));
  // Back from the reader on row 2 (message 0), Up passes over row 1.
  EXPECT_EQ(list_marks.column(last_cells()), marks_of("R C R "));
  EXPECT_EQ(after_digits.rows_in(last_cells(), current_colour), std::vector<int>{0});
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
  // Each toggle shows on its own row's marks, and only there.
  std::vector<std::string> marks;
  for (const text_screen* s : screens_of("In-Basket")) {
    std::string m = list_marks.column(*s);
    if (marks.empty() || marks.back() != m) marks.push_back(m);
  }
  EXPECT_EQ(marks, (std::vector<std::string>{marks_of("* * "), marks_of("R * "), marks_of("D * "), marks_of("  * "),
                                             marks_of("  D ")}));
  EXPECT_FALSE(exists(0, "INN"));
  // Read, then Delete twice: a blank mark, so the file stays as it was.
  EXPECT_TRUE(exists(1, "INN"));
}

TEST_F(basket_fixture, ReaderMarksReachTheFilesWhenTheListCloses) {
  // The reader shows the address-book byte and the status byte in their
  // brackets after the sender; back in the list they follow the row as
  // status, then address-book byte.
  const screen_span reader_book{2, 66, 1}, reader_status{2, 73, 1};
  struct {
    const char* what;
    std::vector<key_word> keys;   // in Read Email
    const char* ext;              // nullptr: deleted
    const char* book_and_status;  // in the reader's brackets
  } cases[] = {
      {"read", {}, "INO", " R"},
      {"archived", {'a'}, "STO", " A"},
      {"archived by Ins", {KEY_INSERT}, "STO", " A"},
      {"deleted", {KEY_ALT_D}, nullptr, " D"},
      {"deleted and kept", {'D', 'd'}, "INN", "  "},
      {"sender to the book", {'+'}, "INO", "+R"},
      {"archived, sender to the book", {'=', 'A'}, "STO", "+A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    key_wait_record::clear();
    put_message(5);
    watch.keys->push_keys({KEY_ALT_0});
    for (key_word k : c.keys) watch.keys->push_key(k < 0x100 ? key_for_char(static_cast<uint8_t>(k)) : k);
    watch.keys->push_keys({KEY_ESC, KEY_ESC});
    open_received_basket(BASKET_IN);
    for (const char* ext : {"INN", "INO", "STO"}) EXPECT_EQ(exists(5, ext), c.ext && strcmp(c.ext, ext) == 0) << ext;
    std::vector<const text_screen*> read = screens_of("Read Email");
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(reader_book.text(*read.back()) + reader_status.text(*read.back()), c.book_and_status);
    const std::string list_has = {c.book_and_status[1], c.book_and_status[0]};
    EXPECT_EQ(list_marks.column(last_cells()), marks_of(list_has));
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
  EXPECT_EQ(watch.tones(220), 1);
  std::vector<const text_screen*> read = screens_of("Read Email");
  ASSERT_GE(read.size(), 2u);
  // The header's fields at their places (the dialog centred), each in the
  // record's field colour, its labels in the text colour.
  struct {
    const char* what;
    screen_span at;
    const char* first;   // message 1, the first of the list
    const char* second;  // message 0, after Next
  } fields[] = {
      {"sender", {2, 14, 32}, " John Smith                     ", nullptr},
      {"sender's address", {2, 48, 12}, "J.SMITH     ", nullptr},
      {"recipient", {3, 14, 32}, " Ann User                       ", nullptr},
      {"recipient's address", {3, 48, 12}, "A.USER      ", nullptr},
      {"date", {4, 14, 32}, " Sun, Jul 21, 91 at  2:05 pm    ", nullptr},
      {"subject", {5, 14, 32}, " Subject 1                      ", " Subject 0                      "},
      {"item", {5, 48, 7}, "1234567", nullptr},
      {"entry number", {5, 65, 3}, "  1", "  2"},
      {"entry count", {5, 72, 3}, "  2", nullptr},
  };
  const int field_colour = 0x07, label_colour = 0x17;
  for (const auto& f : fields) {
    EXPECT_EQ(f.at.text(*read.front()), f.first) << f.what;
    EXPECT_EQ(f.at.text(*read.back()), f.second ? f.second : f.first) << f.what;
    EXPECT_EQ(f.at.attr(*read.front()), field_colour) << f.what;
  }
  for (screen_span label : {screen_span{2, 8, 6}, {3, 10, 4}, {4, 8, 6}, {5, 5, 9}, {5, 68, 4}})
    EXPECT_EQ(label.attr(*read.front()), label_colour) << label.text(*read.front());
  EXPECT_EQ((screen_span{7, 5, 17}.text(*read.back())), "Text of message 0");
}

// While the list has the focus its current row alone is in the current
// colour (its digit in the current hot colour); the row follows the keys
// and, after reading, the entry the reader was left on.
TEST_F(basket_fixture, TheCurrentRowAloneIsHighlighted) {
  for (int i = 0; i < 17; ++i) put_message(i);
  const key_word alt_5 = KEY_ALT_1 + 4 * 0x100;  // the scan codes of Alt-1 .. Alt-9 run on
  struct {
    const char* what;
    std::vector<key_word> keys;  // from the focus on Next Page
    int page;
    int row;  // -1: the list does not have the focus
  } cases[] = {
      {"the focus on Next Page", {}, 1, -1},
      {"into the list", {KEY_SHIFT_TAB}, 1, 0},
      {"down twice", {KEY_SHIFT_TAB, KEY_DOWN, KEY_DOWN}, 1, 2},
      {"down twice, up", {KEY_SHIFT_TAB, KEY_DOWN, KEY_DOWN, KEY_UP}, 1, 1},
      {"out of the list again", {KEY_SHIFT_TAB, KEY_DOWN, KEY_TAB}, 1, -1},
      {"row 5 read", {alt_5, KEY_ESC}, 1, 5},
      {"row 5 read, back to 4", {alt_5, KEY_ALT_B, KEY_ESC}, 1, 4},
      {"row F read, next to page 2", {KEY_ALT_F, KEY_ALT_N, KEY_ESC}, 2, 0},
      {"page 2 by PgDn, row 0 read", {KEY_PGDN, KEY_ALT_0, KEY_ESC}, 2, 0},
      {"page 2: Down passes no blank row", {KEY_PGDN, KEY_SHIFT_TAB, KEY_DOWN}, 2, 0},
      {"page 2: Up passes no blank row", {KEY_PGDN, KEY_SHIFT_TAB, KEY_UP}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    key_wait_record::clear();
    for (key_word k : c.keys) watch.keys->push_key(k);
    watch.keys->push_key(KEY_ESC);
    open_received_basket(BASKET_IN);
    const text_screen& s = last_cells();
    ASSERT_TRUE(titled(s, "In-Basket"));
    EXPECT_EQ(page_field.text(s), std::to_string(c.page) + "  ");
    const std::vector<int> lit = c.row < 0 ? std::vector<int>{} : std::vector<int>{c.row};
    EXPECT_EQ(after_digits.rows_in(s, current_colour), lit);
    EXPECT_EQ(row_digits.rows_in(s, current_digit_colour), lit);
    EXPECT_EQ(after_digits.rows_in(s, row_colour).size(), 16 - lit.size());
    EXPECT_EQ(row_digits.rows_in(s, digit_colour).size(), 16 - lit.size());
  }
}

// The reader's text window (12 rows, centred with the dialog) shows the
// message from the line the keys scrolled to, a line a row.
TEST_F(basket_fixture, TextKeysScrollTheMessage) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  write_dos_file("USER1\\" + name_of(0), received_file("Long", "John Smith", text));
  const screen_list text_rows{7, 5, 12, 70};
  struct {
    const char* what;
    std::vector<key_word> keys;
    int top;  // the line on the window's first row
  } cases[] = {
      {"at the start", {}, 1},
      {"Up at the top", {KEY_UP}, 1},
      {"PgDn", {KEY_PGDN}, 13},
      {"PgDn, Down", {KEY_PGDN, KEY_DOWN}, 14},
      {"PgDn twice, PgUp", {KEY_PGDN, KEY_PGDN, KEY_PGUP}, 13},
      {"Down three times, Up", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP}, 3},
      {"End: the last line on the last row", {KEY_END}, 29},
      {"Ctrl-End, PgDn", {KEY_CTRL_END, KEY_PGDN}, 29},
      {"End, Home", {KEY_END, KEY_HOME}, 1},
      {"PgDn, Ctrl-Home", {KEY_PGDN, KEY_CTRL_HOME}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    key_wait_record::clear();
    watch.keys->push_key(KEY_ALT_0);
    for (key_word k : c.keys) watch.keys->push_key(k);
    watch.keys->push_keys({KEY_ESC, KEY_ESC});
    open_received_basket(BASKET_IN);
    std::vector<const text_screen*> read = screens_of("Read Email");
    ASSERT_FALSE(read.empty());
    std::vector<std::string> lines;
    for (int i = c.top; i < c.top + 12; ++i) lines.push_back(i <= 40 ? "line " + std::to_string(i) : "");
    EXPECT_EQ(text_rows.texts(*read.back()), lines);
  }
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
  EXPECT_EQ(message_count.text(key_wait_record::screens.front()), "499 Messages");
  // The newest letters are the ones listed: the first row is the last put,
  // and the last page holds the three after the first 496.
  EXPECT_EQ(list_rows.at(0).text(key_wait_record::screens.front()), pad(row_of(0, 599), 70));
  EXPECT_FALSE(watch.shown(" Subject 100 "));
  const text_screen* last_page = nullptr;
  for (const text_screen& s : key_wait_record::screens)
    if (page_field.text(s) == "32 ") last_page = &s;
  ASSERT_NE(last_page, nullptr);
  EXPECT_EQ(page_count.text(*last_page), " of 32");
  EXPECT_EQ(list_rows.texts(*last_page), page_of({row_of(0, 103), row_of(1, 102), row_of(2, 101)}));
  EXPECT_EQ(page_field.text(last_cells()), "31 ");
  EXPECT_EQ(list_rows.at(15).text(last_cells()), pad(row_of(15, 104), 70));
  EXPECT_EQ(watch.tones(100), 0);
}
