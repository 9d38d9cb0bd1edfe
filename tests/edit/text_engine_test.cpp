#include "edit/text_engine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The layout as one string: rows joined by "\n" where the user broke the
// line, "|" where the row wrapped at a blank and "~" where a long word was cut.
std::string layout(const text_engine& e) {
  std::string out;
  for (int r = 0; r < e.row_count(); ++r) {
    out += e.row_text(r);
    if (r + 1 == e.row_count()) break;
    if (e.row_ends_hard(r)) out += '\n';
    else if (e.row_start(r + 1) == e.row_start(r) + e.row_length(r)) out += '~';
    else out += '|';
  }
  return out;
}

text_engine make(int width, std::string_view text, long limit = 0) {
  text_engine e;
  e.set_width(width);
  e.set_limit(limit);
  e.insert(text);
  return e;
}

TEST(TextEngine, EmptyTextHasOneEmptyRow) {
  text_engine e;
  EXPECT_EQ(e.row_count(), 1);
  EXPECT_EQ(e.row_text(0), "");
  EXPECT_EQ(e.char_count(), 0);
  EXPECT_EQ(e.cursor_row(), 0);
  EXPECT_EQ(e.cursor_col(), 0);
  EXPECT_FALSE(e.row_ends_hard(0));
}

TEST(TextEngine, WrapsAtTheWidth) {
  struct wrap_case {
    int width;
    const char* text;
    const char* rows;
  };
  const wrap_case cases[] = {
      {10, "hello", "hello"},
      {10, "hello world", "hello|world"},
      {10, "0123456789", "0123456789"},
      {10, "0123456789 abc", "0123456789|abc"},
      {10, "0123456789abc", "0123456789~abc"},
      {10, "0123456789\nx", "0123456789\nx"},
      {10, "a\nb", "a\nb"},
      {10, "abc\n", "abc\n"},
      {10, "\n\n", "\n\n"},
      {10, "aaa bbb ccc ddd", "aaa bbb|ccc ddd"},
      {5, "aaaa  bbbbbb", "aaaa |bbbbb~b"},
      {6, "aaaa\tbbbbbb", "aaaa|bbbbbb"},
      {3, "a b c d e", "a b|c d|e"},
      {1, "ab c", "a~b|c"},
      {32000, "a very long line that is never wrapped at all", "a very long line that is never wrapped at all"},
  };
  for (const auto& c : cases) {
    text_engine e = make(c.width, c.text);
    EXPECT_EQ(layout(e), c.rows) << "width " << c.width << " text \"" << c.text << "\"";
    EXPECT_EQ(e.text(), c.text);
  }
  EXPECT_EQ(layout(make(69, std::string(100, 'x'))), std::string(69, 'x') + "~" + std::string(31, 'x'));
}

TEST(TextEngine, ParagraphReflowsOnInsertAndDelete) {
  text_engine e = make(10, "aaa bbb ccc\nddd");
  EXPECT_EQ(layout(e), "aaa bbb|ccc\nddd");
  e.cursor_home();
  e.insert("xxx");
  EXPECT_EQ(layout(e), "xxxaaa bbb|ccc\nddd");
  e.insert("x");
  EXPECT_EQ(layout(e), "xxxxaaa|bbb ccc\nddd");
  EXPECT_EQ(e.cursor_row(), 0);
  EXPECT_EQ(e.cursor_col(), 4);
  e.erase(0, 4);
  EXPECT_EQ(layout(e), "aaa bbb|ccc\nddd");
  // Deleting in the second row pulls its first word up when it fits.
  e.move_to(1, 0);
  e.erase(e.cursor(), 3);
  EXPECT_EQ(layout(e), "aaa bbb \nddd");
}

TEST(TextEngine, TypingCarriesTheWordToTheNextRow) {
  text_engine e = make(10, "");
  for (char c : std::string("hello worl")) e.type_char(uint8_t(c));
  EXPECT_EQ(layout(e), "hello worl");
  e.type_char('d');
  EXPECT_EQ(layout(e), "hello|world");
  EXPECT_EQ(e.cursor_row(), 1);
  EXPECT_EQ(e.cursor_col(), 5);
  // A blank typed at the end of a full row ends it; the cursor follows.
  text_engine f = make(5, "abcde");
  f.type_char(' ');
  EXPECT_EQ(f.row_count(), 2);
  EXPECT_EQ(f.cursor_row(), 1);
  EXPECT_EQ(f.cursor_col(), 0);
}

// Random edits laid out row by row must give the layout of the same text
// laid out from scratch.
TEST(TextEngine, IncrementalLayoutMatchesFullLayout) {
  std::mt19937 rng(12345);
  const char alphabet[] = "abcdefgh    \n\tijklmnopqrstuvwxyz";
  for (int width : {1, 2, 5, 10, 69, 32000}) {
    text_engine e;
    e.set_width(width);
    for (int step = 0; step < 1500; ++step) {
      const long n = e.char_count();
      const int what = int(rng() % 10);
      if (what < 6 || n == 0) {
        std::string piece;
        const int len = 1 + int(rng() % (what == 0 ? 40 : 3));
        for (int i = 0; i < len; ++i) piece += alphabet[rng() % (sizeof alphabet - 1)];
        e.move_to_offset(long(rng() % (n + 1)));
        e.insert(piece);
      } else {
        const long at = long(rng() % n);
        e.erase(at, 1 + long(rng() % (what == 9 ? 30 : 3)));
      }
      text_engine fresh = make(width, e.text());
      ASSERT_EQ(layout(e), layout(fresh)) << "width " << width << " step " << step;
    }
  }
}

TEST(TextEngine, SizeLimitRefusesWholeInsertions) {
  text_engine e = make(69, "", 5);
  EXPECT_FALSE(e.insert("abcdef"));
  EXPECT_EQ(e.text(), "");
  EXPECT_TRUE(e.insert("abcde"));
  EXPECT_FALSE(e.insert("f"));
  EXPECT_FALSE(e.type_char('f'));
  EXPECT_EQ(e.text(), "abcde");
  // Overwriting does not grow the text, so it still works when full.
  e.set_insert_mode(false);
  e.cursor_home();
  EXPECT_TRUE(e.type_char('X'));
  EXPECT_EQ(e.text(), "Xbcde");
  // At the end of the text overwriting adds a character.
  e.text_end();
  EXPECT_FALSE(e.type_char('Y'));
  // Deleting makes room again; no limit once it is 0.
  EXPECT_TRUE(e.backspace());
  EXPECT_TRUE(e.type_char('Y'));
  e.set_limit(0);
  EXPECT_TRUE(e.insert(std::string(1000, 'z')));
  EXPECT_EQ(e.char_count(), 1005);
}

TEST(TextEngine, OverwriteKeepsLineBreaks) {
  text_engine e = make(69, "abc\ndef");
  e.set_insert_mode(false);
  e.move_to_offset(1);
  e.type_char('X');
  EXPECT_EQ(e.text(), "aXc\ndef");
  e.type_char('Y');
  e.type_char('Z');
  EXPECT_EQ(e.text(), "aXYZ\ndef");
}

TEST(TextEngine, WordMovesStopAtWordStarts) {
  text_engine e = make(69, "one two\tthree\n four");
  e.cursor_home();
  const long rights[] = {4, 8, 15, 19, 19};
  for (long want : rights) {
    e.word_right();
    EXPECT_EQ(e.cursor(), want);
  }
  const long lefts[] = {15, 8, 4, 0, 0};
  for (long want : lefts) {
    e.word_left();
    EXPECT_EQ(e.cursor(), want);
  }
}

TEST(TextEngine, VerticalMovesKeepTheColumn) {
  text_engine e = make(69, "abcdefgh\nab\nabcdefgh");
  e.move_to(0, 6);
  e.move_rows(1);
  EXPECT_EQ(e.cursor_row(), 1);
  EXPECT_EQ(e.cursor_col(), 2);
  e.move_rows(1);
  EXPECT_EQ(e.cursor_col(), 6);
  e.move_rows(5);
  EXPECT_EQ(e.cursor_row(), 2);
  e.move_rows(-9);
  EXPECT_EQ(e.cursor_row(), 0);
  EXPECT_EQ(e.cursor_col(), 6);
}

TEST(TextEngine, CutRowsEndBeforeTheNextRowStart) {
  text_engine e = make(5, "abcdefgh");
  e.cursor_home();
  e.row_end();
  EXPECT_EQ(e.cursor_row(), 0);
  EXPECT_EQ(e.cursor_col(), 4);
  e.move_cols(1);
  EXPECT_EQ(e.cursor_row(), 1);
  EXPECT_EQ(e.cursor_col(), 0);
}

TEST(TextEngine, PageMovesByTheViewHeight) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  text_engine e = make(69, text);
  e.set_view(12, 70);
  e.cursor_home();
  e.page_down();
  EXPECT_EQ(e.cursor_row(), 12);
  EXPECT_EQ(e.top_row(), 12);
  e.page_down();
  EXPECT_EQ(e.cursor_row(), 24);
  e.page_down();
  EXPECT_EQ(e.cursor_row(), 30);
  EXPECT_EQ(e.top_row(), 30 - 12 + 1);
  e.move_to(20, 0);
  e.page_up();
  EXPECT_EQ(e.cursor_row(), 8);
  e.move_to(5, 3);
  e.page_up();
  EXPECT_EQ(e.cursor_row(), 0);
  EXPECT_EQ(e.cursor_col(), 3);
  EXPECT_EQ(e.top_row(), 0);
}

TEST(TextEngine, ViewFollowsTheCursorSideways) {
  text_engine e = make(32000, std::string(100, 'a'));
  e.set_view(12, 70);
  EXPECT_EQ(e.cursor_col(), 100);
  EXPECT_EQ(e.left_col(), 31);
  e.row_home();
  EXPECT_EQ(e.left_col(), 0);
}

TEST(TextEngine, DeletesByWordAndRow) {
  text_engine e = make(69, "one  two three\nsecond line\nthird");
  e.cursor_home();
  EXPECT_TRUE(e.delete_word());
  EXPECT_EQ(e.text(), "two three\nsecond line\nthird");
  e.move_to(1, 3);
  EXPECT_TRUE(e.delete_to_row_end());
  EXPECT_EQ(e.text(), "two three\nsec\nthird");
  EXPECT_TRUE(e.delete_row());
  EXPECT_EQ(e.text(), "two three\n\nthird");
  EXPECT_EQ(e.cursor_row(), 1);
  EXPECT_FALSE(e.delete_row());
  e.cursor_home();
  EXPECT_FALSE(e.backspace());
  e.move_to(1, 0);
  EXPECT_TRUE(e.backspace());
  EXPECT_EQ(e.text(), "two three\nthird");
  EXPECT_EQ(e.cursor(), 9);
}

TEST(TextEngine, StreamBlockIncludesBothEnds) {
  text_engine e = make(69, "abcdef");
  e.move_to_offset(1);
  e.start_block(block_kind::stream);
  e.move_cols(2);
  EXPECT_TRUE(e.in_block(0, 1));
  EXPECT_TRUE(e.in_block(0, 3));
  EXPECT_FALSE(e.in_block(0, 4));
  text_clip clip;
  ASSERT_TRUE(e.copy_block(clip, false));
  EXPECT_EQ(clip.text, "bcd");
  EXPECT_FALSE(clip.column);
  EXPECT_EQ(e.block(), block_kind::none);
  // Marked backwards from the anchor.
  e.move_to_offset(4);
  e.start_block(block_kind::stream);
  e.move_cols(-3);
  ASSERT_TRUE(e.copy_block(clip, true));
  EXPECT_EQ(clip.text, "bcde");
  EXPECT_EQ(e.text(), "af");
  EXPECT_EQ(e.cursor(), 1);
  EXPECT_TRUE(e.paste(clip));
  EXPECT_EQ(e.text(), "abcdef");
  EXPECT_EQ(e.cursor(), 5);
}

TEST(TextEngine, ColumnBlockCopyDeletePaste) {
  text_engine e = make(69, "abcdef\nghijkl\nmnopqr");
  e.move_to(0, 1);
  e.start_block(block_kind::column);
  e.move_to(2, 3);
  EXPECT_TRUE(e.in_block(1, 2));
  EXPECT_FALSE(e.in_block(1, 4));
  text_clip clip;
  ASSERT_TRUE(e.copy_block(clip, true));
  EXPECT_TRUE(clip.column);
  EXPECT_EQ(clip.text, "bcd\nhij\nnop");
  EXPECT_EQ(e.text(), "aef\ngkl\nmqr");
  EXPECT_EQ(e.cursor_row(), 0);
  EXPECT_EQ(e.cursor_col(), 1);
  EXPECT_TRUE(e.paste(clip));
  EXPECT_EQ(e.text(), "abcdef\nghijkl\nmnopqr");
  EXPECT_EQ(e.cursor(), 1);
}

TEST(TextEngine, ColumnBlockOverShortRows) {
  text_engine e = make(69, "abcdef\ng\nmnopqr");
  e.move_to(0, 2);
  e.start_block(block_kind::column);
  e.move_to(2, 4);
  text_clip clip;
  ASSERT_TRUE(e.copy_block(clip, true));
  EXPECT_EQ(clip.text, "cde\n\nopq");
  EXPECT_EQ(e.text(), "abf\ng\nmnr");
}

TEST(TextEngine, ColumnPastePadsAndAddsLines) {
  text_engine e = make(69, "ab");
  e.move_to_offset(1);
  EXPECT_TRUE(e.paste({"12\n34\n56", true}));
  EXPECT_EQ(e.text(), "a12b\n 34\n 56");
  // A rectangle that does not fit leaves the text alone.
  text_engine f = make(69, "ab", 8);
  f.move_to_offset(1);
  EXPECT_FALSE(f.paste({"12\n34\n56", true}));
  EXPECT_EQ(f.text(), "ab");
  EXPECT_EQ(f.cursor(), 1);
  EXPECT_EQ(layout(f), "ab");
}

TEST(TextEngine, SearchPutsTheCursorAfterTheMatch) {
  text_engine e = make(69, "abc x abc");
  e.cursor_home();
  EXPECT_TRUE(e.search("abc"));
  EXPECT_EQ(e.cursor(), 3);
  EXPECT_TRUE(e.search("abc"));
  EXPECT_EQ(e.cursor(), 9);
  EXPECT_FALSE(e.search("abc"));
  EXPECT_EQ(e.cursor(), 9);
  EXPECT_EQ(e.find("x", 0), 4);
  EXPECT_EQ(e.find("", 0), -1);
}

TEST(TextEngine, ClearEmptiesEverything) {
  text_engine e = make(10, "some text that wraps\nand more");
  e.start_block(block_kind::stream);
  e.clear();
  EXPECT_EQ(e.text(), "");
  EXPECT_EQ(e.row_count(), 1);
  EXPECT_EQ(e.block(), block_kind::none);
  EXPECT_EQ(e.cursor(), 0);
}

TEST(TextEngine, WidthChangeRelaysOut) {
  text_engine e = make(10, "aaa bbb ccc ddd");
  EXPECT_EQ(layout(e), "aaa bbb|ccc ddd");
  e.set_width(32000);
  EXPECT_EQ(layout(e), "aaa bbb ccc ddd");
  e.set_width(3);
  EXPECT_EQ(layout(e), "aaa|bbb|ccc|ddd");
}

}  // namespace
