// Keyboard macros: 36 short texts, one for each of F1..F12 held with Alt
// (macros 0..11), Ctrl (12..23) or Shift (24..35). Each macro's text is a
// file of its own, USER%X\KEYB_MAC.101 .. KEYB_MAC.136; their descriptions
// (20 characters) are one list file, USER%X\KEYB_MAC.LST, 36 lines of
// "%02d %-20s".
//
// The description table belongs to the current user: the launcher loads it
// at start and at every user change, the editor changes it, and the
// Keyboard Macro screen writes it back when it closes. Terminal mode sends a
// macro's first line; the composer's and the bulletin reply's editors
// insert its whole text.
#pragma once
#include <cstdint>
#include <string>

#include "platform/keys.h"
#include "session/feature_links.h"  // MACRO_KEY_COUNT, MACRO_EXIT_FIRST

struct window;

inline constexpr int macro_count = MACRO_KEY_COUNT;
inline constexpr int macro_description_size = 21;  // 20 characters and the terminator

// " Alt-F1   " .. " Shft-F12 ", ten characters each, in macro order.
extern const char* const macro_key_labels[macro_count];
extern char macro_descriptions[macro_count][macro_description_size];
// The macro the editor shows.
extern int16_t current_macro;

// "USER%X\KEYB_MAC.%03d" of the current user for macro index 0..35.
std::string macro_file_name(int index);
// The macro index of Alt-F1..Alt-F12, Ctrl-F1..Ctrl-F12, Shift-F1..Shift-F12;
// -1 for any other key.
int macro_index_of_key(key_word key);

// Every description "...", then the list file's lines over them as far as
// the file goes (a missing file leaves them all "..."). Always 1.
int load_macro_list();
// Writes the list file from the table: 1, or 0 when it could not be written.
int save_macro_list();
// The first line of the macro's text for sending: at most 79 characters,
// its line end given as one carriage return. 1 when the macro's file
// exists (buffer filled), 0 otherwise (buffer empty).
int read_macro_line(int index, char buffer[80]);
// Inserts the macro's whole text at the cursor of the window's editor
// field and shows it. 1 when the macro's file exists.
int insert_macro_text(window& editor, int index);
// A window's key routine: a macro key ends the run with MACRO_EXIT_FIRST +
// its index and answers 1; any other key 0.
int macro_key_routine(window& w, key_word key);
// The macro index a run's exit value from macro_key_routine stands for; -1
// for any other value.
int macro_of_exit(int v);

// The Keyboard Macro screen (the desk's Keyb. Macro, the terminal's Alt-K):
// the 36 keys and their descriptions; a chosen one opens the editor.
void run_macro_list();
// The editor on current_macro, with Next and Previous Macro, Load Text and
// eXit Editor; each macro it leaves is written to its file.
void run_macro_editor();
