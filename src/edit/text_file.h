// Plain text files for an editor's text: message texts loaded into the
// composer, keyboard macros, the bulletin reply. DOS text files on disk
// (CR LF), "\n" in the editor. No screen: Load Text (edit/load_text.h) is
// the screen that asks for a file.
#pragma once
#include <cstdio>
#include <string_view>

#include "edit/text_engine.h"

// Replaces the text with the file's, form feeds read as line breaks, and
// puts the cursor at the start: 1, or 0 (text unchanged) when the file
// cannot be opened. Loading stops where the editor's size limit is reached.
int load_text_file(text_engine& text, std::string_view path);
// The same; cut tells whether the size limit left part of the file out.
int load_text_file_cut(text_engine& text, std::string_view path, bool& cut);
// Empties the text, then loads the file as it stands (an absent file leaves
// the text empty), the cursor at the start: 1, or 0 when it cannot be
// opened. The one line end that save_text_file adds after the last row is
// not loaded, so loading and saving again gives the same file.
int load_text_file_raw(text_engine& text, std::string_view path);
// Writes the text row by row, then one line end that ends the last row:
// 1, or 0 when the file cannot be created.
int save_text_file(const text_engine& text, std::string_view path);

// Empties the text and inserts t; inserts t at the cursor. False when it
// does not fit.
bool set_field_text(text_engine& text, std::string_view t);
bool append_field_text(text_engine& text, std::string_view t);

// The text as the editor lays it out: every row followed by a line end, a
// wrapped one too, except the last row.
void write_editor_rows(FILE* f, const text_engine& text);
