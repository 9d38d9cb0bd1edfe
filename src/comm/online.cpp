/*
 * Carries a GEnie session over the configured serial port, from checking the settings to hanging
 * up. go_online must come first: it sees that the phone number, ID and password are filled in,
 * then opens the port that log_on dials through and the send and receive routines use. While
 * log_on or probe_modem reads modem replies, a hold counter makes the ordinary receive calls
 * report nothing. hang_up drops the call but leaves the port open, and close_online then closes it
 * and frees the session text. The date helpers at the end serve the logon screen and its
 * prime-time warning.
 */
#include "comm/online.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/serial_port.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/ticks.h"
#include "platform/user_slot.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

// Set to 1 by log_on only when every step succeeded, and cleared by hang_up.
int16_t connected_flag = 0;

namespace {

// Callbacks into the setup and sign-on dialogs. A member may be null, so callers here test each
// one before calling it.
online_screens screens;
// A count and not a flag, so that nested holds work: the port is released only when the last
// hold_port is gone.
int logon_holds_port = 0;

// Sunday comes first because weekday_of returns 0 for Sunday and indexes this table directly.
const char* const weekday_names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// Marks the port as read by this module for the lifetime of the record.
struct hold_port {
  // Copying is deleted below because a copy would lower the count a second time without having
  // raised it.
  hold_port() { ++logon_holds_port; }
  ~hold_port() { --logon_holds_port; }
  hold_port(const hold_port&) = delete;
  hold_port& operator=(const hold_port&) = delete;
};

void free_session_text(session_text_buffer& session_text) {
  // Freeing a null pointer does nothing and the record is reset afterwards, so this may be called
  // again on a buffer that is already released.
  std::free(session_text.bytes);
  session_text = session_text_buffer{};
}

// A key waiting now is read and counts as the user's abort.
bool key_aborts() {
  if (!key_ready()) return false;
  // The key is taken out of the queue, so one press aborts once and is not seen again by a later
  // key_ready or wait_key.
  read_key();
  return true;
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The logon progress window and its steps.
const char* const bad_number_text =
    " The Access Phone Number cannot be dialled: it is empty, or it holds a \";\" \n"
    " or a control character. Change it in Setup & Preferences. ";

struct logon_window {
  // The window lives exactly as long as this object, so each way out of log_on closes it.
  window* w = nullptr;
  logon_window() {
    form* f = form_new();
    w = window_open(f);
    window_set_size(w, 11, 35);
    window_set_border(w, dialog_frame, 0x1F);
    window_set_colours(w, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F);
    window_set_shadow(w, true);
    window_printf(w, "@a[0x1F]");
    window_printf(w, "@p[ 0, 2]Log On to GEnie Online Services  ");
    window_printf(w, "@p[ 2,4]┌─────────────────────────┐");
    for (int r = 3; r <= 6; ++r) window_printf(w, "@p[%d,4]│                         │", r);
    window_printf(w, "@p[ 7,4]└─────────────────────────┘");
    window_printf(w, "@p[ 8,11]┌───────────┐");
    window_printf(w, "@p[ 9,11]│   Abort   │");
    window_printf(w, "@p[10,11]└───────────┘");
    window_printf(w, "@p[ 3,9]Initializing Modem");
    window_printf(w, "@p[ 9,12]@a[0x0F]   Abort   ");
    // Steps still to come are drawn in 0x17, while the current one stands in 0x1F. step() later
    // moves the 0x1F on to the next line.
    window_printf(w, "@a[0x17]@p[ 4,14]Dialing");
    window_printf(w, "@p[ 5,9]Waiting for Prompt");
    window_printf(w, "@p[ 6,6]Sending ID and Password");
    window_centre(w);
    window_paint(w);
    ui_show_changes();
  }
  ~logon_window() { window_close(w); }
  logon_window(const logon_window&) = delete;
  logon_window& operator=(const logon_window&) = delete;
  // Both strings carry their own @p position, so the text must match what the constructor drew
  // there: it is redrawn in place with another colour.
  void step(const char* finished, const char* next) {
    window_printf(w, "@a[0x17]%s", finished);
    window_printf(w, "@a[0x1F]%s", next);
    window_paint(w);
    ui_show_changes();
  }
  // Labels are eleven characters wide, the inside of the button frame, so that each one fully
  // covers the label before it.
  void button(const char* label) {
    window_printf(w, "@a[0x0F]@p[ 9,12]%s", label);
    window_paint(w);
    ui_show_changes();
  }
};

// The logon screen: the last logon and today, with the prime-time warning.
int logon_screen(const dos_stamp& stamp) {
  window* w = open_framed_dialog("GEnie Online Services", 10, 52, screen_colours[COLOURS_SIGN_ON], nullptr, nullptr);
  if (!w) return ONLINE_MENU;
  char date[40], time_text[16];
  int year, month, day, hour, minute, second;
  dos_unpack_date(stamp.date, year, month, day);
  dos_unpack_time(stamp.time, hour, minute, second);
  format_date_text(date, month, day, year);
  format_time_text(time_text, hour, minute);
  window_printf(w, "@p[ 2,2]Last Logon: %s at %s", date, time_text);
  struct tm now = local_now();
  if (is_prime_time(now.tm_mon + 1, now.tm_mday, now.tm_year + 1900, now.tm_hour)) {
    window_printf(w, "@p[ 4,11]┌───────────────────────────┐");
    window_printf(w, "@p[ 5,11]│>>> WARNING: Prime Time <<<│");
    window_printf(w, "@p[ 6,11]└───────────────────────────┘");
    // Only places the cursor for the "Today" text printed below: row 3 when the warning box fills
    // rows 4 to 6, row 4 when there is no box.
    window_printf(w, "@p[ 3,7]");
  } else {
    window_printf(w, "@p[ 4,7]");
  }
  format_date_text(date, now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
  format_time_text(time_text, now.tm_hour, now.tm_min);
  window_printf(w, "Today: %s    %s", date, time_text);
  window_printf(w, "@p[ 7,12]┌───────────┐  ┌───────────┐");
  window_printf(w, "@p[ 8,12]│@fd2h3[   Logon   ]│", nullptr, button_field, nullptr, "2");
  window_printf(w, "  │@fd2h3[   Menu    ]│", nullptr, button_field, nullptr, "0");
  window_printf(w, "@p[ 9,12]└───────────┘  └───────────┘");
  window_centre(w);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  // Only the Logon button gives 2; whatever else ends the dialog counts as going back to the menu.
  return r == 2 ? ONLINE_LOGON : ONLINE_MENU;
}

}  // namespace

void set_online_screens(const online_screens& s) { screens = s; }
const online_screens& current_online_screens() { return screens; }

int let_another_user_sign_on() {
  return screens.sign_on_another_user ? screens.sign_on_another_user() : SIGN_ON_CANCELLED;
}

int port_held_by_logon() { return logon_holds_port > 0 ? 1 : 0; }

// ONLINE_REFUSED means this call left no port open. With any other result, the menu choice
// included, the port is open and the text buffer allocated until close_online is called.
int go_online(session_text_buffer& session_text) {
  if (!read_config(system_config_path, system_table, system_table_count) && screens.setup_preferences)
    screens.setup_preferences();
  // The setup screen may have been left without a number, so it is offered once more before the
  // call is refused.
  if (!PHONE[0] && screens.setup_preferences) screens.setup_preferences();
  if (!PHONE[0]) return ONLINE_REFUSED;
  std::string account = account_config_path(current_user_slot());
  dos_stamp stamp = config_missing_stamp;
  if (!read_config(account, account_table, account_table_count, &stamp) && screens.user_setup) {
    screens.user_setup();
    // Setup may have written the account file, so its stamp is read again; the one from the failed
    // read would not show that.
    get_file_stamp(account, &stamp);
  }
  if ((!PASSWD[0] || !ID[0]) && screens.user_setup) {
    screens.user_setup();
    get_file_stamp(account, &stamp);
  }
  if (!PASSWD[0] || !ID[0]) return ONLINE_REFUSED;
  // A buffer left from an earlier session is released first, or its pointer would be lost in the
  // next assignment.
  free_session_text(session_text);
  session_text.bytes = static_cast<uint8_t*>(std::calloc(session_text_size, 1));
  if (!session_text.bytes) return ONLINE_REFUSED;
  // On the PC, IRQ 0 to 7 arrive at interrupt vectors 8 to 15, hence IRQ + 8: IRQ 3 gives vector
  // 11. 0x20 is the interrupt controller's port.
  port_define(3, COM4ADD, COM4IRQ + 8, 0x20, COM4IRQ, 2);
  port_define(2, COM3ADD, COM3IRQ + 8, 0x20, COM3IRQ, 2);
  if (port_open(PORT, 3, online_receive_size, 1050, line_speed(BAUD), 0, 1, 8, 1, 1) < 0) {
    free_session_text(session_text);
    return ONLINE_REFUSED;
  }
  if (RTS) port_rtscts(PORT, 30, 70, 1, 1);
  if (XON) port_xonxoff_on(PORT, 30, 70, 0, 0);
  modem_set_reply_wait(PORT, 54, nullptr);
  modem_set_dial_mode(PORT, DIAL == 1 ? DIAL_PULSE : DIAL_TONE);
  // An account file without a stamp has no last logon to show, so the logon screen is skipped.
  if (stamp.date == config_missing_stamp.date) return ONLINE_FIRST_LOGON;
  return logon_screen(stamp);
}

int log_on(const char* page) {
  hold_port held;
  logon_window win;
  bool ok = false;
  // The loop body runs once. It lets any failed or aborted step break out to the common failure
  // ending with ok still false.
  do {
    if (INIT[0]) {
      if (modem_command_wait(PORT, INIT) < 0) break;
      if (key_aborts()) break;
    }
    win.step("@p[ 3,9]Initializing Modem", "@p[ 4,14]Dialing");
    bool connected = false;
    // Goes round again only after BUSY. A failed dial, a key, NO CARRIER or silence leaves the
    // loop with connected false.
    for (;;) {
      int dialled = modem_dial(PORT, PHONE);
      if (dialled == MODEM_BAD_NUMBER) message_ok(bad_number_text);
      if (dialled < 0) break;
      if (key_aborts()) break;
      char line[81] = "";
      int left = 540;
      bool busy = false;
      while (left > 0) {
        // The time left is fed back into the next read, so all the lines of one dial attempt share
        // a single allowance of 540 ticks. Lines that match none of the tests below are passed
        // over.
        left = modem_read_line(PORT, left, line, sizeof line);
        if (left == 0) break;
        if (starts_with(line, "CONNECT")) {
          connected = true;
          break;
        }
        if (starts_with(line, "BUSY")) {
          busy = true;
          break;
        }
        if (starts_with(line, "NO CARRIER")) break;
      }
      if (key_aborts()) {
        // A key pressed while waiting wins even over a CONNECT that has just come in.
        connected = false;
        break;
      }
      if (!busy) break;
      win.button("    Busy   ");
    }
    win.button("   Abort   ");
    if (!connected) break;
    if (key_aborts()) break;
    win.step("@p[ 4,14]Dialing", "@p[ 5,9]Waiting for Prompt");
    ticks_delay(18);
    if (port_put_string(PORT, "HHH\r", 0) < 0) break;
    if (key_aborts()) break;
    bool prompt = true;
    // The three characters must come in this order, but others between them are skipped: "U1#2="
    // is accepted. The time limit applies to each character read, 270 ticks while waiting for the
    // U and 18 after that.
    const char wanted[3] = {'U', '#', '='};
    for (int i = 0; i < 3 && prompt; ++i) {
      for (;;) {
        int b = port_get_char_wait(PORT, i == 0 ? 270 : 18);
        if (b < 0) {
          prompt = false;
          break;
        }
        // The top bit is dropped because it may carry parity: 0xD5 & 0x7F is 0x55, the letter U.
        if ((b & 0x7F) == wanted[i]) break;
      }
    }
    if (!prompt) break;
    win.step("@p[ 5,9]Waiting for Prompt", "@p[ 6,6]Sending ID and Password");
    // Builds "ID,password" and, if there is one, ",page", ended by a carriage return. The page
    // argument takes precedence over the PAGE setting.
    std::string id_line = std::string(ID) + "," + PASSWD;
    if (page && *page) id_line += std::string(",") + page;
    else if (PAGE[0]) id_line += std::string(",") + PAGE;
    id_line += "\r";
    if (port_put_string(PORT, id_line.c_str(), 0) < 0) break;
    // Waits for the first byte of the answer without reading it, so it is still there for the
    // session. The logon counts as done even if nothing comes in this time.
    for (int i = 0; i < 539 && port_status(PORT, PORT_STATUS_RX_EMPTY) == 1; ++i) ticks_delay(1);
    ok = true;
  } while (false);
  if (ok) {
    connected_flag = 1;
    return 1;
  }
  sound_error();
  win.button(" Failure!! ");
  // Holds the failure label on screen until a key is pressed, since returning closes the window.
  wait_key();
  return 0;
}

int hang_up() {
  show_status_window("\n   Disconnecting...", 3, 22, 0x4F);
  // Modems commonly drop the call when DTR goes low. The lines stay low for 36 ticks and are
  // raised again so the port can be used for another call.
  port_set_rts(PORT, 0);
  port_set_dtr(PORT, 0);
  ticks_delay(36);
  port_set_dtr(PORT, 1);
  port_set_rts(PORT, 1);
  connected_flag = 0;
  stamp_last_connection();
  show_status_window(nullptr, 0, 0, 0);
  return 1;
}

// The account file's stamp doubles as the record of the last logon: go_online reads it back for
// the logon screen.
void stamp_last_connection() { touch_config_stamp(account_config_path(current_user_slot())); }

void close_online(session_text_buffer& session_text) {
  free_session_text(session_text);
  port_close(PORT);
}

int probe_port_register(int port) {
  if (port < 0 || port > 3) return 0xFF;
  // Standing in for the UART's identification register: a port whose
  // device is there (or the virtual modem) reads "no interrupt pending".
  return port_device_available(port) ? 0x01 : 0xFF;
}

// Returns 0 until a deciding line has ended, so probe_modem can call it again after each byte. For
// "ATI0\r\r\n240\r\n" the echo and the empty lines are skipped, and "240" matches "24", giving
// MODEM_HAYES_2400.
int modem_type_of_reply(std::string_view reply) {
  static const struct {
    const char* code;
    int type;
  } codes[] = {{"30", MODEM_HAYES_300},
               {"12", MODEM_HAYES_1200},
               {"13", MODEM_HAYES_1200_PLUS},
               {"24", MODEM_HAYES_2400},
               {"96", MODEM_HAYES_9600}};
  size_t at = 0;
  for (;;) {
    size_t end = reply.find_first_of("\r\n", at);
    if (end == std::string_view::npos) return 0;  // no ended line yet
    std::string_view line = reply.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line == "OK") continue;
    if (line.size() >= 2 && toupper(static_cast<unsigned char>(line[0])) == 'A' &&
        toupper(static_cast<unsigned char>(line[1])) == 'T')
      continue;  // the command's echo
    for (const auto& c : codes)
      if (line.substr(0, 2) == c.code) return c.type;
    return MODEM_HAYES_UNKNOWN;
  }
}

// Stops at the first port whose modem accepts a command. A result of 0 may mean port 0 or no modem
// at all; *type tells them apart, staying MODEM_NON_HAYES when none was found.
int probe_modem(int* port, int* type) {
  hold_port held;
  *port = 0;
  *type = MODEM_NON_HAYES;
  port_define(2, 0x3E8, 12, 0x20, 4, 2);
  port_define(3, 0x2E8, 11, 0x20, 3, 2);
  for (int i = 0; i < 4; ++i) {
    // 0xFF leaves bits set under this mask and skips the port, while 0x01 leaves none and goes on
    // to open it.
    if (probe_port_register(i) & 0xF8) continue;
    if (port_open(i, 3, 1000, 1000, 1200, 0, 1, 8, 1, 1) < 0) continue;
    modem_set_reply_wait(i, 36, nullptr);
    if (modem_set_verbose(i, 1) < 0) {
      port_close(i);
      continue;
    }
    modem_set_echo(i, 1);
    modem_command(i, "ATI0", 13);
    // Read until the product code's line has come or the reply's time is up.
    std::string reply;
    uint32_t end = ticks_now() + 36;
    *type = 0;
    while (!*type && reply.size() < 80) {
      uint32_t now = ticks_now();
      // The comparison comes first because end - now is unsigned and would wrap to a huge wait
      // once the time is up.
      int c = now < end ? port_get_char_wait(i, end - now) : PORT_NO_CHAR;
      if (c < 0) break;
      reply += static_cast<char>(c);
      *type = modem_type_of_reply(reply);
    }
    if (!*type) *type = MODEM_HAYES_UNKNOWN;
    *port = i;
    port_close(i);
    break;
  }
  return *port;
}

uint32_t last_line_activity = 0;

int send_char(int byte) {
  // The activity time is noted even if the send then fails.
  last_line_activity = ticks_now();
  if (!port_is_open(PORT)) return 0;
  while (port_status(PORT, PORT_STATUS_TX_FULL) == 1) {
    // Without this test a lost line could keep the transmit buffer full and the loop would never
    // end.
    if (port_line_gone(PORT)) return 0;
    ticks_delay(1);
  }
  return port_put_char(PORT, byte) < 0 ? 0 : 1;
}

int send_text(const char* text) {
  if (!*text) return 1;  // nothing to send, even with the port closed
  last_line_activity = ticks_now();
  return port_put_string(PORT, text, -1) < 0 ? 0 : 1;
}

int send_break() {
  // A nonzero BREAK setting is a character sent in place of a true line break.
  if (BREAK != 0) return send_char(BREAK);
  last_line_activity = ticks_now();
  return port_send_break(PORT, 5) < 0 ? 0 : 1;
}

int receive_byte() {
  if (logon_holds_port) return PORT_NO_CHAR;
  return port_get_char(PORT);
}

// Lends a view of the waiting bytes without consuming them; the caller reports how many it used
// through receive_taken. While the port is held, *bytes is left untouched.
int receive_waiting(const uint8_t** bytes) {
  if (logon_holds_port) return 0;
  int n = port_waiting(PORT, bytes);
  return n > 0 ? n : 0;
}

void receive_taken(int n) { port_taken(PORT, n); }

int weekday_of(int month, int day, int year) {
  static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so that a leap day falls at the year's end.
  // For 1 January 2000: 1999 + 499 - 19 + 4 + 0 + 1 = 2484, and 2484 % 7 = 6, Saturday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + offsets[(month - 1) % 12] + day) % 7;
}

char* format_date_text(char* buffer, int month, int day, int year) {
  if (month < 1 || month > 12) month = 1;
  // The year only helps to find the weekday and is not printed. The longest text, such as
  // "Wednesday, September 30", needs 24 bytes with its terminator.
  std::sprintf(buffer, "%s, %s %d", weekday_names[weekday_of(month, day, year)], month_names[month - 1], day);
  return buffer;
}

char* format_time_text(char* buffer, int hour, int minute) {
  // Turns 0 to 23 into a 12-hour clock: hour 0 gives 12 am, 12 gives 12 pm and 13 gives 1 pm.
  std::sprintf(buffer, "%2d:%02d %cm", (hour + 11) % 12 + 1, minute, hour < 12 ? 'a' : 'p');
  return buffer;
}

int is_prime_time(int month, int day, int year, int hour) {
  int wd = weekday_of(month, day, year);
  if (wd == 0 || wd == 6) return 0;
  static const int holidays[9][2] = {{1, 1}, {1, 15}, {2, 18}, {5, 27}, {7, 4}, {9, 2}, {11, 28}, {12, 25}, {0, 0}};
  // The entry with month 0 ends the table.
  for (int i = 0; holidays[i][0]; ++i)
    if (holidays[i][0] == month && holidays[i][1] == day) return 0;
  // The end hour is excluded: 17:59 is still prime time, 18:00 is not.
  return hour >= 8 && hour < 18 ? 1 : 0;
}
