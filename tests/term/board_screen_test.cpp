/*
 * Feeds byte strings to a board_screen, an emulated terminal of 24 rows and 80 columns, and
 * compares what comes out: cells, cursor, scroll-back, replies, notes and the picture drawn on a
 * headless screen. Each test makes its state with fresh(), pushes bytes in through feed() and then
 * reads the state or has it drawn. One table of sequences serves two tests, since the result must
 * not depend on how the bytes are split between reads. Music, bells and replies pile up in the
 * state until a separate call takes them. The last test gives hostile lengths and random bytes and
 * checks only limits and recovery.
 */
#include "term/board_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "ui/window.h"

namespace {

// A new screen per case keeps colours, margins and half-read sequences of one case out of the
// next. The music mode matters to the parser: in mode 1 a bare CSI M deletes a line, in mode 2 it
// starts a tune.
std::unique_ptr<board_screen> fresh(bool ice = false, int music = 1) {
  auto s = std::make_unique<board_screen>();
  board_screen_reset(*s, ice, music);
  return s;
}

// The size goes along with the pointer, so a NUL inside the string reaches the screen like any
// other byte; the case "NUL is ignored" depends on it.
void feed(board_screen& s, const std::string& bytes) {
  board_screen_feed(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The CP437 bytes of a row from a column, trailing blanks dropped.
std::string row_text(const board_screen& s, int row, int col = 0, int len = board_cols) {
  // The end is capped at the right edge, so the default length may be combined with a later start
  // column: from column 75 the sum is 155 and the loop stops at 80.
  std::string out;
  for (int c = col; c < std::min(board_cols, col + len); ++c) out += static_cast<char>(board_cell(s, row, c).ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Every row full of a letter of its own (A for row 1...), drawn without
// autowrap so the last cell does not scroll.
std::string filled() {
  // The rows run from A to X. Since autowrap is off while they are drawn, the cursor stays on the
  // last cell, row 23 and column 79, and switching autowrap on again does not move it. The SU and
  // SD cases expect exactly that position.
  std::string out = "\x1b[?7l";
  for (int r = 0; r < board_rows; ++r)
    out += "\x1b[" + std::to_string(r + 1) + ";1H" + rep(static_cast<char>('A' + r), 80);
  return out + "\x1b[?7h";
}

// Rows and columns here count from 0. The attribute is compared once for each character of the
// text, so an entry with an empty text checks no attribute; to check the colour of blank cells,
// write spaces, as "clearing takes the background" does.
struct expect_text {
  int row, col;
  std::string text;  // from the column on, trailing blanks dropped when whole rows are meant
  int attr;          // every cell of the text; -1: not checked
};

// The sequences count rows and columns from 1, the expectations from 0: "\x1b[5;10HX" puts the X
// at row 4, column 9 and leaves the cursor at column 10. With an empty list of cells only the
// cursor is checked.
struct screen_case {
  const char* name;
  std::string input;
  std::vector<expect_text> cells;
  int row, col;  // the cursor afterwards
};

// row_text() drops trailing blanks, so the expected text has to lose them too or a text ending in
// spaces could not match. Two expected spaces become an empty string on both sides.
std::string trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// An expected text is compared over its length (an empty one: the rest of
// the row is blank), its attribute over every cell of it.
void check_case(const screen_case& c, const board_screen& s, const char* how) {
  for (const expect_text& e : c.cells) {
    // Nothing to the right of a given text is looked at. A case that needs the rest of the row
    // blank adds an entry with an empty text: at column 4 it covers the remaining 76 cells, as in
    // "ED 0 clears from the cursor".
    int len = e.text.empty() ? board_cols - e.col : static_cast<int>(e.text.size());
    std::string got = row_text(s, e.row, e.col, len);
    EXPECT_EQ(got, trimmed(e.text)) << c.name << " (" << how << ") row " << e.row << " col " << e.col;
    if (e.attr < 0) continue;
    for (size_t i = 0; i < e.text.size(); ++i)
      EXPECT_EQ(board_cell(s, e.row, e.col + static_cast<int>(i)).attr, e.attr)
          << c.name << " (" << how << ") attribute at " << e.row << "," << e.col + i;
  }
  EXPECT_EQ(s.row, c.row) << c.name << " (" << how << ")";
  EXPECT_EQ(s.col, c.col) << c.name << " (" << how << ")";
}

// Attributes hold the foreground in the low four bits, the background in the next three and blink
// in the top one. The colour numbers of the sequences are in another order: 33;44 is yellow 3 on
// blue 4, which becomes 6 on 1, or 0x16. Bold adds 8 to the foreground, so 1;5;37;41 gives
// foreground F, background 4 and the top bit: 0xCF.
const std::vector<screen_case>& screen_cases() {
  // A string is broken after an escape such as \x1b when the next character is a hex digit. C++
  // takes as many hex digits as follow, so ESC 7, ESC 8, ESC D, ESC E and ESC c written in one
  // piece would turn into a single wrong character. Keep the break when adding cases.
  static const std::vector<screen_case> cases = {
      {"text", "Hello", {{0, 0, "Hello", 0x07}}, 0, 5},
      {"CR LF", "ab\r\ncd", {{0, 0, "ab", -1}, {1, 0, "cd", -1}}, 1, 2},
      {"LF keeps the column", "ab\ncd", {{1, 2, "cd", -1}}, 1, 4},
      {"backspace moves back without erasing", "abc\bX\b\b\b\b\b", {{0, 0, "abX", -1}}, 0, 0},
      {"tab stops every 8", "a\tb\tc", {{0, 0, "a       b       c", -1}}, 0, 17},
      {"tabs stop at the last column", rep('\t', 12) + "z", {{0, 79, "z", -1}}, 1, 0},
      {"CP437 glyphs of control bytes",
       "\x01\x02\x03\x0e\x0f\x10\x11\x18\x1f\x7f",
       {{0, 0, "\x01\x02\x03\x0e\x0f\x10\x11\x18\x1f\x7f", -1}},
       0,
       10},
      {"NUL is ignored", std::string("a\0b", 3), {{0, 0, "ab", -1}}, 0, 2},
      {"form feed clears and homes", "abc\r\nxyz\x0cQ", {{0, 0, "Q", -1}, {1, 0, "", -1}}, 0, 1},
      {"high bytes are drawn", "\xB0\xB1\xB2\xDB\xC9\xCD\xBB", {{0, 0, "\xB0\xB1\xB2\xDB\xC9\xCD\xBB", 0x07}}, 0, 7},
      // Autowrap as ANSI art expects: column 80 moves on at once.
      {"80 characters move to the next line", rep('x', 80), {{0, 0, rep('x', 80), -1}}, 1, 0},
      {"80 characters and CR LF leave a blank line", rep('x', 80) + "\r\ny", {{1, 0, "", -1}, {2, 0, "y", -1}}, 2, 1},
      {"79 characters and CR LF do not", rep('x', 79) + "\r\ny", {{1, 0, "y", -1}}, 1, 1},
      {"81 characters wrap the last", rep('x', 81), {{1, 0, "x", -1}}, 1, 1},
      {"without autowrap the last column is rewritten",
       "\x1b[?7l" + rep('x', 85) + "y",
       {{0, 79, "y", -1}, {1, 0, "", -1}},
       0,
       79},
      // Cursor movement, clamped to the screen.
      {"CUP", "\x1b[5;10HX", {{4, 9, "X", -1}}, 4, 10},
      {"HVP", "\x1b[7;3fX", {{6, 2, "X", -1}}, 6, 3},
      {"CUP defaults home", "abc\x1b[HX", {{0, 0, "Xbc", -1}}, 0, 1},
      {"CUP with the column only", "\x1b[;5HX", {{0, 4, "X", -1}}, 0, 5},
      {"CUP far outside", "\x1b[999;999H", {}, 23, 79},
      {"CUP zero is one", "\x1b[0;0H", {}, 0, 0},
      {"CUU", "\x1b[10;10H\x1b[3A", {}, 6, 9},
      {"CUU default 1 and stops at the top", "\x1b[2;10H\x1b[A\x1b[A\x1b[50A", {}, 0, 9},
      {"CUD", "\x1b[10;10H\x1b[4B", {}, 13, 9},
      {"CUD stops at the bottom", "\x1b[1000B", {}, 23, 0},
      {"CUF", "\x1b[10;10H\x1b[5C", {}, 9, 14},
      {"CUF stops at the last column", "\x1b[200C", {}, 0, 79},
      {"CUB", "\x1b[10;10H\x1b[2D", {}, 9, 7},
      {"CUB stops at column 1", "\x1b[10;10H\x1b[99D", {}, 9, 0},
      {"CNL", "\x1b[10;10H\x1b[2E", {}, 11, 0},
      {"CPL", "\x1b[10;10H\x1b[3F", {}, 6, 0},
      {"CHA", "\x1b[10;10H\x1b[40G", {}, 9, 39},
      {"VPA", "\x1b[10;10H\x1b[20d", {}, 19, 9},
      // Clearing.
      {"ED 0 clears from the cursor",
       filled() + "\x1b[3;5H\x1b[J",
       {{2, 0, "CCCC", -1}, {2, 4, "", -1}, {3, 0, "", -1}, {1, 0, rep('B', 80), -1}},
       2,
       4},
      {"ED 1 clears to the cursor",
       filled() + "\x1b[3;5H\x1b[1J",
       {{1, 0, "", -1}, {2, 0, "     " + rep('C', 75), -1}, {3, 0, rep('D', 80), -1}},
       2,
       4},
      {"ED 2 clears all and homes", filled() + "\x1b[3;5H\x1b[2J", {{2, 0, "", -1}, {23, 0, "", -1}}, 0, 0},
      {"EL 0", filled() + "\x1b[3;5H\x1b[K", {{2, 0, "CCCC", -1}, {3, 0, rep('D', 80), -1}}, 2, 4},
      {"EL 1", filled() + "\x1b[3;5H\x1b[1K", {{2, 0, "     " + rep('C', 75), -1}}, 2, 4},
      {"EL 2", filled() + "\x1b[3;5H\x1b[2K", {{2, 0, "", -1}, {1, 0, rep('B', 80), -1}}, 2, 4},
      {"clearing takes the background", "\x1b[44m\x1b[2J", {{0, 0, "  ", 0x17}, {23, 78, "  ", 0x17}}, 0, 0},
      // Lines and characters inserted and deleted.
      {"IL",
       filled() + "\x1b[3;5H\x1b[2L",
       {{2, 0, "", -1}, {3, 0, "", -1}, {4, 0, rep('C', 80), -1}, {23, 0, rep('V', 80), -1}},
       2,
       0},
      {"DL",
       filled() + "\x1b[3;5H\x1b[2M",
       {{2, 0, rep('E', 80), -1}, {21, 0, rep('X', 80), -1}, {22, 0, "", -1}},
       2,
       0},
      {"ICH", "abcdef\x1b[1;3H\x1b[2@", {{0, 0, "ab  cdef", -1}}, 0, 2},
      {"DCH", "abcdef\x1b[1;3H\x1b[2P", {{0, 0, "abef", -1}}, 0, 2},
      {"ECH", "abcdef\x1b[1;3H\x1b[2X", {{0, 0, "ab  ef", -1}}, 0, 2},
      {"DCH pulls in blanks at the end",
       filled() + "\x1b[1;1H\x1b[5P",
       {{0, 75, "", -1}, {0, 0, rep('A', 75), -1}},
       0,
       0},
      // Scrolling.
      {"a line feed on the last row scrolls",
       "top\x1b[24;1Hbottom\r\nnew",
       {{0, 0, "", -1}, {22, 0, "bottom", -1}, {23, 0, "new", -1}},
       23,
       3},
      {"the last cell of the screen scrolls", "top\x1b[24;80HX", {{22, 79, "X", -1}, {0, 0, "", -1}}, 23, 0},
      {"SU", filled() + "\x1b[2S", {{0, 0, rep('C', 80), -1}, {22, 0, "", -1}}, 23, 79},
      {"SD", filled() + "\x1b[T", {{0, 0, "", -1}, {1, 0, rep('A', 80), -1}}, 23, 79},
      {"the region scrolls alone",
       filled() + "\x1b[5;10r\x1b[10;1H\nnew",
       {{3, 0, rep('D', 80), -1},
        {4, 0, rep('F', 80), -1},
        {8, 0, rep('J', 80), -1},
        {9, 0, "new", -1},
        {10, 0, rep('K', 80), -1}},
       9,
       3},
      {"DECSTBM homes the cursor", "\x1b[5;5H\x1b[3;20r", {}, 0, 0},
      {"a bad region is the whole screen", filled() + "\x1b[10;5r\x1b[24;1H\n", {{0, 0, rep('B', 80), -1}}, 23, 0},
      {"reverse index at the region's top",
       filled() + "\x1b[5;10r\x1b[5;1H\x1bM",
       {{4, 0, "", -1}, {5, 0, rep('E', 80), -1}, {9, 0, rep('I', 80), -1}, {10, 0, rep('K', 80), -1}},
       4,
       0},
      {"IL inside the region",
       filled() + "\x1b[5;10r\x1b[8;1H\x1b[L",
       {{7, 0, "", -1}, {9, 0, rep('I', 80), -1}, {10, 0, rep('K', 80), -1}},
       7,
       0},
      {"ESC D and ESC E",
       "ab\x1b"
       "Dc\x1b"
       "Ed",
       {{1, 2, "c", -1}, {2, 0, "d", -1}},
       2,
       1},
      // Saved cursors.
      {"save and restore across a clear", "\x1b[5;5H\x1b[s\x1b[2J\x1b[10;10H\x1b[uX", {{4, 4, "X", -1}}, 4, 5},
      {"ESC 7 and ESC 8 keep the colours",
       "\x1b[8;8H\x1b[1;31m\x1b"
       "7\x1b[0m\x1b[2J\x1b"
       "8X",
       {{7, 7, "X", 0x0C}},
       7,
       8},
      {"restore without a save goes home", "\x1b[5;5H\x1b[u", {}, 0, 0},
      // Colours.
      {"SGR bright red", "\x1b[1;31mX", {{0, 0, "X", 0x0C}}, 0, 1},
      {"SGR yellow on blue", "\x1b[33;44mX", {{0, 0, "X", 0x16}}, 0, 1},
      {"SGR blink bright white on red", "\x1b[1;5;37;41mX", {{0, 0, "X", 0xCF}}, 0, 1},
      {"SGR each colour",
       "\x1b[30m0\x1b[31m1\x1b[32m2\x1b[33m3\x1b[34m4\x1b[35m5\x1b[36m6\x1b[37m7",
       {{0, 0, "0", 0x00},
        {0, 1, "1", 0x04},
        {0, 2, "2", 0x02},
        {0, 3, "3", 0x06},
        {0, 4, "4", 0x01},
        {0, 5, "5", 0x05},
        {0, 6, "6", 0x03},
        {0, 7, "7", 0x07}},
       0,
       8},
      {"SGR reverse", "\x1b[31;44;7mX\x1b[27mY", {{0, 0, "X", 0x41}, {0, 1, "Y", 0x14}}, 0, 2},
      {"SGR concealed", "\x1b[1;32;44;8mX\x1b[28mY", {{0, 0, "X", 0x11}, {0, 1, "Y", 0x1A}}, 0, 2},
      {"SGR 2 and 22 end bright",
       "\x1b[1;36mA\x1b[2mB\x1b[1mC\x1b[22mD",
       {{0, 0, "A", 0x0B}, {0, 1, "B", 0x03}, {0, 2, "C", 0x0B}, {0, 3, "D", 0x03}},
       0,
       4},
      {"SGR 39 and 49", "\x1b[1;33;45m\x1b[39mA\x1b[49mB", {{0, 0, "A", 0x5F}, {0, 1, "B", 0x0F}}, 0, 2},
      {"SGR 0 and SGR without parameters",
       "\x1b[1;5;31;42mA\x1b[0mB\x1b[1;31m\x1b[mC",
       {{0, 0, "A", 0xAC}, {0, 1, "B", 0x07}, {0, 2, "C", 0x07}},
       0,
       3},
      {"SGR 25 ends blink", "\x1b[5mA\x1b[25mB", {{0, 0, "A", 0x87}, {0, 1, "B", 0x07}}, 0, 2},
      // What is read and ignored.
      {"unknown sequences are consumed whole",
       "A\x1b[?1049hB\x1b[5zC\x1b[1 qD\x1b(BE\x1b[=5hF\x1b[>0cG",
       {{0, 0, "ABCDEFG", 0x07}},
       0,
       7},
      {"strings are skipped",
       "A\x1b]0;title\x07"
       "B\x1bPq#0;2;0;0;0\x1b\\C\x1b_apc\x1b\\D\x1b^pm\x1b\\E\x1bXsos\x1b\\F",
       {{0, 0, "ABCDEF", -1}},
       0,
       6},
      {"CAN ends a sequence",
       "A\x1b[12\x18"
       "B",
       {{0, 0, "AB", -1}},
       0,
       2},
      {"a control inside a sequence acts", "ab\x1b[2\rC", {{0, 0, "ab", -1}, {0, 2, "", -1}}, 0, 2},
      {"ESC inside a sequence starts a new one", "A\x1b[3\x1b[2CB", {{0, 0, "A  B", -1}}, 0, 4},
      {"a spoiled sequence is ignored",
       "A\x1b[1\x80"
       "2CB\x1b[1;2:3mC",
       {{0, 0, "AB", 0x07}, {0, 2, "C", 0x07}},
       0,
       3},
      {"too many parameters",
       "\x1b[" + rep(';', 40) + "1mA\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mB",
       {{0, 0, "A", 0x07}, {0, 1, "B", 0x0F}},
       0,
       2},  // the 19th (31) is dropped
      {"an overlong parameter is held", "\x1b[" + rep('9', 100000) + "B\x1b[" + rep('1', 5000) + "G", {}, 23, 79},
      {"ESC c starts afresh",
       "\x1b[31m\x1b[5;5r\x1b[8;8Habc\x1b"
       "cX",
       {{0, 0, "X", 0x07}, {7, 7, "", -1}},
       0,
       1},
  };
  return cases;
}

}  // namespace

TEST(BoardScreen, SequencesGiveTheirCellsAndCursor) {
  // One headless screen serves all the cases, so each drawing has to replace whatever the case
  // before it left there; a cell that is not redrawn shows up in the comparison below.
  headless_backend& h = use_headless_screen();
  for (const screen_case& c : screen_cases()) {
    auto s = fresh();
    feed(*s, c.input);
    check_case(c, *s, "whole");
    // What the headless screen shows once drawn: the same cells and cursor.
    board_screen_draw(*s);
    screen_refresh();
    // Differences are counted and reported once per case; a check on each cell could print 1920
    // failures for a single fault.
    int differ = 0;
    for (int r = 0; r < board_rows; ++r)
      for (int col = 0; col < board_cols; ++col) differ += !(h.shown.at(r, col) == board_cell(*s, r, col));
    EXPECT_EQ(differ, 0) << c.name;
    EXPECT_EQ(h.shown.cursor_row, c.row) << c.name;
    EXPECT_EQ(h.shown.cursor_col, c.col) << c.name;
  }
}

// The same bytes split anywhere between reads give the same screen.
TEST(BoardScreen, SequencesSplitAcrossReadsGiveTheSameScreen) {
  // The fixed seed makes the random splits repeat from run to run, so a failure can be reproduced.
  std::mt19937 rng(28);
  for (const screen_case& c : screen_cases()) {
    auto one = fresh();
    for (char b : c.input) feed(*one, std::string(1, b));
    check_case(c, *one, "byte by byte");
    auto pieces = fresh();
    size_t i = 0;
    // The last piece may be shorter than drawn: substr() stops at the end of the input while i
    // still moves on by n. With "Hello" and pieces of 3 and 7, the second is "lo", i becomes 10
    // and the loop ends.
    while (i < c.input.size()) {
      size_t n = std::uniform_int_distribution<size_t>(1, 7)(rng);
      feed(*pieces, c.input.substr(i, n));
      i += n;
    }
    check_case(c, *pieces, "in pieces");
  }
}

TEST(BoardScreen, ICEColoursFollowTheBoardAndItsDefault) {
  // The first field is the setting given at reset, the last the state expected after the input. An
  // empty input shows the default itself, and ESC c must return to that default, not to the last
  // ?33 sequence.
  struct ice_case {
    bool ice_default;
    std::string input;
    bool ice;
  };
  const ice_case cases[] = {
      {false, "", false},
      {true, "", true},
      {false, "\x1b[?33h", true},
      {true, "\x1b[?33l", false},
      {false,
       "\x1b[?33h\x1b"
       "c",
       false},  // a reset goes back to the default
      {true,
       "\x1b[?33l\x1b"
       "c",
       true},
      {false, "\x1b[?25;33h", true},
  };
  for (const ice_case& c : cases) {
    auto s = fresh(c.ice_default);
    // Blink on a blue background with the normal foreground is 0x80 + 0x10 + 0x07 = 0x97. The top
    // bit has to be set here, because it is the one whose meaning ICE colours change.
    feed(*s, c.input + "\x1b[5;44mX");
    EXPECT_EQ(s->ice, c.ice) << c.input;
    // The cell keeps the top bit either way; the drawing mode tells blink from bright.
    EXPECT_EQ(board_cell(*s, 0, 0).attr, 0x97) << c.input;
    use_headless_screen();
    board_screen_draw(*s);
    EXPECT_EQ(screen().top_bit, c.ice ? top_bit_mode::bright_background : top_bit_mode::blink) << c.input;
  }
}

// The same state is drawn three times, which shows that a reset screen starts with its cursor
// visible and that hiding it can be undone. The shape is read from the screen, so each change
// needs a draw before it is checked.
TEST(BoardScreen, TheCursorIsShownOrHidden) {
  auto s = fresh();
  use_headless_screen();
  board_screen_draw(*s);
  EXPECT_EQ(screen().shape, cursor_shape::normal);
  feed(*s, "\x1b[?25l");
  board_screen_draw(*s);
  EXPECT_EQ(screen().shape, cursor_shape::hidden);
  feed(*s, "\x1b[?25h");
  board_screen_draw(*s);
  EXPECT_EQ(screen().shape, cursor_shape::normal);
}

TEST(BoardScreen, QueriesAreAnsweredOnce) {
  struct reply_case {
    std::string input;
    std::string reply;
  };
  // Positions in a reply count from 1, like those in the sequences. After "\x1b[3;3H" the moves 2
  // up and 4 right lead to row 0, column 6 inside, reported as 1;7. Two queries in one input give
  // both answers, joined in the order asked.
  const reply_case cases[] = {
      {"\x1b[6n", "\x1b[1;1R"},
      {"\x1b[5;10H\x1b[6n", "\x1b[5;10R"},
      {"abc\r\nde\x1b[6n", "\x1b[2;3R"},
      {"\x1b[999;999H\x1b[6n", "\x1b[24;80R"},  // how boards measure the screen
      {"\x1b[3;3H\x1b[2A\x1b[4C\x1b[6n", "\x1b[1;7R"},
      {"\x1b[5n", "\x1b[0n"},
      {"\x1b[255n", "\x1b[24;80R"},
      {"\x1b[c", "\x1b[?1;0c"},
      {"\x1b[0c", "\x1b[?1;0c"},
      {"\x1b[>c\x1b[=c\x1b[1c", ""},  // nothing claimed beyond the plain attributes
      {"\x1b[6n\x1b[5n", "\x1b[1;1R\x1b[0n"},
      {"\x1b[?6n\x1b[7n", ""},
  };
  for (const reply_case& c : cases) {
    auto s = fresh();
    // Split byte by byte: a query across two reads is answered once too.
    for (char b : c.input) feed(*s, std::string(1, b));
    std::string out;
    board_screen_take_replies(*s, out);
    EXPECT_EQ(out, c.reply) << c.input;
    // Taking the replies must also empty the queue, or the board would get the same answer again
    // at the next read. A second string is used because the first still holds the answer.
    std::string again;
    board_screen_take_replies(*s, again);
    EXPECT_EQ(again, "") << c.input;
  }
}

TEST(BoardScreen, KeysSendWhatBoardsExpect) {
  struct key_case {
    key_word key;
    std::string bytes;
  };
  // An empty string means the key sends nothing to the board, as for the Alt and function keys
  // listed. That differs from key 0x0300, which sends one byte whose value is zero.
  const key_case cases[] = {
      {KEY_UP, "\x1b[A"},
      {KEY_DOWN, "\x1b[B"},
      {KEY_RIGHT, "\x1b[C"},
      {KEY_LEFT, "\x1b[D"},
      {KEY_HOME, "\x1b[H"},
      {KEY_END, "\x1b[K"},
      {KEY_INSERT, "\x1b[@"},
      {KEY_DELETE, "\x7f"},
      {KEY_PGUP, "\x1b[V"},
      {KEY_PGDN, "\x1b[U"},
      {KEY_BACKSPACE, "\x08"},
      {KEY_ENTER, "\r"},
      {KEY_ESC, "\x1b"},
      {KEY_TAB, "\t"},
      {key_for_char('a'), "a"},
      {key_for_char('Z'), "Z"},
      {key_for_char(3), "\x03"},
      {key_for_char(0xE9), "\xe9"},
      {0x0300, std::string(1, '\0')},
      {KEY_ALT_H, ""},
      {KEY_ALT_X, ""},
      {KEY_ALT_B, ""},
      {KEY_F1, ""},
      {KEY_ALT_F1, ""},
      {KEY_CTRL_F12, ""},
  };
  for (const key_case& c : cases) {
    char out[8];
    // The returned count is the only way to know the length: the buffer is not read as a C string,
    // since a NUL can be the byte to send. The longest sequence in the table has three bytes.
    int n = board_key_bytes(c.key, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << std::hex << c.key;
  }
}

TEST(BoardScreen, DrawsOnRowsAboveTheStatusLine) {
  use_headless_screen(30, 100);
  // The board takes rows 0 to 23, so row 24 is the first one below it. Text put there beforehand
  // must survive the draw.
  screen().put_text(24, 0, "status line", 0x70);
  auto s = fresh();
  // "End" starts at column 77 and stops one cell short of the edge. One column further right, its
  // last letter would fill the final cell of the screen and scroll "Top" away. Bright yellow on
  // blue gives the 1E expected below.
  feed(*s, "\x1b[1;33;44mTop\x1b[24;77HEnd\x1b[12;40H");
  board_screen_draw(*s);
  EXPECT_EQ(screen_text(0, 0, 4), "Top ");
  EXPECT_EQ(screen_attrs(0, 0, 3), "1E 1E 1E");
  EXPECT_EQ(screen_text(23, 76, 3), "End");
  EXPECT_EQ(screen_text(24, 0, 11), "status line");
  EXPECT_EQ(screen().cursor_row, 11);
  EXPECT_EQ(screen().cursor_col, 39);
  // Drawing puts the screen into one of the two board modes for the top attribute bit. The release
  // has to leave it at hidden, so code that draws after the board does not inherit blink or bright
  // backgrounds.
  board_screen_release();
  EXPECT_EQ(screen().top_bit, top_bit_mode::hidden);
}

TEST(BoardScreen, LinesScrolledOffAreKeptWithTheirColours) {
  auto s = fresh();
  for (int i = 0; i < 2100; ++i) feed(*s, "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n");
  // 2101 lines were drawn (the last one empty): 2077 left the screen, 2000 are kept.
  ASSERT_EQ(s->history_count, board_history_lines);
  // Does for a history line what row_text() does for a visible row. It takes a pointer to the
  // first of board_cols cells, since history lines are not reached through board_cell().
  auto text_of = [](const cell* line) {
    std::string t;
    for (int c = 0; c < board_cols; ++c) t += static_cast<char>(line[c].ch);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  EXPECT_EQ(text_of(board_history_line(*s, 0)), "line 77");
  EXPECT_EQ(board_history_line(*s, 0)[0].attr, 0x05);  // 77 % 8 = 5: magenta
  EXPECT_EQ(text_of(board_history_line(*s, board_history_lines - 1)), "line 2076");
  EXPECT_EQ(row_text(*s, 0), "line 2077");
  // The valid indexes end at history_count - 1. The count itself gives a null pointer, so a caller
  // has to test the result before reading cells.
  EXPECT_EQ(board_history_line(*s, board_history_lines), nullptr);
  // A region that does not start at the top keeps nothing.
  auto r = fresh();
  feed(*r, "\x1b[2;24r\x1b[24;1H" + rep('\n', 50));
  EXPECT_EQ(r->history_count, 0);
}

TEST(BoardScreen, TheScrollBackShowsHistoryAndGivesTheScreenBack) {
  use_headless_screen();
  auto s = fresh();
  for (int i = 0; i < 100; ++i) feed(*s, "line " + std::to_string(i) + "\r\n");
  board_screen_draw(*s);
  std::string before = screen_dump();
  // The lambda below captures nothing and can use this list only because it is static. Being
  // static, it also outlives the test, hence the clear() before use when the test is repeated in
  // one process.
  static std::vector<std::string> tops;
  tops.clear();
  key_wait_hook old = set_key_wait_hook([](int code) {
    if (code == 0) tops.push_back(screen_text(0, 0, 10));
    return 0;
  });
  headless_backend& h = static_cast<headless_backend&>(*screen_backend_now());
  // The hook notes the top row before each key is read, so entry 0 is the view on opening and
  // entry n the view after n keys. From 77, Up gives 76, Page Up goes back 23 lines to 53 and so
  // keeps one line in view, Home gives 0, Down 1 and End 77. Esc leaves and adds no entry.
  h.push_keys({KEY_UP, KEY_PGUP, KEY_HOME, KEY_DOWN, KEY_END, KEY_ESC});
  run_board_scrollback(*s);
  // The old hook goes back before the assertions, because a failing ASSERT_EQ returns at once and
  // would leave this one installed for later tests.
  set_key_wait_hook(old);
  ASSERT_EQ(tops.size(), 6u);
  EXPECT_EQ(tops[0], "line 77   ");  // the screen as it was: history 0-76, screen from 77
  EXPECT_EQ(tops[1], "line 76   ");
  EXPECT_EQ(tops[2], "line 53   ");
  EXPECT_EQ(tops[3], "line 0    ");
  EXPECT_EQ(tops[4], "line 1    ");
  EXPECT_EQ(tops[5], "line 77   ");
  EXPECT_EQ(screen_dump(), before);
}

TEST(BoardScreen, SauceAfterSubIsNotDrawn) {
  // The record is 128 bytes long, 7 of tag and version and 121 of filler. The letter C placed
  // after it in some cases shows that exactly this much is skipped: one byte less would draw a t,
  // one more would lose the C.
  std::string record = "SAUCE00" + rep('t', 121);
  std::string comment = "COMNT" + rep('c', 64) + rep('d', 64);
  struct sauce_case {
    std::string input;
    std::string row0;
  };
  // After SUB the letters can only be judged as they arrive. "SAUCY" matches for four letters and
  // "COMET" for three, so the letters held back have to be drawn once the match fails. An escape
  // sequence after SUB works as usual, and a second SUB starts the wait again.
  const sauce_case cases[] = {
      {"AB\x1a" + record, "AB"},
      {"AB\x1a" + record + "C", "ABC"},
      {"AB\x1a" + comment + record + "C", "ABC"},
      {"AB\x1a"
       "SAUCY",
       "ABSAUCY"},
      {"AB\x1a"
       "COMET",
       "ABCOMET"},
      {"AB\x1a\x1b[31mC", "ABC"},
      {"AB\x1a", "AB"},
      {"AB\x1a\x1a" + record + "C", "ABC"},
  };
  for (const sauce_case& c : cases) {
    auto whole = fresh();
    feed(*whole, c.input);
    EXPECT_EQ(row_text(*whole, 0), c.row0) << c.input.substr(0, 12);
    // Fed singly, the tag, the comment lines and the record are spread over many calls, so the
    // match and the count of bytes left to skip must be kept in the state.
    auto bytes = fresh();
    for (char b : c.input) feed(*bytes, std::string(1, b));
    EXPECT_EQ(row_text(*bytes, 0), c.row0) << c.input.substr(0, 12);
  }
}

TEST(BoardScreen, MusicBecomesNotesWithoutDrawing) {
  struct music_case {
    int mode;
    std::string input;
    // A frequency of 0 is a rest. An A of 500 ms gives 437 sounding and 63 silent in normal style,
    // 375 and 125 with MS, and 500 with no rest with ML. Neighbouring rests are joined: P4
    // followed by N0 is one rest of 1000 ms. A dot adds half the length, so 500 becomes 750.
    std::vector<board_note> notes;
    // The row shows which bytes were taken as music. The closing \x0e disappears with a tune, but
    // in mode 1 "\x1b[MA\x0e" is a Delete Line followed by two characters to draw.
    std::string row0;
  };
  // T120 L4: a quarter note is 500 ms, 7/8 of it sounding in normal style.
  const std::vector<music_case> cases = {
      {1,
       "a\x1b[|T120L4O3A\x0e"
       "b",
       {{440, 437}, {0, 63}},
       "ab"},
      {1, "\x1b[NO3A\x0e", {{440, 437}, {0, 63}}, ""},
      {1, "\x1b[|MLO3A8\x0e", {{440, 250}}, ""},
      {1, "\x1b[|MSO3A\x0e", {{440, 375}, {0, 125}}, ""},
      {1, "\x1b[|MLO3A.\x0e", {{440, 750}}, ""},
      {1, "\x1b[|MLO3A#\x0e", {{466, 500}}, ""},
      {1, "\x1b[|MLO3B-\x0e", {{466, 500}}, ""},
      {1, "\x1b[|MLO3C\x0e", {{262, 500}}, ""},
      {1, "\x1b[|MLO2A>A<<A\x0e", {{220, 500}, {440, 500}, {110, 500}}, ""},
      {1, "\x1b[|MLT60O3A\x0e", {{440, 1000}}, ""},
      {1, "\x1b[|MLO3L2A\x0e", {{440, 1000}}, ""},
      {1, "\x1b[|MLN46P4N0\x0e", {{440, 500}, {0, 1000}}, ""},
      {1, "\x1b[|mlo3a\x0e", {{440, 500}}, ""},
      {1, "\x1b[|MLT32O3L1A...\x0e", {{440, board_note_max_ms}}, ""},  // 7.5 s and more, held
      {1, "\x1b[|T32L1PPP\x0e", {{0, board_note_max_ms}}, ""},
      {1, "\x1b[|MF MB MLO3A\x0e", {{440, 500}}, ""},
      {0, "x\x1b[|O3A\x0ey", {}, "xy"},  // off: read, not played, not drawn
      {1, "\x1b[MA\x0e", {}, "A\x0e"},   // mode 1: CSI M deletes a line
      {2, "\x1b[MMLO3A\x0e", {{440, 500}}, ""},
      {2, "x\r\n\x1b[2My", {}, "x"},  // with a count it is Delete Line still
  };
  for (const music_case& c : cases) {
    auto s = fresh(false, c.mode);
    feed(*s, c.input);
    std::vector<board_note> got(s->notes, s->notes + s->note_count);
    // This must stop the test when the sizes differ, because the loop below indexes both lists by
    // the size of one.
    ASSERT_EQ(got.size(), c.notes.size()) << c.input;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].frequency_hz, c.notes[i].frequency_hz) << c.input << " note " << i;
      EXPECT_EQ(got[i].duration_ms, c.notes[i].duration_ms) << c.input << " note " << i;
    }
    EXPECT_EQ(row_text(*s, 0), c.row0) << c.input;
  }
}

TEST(BoardScreen, NotesAndBellsGoToTheSoundLayerWithoutWaiting) {
  sound_record_clear();
  sound_record_on(true);
  auto s = fresh();
  // ML leaves no rests between the notes, so exactly three tones are expected: the bell, A and B.
  feed(*s, "\x07\x07\x1b[|MLO3AB\x0e");
  board_screen_play_sounds(*s);
  sound_record_on(false);
  const std::vector<played_tone>& rec = sound_record();
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0].frequency_hz, 0);  // one bell for the two
  EXPECT_EQ(rec[1].frequency_hz, 440);
  EXPECT_EQ(rec[2].frequency_hz, 494);
  // Playing has to empty both queues, or the next call would sound the same notes again.
  EXPECT_EQ(s->note_count, 0);
  EXPECT_EQ(s->bells, 0);
  sound_record_clear();
}

TEST(BoardScreen, BadInputStaysBounded) {
  struct bad_case {
    const char* name;
    std::string input;
  };
  // Both forms of save are sent 10000 times each, with a move down between the rounds, and then
  // both forms of restore as often. The cursor must still be on the screen afterwards.
  std::string saves;
  for (int i = 0; i < 10000; ++i)
    saves +=
        "\x1b[s\x1b"
        "7\x1b[1B";
  for (int i = 0; i < 10000; ++i)
    saves +=
        "\x1b[u\x1b"
        "8";
  const bad_case cases[] = {
      {"a megabyte of parameters", "\x1b[" + rep('7', 1 << 20) + "m"},
      {"a megabyte of separators", "\x1b[" + rep(';', 1 << 20) + "H"},
      {"ten thousand saves", saves},
      {"far moves", "\x1b[65535;65535H\x1b[99999A\x1b[99999D\x1b[99999B\x1b[99999C\x1b[-5;-5H"},
      {"huge repeat counts", "\x1b[99999L\x1b[99999M\x1b[99999@\x1b[99999P\x1b[99999X\x1b[99999S\x1b[99999T"},
      {"huge music", "\x1b[|T255L64" + rep('A', 100000) + "\x0e\x1b[|O99L99999T1N99999P99999.........\x0e"},
      {"music that never ends", "\x1b[|" + rep('C', 1 << 20)},
      {"a string that never ends", "\x1b]" + rep('x', 1 << 20) + "after"},
      {"endless queries",
       [] {
         std::string q;
         // Each query here earns the six bytes "\x1b[1;1R", which would come to 600000 bytes if
         // all were kept. The check below holds the waiting replies to 8192.
         for (int i = 0; i < 100000; ++i) q += "\x1b[6n";
         return q;
       }()},
  };
  for (const bad_case& c : cases) {
    // Music mode 2 accepts the most ways to start a tune, the bare CSI M among them.
    auto s = fresh(false, 2);
    feed(*s, c.input);
    EXPECT_TRUE(s->row >= 0 && s->row < board_rows && s->col >= 0 && s->col < board_cols) << c.name;
    EXPECT_LE(s->note_count, board_music_queue_max) << c.name;
    EXPECT_LE(s->replies.size(), 8192u) << c.name;
    // Some inputs stop in the middle of a string or a tune. CAN is there to end it, and the move
    // home puts OK where the next line looks for it; a screen still swallowing bytes would not
    // draw it.
    feed(*s, "\x1b[0m\x18\x1b[HOK");  // the screen is still usable
    EXPECT_EQ(row_text(*s, 0, 0, 2), "OK") << c.name;
  }
  std::mt19937 rng(1);
  // The remainder runs through the music modes 0, 1 and 2, so the random bytes meet each of them.
  for (int round = 0; round < 20; ++round) {
    auto s = fresh(false, round % 3);
    std::string junk(65536, '\0');
    for (char& b : junk) b = static_cast<char>(rng() & 0xFF);
    // Many escapes, so sequences of every kind start.
    for (size_t i = 0; i < junk.size(); i += 5 + rng() % 40) junk[i] = '\x1b';
    feed(*s, junk);
    EXPECT_TRUE(s->row >= 0 && s->row < board_rows && s->col >= 0 && s->col < board_cols);
    // The scrolling region must keep at least two rows inside the screen, whatever margins the
    // random bytes ask for. Equal or reversed margins must therefore not be stored.
    EXPECT_TRUE(s->top >= 0 && s->top < s->bottom && s->bottom < board_rows);
  }
}
