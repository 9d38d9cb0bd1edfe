// The editing keys of the editor field, apart from any window: one key at a
// time against a text, with what the key needs from its window (the prompt
// line, further keys, the search prompt, the beep, painting) reached through
// an editor_host. The field kind supplies the host from its window; tests
// supply a scripted one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "edit/text_engine.h"
#include "platform/keys.h"

// Search pattern and replacement: up to 50 characters each, kept from one
// search to the next for the whole run of the program.
inline constexpr size_t editor_pattern_max = 50;
std::string& editor_search_pattern();
std::string& editor_replacement();

// Key words of the editor's control keys that keys.h does not name.
enum : key_word {
  KEY_CTRL_A = 0x1E01,
  KEY_CTRL_B = 0x3002,
  KEY_CTRL_C = 0x2E03,
  KEY_CTRL_D = 0x2004,
  KEY_CTRL_E = 0x1205,
  KEY_CTRL_F = 0x2106,
  KEY_CTRL_H = 0x2308,
  KEY_CTRL_K = 0x250B,
  KEY_CTRL_P = 0x1910,
  KEY_CTRL_R = 0x1312,
  KEY_CTRL_S = 0x1F13,
  KEY_CTRL_T = 0x1414,
  KEY_CTRL_W = 0x1117,
  KEY_CTRL_X = 0x2D18,
  KEY_CTRL_Y = 0x1519,
};

struct editor_host {
  virtual ~editor_host() = default;
  // The next key (the replace question, the delete-all question).
  virtual key_word next_key() = 0;
  // Sets the window's prompt line (CP437) and shows it with the text as it
  // stands, so a question shows the match it asks about.
  virtual void show_prompt(std::string_view cp437) = 0;
  virtual void beep() = 0;
  // Runs the search prompt on editor_search_pattern() and, with
  // replacement, editor_replacement(); its exit value, 0 for Esc.
  virtual int search_prompt(bool replacement) = 0;
  // Inserts the desktop clipboard's text at the cursor: 1 when it did.
  virtual int paste_desktop(text_engine& text) = 0;
  // Switches painting off while a global replace runs, and on again.
  virtual void set_redraw(bool on) = 0;
  // Insert mode on: the normal cursor; off: the block cursor.
  virtual void set_insert_cursor(bool insert) = 0;
};

// One editor field's state while its window is open.
struct editor_state {
  text_engine text;
  // The internal clipboard; empty until the first Ctrl-C or Ctrl-K.
  std::optional<text_clip> clip;
};

enum : int { editor_go_on = -1 };

// Acts on one key. Returns the run's exit value when the key ends it (Esc:
// 0), otherwise editor_go_on. keep_prompt tells that the prompt line holds
// a message ("Pattern not found.") that stays until the next key instead of
// the status line.
int editor_key(editor_state& ed, key_word key, editor_host& host, bool& keep_prompt);

// The status line: "─ row:col ─ n characters ─ page of pages " (CP437),
// a page being as many rows as the text's view shows.
std::string editor_status_line(const editor_state& ed);

// Search (Ctrl-F) and search and replace (Ctrl-R); both answer whether the
// prompt line holds a message that must stay.
bool editor_search(editor_state& ed, editor_host& host);
bool editor_search_replace(editor_state& ed, editor_host& host);
// Delete all (Ctrl-D), after asking.
void editor_delete_all(editor_state& ed, editor_host& host);
