// The text-file and outgoing-message routines on an editor window (a window
// holding an editor field), as the composer, the macro editor and the
// bulletin reply call them, and the viewer for a message file. Each works on
// the text of the window's first editor field; a window without one gives 0.
// The caller repaints the window afterwards.
#pragma once
#include <string_view>

#include "session/mailfile.h"
#include "ui/window.h"

int load_text_file(window* editor, std::string_view path);
int load_text_file_raw(window* editor, std::string_view path);
int save_text_file(window* editor, std::string_view path);
// Load Text of the composer and the bulletin reply: a "*.TXT" file chosen in
// the file selection replaces the editor window's text and is shown at once
// (a file that cannot be read leaves it); a file longer than the text can
// hold loads as far as it fits, and the user is told. Always 1.
int ask_and_load_text(window* editor);
// 1 when the text fitted, 0 otherwise.
int set_field_text(window* editor, std::string_view text);
int append_field_text(window* editor, std::string_view text);

int write_outgoing_message(std::string_view path, window* editor, outgoing_header& header);
int read_outgoing_message(std::string_view path, window* editor, outgoing_header& header);

// Shows a file (a received message, for the composer's Review) in the text
// viewer, 18 rows by 74 columns, centred, titled " View Mail " between two
// triangles, until Esc: 1, or 0 when the file cannot be opened.
int show_text_file(std::string_view path);
