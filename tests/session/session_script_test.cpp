// The logon's end against host text played through the key-wait hook, as
// session_poll would hand it over, and the banner list it builds.
#include "session/session_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/online.h"
#include "config/settings.h"
#include "host_text_session.h"
#include "platform/screen.h"
#include "platform/user_slot.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

// The host's text, one line (or the rest up to a prompt) per key check.
std::string host_text;
size_t host_at = 0;
int play_host(int code) {
  if (code != 0 && code != 1) return UI_NO_KEY;
  while (host_at < host_text.size()) {
    char c = host_text[host_at++];
    if (c == '\n') {
      receive_char('\n', 1);
      return UI_NO_KEY_MORE;
    }
    receive_char(static_cast<uint8_t>(c), 0);
  }
  return UI_NO_KEY;
}

std::vector<std::string> banner;
void banner_new() { banner.clear(); }
void banner_add(const char* text, int) { banner.emplace_back(text); }

struct script_fixture : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    // A keyboard with nothing typed: the scripts end by the host's text.
    headless_backend& b = use_headless_screen();
    (void)b;
    std::filesystem::create_directories(dir.path + "/USER1");
    set_current_user(1);
    PROMPT = '?';
    EMAIL = 1;
    EMAILHU = 0;
    start_host_text_session();  // the scripts end when the line goes
    banner.clear();
    feature_links.new_banner_list = banner_new;
    feature_links.add_banner_line = banner_add;
    host_at = 0;
    set_key_wait_hook(play_host);
  }
  void TearDown() override {
    set_key_wait_hook(nullptr);
    feature_links = feature_link_table{};
    end_host_text_session();
  }
  static void play(const std::string& text) {
    host_text = text;
    host_at = 0;
    while (host_at < host_text.size()) play_host(0);
  }
};

const char* const logon_text =
    "Welcome, Test User.\n\nGE Mail - You have 2 new letters WAITING.\n\n"
    "*** GEnie Announcements ***\n"
    " 1. New to GEnie? ..................................................M150\n"
    " 2. IBM PC RoundTable ..............................................M615;3\n\n"
    "Press RETURN to continue?";

TEST_F(script_fixture, TheEndOfTheLogonShowsTheBannerListOrFetchesTheMail) {
  struct {
    const char* what;
    std::string text;
    int email;
    char prompt;
    int state;
  } cases[] = {
      {"no mail", "GE Mail - You have no letters waiting.\n*** News\n 1. x\nPress RETURN to continue?", 1, '?',
       TERMINAL_STATE_BANNERS},
      {"mail, EMAIL 1", std::string(logon_text) + "\nTOP\nEnter #, <P>revious, or <H>elp?", 1, '?',
       TERMINAL_STATE_NEW_MAIL},
      {"mail, EMAIL 0", logon_text, 0, '?', TERMINAL_STATE_BANNERS},
      {"PROMPT >", "You have no letters waiting.\n*** News\n 1. x\nPress RETURN to continue>", 1, '>',
       TERMINAL_STATE_BANNERS},
  };
  for (const auto& c : cases) {
    EMAIL = static_cast<uint16_t>(c.email);
    PROMPT = static_cast<uint16_t>(c.prompt);
    host_session().terminal_state = TERMINAL_STATE_ACTIVE;
    session_text_clear();
    host_session().billing.bucket[0] = 5;
    arm_end_of_logon();
    play(c.text);
    EXPECT_EQ(host_session().terminal_state, c.state) << c.what;
    ASSERT_FALSE(banner.empty()) << c.what;
    EXPECT_EQ(banner.front().substr(0, 3), "***") << c.what;
    EXPECT_EQ(banner.back(), " 0. Select this line in case no keyword was defined ..............M100;4") << c.what;
    EXPECT_EQ(host_session().billing.bucket[0], 0) << c.what;
    disarm_slots();
  }
}

TEST_F(script_fixture, BuildBannerListTakesTheLinesFromTheFirstStarToTheLastLineFeed) {
  // The line the last line feed ends (" 2.") is not taken.
  const char* text =
      "noise\n*** Title ***\n 1. a line longer than seventy-eight characters ..............................M1\n"
      " 2. two\nthe prompt line?";
  session_text_clear();
  for (const char* p = text; *p; ++p) session_text_add(static_cast<uint8_t>(*p));
  build_banner_list();
  ASSERT_EQ(banner.size(), 3u);
  EXPECT_EQ(banner[0], "*** Title ***");
  EXPECT_EQ(banner[1].size(), 78u);
  EXPECT_EQ(banner[1].substr(0, 10), " 1. a line");
  EXPECT_EQ(banner[2].substr(0, 4), " 0. ");
  EXPECT_EQ(session_text_now(), "");
}

}  // namespace
