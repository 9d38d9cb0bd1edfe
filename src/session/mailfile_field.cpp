/*
 * Connects editor windows to the text routines that work on a text_engine. The window forms look
 * up the engine behind the window with editor_text and pass it to the overload of the same name,
 * whose result they return. A window without an engine gives 0 and the overload is not called.
 * Loading through the file dialog also repaints the window, while the read-only viewer needs no
 * editor at all.
 */
#include "session/mailfile_field.h"

#include <string>

#include "edit/editor_field.h"
#include "platform/dosfile.h"
#include "session/mailfile_outgoing.h"
#include "session/mailfile_text.h"
#include "ui/dialog.h"
#include "ui/filesel.h"
#include "ui/sounds.h"

int load_text_file(window* editor, std::string_view path) {
  text_engine* t = editor_text(editor);
  return t ? load_text_file(*t, path) : 0;
}

int load_text_file_raw(window* editor, std::string_view path) {
  text_engine* t = editor_text(editor);
  return t ? load_text_file_raw(*t, path) : 0;
}

// Returns 1 on every path, even when no name was chosen or the load failed, so the result does not
// tell whether the text changed.
int ask_and_load_text(window* editor) {
  std::string name = select_file("*.TXT", 3, 17, 0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0);
  text_engine* t = editor_text(editor);
  bool cut = false;
  // The tests run left to right, so the load is tried only with a name and an engine; unless it
  // returns 1, nothing is repainted.
  if (name.empty() || !t || load_text_file_cut(*t, name, cut) != 1) return 1;
  window_paint(editor);
  // A letter sent without the file's tail would lose it unseen.
  if (cut) {
    sound_warning();
    message_ok(" " + name + " is longer than the text can hold: \n only its first " + std::to_string(t->char_count()) +
               " characters were loaded. ");
  }
  return 1;
}

int save_text_file(window* editor, std::string_view path) {
  text_engine* t = editor_text(editor);
  return t ? save_text_file(*t, path) : 0;
}

int set_field_text(window* editor, std::string_view text) {
  text_engine* t = editor_text(editor);
  // The && binds tighter than the ?:, so a missing engine and a failed overload both give 0.
  return t && set_field_text(*t, text) ? 1 : 0;
}

int append_field_text(window* editor, std::string_view text) {
  text_engine* t = editor_text(editor);
  return t && append_field_text(*t, text) ? 1 : 0;
}

int write_outgoing_message(std::string_view path, window* editor, outgoing_header& header) {
  text_engine* t = editor_text(editor);
  return t ? write_outgoing_message(path, *t, header) : 0;
}

// Without an engine the header stays as the caller passed it, so check for 0 before using its
// fields.
int read_outgoing_message(std::string_view path, window* editor, outgoing_header& header) {
  text_engine* t = editor_text(editor);
  return t ? read_outgoing_message(path, *t, header) : 0;
}

// A file that cannot be read gives 0 before any viewer opens.
int show_text_file(std::string_view path) {
  std::string text;
  if (!dos_read_file(path, text)) return 0;
  // 16 and 17: the right- and left-pointing triangles of the PC's set.
  view_text(text, "\x10 View Mail \x11", 18, 74, 0x17, 0);
  return 1;
}
