// Terminal mode: the scrolling window that shows host text with its menu
// highlighting, the optional chat window, and the key loop that sends typed
// characters and reaches the other online screens by Alt keys.
//
// Host text arrives line by line from receive_char (session/host_session.h)
// through terminal_write; the windows live from the first terminal entry
// until close_terminal (when the online desk closes), hidden in between.
#pragma once
#include <cstdint>

// Entry TERMINAL_PLAIN, TERMINAL_AFTER_LOGON (wait for the logon script
// first) or TERMINAL_CHAT (the chat layout), named in session/feature_links.h.
// Returns when the user leaves terminal mode.
void run_terminal(int entry);
// One text into the terminal window (TERMINAL_WINDOW) or the chat window
// (CHAT_WINDOW):
// line feeds and carriage returns start a row, a backspace blanks the cell
// before the cursor, menu numbers and "<...>" markers are highlighted.
void terminal_write(int target, const char* text);
// The windows start empty.
enum : int {
  LAYOUT_NORMAL = 0,         // the terminal window alone, shown
  LAYOUT_NORMAL_HIDDEN = 1,  // the same, not shown
  LAYOUT_CHAT = 2,           // the terminal window above the chat window, shown
};
void set_terminal_layout(int mode);
void show_terminal();
void hide_terminal();
void close_terminal();
// End or PgDn: capture into a file on or off.
void toggle_capture();
// The last 1450 characters of the session text into the terminal window
// when it holds more than 1460 (after a layout switch).
void refill_terminal();
// The terminal window (null before the first entry), for tests.
struct window;
window* terminal_window();
// Logging on from the terminal (Alt-L): as start_session, then the wait for
// the logon script. 1 online.
int terminal_log_on();
// After a logon: waits until Esc or the logon script has set the terminal
// state, then shows the banner list (state 2) or fetches the mail (3).
void wait_for_logon_script();
// A page move ("M", the page, a carriage return) once the host is at its
// prompt: 1 when sent, 0 when Esc ended the wait.
int send_page_move(const char* page);
// The mail fetch of New Mail, Alt-N and Alt-M: get_new_mail(variant) and the
// In-Basket when letters came.
void fetch_new_mail(int variant);

// The mail desk's screens as the desk and the terminal open them, with the
// in-desk flag set meanwhile (the keep-alive runs); "Warning" while the
// screen is not there.
void open_basket(int basket);
void open_out_basket_and_send();
void open_screen_in_desk(int (*screen_fn)());
