// Drawing the board screen on the program's screen, the keys a board gets,
// and the scroll-back viewer; the engine itself is in board_screen.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/keys.h"
#include "platform/sound.h"
#include "term/board_screen.h"
#include "ui/sounds.h"
#include "ui/window.h"

void board_screen_draw(const board_screen& s) {
  text_screen& t = screen();
  int rows = std::min(board_rows, t.rows), cols = std::min(board_cols, t.cols);
  for (int r = 0; r < rows; ++r) std::copy(s.cells + r * board_cols, s.cells + r * board_cols + cols, &t.at(r, 0));
  ++t.version;
  t.cursor_row = s.row;
  t.cursor_col = s.col;
  t.shape = s.cursor_shown ? cursor_shape::normal : cursor_shape::hidden;
  t.top_bit = s.ice ? top_bit_mode::bright_background : top_bit_mode::blink;
}

void board_screen_release() {
  screen().top_bit = top_bit_mode::hidden;
  tones_later_stop();  // a board's music does not outlast its call
}

int board_key_bytes(uint16_t key, char out[8]) {
  struct named {
    key_word key;
    const char* bytes;
  };
  static const named keys[] = {
      {KEY_UP, "\x1b[A"},   {KEY_DOWN, "\x1b[B"},      {KEY_RIGHT, "\x1b[C"},  {KEY_LEFT, "\x1b[D"},
      {KEY_HOME, "\x1b[H"}, {KEY_END, "\x1b[K"},       {KEY_INSERT, "\x1b[@"}, {KEY_PGUP, "\x1b[V"},
      {KEY_PGDN, "\x1b[U"}, {KEY_SHIFT_TAB, "\x1b[Z"},
  };
  for (const named& n : keys)
    if (n.key == key) {
      size_t len = std::strlen(n.bytes);
      std::memcpy(out, n.bytes, len);
      return static_cast<int>(len);
    }
  if (key == KEY_DELETE) {
    out[0] = 0x7F;
    return 1;
  }
  uint8_t ch = key_char(key);
  // Alt keys, function keys and the other keys without a character are ORU's;
  // Ctrl-@ (scan code 3) is the one that types NUL.
  if (ch == 0) {
    if (key_scan(key) != 0x03) return 0;
    out[0] = 0;
    return 1;
  }
  out[0] = static_cast<char>(ch);  // typed characters, Enter (CR), Backspace (8), Esc, Tab, Ctrl keys
  return 1;
}

namespace {

// The scroll-back's lines: the history, then the screen's rows.
const cell* view_line(const board_screen& s, int index) {
  if (index < s.history_count) return board_history_line(s, index);
  return s.cells + (index - s.history_count) * board_cols;
}

void draw_scrollback(const board_screen& s, int first, int total) {
  text_screen& t = screen();
  for (int r = 0; r < board_rows; ++r) {
    const cell* line = view_line(s, first + r);
    for (int c = 0; c < board_cols; ++c) t.put(r, c, line[c].ch, line[c].attr);
  }
  char status[96];
  snprintf(status, sizeof status, " Scroll-back  lines %d-%d of %d  \x18\x19 PgUp PgDn Home End  Esc returns",
           first + 1, first + board_rows, total);
  t.fill(board_rows, 0, 1, t.cols, ' ', 0x70);
  t.put_text(board_rows, 0, status, 0x70);
  t.shape = cursor_shape::hidden;
}

}  // namespace

void run_board_scrollback(const board_screen& s) {
  text_screen& t = screen();
  std::vector<cell> under = t.cells;
  cursor_shape shape = t.shape;
  int crow = t.cursor_row, ccol = t.cursor_col;
  int total = s.history_count + board_rows;
  int last_first = total - board_rows;
  int first = last_first;
  for (;;) {
    draw_scrollback(s, first, total);
    key_word k = wait_key();
    int was = first;
    switch (k) {
      case KEY_UP: --first; break;
      case KEY_DOWN: ++first; break;
      case KEY_PGUP: first -= board_rows - 1; break;
      case KEY_PGDN: first += board_rows - 1; break;
      case KEY_HOME:
      case KEY_CTRL_HOME: first = 0; break;
      case KEY_END:
      case KEY_CTRL_END: first = last_first; break;
      case KEY_ESC:
      case KEY_ALT_B:
        if (static_cast<int>(under.size()) == t.rows * t.cols) t.cells = under;
        t.shape = shape;
        t.cursor_row = crow;
        t.cursor_col = ccol;
        ++t.version;
        return;
      default: sound_warning(); continue;
    }
    first = std::clamp(first, 0, last_first);
    if (first == was) sound_warning();  // already at the top or the bottom
  }
}
