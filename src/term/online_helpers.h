// Small screens of the online desk and the terminal: the file-name prompt,
// the text viewer with its buffer saving, and the banner pick list built
// from the service's introduction screen.
#pragma once
#include <cstddef>

// mode 0: the file must exist; 1: it must not; 2: an existing file is
// offered for Append (answer 2) or Overwrite (1). name (of `size` bytes)
// holds the starting text and receives the chosen name ("" when cancelled).
// 0 cancelled, else 1 or the Append/Overwrite answer.
int ask_file_name(const char* title, char* name, size_t size, int mode);
// The text in a scrolling window, at its end; Alt-S saves it to a file.
// 0 when the text is empty (nothing shown), else 1 once the user left.
int show_text_viewer(const char* title, const char* text, int rows, int columns, int attribute, int help_context);
// The session text in the viewer, as the desk's Redisplay and the
// terminal's Home, Up and PgUp show it; "Warning" when it is empty.
void show_session_text();

// The banner pick list: emptied, filled line by line and finished by
// build_banner_list, run from the desk (baNner) and the terminal (Left).
void new_banner_list();
void add_banner_line(const char* text, int line_number);
void open_banner_list();
// 0 no list yet, 1 a line was chosen (its keyword or page move sent when
// the host is at its prompt), 2 left with Esc.
int run_banner_list();
void close_banner_list();
