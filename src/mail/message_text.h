// The read-only text window of Read Email, for other screens that show a
// letter the same way (a board's letters): Up, Down, PgUp, PgDn, Home, End
// and Ctrl-Left/Right move in it; every other key goes to the dialog. And
// View Mail, the viewer of a whole message file.
#pragma once
#include <string_view>

#include "platform/keys.h"
#include "ui/dialog.h"
#include "ui/window.h"

// A 12 × 70 window for a dialog's "@fb[]" field, in the colours given.
window* make_message_text_window(const colour_record& c);
// Shows a text from its first row; line feeds start rows, tabs go to the
// next multiple of 8.
void fill_message_text(window* text_window, const char* text);

// View Mail: a file (a received message, for the composer's Review) in the
// text viewer, 18 rows by 74 columns, centred, titled " View Mail " between
// two triangles, until Esc: 1, or 0 when the file cannot be opened.
int show_text_file(std::string_view path);
