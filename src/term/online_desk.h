// The online desk: the title line, the status bar and the "GEnie Online
// Services" menu of fifteen buttons, from which the user logs on and off,
// reaches terminal mode and the mail desk. While it is open session_poll is
// the key-wait hook, so every key wait in any screen drains the port.
#pragma once

// Returns when the user leaves the desk (Esc while not connected); 0 when
// going online was not possible.
int run_online_desk();

// The desk's bottom line with the status fields that the session fills
// (session/host_session.h numbers them), shown; the desk opens it.
struct window;
window* open_desk_status_bar();
