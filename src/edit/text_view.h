// Drawing an editor text: the cells of its visible view, for the editor
// field's window and for a plain screen.
#pragma once
#include <cstdint>

#include "edit/text_engine.h"
#include "platform/screen.h"

// Calls put(i, j, ch, marked) for each of the rows x cols cells of the
// engine's view (from its top row and left column): the character shown
// there, blanks after each row's end, a tab shown as a blank, and whether
// the cell lies in the marked block.
template <class Put>
void for_each_view_cell(const text_engine& e, int rows, int cols, Put&& put) {
  const int top = e.top_row(), left = e.left_col();
  for (int i = 0; i < rows; ++i) {
    const int r = top + i;
    const std::string_view v = e.row_view(r);
    int from = 0, to = 0;
    const bool marked = e.block_cols(r, from, to);
    for (int j = 0; j < cols; ++j) {
      const int c = left + j;
      uint8_t ch = c < int(v.size()) ? uint8_t(v[size_t(c)]) : uint8_t(' ');
      if (ch == '\t') ch = ' ';
      put(i, j, ch, marked && c >= from && c < to);
    }
  }
}

// Paints the engine's view into the rows x cols cells at (row, col): text in
// text_attr, the marked block in block_attr. Places the screen's cursor on
// the engine's cursor.
void paint_text_view(const text_engine& e, text_screen& s, int row, int col, int rows, int cols, uint8_t text_attr,
                     uint8_t block_attr);
