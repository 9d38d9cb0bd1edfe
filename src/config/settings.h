// The program's settings and the three configuration tables that keep them.
//
// Every setting is a global named by its key, alive for the whole run and
// filled only by read_config with its table:
//   SYS\ORUGENIE.CFG   system_table   modem, port, dialing, host and costs
//   USER%X\GENIE.CFG   account_table  one user's account on the service
//   SYS\ORU_USER.CFG   user_table     the nine user slots, paths, hardware
// Text settings are zero-terminated buffers of the size shown; numbers are
// 16-bit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_file.h"

// The fixed tags "(C)" and "-#-": set from their defaults on every read and
// written on every save. The system and account files share one pair.
extern char CFG_COPYRIGHT[21];
extern char CFG_VERSION[6];
extern char USER_CFG_COPYRIGHT[21];
extern char USER_CFG_VERSION[6];

// SYS\ORUGENIE.CFG
extern uint16_t BAUD;     // line speed index into line_speed_table
extern uint16_t BREAK;    // break character; 0 = a line break of 5 ticks
extern char CODE[15];     // kept and written back
extern uint16_t COM3ADD;  // I/O base of COM3
extern uint16_t COM3IRQ;
extern uint16_t COM4ADD;  // I/O base of COM4
extern uint16_t COM4IRQ;
extern uint16_t DIAL;      // 0 tone, 1 pulse
extern uint16_t EMAIL;     // 1 = fetch waiting mail right after logon
extern uint16_t EMAILHU;   // 1 = log off after the mail download
extern char INIT[21];      // modem initialisation command
extern uint16_t MODEM;     // modem type 0..6, see modem_type_names
extern char PHONE[21];     // the access number, dialed as it stands
extern uint16_t PORT;      // 0..3 = COM1..COM4
extern uint16_t PROMPT;    // the host's prompt character
extern uint16_t RATE;      // non-prime cost, cents per hour
extern uint16_t RATEPRIM;  // prime-time cost, cents per hour
extern uint16_t RATESTAR;  // cost of the free area, cents per hour
extern uint16_t RTS;       // 1 = RTS/CTS flow control
extern uint16_t TIMEOUT;   // 1 = keep-alive return while a mail screen is open online
extern uint16_t XFER;      // transfer protocol toggle
extern uint16_t XON;       // 1 = XON/XOFF flow control

// USER%X\GENIE.CFG
extern uint16_t EMAILCP;   // 1 = blind copy of new messages to MAIL/MAILNAME
extern char ID[9];         // the user's ID on the service
extern char MAIL[13];      // the user's mail address (upper case)
extern char MAILNAME[31];  // the user's name as the service's mail shows it
extern char PAGE[9];       // page asked for at logon; empty = none
extern char PASSWD[10];    // password on the service (scrambled in the file)

// SYS\ORU_USER.CFG
extern char DICMAIN[61];  // main dictionary
extern char DICUSER[61];  // user dictionary
extern char POUT[61];     // directory for downloads
extern uint16_t SCRSIZE;  // 1 = 43/50-line screen
extern uint16_t SOUND;    // 1 = tones and bell on
// User slot n (1..9) has its name in ID_N[n - 1] ("ID1".."ID9", empty = free
// slot) and its KeyCode in PW_N[n - 1] ("PW1".."PW9", empty = none asked).
extern char ID_N[9][21];
extern char PW_N[9][10];
extern char (&ID1)[21], (&ID2)[21], (&ID3)[21], (&ID4)[21], (&ID5)[21], (&ID6)[21], (&ID7)[21], (&ID8)[21], (&ID9)[21];
extern char (&PW1)[10], (&PW2)[10], (&PW3)[10], (&PW4)[10], (&PW5)[10], (&PW6)[10], (&PW7)[10], (&PW8)[10], (&PW9)[10];

// The mask of every scrambled setting (PASSWD, PW1..PW9). All "1": each byte
// moves up by one, so a typed character 32..126 never turns into a blank,
// which the reader would drop.
inline constexpr const char config_mask[] = "1111111111";

inline constexpr int system_table_count = 24;
inline constexpr int account_table_count = 8;
inline constexpr int user_table_count = 25;
extern const config_entry system_table[system_table_count];
extern const config_entry account_table[account_table_count];
extern const config_entry user_table[user_table_count];

inline constexpr const char system_config_path[] = "SYS\\ORUGENIE.CFG";
inline constexpr const char user_config_path[] = "SYS\\ORU_USER.CFG";
// "USER%X\GENIE.CFG" for a user slot 1..9.
std::string account_config_path(int slot);

// Line speeds in bit/s by BAUD.
enum : uint16_t { BAUD_300 = 0, BAUD_1200 = 1, BAUD_2400 = 2, BAUD_9600 = 3 };
inline constexpr uint32_t line_speed_table[4] = {300, 1200, 2400, 9600};
// The speed for a BAUD value; one past the table gives the default 2400.
uint32_t line_speed(uint16_t baud);

// Modem types (MODEM) in the order Setup & Preferences names them; the
// modem test tells them by the product code the modem answers.
enum : uint16_t {
  MODEM_NON_HAYES = 0,
  MODEM_HAYES_300 = 1,
  MODEM_HAYES_1200 = 2,
  MODEM_HAYES_1200_PLUS = 3,
  MODEM_HAYES_2400 = 4,
  MODEM_HAYES_9600 = 5,
  MODEM_HAYES_UNKNOWN = 6,
  MODEM_TYPES = 7
};
extern const char* const modem_type_names[MODEM_TYPES];
// What the modem test found: MODEM = type, INIT = "ATE1Q0V1" (with
// "X4&C1&D2" for types 4 and 5), BAUD by type (1 for 2 and 3, 2 for 4,
// 3 for 5, else 0).
void apply_modem_type(uint16_t type);

// The program's own files in the installation directory, which nothing
// received may replace: the help file, the documentation and the two
// dictionaries (the settings' names where they name files there).
std::vector<std::string> own_file_names();
