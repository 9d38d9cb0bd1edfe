// User 1 of a scratch installation, the SYS and USER1 directories made,
// its settings read (defaults where no file is yet) and COM1 mapped to the
// virtual modem; call it under ASSERT_NO_FATAL_FAILURE. save_user_settings
// writes the system and account files back as they now stand.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comm/port_map.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/user_slot.h"

inline void set_up_user_on_virtual_line(const std::string& root) {
  std::filesystem::create_directories(root + "/SYS");
  std::filesystem::create_directories(root + "/USER1");
  set_current_user(1);
  port_map_reset();
  ASSERT_EQ(port_map_argument("/COM1=VIRTUAL"), 1);
  read_config(system_config_path, system_table, system_table_count);
  read_config(account_config_path(1), account_table, account_table_count);
  PORT = 0;
}

inline void save_user_settings() {
  ASSERT_EQ(write_config(system_config_path, system_table, system_table_count), 1);
  ASSERT_EQ(write_config(account_config_path(1), account_table, account_table_count), 1);
}
