#include "term/online_helpers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/online.h"
#include "platform/dos_text.h"
#include "platform/dosfile.h"
#include "platform/keys.h"
#include "session/host_session.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

// The prompt line shows a message until a key is pressed.
void prompt_and_wait(window* w, const char* message) {
  std::string keep = w->prompt;
  window_set_prompt(w, message);
  window_paint(w);
  sound_warning();
  wait_key();
  window_set_prompt(w, keep);
  window_paint(w);
}

// "File already exists!": NAME_APPEND, NAME_OVERWRITE, another_name (its
// buttons' exit values), or 0 for Esc.
constexpr int another_name = 3;
int ask_existing_file() {
  static_assert(NAME_APPEND == 2 && NAME_OVERWRITE == 1, "the buttons' exit values");
  window* w = open_framed_dialog("File already exists!", 3, 34, screen_colours[COLOURS_COMPOSER], nullptr, nullptr);
  if (!w) return 0;
  window_printf(w, "@p[0,1]@fd2h11[           Append               ]", nullptr, button_field, nullptr, "2");
  window_printf(w, "@p[1,1]@fd2h11[           Overwrite            ]", nullptr, button_field, nullptr, "1");
  window_printf(w, "@p[2,1]@fd2h12[           aNother name         ]", nullptr, button_field, nullptr, "3");
  window_set_position(w, 13 + 1, 26 + 1);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  return r == NAME_OVERWRITE || r == NAME_APPEND || r == another_name ? r : 0;
}

// The viewer's keys beyond the toolkit's scrolling ones.
int viewer_keys(window& w, key_word k) {
  int last_row = std::max(0, w.frm->height() - w.rows);
  int last_col = std::max(0, w.frm->width() - w.cols);
  switch (k) {
    case KEY_HOME: w.view_row = 0; return 1;
    case KEY_END: w.view_row = last_row; return 1;
    case KEY_LEFT: w.view_col = std::max(0, w.view_col - 5); return 1;
    case KEY_RIGHT: w.view_col = std::min(last_col, w.view_col + 5); return 1;
    case KEY_CTRL_LEFT: w.view_col = 0; return 1;
    case KEY_CTRL_RIGHT: w.view_col = last_col; return 1;
    case KEY_F1: request_help(w.help, 0); return 1;
    case KEY_ALT_S: {
      const char* text = static_cast<const char*>(w.user);
      char name[81] = "BUFFER.TXT";
      int answer = ask_file_name("Save buffer", name, sizeof name, NAME_TO_WRITE);
      if (answer == NAME_CANCELLED) return 1;
      FILE* f = dos_fopen_target(name, answer == NAME_APPEND ? "ab" : "wb");
      if (!f) {
        std::string why = dos_open_failure_text(errno);
        sound_error();
        message_ok("\n  The buffer could not be saved:  \n  " + why + ".  \n");
        return 1;
      }
      dos_text_puts(f, text);  // DOS text: CR LF line ends
      bool written = std::fflush(f) == 0 && !std::ferror(f);
      if (std::fclose(f) != 0 || !written) report_save_failure("The buffer");
      return 1;
    }
    default: return scroll_rows_key(w, k);
  }
}

// The banner list's window, kept from one run to the next, and the field
// of its first " 1. " line (-1: none, or already brought into view).
window* banner = nullptr;
form* banner_form = nullptr;
int banner_first_item = -1;

int banner_keys(window& w, key_word k) {
  if (k == KEY_ENTER || k == UI_CLICK) {
    window_exit(w, 1);
    return 1;
  }
  return 0;
}

}  // namespace

int ask_file_name(const char* title, char* name, size_t size, int mode) {
  char input[81] = "";
  std::snprintf(input, sizeof input, "%s", name);
  if (size) name[0] = 0;
  window* w = open_framed_dialog(title, 6, 40, screen_colours[COLOURS_COMPOSER], nullptr, nullptr);
  if (!w) return NAME_CANCELLED;
  window_printf(w, "\n@[12, ]┌@[24,─]┐\n  File name:│@[24, ]│\n@[12, ]└@[24,─]┘\n");
  window_printf(w, "@p[2,13]@fdw24[@[80,#]]", input, text_field, " Press Esc to quit ");
  window_centre(w);
  window_paint(w);
  int answer = NAME_CANCELLED;
  for (;;) {
    if (window_run(w) == 0) break;
    std::string chosen = trimmed(field_text(field_of(w, 0)));
    if (chosen.empty()) continue;
    bool exists = dos_exists(chosen);
    if (mode == NAME_OF_EXISTING_FILE && !exists) {
      prompt_and_wait(w, " File Not Found! Press a key.. ");
      continue;
    }
    if (mode == NAME_OF_NEW_FILE && exists) {
      prompt_and_wait(w, " File Already exist! Press a key.. ");
      continue;
    }
    if (mode == NAME_TO_WRITE && exists) {
      sound_warning();
      int r = ask_existing_file();
      if (r == another_name) {
        field_set_text(field_of(w, 0), "");
        window_paint(w);
      }
      if (r != NAME_OVERWRITE && r != NAME_APPEND) continue;
      answer = r;
    } else {
      answer = NAME_CHOSEN;
    }
    std::snprintf(name, size, "%s", chosen.c_str());
    break;
  }
  window_close(w);
  return answer;
}

int show_text_viewer(const char* title, const char* text, int rows, int columns, int attribute, int help_context) {
  if (!text || !*text) return 0;
  window* w = window_open(text_form(text));
  window_set_border(w, scroll_frame, static_cast<uint8_t>(attribute));
  window_set_size(w, rows, columns);
  auto a = static_cast<uint8_t>(attribute);
  window_set_colours(w, a, a, a, a, a);
  window_set_title(w, title);
  w->help = help_context;
  w->key_fn = viewer_keys;
  w->hide_cursor = true;
  w->user = const_cast<char*>(text);
  window_centre(w);
  w->view_row = std::max(0, w->frm->height() - w->rows);
  window_paint(w);
  window_run(w);
  window_close(w);
  return 1;
}

void show_session_text() {
  const text_screen& s = screen();
  const session_text_buffer& text = host_session().session_text;
  if (!text.bytes || !text.length ||
      !show_text_viewer("Session", reinterpret_cast<const char*>(text.bytes), s.rows - 4, s.cols - 2, 0x17, 22))
    sound_warning();
}

void new_banner_list() {
  banner_first_item = -1;
  close_banner_list();
  banner_form = form_new();
}

void add_banner_line(const char* text, int line_number) {
  if (!banner_form) banner_form = form_new();
  if (banner_first_item < 0 && std::strncmp(text, " 1. ", 4) == 0) banner_first_item = line_number;
  // The host's text is the field's variable, never notation.
  char entry[80];
  std::snprintf(entry, sizeof entry, "%-78.78s", text);
  menu_Printf(banner_form, "@f[@[78,#]]\n", static_cast<const char*>(entry), menu_item_field);
}

void open_banner_list() {
  if (!banner_form) return;
  if (banner) window_close(banner);
  form_end(banner_form);
  banner = window_open(banner_form);
  banner_form = nullptr;
  const text_screen& s = screen();
  window_set_border(banner, single_scroll_frame, 0x17);
  window_set_title(banner, "\x10 Banner \x11");
  window_set_prompt(banner, " Type M110;4 if no Keyword defined ");
  window_set_size(banner, s.rows - 4, s.cols - 2);
  window_set_position(banner, 1 + 1, 0 + 1);
  window_set_colours(banner, 0x17, 0x17, 0x71, 0x17, 0x71);
  banner->help = 20;
  banner->key_fn = banner_keys;
  banner->hide_cursor = true;
}

int run_banner_list() {
  if (!banner) return BANNER_NONE;
  if (banner_first_item >= 0) {
    // The last line first, then the first item: the list's top lines scroll
    // out of view and the first keyword line stands where it can be seen.
    int last = form_field_count(banner->frm) - 1;
    banner->current = last;
    window_paint(banner);
    window_goto_field(banner, banner_first_item);
    banner_first_item = -1;
  }
  window_paint(banner);
  int r = window_run(banner);
  int result = BANNER_LEFT;
  if (r == 1) {
    result = BANNER_CHOSEN;
    std::string text = field_text(field_of(banner, banner->current));
    if (text.size() > 67 && wait_for_prompt(STAGE_NONE)) {
      std::string command = text.substr(66) + "\r";
      send_text(command.c_str());
    }
  }
  window_hide(banner);
  return result;
}

void close_banner_list() {
  if (banner) window_close(banner);
  banner = nullptr;
  if (banner_form) form_discard(banner_form);
  banner_form = nullptr;
}
