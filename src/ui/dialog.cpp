/*
 * Builds the framed dialogs, pop-ups and text views on top of the form and window calls. A pop-up
 * is made in a fixed order: text is printed into a form, a window is opened on it, and frame,
 * colours and place are set before it is painted or run. open_framed_dialog stops earlier and
 * leaves printing, placing and closing to its caller. Pop-ups that wait for an answer close their
 * own window, show_message hands its window to the caller, and the status window is kept in a
 * pointer until the next call.
 */
#include "ui/dialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/critical.h"
#include "platform/dosfile.h"
#include "ui/colours.h"
#include "ui/fields.h"
#include "ui/sounds.h"

// Indexed by the COLOURS_ constants, so the order of the records matters. The field attribute
// comes before the text attribute here, while window_set_colours takes text first: record 0 shows
// text in 0x17 and fields in 0x1F.
colour_record screen_colours[COLOUR_RECORDS] = {
    {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 23}, {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 24},
    {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 24}, {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 25},
    {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 26}, {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 0},
    {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 12}, {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 15},
    {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 16}, {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 17},
    {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 18}, {0x4F, 0x4F, 0x0F, 0x4C, 0x0C, 0x4F, 0},
    {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 14}, {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 11},
    {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 27}, {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 13},
    {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 19}, {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 0},
    {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 28}, {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 29},
    {0x4F, 0x4F, 0x0F, 0x4C, 0x0C, 0x4F, 0},  {0x70, 0x70, 0x0F, 0x74, 0x0C, 0x70, 10},
    {0x0F, 0x3F, 0x70, 0x0C, 0x74, 0x3F, 0},  {0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0x17, 30},
    {0x70, 0x70, 0x0F, 0x74, 0x0C, 0x70, 30}, {0x07, 0x17, 0x0F, 0x04, 0x0C, 0x17, 31},
};

void set_up_framed_window(window* w, int rows, int cols, const border_style& border, const colour_record& c,
                          std::string_view title) {
  window_set_border(w, border, c.border);
  window_set_size(w, rows, cols);
  window_set_colours(w, c.text, c.field, c.current, c.hot, c.current_hot);
  window_set_title(w, title);
}

window* open_framed_dialog(std::string_view title, int rows, int cols, const colour_record& c, key_routine key,
                           mouse_routine mouse) {
  form* f = form_new();
  if (!f) return nullptr;
  window* w = window_open(f);
  if (!w) {
    // No window took the form over, so it has to be discarded here.
    form_discard(f);
    return nullptr;
  }
  set_up_framed_window(w, rows, cols, dialog_frame, c, title);
  window_set_shadow(w, true, 0x07);
  w->help = c.help;
  w->key_fn = key ? key : dialog_key_routine;
  w->mouse_fn = mouse ? mouse : dialog_mouse_routine;
  w->standard_mouse = true;
  return w;
}

int dialog_key_routine(window& w, key_word key) {
  if (key == KEY_F2) {
    colour_setup(&w);
    return 1;
  }
  if (key == KEY_F3) {
    show_free_memory();
    return 1;
  }
  return 0;
}

int dialog_mouse_routine(window& w, const input_event& ev) {
  int b = window_border_size(w);
  // The close mark sits in the top frame line, two columns right of the corner: with a border of 1
  // and the window at row 5, column 10, that is row 4, column 11. Without a border there is no
  // mark, and the press is left alone.
  if (b && ev.row == w.row - b && ev.col == w.col - b + 2) {
    window_exit(w, 0);
    return 1;
  }
  return 0;
}

namespace {
// The one status window on show, or null. It must be closed only through show_status_window, or
// this pointer is left dangling.
window* status = nullptr;
}

int show_status_window(const char* notation, int rows, int cols, uint8_t attr) {
  if (status) {
    window_close(status);
    status = nullptr;
  }
  if (!notation) return 1;
  form* f = form_new();
  if (!menu_Printf(f, notation)) {
    form_discard(f);
    return 0;
  }
  window* w = window_open(f);
  window_set_border(w, double_frame, attr);
  window_set_size(w, rows, cols);
  window_set_colours(w, attr, attr, attr, attr, attr);
  window_set_shadow(w, true, 0x07);
  window_centre(w);
  window_paint(w);
  // Nothing runs this window, so the painted cells are brought to the display here, before the
  // caller goes on working.
  screen_refresh();
  status = w;
  return 1;
}

long free_memory_bytes() {
  // The window shows a 32-bit number.
  return static_cast<long>(std::clamp<long long>(dos_free_memory(), 0, 0x7FFFFFFF));
}

void show_free_memory() {
  form* f = form_new();
  menu_Printf(f, "@p[ 1,2]%ld bytes free ", free_memory_bytes());
  menu_Printf(f, "@p[ 2,0] ");
  window* w = window_open(f);
  window_set_border(w, double_frame, 0x0F);
  window_set_colours(w, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F);
  window_centre(w);
  window_paint(w);
  wait_event();
  window_close(w);
}

// The window needs its final place and a size above zero first: the characters are scattered over
// its rows and columns, and a zero size would divide by zero.
void sparkle_window(window* w) {
  static const char pick[5] = {'*', '!', '.', ' ', ' '};
  std::vector<cell> before = screen().cells;
  for (int i = 0; i < 400; ++i) {
    int r = w->row + rand() % w->rows;
    int c = w->col + rand() % w->cols;
    screen().put(r, c, static_cast<uint8_t>(pick[rand() % 5]), w->colour[colour_text]);
  }
  screen_refresh();
  // Only the cells in memory are put back; with no second refresh, the sparkle stays on the
  // display until the next one.
  screen().cells = std::move(before);
}

int ask_yes_no(std::string_view title, std::string_view question) {
  sound_error();
  std::string q = utf8_to_cp437(question);
  // Counted after the conversion, when one byte is one screen column; in UTF-8 a line-drawing or
  // accented character would count more than once.
  int len = static_cast<int>(q.size());
  window* w = open_framed_dialog(title, 7, len + 4, screen_colours[COLOURS_ALERT], nullptr, nullptr);
  if (!w) return 0;
  // The button row is 27 columns wide and is centred under the question, which starts at column 2.
  // A question of 40 gives (40 - 27) / 2 + 2 = 8.
  int b = (len - 27) / 2 + 2;
  window_printf(w, "@p[ 2,2]%s", q);
  window_printf(w, "@p[ 4,%d]┌──────────┐   ┌──────────┐", b);
  window_printf(w, "@p[ 5,%d]│@fd2h3[   Yes    ]│", b, nullptr, button_field, nullptr, "1");
  window_printf(w, "   │@fd2h4[    No    ]│", nullptr, button_field, nullptr, "0");
  window_printf(w, "@p[ 6,%d]└──────────┘   └──────────┘", b);
  window_centre(w);
  sparkle_window(w);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  // Esc and any other way of ending the run count as No.
  return r == 1 ? 1 : 0;
}

namespace {
// A message's text as it stands: an "@" in a file name or an address is a
// character to show, not the start of a notation code.
std::string literal_text(std::string_view utf8) {
  std::string out;
  for (char c : utf8_to_cp437(utf8)) {
    // A doubled "@" stands for one shown "@", so "a@b" is passed on as "a@@b".
    if (c == '@') out += '@';
    out += c;
  }
  return out;
}
}  // namespace

window* show_message(std::string_view text, uint8_t attr, int row, int col, const border_style& border) {
  form* f = form_new();
  if (!menu_Printf(f, "%s", literal_text(text))) {
    form_discard(f);
    return nullptr;
  }
  window* w = window_open(f);
  window_set_border(w, border, attr);
  window_set_colours(w, attr, attr, attr, attr, attr);
  if (row < 0) window_centre(w);
  else window_set_position(w, row, col);
  window_paint(w);
  screen_refresh();
  return w;
}

int message_ok(std::string_view text, uint8_t attr, int row, int col, const border_style& border, uint8_t shadow_attr) {
  form* f = form_new();
  if (!menu_Printf(f, "%s", literal_text(text))) {
    form_discard(f);
    return 0;
  }
  // The height is taken before the button is printed, so a text of 3 rows (0 to 2) puts the button
  // on row 3 of a window 4 rows high. The width is at least that of " Ok ".
  int h = f->height(), wd = std::max(f->width(), 4);
  menu_Printf(f, "@p[%d,%d]@f[ Ok ]", h, (wd - 4) / 2, nullptr, button_field);
  window* w = window_open(f);
  window_set_border(w, border, attr);
  window_set_size(w, h + 1, wd);
  window_set_colours(w, attr, attr, 0x0F, attr, 0x0F);
  if (shadow_attr) window_set_shadow(w, true, shadow_attr);
  if (row < 0) window_centre(w);
  else window_set_position(w, row, col);
  int r = window_run(w);
  window_close(w);
  return r;
}

int report_not_saved(std::string_view what) {
  // Copied first, since the calls below may change errno before the message is built.
  int e = errno;
  if (!critical_is_disk_error(e)) return 0;
  std::string text = " Error: " + std::string(critical_error_text(e)) + " on drive C \n " + std::string(what) +
                     " not saved: " + strerror(e) + ". ";
  sound_error();
  message_ok(text, 0x4F);
  return 1;
}

void report_save_failure(std::string_view what) {
  sound_error();
  message_ok("\n  " + std::string(what) + " could not be saved!  \n");
}

int scroll_rows_key(window& w, key_word k) {
  int page = w.rows;
  // A form of 30 rows in a window of 20 scrolls no further than row 10, so PgDn from row 5 stops
  // there. A form shorter than the window gives 0 and stays put; the key still counts as used.
  int last_row = std::max(0, w.frm->height() - w.rows);
  switch (k) {
    case KEY_UP: w.view_row = std::max(0, w.view_row - 1); return 1;
    case KEY_DOWN: w.view_row = std::min(last_row, w.view_row + 1); return 1;
    case KEY_PGUP: w.view_row = std::max(0, w.view_row - page); return 1;
    case KEY_PGDN: w.view_row = std::min(last_row, w.view_row + page); return 1;
    default: return 0;
  }
}

namespace {
int viewer_keys(window& w, key_word k) {
  if (scroll_rows_key(w, k)) return 1;
  int last_row = std::max(0, w.frm->height() - w.rows);
  int last_col = std::max(0, w.frm->width() - w.cols);
  switch (k) {
    case KEY_HOME:
      w.view_row = 0;
      w.view_col = 0;
      return 1;
    // End keeps the column, while Home resets both row and column.
    case KEY_END: w.view_row = last_row; return 1;
    case KEY_LEFT: w.view_col = std::max(0, w.view_col - 1); return 1;
    case KEY_RIGHT: w.view_col = std::min(last_col, w.view_col + 1); return 1;
    default: return 0;
  }
}
}  // namespace

form* text_form(std::string_view text) {
  form* f = form_new();
  // The text is shown as it stands, not read as notation.
  int r = 0, c = 0;
  // There is one more row than line feeds read, so rows[r] exists even for an empty text.
  f->rows.emplace_back();
  for (unsigned char ch : text) {
    if (ch == 0) break;
    if (ch == '\r') continue;
    if (ch == '\n') {
      ++r;
      c = 0;
      f->rows.emplace_back();
      continue;
    }
    if (ch == '\t') {
      // A tab at column 3 adds five blanks up to column 8; a tab at column 8 goes on to 16.
      int to = (c / 8 + 1) * 8;
      while (c < to) f->rows[r].push_back(form_cell{' ', 0, true}), ++c;
      continue;
    }
    if (c < 1024) f->rows[r].push_back(form_cell{ch, 0, true});
    ++c;
  }
  return f;
}

void view_text(std::string_view text, std::string_view title, int rows, int cols, uint8_t attr, int help, int row,
               int col) {
  form* f = text_form(text);
  window* w = window_open(f);
  window_set_border(w, scroll_frame, attr);
  window_set_size(w, rows, cols);
  window_set_colours(w, attr, attr, attr, attr, attr);
  window_set_title(w, title);
  window_set_prompt(w, "Press Escape");
  w->help = help;
  // viewer_keys does not take Esc, which is left for the run to end on.
  w->key_fn = viewer_keys;
  w->hide_cursor = true;
  if (row < 0) window_centre(w);
  else window_set_position(w, row, col);
  window_run(w);
  window_close(w);
}
