// The online desk: the title line, the status bar and the "GEnie Online
// Services" menu of fifteen buttons, from which the user logs on and off,
// reaches terminal mode and the mail desk. While it is open session_poll is
// the key-wait hook, so every key wait in any screen drains the port.
#pragma once

// Returns when the user leaves the desk (Esc while not connected); 0 when
// going online was not possible.
int run_online_desk();

// What the desk does: a button's exit value (its field number + 1, in the
// buttons' order), and the first logon ever, which no button chooses.
enum : int {
  DESK_NEW_MAIL = 1,
  DESK_WRITE = 2,
  DESK_FAVORITE_PLACES = 3,
  DESK_REDISPLAY = 4,
  DESK_JUMP_DOS = 5,
  DESK_IN_BASKET = 6,
  DESK_OUT_BASKET = 7,
  DESK_ADDRESS_BOOK = 8,
  DESK_ARCHIVED = 9,
  DESK_CC_FILES = 10,
  DESK_BANNER = 11,
  DESK_INDEX = 12,
  DESK_KEYBOARD_MACROS = 13,
  DESK_TERMINAL = 14,
  DESK_LOGON_LOGOFF = 15,
  DESK_FIRST_LOGON = 16,
};

// The desk's top and bottom lines with the fields that the session fills
// (session/host_session.h names them), shown; the desk opens them.
struct window;
window* open_desk_title_line();
window* open_desk_status_bar();
