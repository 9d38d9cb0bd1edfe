#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <optional>

#include "config/settings.h"
#include "config_test_util.h"
#include "test_dir.h"

namespace {

const std::string sys_header = "CFG=SYS\\ORUGENIE.CFG - Tue Dec 22 13:45:16 2026\r\n";
const std::string user_header = "CFG=SYS\\ORU_USER.CFG - Tue Dec 22 13:45:16 2026\r\n";
const std::string account_header = "CFG=USER1\\GENIE.CFG - Tue Dec 22 13:45:16 2026\r\n";
const std::string tags = "(C)=ORU-Software\r\n-#-=1.12\r\n";

struct config_case {
  const char* what;
  const char* path;
  const config_entry* table;
  int count;
  std::optional<std::string> file_in;  // none: no file before the read
  int read_result;
  std::function<void()> check;   // the variables after reading
  std::function<void()> change;  // edits before writing
  std::string file_out;          // the whole file write_config leaves
};

const char* padded_you = "You                 ";

std::vector<config_case> cases() {
  return {
      {"fresh system file holds only the header and the fixed tags", "SYS\\ORUGENIE.CFG", system_table,
       system_table_count, std::nullopt, 0,
       [] {
         EXPECT_EQ(BAUD, 2);
         EXPECT_EQ(COM3ADD, 0x3E8);
         EXPECT_EQ(COM4ADD, 0x2E8);
         EXPECT_EQ(PROMPT, '?');
         EXPECT_STREQ(INIT, "ATZ");
         EXPECT_STREQ(PHONE, "");
       },
       nullptr, sys_header + tags},
      {"fresh user file holds only the header and the fixed tags", "SYS\\ORU_USER.CFG", user_table, user_table_count,
       std::nullopt, 0,
       [] {
         EXPECT_STREQ(ID1, "You");
         EXPECT_STREQ(ID2, "");
         EXPECT_STREQ(DICMAIN, "ORUSPELL.DIC");
         EXPECT_STREQ(DICUSER, "ORU_USER.DIC");
         EXPECT_EQ(SOUND, 1);
       },
       nullptr, user_header + tags},
      {"slot 1 padded to 20 is written as You and seventeen ~", "SYS\\ORU_USER.CFG", user_table, user_table_count,
       std::nullopt, 0, nullptr, [] { strcpy(ID1, padded_you); }, user_header + tags + "ID1=You~~~~~~~~~~~~~~~~~\r\n"},
      {"blanks in key and value vanish, only ~ gives a blank", "SYS\\ORUGENIE.CFG", system_table, system_table_count,
       "header\r\n  phone =  555 1234 \r\n\tinit\t=\tAT~Z\r\n", 1,
       [] {
         EXPECT_STREQ(PHONE, "5551234");
         EXPECT_STREQ(INIT, "AT Z");
       },
       nullptr, sys_header + tags + "INIT=AT~Z\r\nPHONE=5551234\r\n"},
      {"a typed ~ is written as ~ and comes back a blank", "SYS\\ORUGENIE.CFG", system_table, system_table_count,
       std::nullopt, 0, nullptr, [] { strcpy(PHONE, "9~1 2"); }, sys_header + tags + "PHONE=9~1~2\r\n"},
      {"emptied text with a default is written as ...; ... reads as empty", "SYS\\ORUGENIE.CFG", system_table,
       system_table_count, "h\r\nINIT=...\r\nPHONE=...\r\n", 1,
       [] {
         EXPECT_STREQ(INIT, "");
         EXPECT_STREQ(PHONE, "");
       },
       nullptr, sys_header + tags + "INIT=...\r\n"},
      {"text equal to its default is not written", "SYS\\ORUGENIE.CFG", system_table, system_table_count,
       "h\r\nINIT=ATZ\r\nCODE=\r\n", 1, [] { EXPECT_STREQ(INIT, "ATZ"); }, nullptr, sys_header + tags},
      {"numbers: default not written, 65535 kept, other values by their low 16 bits", "SYS\\ORUGENIE.CFG", system_table,
       system_table_count,
       "h\r\nBAUD=2\r\nRATE=65535\r\nRATEPRIM=70000\r\nRATESTAR=-1\r\nBREAK=x9\r\nPROMPT=62abc\r\nDIAL=1 0\r\n", 1,
       [] {
         EXPECT_EQ(BAUD, 2);
         EXPECT_EQ(RATE, 0xFFFF);
         EXPECT_EQ(RATEPRIM, 70000 & 0xFFFF);
         EXPECT_EQ(RATESTAR, 0xFFFF);
         EXPECT_EQ(BREAK, 0);
         EXPECT_EQ(PROMPT, 62);
         EXPECT_EQ(DIAL, 10);
       },
       nullptr,
       sys_header + tags + "BREAK=0\r\nDIAL=10\r\nPROMPT=62\r\nRATE=65535\r\nRATEPRIM=4464\r\nRATESTAR=65535\r\n"},
      {"the later line of a key wins", "SYS\\ORUGENIE.CFG", system_table, system_table_count,
       "h\r\nPORT=1\r\nport=3\r\nPHONE=111\r\nPHONE=222\r\n", 1,
       [] {
         EXPECT_EQ(PORT, 3);
         EXPECT_STREQ(PHONE, "222");
       },
       nullptr, sys_header + tags + "PHONE=222\r\nPORT=3\r\n"},
      {"fixed tags are written whatever the file said", "SYS\\ORUGENIE.CFG", system_table, system_table_count,
       "h\r\n(C)=Someone~Else\r\n-#-=9.99\r\n", 1,
       [] {
         EXPECT_STREQ(CFG_COPYRIGHT, "ORU-Software");
         EXPECT_STREQ(CFG_VERSION, "1.12");
       },
       nullptr, sys_header + tags},
      {"a file without its header line loses the first setting", "SYS\\ORUGENIE.CFG", system_table, system_table_count,
       "PORT=3\r\nBAUD=1\r\n", 1,
       [] {
         EXPECT_EQ(PORT, 0);
         EXPECT_EQ(BAUD, 1);
       },
       nullptr, sys_header + tags + "BAUD=1\r\n"},
      {"lines without = or starting with =, and unknown keys, are skipped", "SYS\\ORUGENIE.CFG", system_table,
       system_table_count, "h\r\nPORT 2\r\n=PORT=2\r\nPORTS=2\r\nPOR=2\r\n\r\nXON=0\n", 1,
       [] {
         EXPECT_EQ(PORT, 0);
         EXPECT_EQ(XON, 0);
       },
       nullptr, sys_header + tags + "XON=0\r\n"},
      {"a text longer than its variable is cut to size - 1", "SYS\\ORUGENIE.CFG", system_table, system_table_count,
       "h\r\nPHONE=123456789012345678901234567890\r\nCODE=ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", 1,
       [] {
         EXPECT_STREQ(PHONE, "12345678901234567890");
         EXPECT_STREQ(CODE, "ABCDEFGHIJKLMN");
       },
       nullptr, sys_header + tags + "CODE=ABCDEFGHIJKLMN\r\nPHONE=12345678901234567890\r\n"},
      {"upper-case text is read as it stands and upper-cased in memory when written", "USER1\\GENIE.CFG", account_table,
       account_table_count, "h\r\nmail=joe.smith\r\nmailname=Joe~Smith\r\nid=XJS12345\r\n", 1,
       [] {
         EXPECT_STREQ(MAIL, "joe.smith");
         EXPECT_STREQ(MAILNAME, "Joe Smith");
         EXPECT_STREQ(ID, "XJS12345");
       },
       nullptr, account_header + tags + "ID=XJS12345\r\nMAIL=JOE.SMITH\r\nMAILNAME=Joe~Smith\r\n"},
      {"a scrambled password is written scrambled and an empty one not at all", "USER1\\GENIE.CFG", account_table,
       account_table_count, std::nullopt, 0, [] { EXPECT_STREQ(PASSWD, ""); },
       [] {
         strcpy(PASSWD, "secret");
         strcpy(PAGE, "");
         EMAILCP = 1;
       },
       account_header + tags + "EMAILCP=1\r\nPAGE=...\r\nPASSWD=ufsdft\r\n"},
      {"a scrambled password with blanks and ! survives the reader", "USER1\\GENIE.CFG", account_table,
       account_table_count, "h\r\nPASSWD=c!\"b\r\n", 1, [] { EXPECT_STREQ(PASSWD, "a! b"); }, nullptr,
       account_header + tags + "PASSWD=c!\"b\r\n"},
      {"a scrambled value too long for its variable is cut after unscrambling", "SYS\\ORU_USER.CFG", user_table,
       user_table_count, "h\r\nPW3=PONMLKJIHGFEDCB\r\nPW9=2\r\n", 1,
       [] {
         EXPECT_STREQ(PW3, "ABCDEFGHI");
         EXPECT_STREQ(PW9, "1");
         EXPECT_STREQ(PW1, "");
       },
       nullptr, user_header + tags + "PW3=JIHGFEDCB\r\nPW9=2\r\n"},
      {"an empty file reads as defaults", "SYS\\ORUGENIE.CFG", system_table, system_table_count, "", 1,
       [] { EXPECT_EQ(XON, 1); }, nullptr, sys_header + tags},
      {"a line longer than 254 bytes goes on as a line of its own", "SYS\\ORUGENIE.CFG", system_table,
       system_table_count, "h\r\nPHONE=" + std::string(248, '9') + "PORT=3\r\n", 1,
       [] {
         EXPECT_STREQ(PHONE, "99999999999999999999");
         EXPECT_EQ(PORT, 3);
       },
       nullptr, sys_header + tags + "PHONE=99999999999999999999\r\nPORT=3\r\n"},
  };
}

}  // namespace

TEST(ConfigFile, CasesReadAndWriteByteExact) {
  fixed_clock clock;
  for (const config_case& c : cases()) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dos_mkdir("SYS");
    dos_mkdir("USER1");
    if (c.file_in) put_file(c.path, *c.file_in);
    EXPECT_EQ(read_config(c.path, c.table, c.count), c.read_result);
    if (c.check) c.check();
    if (c.change) c.change();
    ASSERT_EQ(write_config(c.path, c.table, c.count), 1);
    EXPECT_EQ(file_bytes(c.path), c.file_out);
    // What was written reads back to the same file.
    ASSERT_EQ(read_config(c.path, c.table, c.count), 1);
    ASSERT_EQ(write_config(c.path, c.table, c.count), 1);
    EXPECT_EQ(file_bytes(c.path), c.file_out);
  }
}

TEST(ConfigFile, UpperCaseTextStaysUpperCaseInMemoryAfterWriting) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("USER1");
  read_config("USER1\\GENIE.CFG", account_table, account_table_count);
  strcpy(MAIL, "xjs.mail");
  ASSERT_EQ(write_config("USER1\\GENIE.CFG", account_table, account_table_count), 1);
  EXPECT_STREQ(MAIL, "XJS.MAIL");
}

// Every key of every table is found by the lookup, in any case, and sets
// exactly its own variable.
TEST(ConfigFile, EveryKeyOfEveryTableIsFound) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("SYS");
  struct {
    const config_entry* table;
    int count;
  } tables[] = {
      {system_table, system_table_count}, {account_table, account_table_count}, {user_table, user_table_count}};
  for (const auto& t : tables) {
    for (int i = 0; i < t.count; ++i) {
      const config_entry& e = t.table[i];
      if (e.type == CFG_TAG) continue;
      std::string key = e.name;
      for (char& ch : key) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      put_file("SYS\\T.CFG", "h\r\n" + key + "=7\r\n");
      ASSERT_EQ(read_config("SYS\\T.CFG", t.table, t.count), 1);
      for (int j = 0; j < t.count; ++j) {
        const config_entry& o = t.table[j];
        SCOPED_TRACE(std::string(e.name) + " then " + o.name);
        bool mine = j == i;
        if (o.type >= CFG_NUMBER) {
          uint16_t dflt = static_cast<uint16_t>(atoi(o.default_text));
          EXPECT_EQ(*static_cast<uint16_t*>(o.variable), mine ? 7 : dflt);
        } else if (o.type == CFG_SCRAMBLED) {
          EXPECT_STREQ(static_cast<char*>(o.variable), mine ? "6" : "");
        } else {
          EXPECT_STREQ(static_cast<char*>(o.variable), mine ? "7" : o.default_text);
        }
      }
    }
  }
}

TEST(ConfigFile, RewriteKeepsTheOldStampAndANewFileGetsTheFixedOne) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("SYS");
  dos_stamp stamp{};
  EXPECT_EQ(read_config("SYS\\ORUGENIE.CFG", system_table, system_table_count, &stamp), 0);
  EXPECT_EQ(stamp.date, config_missing_stamp.date);
  EXPECT_EQ(stamp.time, config_missing_stamp.time);

  ASSERT_EQ(write_config("SYS\\ORUGENIE.CFG", system_table, system_table_count), 1);
  ASSERT_EQ(get_file_stamp("SYS\\ORUGENIE.CFG", &stamp), 1);
  EXPECT_EQ(stamp.date, dos_pack_date(1981, 1, 1));
  EXPECT_EQ(stamp.time, dos_pack_time(1, 1, 0));

  dos_stamp year_ago{dos_pack_date(2025, 12, 21), dos_pack_time(18, 7, 42)};
  ASSERT_EQ(set_file_stamp("SYS\\ORUGENIE.CFG", &year_ago), 1);
  PORT = 2;
  ASSERT_EQ(write_config("SYS\\ORUGENIE.CFG", system_table, system_table_count), 1);
  EXPECT_NE(file_bytes("SYS\\ORUGENIE.CFG").find("PORT=2\r\n"), std::string::npos);
  dos_stamp after{};
  EXPECT_EQ(read_config("SYS\\ORUGENIE.CFG", system_table, system_table_count, &after), 1);
  EXPECT_EQ(after.date, year_ago.date);
  EXPECT_EQ(after.time, year_ago.time);
  EXPECT_EQ(PORT, 2);
}

TEST(ConfigFile, StampRoutinesOnMissingFilesAndWithoutARecord) {
  scratch_dir dir;
  dos_stamp s{1, 2};
  EXPECT_EQ(get_file_stamp("NONE.CFG", &s), 0);
  EXPECT_EQ(s.date, config_missing_stamp.date);
  EXPECT_EQ(s.time, config_missing_stamp.time);
  EXPECT_EQ(set_file_stamp("NONE.CFG", &s), 0);
  EXPECT_FALSE(dos_exists("NONE.CFG"));
  put_file("ONE.CFG", "h\r\n");
  EXPECT_EQ(set_file_stamp("ONE.CFG", nullptr), 0);
  EXPECT_EQ(get_file_stamp("ONE.CFG", nullptr), 0);
  EXPECT_EQ(touch_config_stamp("NONE.CFG"), 0);
}

// The stamp and the header time are local time: at 03:10 UTC a machine five
// hours west is still on the day before.
TEST(ConfigFile, TouchSetsTodayAndTheMinuteKeepingTheTwoSecondField) {
  fixed_clock clock;
  struct {
    const char* tz;
    time_t now;
    uint16_t date;
    uint16_t time;
    const char* header_time;
  } cases[] = {
      {"UTC", config_test_now(), dos_pack_date(2026, 12, 22), dos_pack_time(13, 45, 34), "Tue Dec 22 13:45:16 2026"},
      {"EST5", config_test_now() - 10 * 3600 - 35 * 60 - 16, dos_pack_date(2026, 12, 21), dos_pack_time(22, 10, 34),
       "Mon Dec 21 22:10:00 2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    clock_fake_set_wall(c.now);
    scratch_dir dir;
    put_file("GENIE.CFG", "h\r\n");
    dos_stamp old{dos_pack_date(2024, 3, 9), dos_pack_time(7, 59, 34)};
    ASSERT_EQ(set_file_stamp("GENIE.CFG", &old), 1);
    ASSERT_EQ(touch_config_stamp("GENIE.CFG"), 1);
    dos_stamp now{};
    ASSERT_EQ(get_file_stamp("GENIE.CFG", &now), 1);
    EXPECT_EQ(now.date, c.date);
    EXPECT_EQ(now.time, c.time);
    ASSERT_EQ(write_config("GENIE.CFG", account_table, 0), 1);
    EXPECT_EQ(file_bytes("GENIE.CFG"), std::string("CFG=GENIE.CFG - ") + c.header_time + "\r\n");
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(ConfigFile, FilesWithScrambledValuesAreReadableByTheOwnerOnly) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("SYS");
  dos_mkdir("USER1");
  mode_t old_mask = umask(022);
  put_file("USER1\\GENIE.CFG", "h\r\nID=OLD\r\n");
  chmod(dos_host_path("USER1\\GENIE.CFG").c_str(), 0644);
  struct {
    const char* path;
    const config_entry* table;
    int count;
    mode_t mode;
  } files[] = {{"USER1\\GENIE.CFG", account_table, account_table_count, 0600},
               {"SYS\\ORU_USER.CFG", user_table, user_table_count, 0600},
               {"SYS\\ORUGENIE.CFG", system_table, system_table_count, 0644}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    read_config(f.path, f.table, f.count);
    ASSERT_EQ(write_config(f.path, f.table, f.count), 1);
    struct stat st {};
    ASSERT_EQ(stat(dos_host_path(f.path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, f.mode);
  }
  umask(old_mask);
}

// A write that fails half-way leaves the old file as it was and no stray
// file beside it.
TEST(ConfigFile, FailedWriteKeepsTheOldFile) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("SYS");
  const std::string old_text = "CFG=old\r\nPORT=1\r\n";
  put_file("SYS\\ORUGENIE.CFG", old_text);
  read_config("SYS\\ORUGENIE.CFG", system_table, system_table_count);
  strcpy(PHONE, "12345678901234567890");
  strcpy(INIT, "ATE1Q0V1X4&C1&D2");

  int result;
  {
    file_size_limit limit(40);
    result = write_config("SYS\\ORUGENIE.CFG", system_table, system_table_count);
  }

  EXPECT_EQ(result, 0);
  EXPECT_EQ(file_bytes("SYS\\ORUGENIE.CFG"), old_text);
  EXPECT_EQ(dos_find("SYS\\*.*").size(), 1u);

  ASSERT_EQ(write_config("SYS\\ORUGENIE.CFG", system_table, system_table_count), 1);
  EXPECT_EQ(dos_find("SYS\\*.*").size(), 1u);
  EXPECT_EQ(write_config("NODIR\\ORUGENIE.CFG", system_table, system_table_count), 0);
}

TEST(ConfigFile, ScrambleRoundTripsAndFollowsTheMask) {
  struct {
    const char* mask;
    const char* plain;
    const char* stored;
  } cases[] = {
      {"1111111111", "secret", "ufsdft"}, {"0000000000", "abc", "ba`"},
      {"0101010101", "aaaa", "b`b`"},     {"1111111111", "", ""},
      {"1111111111", "~ }!", "\"~!\x7f"}, {"1111111111", "123456789ABC", "CBB:98765432"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(scramble(c.mask, c.plain), c.stored);
    EXPECT_EQ(unscramble(c.mask, c.stored), c.plain);
  }
}

TEST(ConfigFile, HeaderTimeTextIsTheCtimeForm) {
  fixed_clock clock;
  EXPECT_EQ(config_time_text(config_test_now()), "Tue Dec 22 13:45:16 2026");
  EXPECT_EQ(config_time_text(config_test_now() - 21 * 86400 - 13 * 3600), "Tue Dec  1 00:45:16 2026");
}
