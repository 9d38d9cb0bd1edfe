#include "edit/text_view.h"

#include <gtest/gtest.h>

#include "screen_cells.h"

namespace {

std::string cells_attrs(const text_screen& s, int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len; ++c) out += s.at(row, c).attr == 0x70 ? 'B' : '.';
  return out;
}

TEST(TextView, PaintsRowsBlockAndCursor) {
  text_engine e;
  e.set_width(10);
  e.set_view(3, 12);
  e.insert("hello world\tfoo\nbar");
  e.move_to(0, 3);
  e.start_block(block_kind::stream);
  e.move_to(1, 1);
  text_screen s;
  paint_text_view(e, s, 2, 4, 3, 12, 0x1F, 0x70);
  EXPECT_EQ((screen_span{2, 4, 12}.text(s)), "hello       ");
  EXPECT_EQ((screen_span{3, 4, 12}.text(s)), "world foo   ");
  EXPECT_EQ((screen_span{4, 4, 12}.text(s)), "bar         ");
  // The block runs from "l" of hello through the wrap blank to "o" of world.
  EXPECT_EQ(cells_attrs(s, 2, 4, 12), "...BBB......");
  EXPECT_EQ(cells_attrs(s, 3, 4, 12), "BB..........");
  EXPECT_EQ(s.cursor_row, 3);
  EXPECT_EQ(s.cursor_col, 5);
}

TEST(TextView, PaintsFromTheViewOrigin) {
  text_engine e;
  e.set_width(32000);
  e.set_view(2, 5);
  e.insert("0123456789\nabcdefghij\nline three");
  e.move_to(1, 8);
  e.start_block(block_kind::column);
  e.move_to(2, 6);
  text_screen s;
  paint_text_view(e, s, 0, 0, 2, 5, 0x07, 0x70);
  EXPECT_EQ(e.top_row(), 1);
  // The view still starts where the end of the last row put it.
  EXPECT_EQ(e.left_col(), 6);
  EXPECT_EQ((screen_span{0, 0, 5}.text(s)), "ghij ");
  EXPECT_EQ((screen_span{1, 0, 5}.text(s)), "hree ");
  EXPECT_EQ(cells_attrs(s, 0, 0, 5), "BBB..");
  EXPECT_EQ(cells_attrs(s, 1, 0, 5), "BBB..");
  EXPECT_EQ(s.cursor_row, 1);
  EXPECT_EQ(s.cursor_col, 0);
}

}  // namespace
