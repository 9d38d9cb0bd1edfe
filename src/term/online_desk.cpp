#include "term/online_desk.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "comm/online.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/version.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "session/mail_scripts.h"
#include "session/mailfile.h"
#include "session/session_script.h"
#include "term/favorites.h"
#include "term/macros.h"
#include "term/online_helpers.h"
#include "term/terminal.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

struct desk_button {
  const char* form;
  const char* prompt;
};
// In field order: the exit value is the field number + 1.
const desk_button buttons[15] = {
    {"@p[ 3,1]│@fdh5[ New Mail  ]│", " Retrieve incoming messages "},
    {"  │@fdh3[   Write   ]│", " Compose and send a message "},
    {"  │@fdh9[Favorite P.]│", " Favorite Places "},
    {"  │@fdh1[ Redisplay ]│", " Look back at your session "},
    {"  │@fdh1[ Jump Dos  ]│", " Jump to DOS "},
    {"@p[ 7,1]│@fdh1[ In-Basket ]│", " Review messages after retrieval "},
    {"  │@fdh0[Out-Basket ]│", " Review and send messages you have composed "},
    {"  │@fdh7[ Addr. Book]│", " Store and Retrieve Address "},
    {"  │@fdh1[ Archived  ]│", " Access your archived Mail "},
    {"  │@fdh4[ CC Files  ]│", " Access your Carbon Copy Mail "},
    {"@p[11,1]│@fdh4[  baNner   ]│", " See Introduction Screen "},
    {"  │@fdh7[   indeX   ]│", " Index of Services "},
    {"  │@fdh0[Keyb. Macro]│", " Keyboard macros "},
    {"  │@fdh1[ Terminal  ]│", " Go to Terminal Mode "},
    {"  │@fdh2[  @[6,#]   ]│", " Logon/logoff "},
};
static_assert(std::size(buttons) == DESK_LOGON_LOGOFF, "a button for every action but the first logon");

window* open_line(int row, uint8_t text_attr) {
  form* f = form_new();
  window* w = window_open(f);
  window_set_size(w, 1, screen().cols);
  window_set_position(w, row, 0);
  window_set_colours(w, text_attr, 0x71, 0x0F, 0x71, 0x0F);
  return w;
}

// The status bar's form lines: each prints one field, the session's field
// numbers being the printing order.
struct status_form {
  int field;
  const char* text;
};
constexpr status_form status_forms[] = {
    {STATUS_HELP, " F1 @fp[Help │] ESC "},      {STATUS_CAPTURE_MARKER, "@fp[Menu │ ###]"},
    {STATUS_CAPTURE_COUNT, "@fp[ ######│]"},    {STATUS_TYPE_AHEAD_TEXT, "@fp[ @[5,#]]"},
    {STATUS_TYPE_AHEAD_LENGTH, "@fp[ ## │]"},   {STATUS_CONNECTION, "@fp[ @[7,#] ]"},
    {STATUS_SESSION_LENGTH, "@fp[│ @[5,#] │]"}, {STATUS_COST, "@fp[@[8,#]]"},
    {STATUS_CONNECT_TIME, "@fp[│ @[7,#] ]"},
};
constexpr bool in_printing_order() {
  int n = 0;
  for (const status_form& f : status_forms)
    if (f.field != n++) return false;
  return n == STATUS_FIELDS;
}
static_assert(in_printing_order(), "every status field, printed in its number's order");

}  // namespace

window* open_desk_title_line() {
  window* w = open_line(0, 0x71);
  static_assert(TITLE_DATE == 0 && TITLE_CLOCK == 1, "the title line's fields in printing order");
  window_printf(w, "@p[0, 1]@fp[@[23,#]]", nullptr, text_field);
  window_printf(w, "@p[0,32]-=[ oRu %s @]=-", oru_version);
  window_printf(w, "@p[0,71]@fp[@[8,#]]", nullptr, text_field);
  window_paint(w);
  return w;
}

window* open_desk_status_bar() {
  window* w = open_line(screen().rows - 1, 0x74);
  for (const status_form& f : status_forms) window_printf(w, f.text, nullptr, text_field);
  window_paint(w);
  return w;
}

namespace {

window* open_menu() {
  window* w = open_framed_dialog("GEnie Online Services", 15, 75, screen_colours[COLOURS_ABOUT], nullptr, nullptr);
  if (!w) return nullptr;
  // Five boxes a row, two blanks apart, around the buttons.
  const std::string top = "┌───────────┐", bottom = "└───────────┘";
  for (int row : {2, 6, 10}) {
    window_printf(w, "@p[%d,1]", row);
    window_printf(w, top + "  " + top + "  " + top + "  " + top + "  " + top);
    window_printf(w, "@p[%d,1]", row + 2);
    window_printf(w, bottom + "  " + bottom + "  " + bottom + "  " + bottom + "  " + bottom);
  }
  for (const desk_button& b : buttons) window_printf(w, b.form, nullptr, button_field, b.prompt);
  window_centre(w);
  return w;
}

void label_logon_button(window* menu) {
  field_set_text(field_of(menu, DESK_LOGON_LOGOFF - 1), connected_flag ? "Logoff" : "Logon ");
}

void close_capture_files() {
  if (host_session().capture_file) std::fclose(host_session().capture_file);
  host_session().capture_file = nullptr;
  host_session().capture_count = 0;
  host_session().capture_marker[0] = 0;
  close_script_capture();
}

// ---- buttons whose screens other parts of ORU bring ----

void favorite_places_button() {
  if (go_to_favorite_place()) run_terminal(TERMINAL_PLAIN);
}

// indeX: the index of services. The listing is fetched only while a call is
// up, and the call then ends before the index opens on it; Go moves to the
// product's page, logging on straight to it when no call is up.
void index_button() {
  if (!feature_links.browse_index) {
    sound_warning();
    return;
  }
  char page[5] = "";
  int r = feature_links.browse_index(page);
  while (r == INDEX_FETCH) {
    if (!connected_flag) {
      sound_warning();
      return;
    }
    if (!download_service_index()) return;
    end_session();
    r = feature_links.browse_index(page);
  }
  if (r != INDEX_GO) return;
  if (!connected_flag) start_session(page);
  else if (send_page_move(page)) run_terminal(TERMINAL_PLAIN);
}

void act(int e) {
  switch (e) {
    case DESK_NEW_MAIL:
      if (!connected_flag) {
        sound_warning();
        break;
      }
      fetch_new_mail(GET_MAIL_AT_MAIL_PAGE);
      hide_terminal();
      break;
    case DESK_WRITE: open_screen_in_desk(feature_links.write_new_message); break;
    case DESK_FAVORITE_PLACES: favorite_places_button(); break;
    case DESK_REDISPLAY: show_session_text(); break;
    case DESK_JUMP_DOS: jump_to_dos(); break;
    case DESK_IN_BASKET: open_basket(BASKET_IN); break;
    case DESK_OUT_BASKET: open_out_basket_and_send(); break;
    case DESK_ADDRESS_BOOK:
      if (feature_links.address_book_screen) feature_links.address_book_screen();
      else sound_warning();
      break;
    case DESK_ARCHIVED: open_basket(BASKET_ARCHIVE); break;
    case DESK_CC_FILES: open_basket(BASKET_CARBON); break;
    case DESK_BANNER: {
      int r = run_banner_list();
      if (r == BANNER_NONE) sound_warning();
      else if (r == BANNER_CHOSEN) run_terminal(TERMINAL_PLAIN);
      break;
    }
    case DESK_INDEX: index_button(); break;
    case DESK_KEYBOARD_MACROS: run_macro_list(); break;
    case DESK_TERMINAL: run_terminal(TERMINAL_PLAIN); break;
    case DESK_LOGON_LOGOFF:
      if (connected_flag) end_session();
      else start_session(nullptr);
      break;
    case DESK_FIRST_LOGON: start_session("FIRST"); break;
    default: sound_warning();
  }
}

// The desk's key-wait hook: the session's, and the Logon/Logoff button
// relabelled as soon as the call comes or goes, also while the menu waits
// for a key (a service that hangs up then must not leave "Logoff" showing).
window* desk_menu = nullptr;
int desk_poll(int code) {
  int r = session_poll(code);
  if (host_session().status_changed_flag && desk_menu) {
    host_session().status_changed_flag = 0;
    label_logon_button(desk_menu);
    if (desk_menu->shown) window_paint_later(desk_menu);
  }
  return r;
}

}  // namespace

int run_online_desk() {
  int r = go_online(host_session().session_text);
  if (r == ONLINE_REFUSED) return 0;
  reset_host_session();
  host_session().desk_title_line = open_desk_title_line();
  host_session().desk_status_bar = open_desk_status_bar();
  refresh_type_ahead_indicator();
  show_connection_status();
  window* menu = open_menu();
  desk_menu = menu;
  key_wait_hook previous = set_key_wait_hook(desk_poll);
  if (menu) {
    label_logon_button(menu);
    window_goto_field(menu, DESK_LOGON_LOGOFF - 1);
    bool first_pass = true;
    for (;;) {
      if (host_session().status_changed_flag) {
        host_session().status_changed_flag = 0;
        label_logon_button(menu);
      }
      int e;
      if (first_pass && r == ONLINE_LOGON) e = DESK_LOGON_LOGOFF;
      else if (first_pass && r == ONLINE_FIRST_LOGON) e = DESK_FIRST_LOGON;
      else {
        window_paint(menu);
        e = window_run(menu);
      }
      first_pass = false;
      if (e == 0 || e == UI_CANCEL) {
        if (!connected_flag) break;
        continue;
      }
      act(e);
    }
  }
  set_key_wait_hook(previous);
  desk_menu = nullptr;
  close_terminal();
  if (menu) window_close(menu);
  window_close(host_session().desk_status_bar);
  window_close(host_session().desk_title_line);
  host_session().desk_status_bar = host_session().desk_title_line = nullptr;
  close_capture_files();
  close_banner_list();
  close_online(host_session().session_text);
  return 1;
}
