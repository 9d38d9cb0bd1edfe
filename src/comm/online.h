// Going online: the settings check, opening the port, the logon screen,
// dialing and the logon exchange with the service, hanging up, the small
// send routines and the date and time texts of the online screens.
//
// The port is always the PORT setting. While log_on (or the modem test)
// reads the modem's replies, receive_byte hands out nothing, so a key-wait
// hook that drains the port through it cannot take those lines away.
#pragma once
#include <string_view>
#include <cstdint>

// 1 from a successful logon until hang-up or a lost carrier.
extern int16_t connected_flag;
// The receive buffer of the online port. The DOS library's held 1,050
// bytes; a call at TCP speed brings far more between two polls of the key
// wait, and every byte that does not fit would be lost or held back.
inline constexpr int online_receive_size = 128 * 1024;
// The session text buffer: the most recent host text, NUL-terminated.
// The host session's record holds it; go_online allocates it with the port
// and close_online frees it with the port.
inline constexpr int session_text_size = 20000;
struct session_text_buffer {
  uint8_t* bytes = nullptr;  // session_text_size bytes while allocated
  uint16_t length = 0;
  std::string_view view() const {
    return bytes ? std::string_view(reinterpret_cast<const char*>(bytes), length) : std::string_view();
  }
};

// The screens go_online and First Time open when settings are missing, and
// the KeyCode prompt; the launcher installs them (null: not available).
struct online_screens {
  int (*setup_preferences)() = nullptr;  // 1 saved
  int (*user_setup)() = nullptr;         // 1 saved
  int (*ask_key_code)() = nullptr;       // 1 the user may go on
  // The "Let Another User Sign On" dialog, which needs the user table:
  // what let_another_user_sign_on answers.
  int (*sign_on_another_user)() = nullptr;
};
void set_online_screens(const online_screens& s);
const online_screens& current_online_screens();

// What go_online answers, and the desk does next.
enum : int {
  ONLINE_REFUSED = 0,      // not possible: the desk does not open
  ONLINE_MENU = 1,         // port open, Menu or Esc on the logon screen
  ONLINE_LOGON = 2,        // port open, Logon chosen
  ONLINE_FIRST_LOGON = 3,  // port open, this user never connected (no screen shown)
};
// The session text is allocated empty before the port opens and freed
// again when it does not.
int go_online(session_text_buffer& session_text);
// While connected, F9 of the terminal: SIGN_ON_CANCELLED (also when the
// KeyCode was refused), SIGN_ON_EXIT_NOW ("Exit Now!" chosen), or
// SIGN_ON_USER + s when user slot s (0..8) is now current.
enum : int { SIGN_ON_CANCELLED = 0, SIGN_ON_EXIT_NOW = 1, SIGN_ON_USER = 2 };
int let_another_user_sign_on();
// Dials and logs on; page null or "" for the PAGE setting. 1 logged on.
int log_on(const char* page = nullptr);
// Drops DTR for two seconds and stamps the user's account file. Always 1.
int hang_up();
// The current user's last-connection stamp (the account file's) set to now:
// at every end of a call, ours or the service's.
void stamp_last_connection();
// Frees the session text and closes the port.
void close_online(session_text_buffer& session_text);

// The first port 0..3 with a modem that answers and its type (MODEM_HAYES_300
// to MODEM_HAYES_UNKNOWN, config/settings.h); port 0 and MODEM_NON_HAYES
// when none does. Returns the port.
int probe_modem(int* port, int* type);
// The modem type a reply to ATI0 names, whatever the echo before it
// ("ATI0\r", "ATI0\r\n" or none): its first line that is neither the echo
// nor a result gives the product code ("2400" is MODEM_HAYES_2400, a code
// the table does not know MODEM_HAYES_UNKNOWN). 0 while no such line has
// ended yet.
int modem_type_of_reply(std::string_view reply);
// The interrupt identification register of each standard UART: a port
// whose device is missing reads 0xFF there ("no UART there").
int probe_port_register(int port);

int send_text(const char* text);
int send_char(int byte);
// The tick count of the last byte sent or received (the silence of a line
// is measured from it). The send routines set it; for received bytes the
// caller of receive_byte sets it once per batch it takes (the clock is not
// read for every byte).
extern uint32_t last_line_activity;
int send_break();
// The next received byte, or -8 (also while log_on or the modem test holds
// the port).
int receive_byte();
// The received bytes waiting, for a caller that takes a run at once (see
// port_waiting): their count, 0 when none (or while log_on or the modem test
// holds the port). receive_taken hands out the first n of them.
int receive_waiting(const uint8_t** bytes);
void receive_taken(int n);
// 1 while log_on or probe_modem reads the port itself.
int port_held_by_logon();

// "Saturday, December 21".
char* format_date_text(char* buffer, int month, int day, int year);
// "12:05 am", " 1:07 pm".
char* format_time_text(char* buffer, int hour, int minute);
// Weekdays 8:00 to 18:00 except the service's holidays.
int is_prime_time(int month, int day, int year, int hour);
// 0 Sunday .. 6 Saturday.
int weekday_of(int month, int day, int year);
