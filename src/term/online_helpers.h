// Small screens of the online desk and the terminal: the file-name prompt,
// the text viewer with its buffer saving, and the banner pick list built
// from the service's introduction screen.
#pragma once
#include <cstddef>

// The name of a file to read (it must exist), of a new file (it must not),
// or of one to write, where an existing file is offered for Append or
// Overwrite. name (of `size` bytes) holds the starting text and receives
// the chosen name ("" when cancelled). NAME_CANCELLED, NAME_CHOSEN, or for
// an existing file to write NAME_OVERWRITE or NAME_APPEND.
enum : int { NAME_OF_EXISTING_FILE = 0, NAME_OF_NEW_FILE = 1, NAME_TO_WRITE = 2 };
enum : int { NAME_CANCELLED = 0, NAME_CHOSEN = 1, NAME_OVERWRITE = 1, NAME_APPEND = 2 };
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
// BANNER_NONE: no list yet; BANNER_CHOSEN: a line was chosen (its keyword
// or page move sent when the host is at its prompt); BANNER_LEFT: Esc.
enum : int { BANNER_NONE = 0, BANNER_CHOSEN = 1, BANNER_LEFT = 2 };
int run_banner_list();
void close_banner_list();
