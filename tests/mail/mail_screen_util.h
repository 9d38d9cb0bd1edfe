// The mail desk's screens on the headless screen: a scratch installation
// with user 1's directory, the account settings cleared, scripted keys, and
// every screen a key wait showed kept for the checks.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/online.h"
#include "config/settings.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "session/feature_links.h"
#include "session/mail_test_util.h"
#include "ui/window.h"

struct mail_screen_fixture : ::testing::Test {
  static inline std::vector<std::string> seen;  // the screen at every wait for and check of a key
  // Called at every key wait with the screen as it stands.
  static inline void (*watch)(const std::string& screen) = nullptr;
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
    seen.clear();
    watch = nullptr;
    set_key_wait_hook([](int code) -> int {
      if (code != 0 && code != 1) return UI_NO_KEY;
      std::string now = screen_dump();
      if (seen.empty() || seen.back() != now) seen.push_back(now);
      if (watch) watch(now);
      return UI_NO_KEY;
    });
  }
  void TearDown() override {
    set_key_wait_hook(nullptr);
    clear_pending_input();
    feature_links = feature_link_table{};
    connected_flag = 0;
    sound_record_on(false);
  }
  static bool was_shown(const std::string& text) {
    for (auto& s : seen)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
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
