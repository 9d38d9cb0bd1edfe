// The setup screens on the headless screen.
#include "comm/setup_screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/online.h"
#include "comm/port_map.h"
#include "config/settings.h"
#include "key_wait_record.h"
#include "platform/screen.h"
#include "platform/user_slot.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

std::vector<std::string>& seen = key_wait_record::texts;  // the screen at every wait for a key

struct setup_fixture : ::testing::Test {
  scratch_dir dir;
  headless_backend* keys = nullptr;
  key_wait_record record;
  void SetUp() override {
    keys = &use_headless_screen();
    std::filesystem::create_directories(dir.path + "/SYS");
    std::filesystem::create_directories(dir.path + "/USER1");
    set_current_user(1);
    read_config(system_config_path, system_table, system_table_count);
    read_config(account_config_path(1), account_table, account_table_count);
    install_setup_screens(nullptr);
  }
  void TearDown() override {
    set_online_screens({});
    port_map_reset();
  }
  static bool was_shown(const std::string& text) { return key_wait_record::shown(text); }
};

TEST_F(setup_fixture, EscAsksToSaveAndYesSaves) {
  // From Type of Modem two fields down to the phone number.
  keys->push_keys({KEY_TAB, KEY_TAB});
  keys->push_text("555-1234");
  keys->push_keys({KEY_ESC, KEY_ENTER});
  EXPECT_EQ(setup_preferences(), 1);
  EXPECT_TRUE(was_shown("Do you want save your setup?"));
  PHONE[0] = 0;
  ASSERT_EQ(read_config(system_config_path, system_table, system_table_count), 1);
  EXPECT_STREQ(PHONE, "555-1234");
}

TEST_F(setup_fixture, EscAndNoKeepsTheFile) {
  std::strcpy(PHONE, "111");
  ASSERT_EQ(write_config(system_config_path, system_table, system_table_count), 1);
  keys->push_keys({KEY_TAB, KEY_TAB});
  keys->push_text("999");
  keys->push_keys({KEY_ESC, KEY_ESC});
  EXPECT_EQ(setup_preferences(), 0);
  ASSERT_EQ(read_config(system_config_path, system_table, system_table_count), 1);
  EXPECT_STREQ(PHONE, "111");
}

TEST_F(setup_fixture, AltMOpensMoreAndAltAOpensAdvanced) {
  keys->push_keys({KEY_ALT_M, KEY_ALT_A, KEY_ESC, KEY_ESC, KEY_ALT_O});
  EXPECT_EQ(setup_preferences(), 1);
  EXPECT_TRUE(was_shown("Prompt Character"));
  EXPECT_TRUE(was_shown("In GEnie, type M 905;2, and check"));
  EXPECT_TRUE(was_shown("XON/XOFF Soft. Flow Control"));
}

TEST_F(setup_fixture, TabWrapsInAdvanced) {
  EMAIL = 0;
  EMAILHU = 0;
  // Back from the first field to Ok, on past it to the first field again.
  keys->push_keys({KEY_SHIFT_TAB, KEY_TAB, KEY_SPACE, KEY_ALT_O});
  EXPECT_EQ(advanced_screen(), 1);
  EXPECT_EQ(EMAIL, 1);
  EXPECT_EQ(EMAILHU, 0);
  keys->push_keys({KEY_SHIFT_TAB, KEY_ENTER});
  EXPECT_EQ(advanced_screen(), 1);
}

TEST_F(setup_fixture, ModemTestShowsWhatItFoundAndOkSavesIt) {
  for (int i : {1, 3, 4}) ASSERT_EQ(port_map_argument("/COM" + std::to_string(i) + "=" + dir.path + "/none"), 1);
  ASSERT_EQ(port_map_argument("/COM2=VIRTUAL"), 1);
  // Nothing of what the screen then shows may come from the settings before.
  MODEM = BAUD = 0;
  INIT[0] = 0;
  keys->push_keys({KEY_ALT_T, KEY_ALT_O});
  EXPECT_EQ(setup_preferences(), 1);
  EXPECT_TRUE(was_shown("Hayes 2400"));
  EXPECT_TRUE(was_shown("ATE1Q0V1X4&C1&D2"));
  PORT = BAUD = MODEM = 0;
  ASSERT_EQ(read_config(system_config_path, system_table, system_table_count), 1);
  EXPECT_EQ(PORT, 1);
  EXPECT_EQ(BAUD, 2);
  EXPECT_EQ(MODEM, 4);
  EXPECT_STREQ(INIT, "ATE1Q0V1X4&C1&D2");
}

TEST_F(setup_fixture, ModemTestAndMoreKeepTheOtherChoicesAndTheCursor) {
  for (int i : {1, 3, 4}) ASSERT_EQ(port_map_argument("/COM" + std::to_string(i) + "=" + dir.path + "/none"), 1);
  ASSERT_EQ(port_map_argument("/COM2=VIRTUAL"), 1);
  DIAL = 0;
  // Pulse in Dial Type; on to the phone number; Modem Test, then More; the
  // number typed afterwards must land in the phone number again.
  keys->push_keys({KEY_SHIFT_TAB, KEY_DOWN, KEY_SPACE, KEY_TAB, KEY_TAB, KEY_TAB, KEY_ALT_T, KEY_ALT_M, KEY_ESC});
  keys->push_text("555-0000");
  keys->push_keys({KEY_ALT_O});
  EXPECT_EQ(setup_preferences(), 1);
  bool more_over_setup = false;
  for (auto& s : seen)
    more_over_setup |=
        s.find("Prompt Character") != std::string::npos && s.find("Setup & Preferences") != std::string::npos;
  EXPECT_TRUE(more_over_setup) << "More opens over the Setup screen";
  DIAL = PORT = 0;
  PHONE[0] = 0;
  ASSERT_EQ(read_config(system_config_path, system_table, system_table_count), 1);
  EXPECT_EQ(DIAL, 1) << "Pulse";
  EXPECT_EQ(PORT, 1) << "what the test found";
  EXPECT_STREQ(PHONE, "555-0000");
}

TEST_F(setup_fixture, KeyCodeComesBeforeUserSetup) {
  static std::vector<std::string> order;
  order.clear();
  static bool pass;
  install_setup_screens([] {
    order.push_back(was_shown("Setup of") ? "after" : "keycode");
    return pass ? 1 : 0;
  });
  pass = false;
  EXPECT_EQ(user_setup(), 0);
  EXPECT_FALSE(was_shown("Setup of"));
  pass = true;
  std::strcpy(ID_N[0], "Ann                 ");
  std::strcpy(PASSWD, "SECRET");
  keys->push_keys({KEY_ESC, KEY_ENTER});
  EXPECT_EQ(user_setup(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"keycode", "keycode"}));
  EXPECT_TRUE(was_shown("Setup of Ann"));
  EXPECT_FALSE(was_shown("SECRET"));
}

TEST_F(setup_fixture, FirstTimeWithoutAnAccountWritesTheSignUpSettings) {
  keys->push_keys({KEY_ESC /* no account */, KEY_ESC, KEY_ESC /* do not save */});
  EXPECT_EQ(first_time(), 1);
  EXPECT_TRUE(was_shown("Do you have a GEnie User Account and ID?"));
  EXPECT_TRUE(was_shown("Access Phone Number"));
  PHONE[0] = ID[0] = PASSWD[0] = 0;
  ASSERT_EQ(read_config(system_config_path, system_table, system_table_count), 1);
  EXPECT_STREQ(PHONE, signup_phone);
  ASSERT_EQ(read_config(account_config_path(1), account_table, account_table_count), 1);
  EXPECT_STREQ(ID, signup_offer_code);
  EXPECT_STREQ(PASSWD, signup_password);
}

}  // namespace
