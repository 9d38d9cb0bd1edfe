// The mail desk's screens on the headless screen: a scratch installation
// with user 1's directory, the account settings cleared, scripted keys, and
// every screen a key wait showed kept for the checks.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/online.h"
#include "key_wait_record.h"
#include "config/settings.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "session/feature_links.h"
#include "session/mail_test_util.h"
#include "ui/window.h"

struct mail_screen_fixture : ::testing::Test {
  // The screen at every wait for and check of a key; watch is called at
  // every one with the screen as it stands.
  key_wait_record record{key_wait_record::waits_and_checks};
  static inline std::vector<std::string>& seen = key_wait_record::texts;
  static inline void (*&watch)(const std::string& screen) = key_wait_record::watch;
  mail_world world;
  headless_backend* keys = nullptr;

  void SetUp() override {
    keys = &use_headless_screen();
    sound_record_on(true);
    sound_record_clear();
    EMAILCP = 0;
    MAIL[0] = 0;
    MAILNAME[0] = 0;
    connected_flag = 0;
  }
  void TearDown() override {
    clear_pending_input();
    feature_links = feature_link_table{};
    connected_flag = 0;
    sound_record_on(false);
  }
  static bool was_shown(const std::string& text) { return key_wait_record::shown(text); }
  // How many times the "Warning" sound (one tone of 100 Hz) was played.
  static int warnings() {
    int n = 0;
    for (const played_tone& t : sound_record()) n += t.frequency_hz == 100;
    return n;
  }
  // The names of the current user's files matching a pattern ("*.OUB").
  static std::vector<std::string> files(const std::string& pattern) {
    std::vector<std::string> out;
    for (const dos_find_entry& e : dos_find("USER1\\" + pattern))
      if (!e.is_dir) out.push_back(e.name);
    return out;
  }
};
