#include "edit/text_view.h"

void paint_text_view(const text_engine& e, text_screen& s, int row, int col, int rows, int cols,
                     uint8_t text_attr, uint8_t block_attr) {
  const int top = e.top_row(), left = e.left_col();
  for (int i = 0; i < rows; ++i) {
    const int r = top + i;
    std::string_view v = e.row_view(r);
    int from = 0, to = 0;
    const bool marked = e.block_cols(r, from, to);
    for (int j = 0; j < cols; ++j) {
      const int c = left + j;
      uint8_t ch = c < int(v.size()) ? uint8_t(v[size_t(c)]) : uint8_t(' ');
      if (ch == '\t') ch = ' ';
      const bool in = marked && r < e.row_count() && c >= from && c < to;
      s.put(row + i, col + j, ch, in ? block_attr : text_attr);
    }
  }
  s.cursor_row = row + e.cursor_row() - top;
  s.cursor_col = col + e.cursor_col() - left;
}
