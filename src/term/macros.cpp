#include "term/macros.h"

#include <cstdio>
#include <cstring>

#include "edit/editor_field.h"
#include "edit/text_file.h"
#include "platform/dos_text.h"
#include "platform/dosfile.h"
#include "session/mailfile_io.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/filesel.h"

const char* const macro_key_labels[macro_count] = {
    " Alt-F1   ", " Alt-F2   ", " Alt-F3   ", " Alt-F4   ", " Alt-F5   ", " Alt-F6   ", " Alt-F7   ", " Alt-F8   ",
    " Alt-F9   ", " Alt-F10  ", " Alt-F11  ", " Alt-F12  ", " Ctrl-F1  ", " Ctrl-F2  ", " Ctrl-F3  ", " Ctrl-F4  ",
    " Ctrl-F5  ", " Ctrl-F6  ", " Ctrl-F7  ", " Ctrl-F8  ", " Ctrl-F9  ", " Ctrl-F10 ", " Ctrl-F11 ", " Ctrl-F12 ",
    " Shift-F1 ", " Shift-F2 ", " Shift-F3 ", " Shift-F4 ", " Shift-F5 ", " Shift-F6 ", " Shift-F7 ", " Shift-F8 ",
    " Shift-F9 ", " Shft-F10 ", " Shft-F11 ", " Shft-F12 ",
};
char macro_descriptions[macro_count][macro_description_size];
int16_t current_macro = 0;

namespace {

// The editor's own exit values; a macro key gives MACRO_EXIT_FIRST + its
// index.
enum : int { exit_leave = 0, exit_next = 5, exit_previous = 6, exit_load_text = 7 };

bool is_macro_exit(int v) { return macro_of_exit(v) >= 0; }

void set_description(int index, const char* text) {
  snprintf(macro_descriptions[index], macro_description_size, "%.20s", text);
  trim_trailing_blanks(macro_descriptions[index]);
}

}  // namespace

std::string macro_file_name(int index) {
  char name[16];
  snprintf(name, sizeof name, "KEYB_MAC.%03d", (index % macro_count + macro_count) % macro_count + 101);
  return path_in_user_dir(name);
}

int macro_index_of_key(key_word key) {
  if (key_char(key) != 0) return -1;
  const int scan = key_scan(key);
  // F1..F10 with a modifier are runs of ten scan codes; F11 and F12 lie apart.
  struct run {
    int first_scan, count, first_index;
  };
  static const run runs[] = {
      {0x68, 10, 0},  {0x8B, 2, 10},  // Alt
      {0x5E, 10, 12}, {0x89, 2, 22},  // Ctrl
      {0x54, 10, 24}, {0x87, 2, 34},  // Shift
  };
  for (const run& r : runs)
    if (scan >= r.first_scan && scan < r.first_scan + r.count) return r.first_index + scan - r.first_scan;
  return -1;
}

int load_macro_list() {
  // A shorter file must not leave the previous user's descriptions behind.
  for (int i = 0; i < macro_count; ++i) set_description(i, "...");
  FILE* f = dos_fopen(path_in_user_dir("KEYB_MAC.LST"), "rb");
  if (!f) return 1;
  char line[80];
  // Each line is "nn description": the number is not read.
  for (int j = 0; j < macro_count && mailfile_read_line(line, sizeof line, f); ++j)
    set_description(j, strlen(line) >= 3 ? line + 3 : "");
  fclose(f);
  return 1;
}

int save_macro_list() {
  std::string text;
  for (int i = 0; i < macro_count; ++i) {
    char line[40];
    snprintf(line, sizeof line, "%02d %-20.20s\r\n", i + 1, macro_descriptions[i]);
    text += line;
  }
  return dos_replace_file(path_in_user_dir("KEYB_MAC.LST"), text) ? 1 : 0;
}

int read_macro_line(int index, char buffer[80]) {
  buffer[0] = 0;
  FILE* f = dos_fopen(macro_file_name(index), "rb");
  if (!f) return 0;
  int n = 0;
  while (n < 79) {
    int c = dos_text_getc(f);
    if (c == EOF) break;
    if (c == '\n') {
      buffer[n++] = '\r';
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  fclose(f);
  return 1;
}

int insert_macro_text(window& editor, int index) {
  text_engine* target = editor_text(&editor);
  std::string name = macro_file_name(index);
  if (!dos_exists(name)) return 0;
  // Read as the macro editor loads it, so the line end that saving adds
  // after the last row is not inserted.
  text_engine macro;
  macro.set_width(text_engine::no_wrap_width + 1);
  if (!load_text_file_raw(macro, name)) return 0;
  if (!target) return 1;
  if (target->insert(macro.text_ref())) editor_show(&editor);  // also when another field of its dialog is current
  else ui_beep();                                              // the editor is full
  return 1;
}

int macro_of_exit(int v) {
  return v >= MACRO_EXIT_FIRST && v < MACRO_EXIT_FIRST + macro_count ? v - MACRO_EXIT_FIRST : -1;
}

int macro_key_routine(window& w, key_word key) {
  int index = macro_index_of_key(key);
  if (index < 0) return 0;
  window_exit(w, MACRO_EXIT_FIRST + index);
  return 1;
}

namespace {

int macro_list_keys(window& w, key_word key) { return macro_key_routine(w, key) || dialog_key_routine(w, key); }

// The keys of the editor and of its edit window: the macro keys, Tab and
// Shift-Tab around the fields (leaving the edit window too), and the Alt keys
// of the buttons.
int macro_editor_keys(window& w, key_word key) {
  if (macro_key_routine(w, key) || tab_around_fields(w, key)) return 1;
  switch (key) {
    case KEY_ALT_N: window_exit(w, exit_next); return 1;
    case KEY_ALT_P: window_exit(w, exit_previous); return 1;
    case KEY_ALT_L: window_exit(w, exit_load_text); return 1;
    case KEY_ALT_X: window_exit(w, exit_leave); return 1;
    default: return w.parent ? 0 : dialog_key_routine(w, key);
  }
}

// The editor's fields: its key label, the description and the edit window.
enum : int { label_field = 0, description_field = 1, edit_field = 2, next_button = 3 };

// The texts the key label and description fields start from.
struct macro_editor_texts {
  char label[11] = "";
  char description[macro_description_size] = "";
};

// The macro as it came from its file: left unchanged, the file is not
// written (the editor would wrap a line longer than its width, or cut a
// text longer than its limit).
struct macro_as_loaded {
  bool from_file = false;  // false once Load Text replaced it
  std::string text;
  bool rewrite_differs = false;  // saving it would wrap or cut the file
};
macro_as_loaded loaded;

void note_loaded_macro(const text_engine& text, const std::string& name) {
  loaded.from_file = true;
  loaded.text = std::string(text.text_ref());
  std::string bytes;
  loaded.rewrite_differs = false;
  if (!dos_read_file(name, bytes)) return;
  size_t longest = 0, at = 0, returns = 0;
  while (at <= bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    size_t length = end - at;
    if (length && bytes[end - 1] == '\r') --length, ++returns;
    longest = std::max(longest, length);
    at = end + 1;
  }
  // Longer lines than the editor's width, or more text than it took in.
  loaded.rewrite_differs =
      longest > static_cast<size_t>(text.width()) || bytes.size() - returns > loaded.text.size() + 1;
}

void show_macro(window* dialog, window* edit, macro_editor_texts& texts) {
  snprintf(texts.label, sizeof texts.label, "%s", macro_key_labels[current_macro]);
  snprintf(texts.description, sizeof texts.description, "%s", macro_descriptions[current_macro]);
  field_set_text(field_of(dialog, label_field), texts.label);
  field_set_text(field_of(dialog, description_field), texts.description);
  // An absent file leaves the text empty: the macro is not defined yet.
  load_text_file_raw(*editor_text(edit), macro_file_name(current_macro));
  note_loaded_macro(*editor_text(edit), macro_file_name(current_macro));
  editor_show(edit);
}

// Takes the description and writes the text of the macro being left. When
// the file cannot be written the user is told and asked whether to leave
// the text unsaved: false keeps the editor on this macro with its text.
bool store_macro(window* dialog, window* edit) {
  std::string description = field_text(field_of(dialog, description_field));
  set_description(current_macro, description.c_str());
  std::string name = macro_file_name(current_macro);
  const text_engine& text = *editor_text(edit);
  if (loaded.from_file && text.text_ref() == loaded.text) return true;  // unchanged: the file stays as it is
  if (loaded.from_file && loaded.rewrite_differs &&
      ask_yes_no("Editor", " Saved, lines longer than the editor's are wrapped. Save? ") != 1)
    return true;
  if (save_text_file(text, name)) return true;
  report_save_failure(name);
  return ask_yes_no("Editor", " Leave this macro without saving its text? ") == 1;
}

}  // namespace

void run_macro_editor() {
  window* edit = open_editor_window(macro_editor_setup(screen_colours[COLOURS_EDITOR].help));
  if (!edit) return;
  edit->key_fn = macro_editor_keys;
  window* w = open_framed_dialog(" Editor ", 17, 71, screen_colours[COLOURS_EDITOR], macro_editor_keys, nullptr);
  if (!w) {
    window_close(edit);
    return;
  }
  macro_editor_texts texts;
  window_printf(w, "@p[1,1]Keystroke:@fp[@[10,#]]", texts.label, text_field);
  window_printf(w, "  Description: @f[@[20,#]]", texts.description, text_field);
  window_printf(w, "@p[2,1]@fbd2[]", nullptr, window_field, edit, nullptr, nullptr);
  window_printf(w, "@p[16,2]@fd2h3[   Next Macro   ]", nullptr, button_field, nullptr, "5");
  window_printf(w, " @fd2h1[ Previous Macro ]", nullptr, button_field, nullptr, "6");
  window_printf(w, " @fd2h4[    Load Text   ]", nullptr, button_field, nullptr, "7");
  window_printf(w, " @fd2h4[   eXit Editor  ]", nullptr, button_field, nullptr, "0");
  window_centre(w);
  window_goto_field(w, edit_field);
  show_macro(w, edit, texts);
  for (;;) {
    window_paint(w);
    int v = window_run(w);
    window_goto_field(w, next_button);
    if (v == exit_load_text) {
      // The loaded text is written when the editor leaves this macro.
      std::string name = select_file("*.TXT", 3, 17, 0x1F, 0x17, 0x70, 0x1C, 0x74, 7);
      if (!name.empty() && load_text_file_raw(*editor_text(edit), name)) {
        loaded.from_file = false;
        editor_show(edit);
      }
      continue;
    }
    const bool leave = v == exit_leave || v == UI_CANCEL;
    if (!leave && v != exit_next && v != exit_previous && !is_macro_exit(v)) continue;
    if (!store_macro(w, edit)) continue;
    if (leave) break;
    if (v == exit_next) current_macro = static_cast<int16_t>((current_macro + 1) % macro_count);
    else if (v == exit_previous) current_macro = static_cast<int16_t>((current_macro + macro_count - 1) % macro_count);
    else current_macro = static_cast<int16_t>(macro_of_exit(v));
    show_macro(w, edit, texts);
  }
  window_close(w);
}

void run_macro_list() {
  window* w =
      open_framed_dialog(" Keyboard Macro ", 19, 75, screen_colours[COLOURS_KEYBOARD_MACRO], macro_list_keys, nullptr);
  if (!w) return;
  // Field 2 * index is the key label of macro index, the field after it its
  // description: Alt and Ctrl above the line, Shift below it.
  for (int i = 0; i < macro_count; ++i) {
    if (i == 24) window_printf(w, "@p[12,0]@[37,─]┼@[37,─]");
    const bool right = (i >= 12 && i < 24) || i >= 30;
    const int row = i < 12 ? i : i < 24 ? i - 12 : i < 30 ? i - 11 : i - 17;
    window_printf(w, right ? "@p[%d,37]│ @f[%s]" : "@p[%d,1]@f[%s]", row, nullptr, menu_item_field,
                  macro_key_labels[i]);
    window_printf(w, "  @fp[@[20,#]]", macro_descriptions[i], text_field);
  }
  window_centre(w);
  for (;;) {
    window_paint(w);
    int v = window_run(w);
    // The fields hand back their texts padded with blanks.
    for (int i = 0; i < macro_count; ++i) trim_trailing_blanks(macro_descriptions[i]);
    if (v == 0 || v == UI_CANCEL) break;
    if (is_macro_exit(v)) current_macro = static_cast<int16_t>(macro_of_exit(v));
    else if (v > 0 && v / 2 < macro_count) current_macro = static_cast<int16_t>(v / 2);
    else continue;
    run_macro_editor();
    for (int i = 0; i < macro_count; ++i) field_set_text(field_of(w, 2 * i + 1), macro_descriptions[i]);
  }
  window_close(w);
  if (!save_macro_list()) report_save_failure(path_in_user_dir("KEYB_MAC.LST"));
}
