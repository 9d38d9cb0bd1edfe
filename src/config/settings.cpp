#include "config/settings.h"

#include <cstdio>
#include <cstring>
#include <iterator>

char CFG_COPYRIGHT[21];
char CFG_VERSION[6];
char USER_CFG_COPYRIGHT[21];
char USER_CFG_VERSION[6];

uint16_t BAUD;
uint16_t BREAK;
char CODE[15];
uint16_t COM3ADD;
uint16_t COM3IRQ;
uint16_t COM4ADD;
uint16_t COM4IRQ;
uint16_t DIAL;
uint16_t EMAIL;
uint16_t EMAILHU;
char INIT[21];
uint16_t MODEM;
char PHONE[21];
uint16_t PORT;
uint16_t PROMPT;
uint16_t RATE;
uint16_t RATEPRIM;
uint16_t RATESTAR;
uint16_t RTS;
uint16_t TIMEOUT;
uint16_t XFER;
uint16_t XON;

uint16_t EMAILCP;
char ID[9];
char MAIL[13];
char MAILNAME[31];
char PAGE[9];
char PASSWD[10];

char DICMAIN[61];
char DICUSER[61];
char POUT[61];
uint16_t SCRSIZE;
uint16_t SOUND;
char ID_N[9][21];
char PW_N[9][10];
char (&ID1)[21] = ID_N[0];
char (&ID2)[21] = ID_N[1];
char (&ID3)[21] = ID_N[2];
char (&ID4)[21] = ID_N[3];
char (&ID5)[21] = ID_N[4];
char (&ID6)[21] = ID_N[5];
char (&ID7)[21] = ID_N[6];
char (&ID8)[21] = ID_N[7];
char (&ID9)[21] = ID_N[8];
char (&PW1)[10] = PW_N[0];
char (&PW2)[10] = PW_N[1];
char (&PW3)[10] = PW_N[2];
char (&PW4)[10] = PW_N[3];
char (&PW5)[10] = PW_N[4];
char (&PW6)[10] = PW_N[5];
char (&PW7)[10] = PW_N[6];
char (&PW8)[10] = PW_N[7];
char (&PW9)[10] = PW_N[8];

namespace {
constexpr const char copyright_text[] = "ORU-Software";
constexpr const char version_text[] = "1.12";
}  // namespace

constexpr config_entry system_table[system_table_count] = {
    config_text("(C)", CFG_TAG, CFG_COPYRIGHT, copyright_text),
    config_text("-#-", CFG_TAG, CFG_VERSION, version_text),
    config_number("BAUD", BAUD, "2"),
    config_number("BREAK", BREAK, "3"),
    config_text("CODE", CFG_TEXT, CODE, ""),
    config_number("COM3ADD", COM3ADD, "1000"),
    config_number("COM3IRQ", COM3IRQ, "4"),
    config_number("COM4ADD", COM4ADD, "744"),
    config_number("COM4IRQ", COM4IRQ, "3"),
    config_number("DIAL", DIAL, "0"),
    config_number("EMAIL", EMAIL, "1"),
    config_number("EMAILHU", EMAILHU, "0"),
    config_text("INIT", CFG_TEXT, INIT, "ATZ"),
    config_number("MODEM", MODEM, "4"),
    config_text("PHONE", CFG_TEXT, PHONE, ""),
    config_number("PORT", PORT, "0"),
    config_number("PROMPT", PROMPT, "63"),
    config_number("RATE", RATE, "600"),
    config_number("RATEPRIM", RATEPRIM, "1800"),
    config_number("RATESTAR", RATESTAR, "0"),
    config_number("RTS", RTS, "0"),
    config_number("TIMEOUT", TIMEOUT, "1"),
    config_number("XFER", XFER, "1"),
    config_number("XON", XON, "1"),
};

constexpr config_entry account_table[account_table_count] = {
    config_text("(C)", CFG_TAG, CFG_COPYRIGHT, copyright_text),
    config_text("-#-", CFG_TAG, CFG_VERSION, version_text),
    config_number("EMAILCP", EMAILCP, "0"),
    config_text("ID", CFG_TEXT, ID, ""),
    config_text("MAIL", CFG_UPPER, MAIL, ""),
    config_text("MAILNAME", CFG_TEXT, MAILNAME, ""),
    config_text("PAGE", CFG_TEXT, PAGE, "1"),
    config_text("PASSWD", CFG_SCRAMBLED, PASSWD, config_mask),
};

constexpr config_entry user_table[user_table_count] = {
    config_text("(C)", CFG_TAG, USER_CFG_COPYRIGHT, copyright_text),
    config_text("-#-", CFG_TAG, USER_CFG_VERSION, version_text),
    config_text("DICMAIN", CFG_TEXT, DICMAIN, "ORUSPELL.DIC"),
    config_text("DICUSER", CFG_TEXT, DICUSER, "ORU_USER.DIC"),
    config_text("ID1", CFG_TEXT, ID_N[0], "You"),
    config_text("ID2", CFG_TEXT, ID_N[1], ""),
    config_text("ID3", CFG_TEXT, ID_N[2], ""),
    config_text("ID4", CFG_TEXT, ID_N[3], ""),
    config_text("ID5", CFG_TEXT, ID_N[4], ""),
    config_text("ID6", CFG_TEXT, ID_N[5], ""),
    config_text("ID7", CFG_TEXT, ID_N[6], ""),
    config_text("ID8", CFG_TEXT, ID_N[7], ""),
    config_text("ID9", CFG_TEXT, ID_N[8], ""),
    config_text("POUT", CFG_TEXT, POUT, ""),
    config_text("PW1", CFG_SCRAMBLED, PW_N[0], config_mask),
    config_text("PW2", CFG_SCRAMBLED, PW_N[1], config_mask),
    config_text("PW3", CFG_SCRAMBLED, PW_N[2], config_mask),
    config_text("PW4", CFG_SCRAMBLED, PW_N[3], config_mask),
    config_text("PW5", CFG_SCRAMBLED, PW_N[4], config_mask),
    config_text("PW6", CFG_SCRAMBLED, PW_N[5], config_mask),
    config_text("PW7", CFG_SCRAMBLED, PW_N[6], config_mask),
    config_text("PW8", CFG_SCRAMBLED, PW_N[7], config_mask),
    config_text("PW9", CFG_SCRAMBLED, PW_N[8], config_mask),
    config_number("SCRSIZE", SCRSIZE, "0"),
    config_number("SOUND", SOUND, "1"),
};

// The lookup is a binary search, so every table must stay in byte order.
static_assert(config_table_sorted(system_table, system_table_count));
static_assert(config_table_sorted(account_table, account_table_count));
static_assert(config_table_sorted(user_table, user_table_count));
static_assert(sizeof config_mask == 11);

std::string account_config_path(int slot) {
  char buf[32];
  snprintf(buf, sizeof buf, "USER%X\\GENIE.CFG", static_cast<unsigned>(slot));
  return buf;
}

uint32_t line_speed(uint16_t baud) {
  return baud < std::size(line_speed_table) ? line_speed_table[baud] : line_speed_table[BAUD_2400];
}

const char* const modem_type_names[MODEM_TYPES] = {"Non-Hayes",  "Hayes 300",  "Hayes 1200",  "Hayes 1200+",
                                                   "Hayes 2400", "Hayes 9600", "Hayes Unknow"};

void apply_modem_type(uint16_t type) {
  MODEM = type;
  snprintf(INIT, sizeof INIT, "%s%s", "ATE1Q0V1",
           type == MODEM_HAYES_2400 || type == MODEM_HAYES_9600 ? "X4&C1&D2" : "");
  switch (type) {
    case MODEM_HAYES_1200:
    case MODEM_HAYES_1200_PLUS: BAUD = BAUD_1200; break;
    case MODEM_HAYES_2400: BAUD = BAUD_2400; break;
    case MODEM_HAYES_9600: BAUD = BAUD_9600; break;
    default: BAUD = BAUD_300;
  }
}

std::vector<std::string> own_file_names() {
  std::vector<std::string> names = {"ORU.HLP", "ORU.DOC", "ORUSPELL.DIC", "ORU_USER.DIC"};
  for (const char* setting : {DICMAIN, DICUSER})
    if (*setting && !std::strpbrk(setting, "\\/:")) names.emplace_back(setting);
  return names;
}
