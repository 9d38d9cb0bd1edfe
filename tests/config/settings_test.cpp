#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config_test_util.h"
#include "test_dir.h"

TEST(Settings, ModemTestResultSetsTypeInitAndSpeed) {
  struct {
    uint16_t type;
    const char* init;
    uint16_t baud;
    uint32_t speed;
  } cases[] = {
      {MODEM_NON_HAYES, "ATE1Q0V1", BAUD_300, 300},
      {MODEM_HAYES_300, "ATE1Q0V1", BAUD_300, 300},
      {MODEM_HAYES_1200, "ATE1Q0V1", BAUD_1200, 1200},
      {MODEM_HAYES_1200_PLUS, "ATE1Q0V1", BAUD_1200, 1200},
      {MODEM_HAYES_2400, "ATE1Q0V1X4&C1&D2", BAUD_2400, 2400},
      {MODEM_HAYES_9600, "ATE1Q0V1X4&C1&D2", BAUD_9600, 9600},
      {MODEM_HAYES_UNKNOWN, "ATE1Q0V1", BAUD_300, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    strcpy(INIT, "ATZ");
    BAUD = 2;
    apply_modem_type(c.type);
    EXPECT_EQ(MODEM, c.type);
    EXPECT_STREQ(INIT, c.init);
    EXPECT_EQ(BAUD, c.baud);
    EXPECT_EQ(line_speed(BAUD), c.speed);
  }
  EXPECT_STREQ(modem_type_names[MODEM_HAYES_2400], "Hayes 2400");
  EXPECT_STREQ(modem_type_names[MODEM_HAYES_UNKNOWN], "Hayes Unknow");
}

TEST(Settings, LineSpeedFromBaudAndOutOfRangeValues) {
  EXPECT_EQ(line_speed(BAUD_9600), 9600u);
  EXPECT_EQ(line_speed(BAUD_300), 300u);
  EXPECT_EQ(line_speed(BAUD_9600 + 1), 2400u);  // one past the table
  EXPECT_EQ(line_speed(65535), 2400u);
}

TEST(Settings, FourthPortReadsWithItsStandardAddressAndLine) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("SYS");
  put_file(system_config_path, "CFG=x\r\nPORT=3\r\nBAUD=3\r\n");
  ASSERT_EQ(read_config(system_config_path, system_table, system_table_count), 1);
  EXPECT_EQ(PORT, 3);
  EXPECT_EQ(COM4ADD, 744);
  EXPECT_EQ(COM4IRQ, 3);
  EXPECT_EQ(line_speed(BAUD), 9600u);
}

TEST(Settings, SlotArraysAndKeyNamesAreTheSameVariables) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("SYS");
  put_file(user_config_path, "h\r\nID4=Ann~Lee\r\nPW4=3cb\r\n");
  ASSERT_EQ(read_config(user_config_path, user_table, user_table_count), 1);
  EXPECT_STREQ(ID_N[3], "Ann Lee");
  EXPECT_EQ(static_cast<char*>(ID4), ID_N[3]);
  EXPECT_STREQ(PW4, "ab2");
  EXPECT_EQ(static_cast<char*>(PW9), PW_N[8]);
  EXPECT_EQ(account_config_path(7), "USER7\\GENIE.CFG");
}
