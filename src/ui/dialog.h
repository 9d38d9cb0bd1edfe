// Building blocks every screen shares: the framed dialog and its colour
// records, the status window, the free-memory window, the Yes/No question,
// the message windows and the text viewer.
#pragma once
#include <cstdint>
#include <string_view>

#include "ui/window.h"

// One per kind of screen: six attributes, then the help context.
struct colour_record {
  uint8_t field, text, current, hot, current_hot, border;
  int16_t help;
};
// The screen colour table (not saved; the colour setup changes only an open
// window's colours), its records named by the screens that use them.
// Records 3, 18 and 22 are used by none.
enum : int {
  COLOURS_SETUP = 0,           // Setup & Preferences, User Setup, Hardware Preferences, Test Sound
  COLOURS_MODEM_SETTINGS = 1,  // More
  COLOURS_ADVANCED = 2,
  COLOURS_USERS_MANAGER = 4,  // and Path Setup
  COLOURS_CHAT_COMMANDS = 5,
  COLOURS_CARBON_COPY_TO = 6,
  COLOURS_ADDRESS_BOOK = 7,  // and Mailing List
  COLOURS_IN_BASKET_LIST = 8,
  COLOURS_ARCHIVED_LIST = 9,
  COLOURS_CARBON_COPY_LIST = 10,
  COLOURS_NO_MESSAGE = 11,  // the baskets' "You have NO message available!"
  COLOURS_READ_EMAIL = 12,
  COLOURS_COMPOSER = 13,  // and "File already exists!", Reply Bulletin Board, the capture and buffer file prompts
  COLOURS_OUT_BASKET = 14,
  COLOURS_READER = 15,  // of the In-Basket and Carbon Copy Mail
  COLOURS_ARCHIVED_READER = 16,
  COLOURS_SIGN_ON = 17,  // the logon screen, Exit, KeyCode Required
  COLOURS_INDEX = 19,    // Index of Services
  COLOURS_ALERT = 20,    // white on red: Print, the Yes/No question
  COLOURS_ABOUT = 21,    // and the online desk
  COLOURS_KEYBOARD_MACRO = 23,
  COLOURS_EDITOR = 24,
  COLOURS_FAVORITE_PLACES = 25,
  COLOUR_RECORDS = 26
};
extern colour_record screen_colours[COLOUR_RECORDS];

// A window on an empty form with the dialog frame, the record's colours and
// help context, a shadow, and the given routines (null: the dialog key and
// mouse routines). The caller prints into w->frm (window_printf), centres,
// paints, runs, reads the fields and closes. nullptr when it cannot be made.
window* open_framed_dialog(std::string_view title, int rows, int cols, const colour_record& colours, key_routine key,
                           mouse_routine mouse);
// A window's size, frame (in the record's border attribute), the record's
// five colours and title, as the dialogs and the lists inside them take them.
void set_up_framed_window(window* w, int rows, int cols, const border_style& border, const colour_record& c,
                          std::string_view title);
// F2: the colour setup for this window; F3: the free-memory window.
int dialog_key_routine(window& w, key_word key);
// A press on the close mark ends the run with 0.
int dialog_mouse_routine(window& w, const input_event& ev);

// A pop-up that stays while the caller works; the next call removes it
// (nullptr: only that). Returns 1 when shown.
int show_status_window(const char* notation, int rows, int cols, uint8_t attr);
// Bytes of memory still free on this machine.
long free_memory_bytes();
// The free-memory window; waits for a key.
void show_free_memory();
// The Yes/No question's background effect, just before a window's first
// paint: stray characters in the window's text colour that the paint then
// covers. The sparkle is shown and then taken off the screen again, so the
// window's first paint saves what really lies under it and closing leaves no
// debris.
void sparkle_window(window* w);
// 1 for Yes, 0 for No or Esc. The question is at least 27 characters.
int ask_yes_no(std::string_view title, std::string_view question);

// A message that stays until window_close(): the text with its own line
// breaks, double-line frame, attribute 0x40, centred (row < 0) or at row/col.
window* show_message(std::string_view text, uint8_t attr = 0x40, int row = -1, int col = -1,
                     const border_style& border = double_frame);
// A message with the button " Ok " one row below the text; waits until it
// is chosen (or Esc). Returns the run's value.
int message_ok(std::string_view text, uint8_t attr = 0x40, int row = -1, int col = -1,
               const border_style& border = double_frame, uint8_t shadow_attr = 0);
// After a save that failed (errno still telling why): a disk error (disk
// full, I/O error, read-only) is reported in a message naming what was not
// saved, with the "Error" sound; 1 then. Other failures say nothing (0).
int report_not_saved(std::string_view what);
// A file the user has to know was not written (what names it: "The Address
// Book", "BULLETIN.TMP"): the "Error" sound, then "WHAT could not be saved!"
// until Ok.
void report_save_failure(std::string_view what);
// Up and Down scroll a window's view a row, PgUp and PgDn a page, never
// past the first or last row of its form. 1 when the key was one of them.
int scroll_rows_key(window& w, key_word k);
// A form showing a text as it stands (not read as notation): its line feeds
// start rows, tabs go to the next multiple of 8, carriage returns are dropped.
form* text_form(std::string_view text);
// The text viewer: text (CP437) in a window of the given size with a title
// and the prompt "Press Escape"; arrows, PgUp, PgDn, Home and End scroll; it
// runs until Esc. row < 0: centred.
void view_text(std::string_view text, std::string_view title, int rows, int cols, uint8_t attr, int help, int row = -1,
               int col = -1);
