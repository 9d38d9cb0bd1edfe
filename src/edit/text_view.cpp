#include "edit/text_view.h"

void paint_text_view(const text_engine& e, text_screen& s, int row, int col, int rows, int cols, uint8_t text_attr,
                     uint8_t block_attr) {
  for_each_view_cell(e, rows, cols, [&](int i, int j, uint8_t ch, bool marked) {
    s.put(row + i, col + j, ch, marked ? block_attr : text_attr);
  });
  s.cursor_row = row + e.cursor_row() - e.top_row();
  s.cursor_col = col + e.cursor_col() - e.left_col();
}
