// The editor field: a multi-line text area printed as "@fd2[]" (or
// "@p[0,0]@fd2[]") into a form of its own, whose window gives the visible
// size. Data 0 is the field's prompt (null for every current user), data 1
// stands for the clipboard and is given as null.
//
// The field's variable is normally null: the text stays in the field and the
// caller reads it through editor_text(). When a character array is given and
// a size limit is set, the text is copied in when the window opens and out
// when the run ends (at most the limit, and never more than the array holds).
//
// The editor record (text, clipboard) belongs to the field and is freed with
// its form when the window closes; the clipboard lives from the first Ctrl-C
// or Ctrl-K until the end of the run.
#pragma once
#include <cstdint>
#include <span>

#include "edit/editor_keys.h"
#include "ui/fields.h"

extern const field_kind editor_field;

// The editor text of the first editor field of a window; nullptr when none.
text_engine* editor_text(window* w);
// Shows the text of the first editor field of a window as it now stands,
// with its status line, after a change made while the field was not running
// (a macro or a file loaded while another field of the dialog is current).
void editor_show(window* w);
// Wrap width (> 31999: no wrapping) and size limit (0: none) of the first
// editor field of a window.
void editor_set_limits(window* w, int line_width, long size_limit);

// How a user sets up an editor window.
struct editor_window_setup {
  int rows = 12, cols = 70;
  int line_width = 69;
  long size_limit = 50000;
  uint8_t field_colour = 0x1F, text_colour = 0x0F, current_colour = 0x70;
  uint8_t border_colour = 0x17;
  int help = 11;
  std::span<char> variable = {};  // empty: the text stays in the field
};
// The system's editor windows: the message composer, the keyboard macro
// editor (its help context is its screen's) and the bulletin reply.
inline editor_window_setup composer_editor_setup() { return {}; }
inline editor_window_setup macro_editor_setup(int help) {
  editor_window_setup s;
  s.rows = 11;
  s.cols = 67;
  s.line_width = 63;
  s.size_limit = 32000;
  s.field_colour = 0x07;
  s.border_colour = 0x70;
  s.help = help;
  return s;
}
inline editor_window_setup bulletin_editor_setup() {
  editor_window_setup s;
  s.size_limit = 20000;
  return s;
}

// A window on a form holding one editor field, framed by the single-line
// frame with its vertical scroll bar, not yet placed or painted; nullptr
// when it cannot be made.
window* open_editor_window(const editor_window_setup& setup);

// The search prompt at row 10, column 20: "Search" and, with replace,
// "Replace" text fields of 50 characters shown 20 wide. The buffers hold
// up to 50 characters and their terminator. Returns the run's exit value
// (0 for Esc).
int editor_search_prompt(bool replace, std::span<char, 51> pattern, std::span<char, 51> replacement);

// Ctrl-W: the desktop clipboard's text inserted at the cursor of the
// window's editor field; 1 when it was.
int paste_windows_clipboard(window* editor_window);
