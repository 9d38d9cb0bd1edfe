// The online desk's buttons that open ORU's own screens (not through the
// link table), pressed offline by their hot keys: each reaches its own
// screen or says it has none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/online.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "term/online_desk.h"
#include "term/online_helpers.h"
#include "term/terminal.h"
#include "test_dir.h"
#include "ui/window.h"
#include "virtual_line_user.h"

namespace {

bool at_desk_menu() {
  const window* top = window_top();
  return top && top->running && top->title == "GEnie Online Services" && top->rows == 15;
}

std::string trimmed_title(const window& w) {
  std::string t = w.title;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Presses the hot keys one by one at the desk's menu. What a key led to is
// the first screen that waits for a key after it: the top window's title
// ("terminal" for terminal mode), or "Warning" when the menu waits again
// with the sound played; Esc then goes back to the menu.
struct desk_keyboard : headless_backend {
  std::deque<char> hot_keys;
  std::vector<std::string> reached;
  std::string dos_marker;  // the file the shell leaves behind
  bool pressed = false, noted = false;
  size_t sounds = 0;
  int idle = 0;

  bool poll_input(input_event& ev, int timeout_ms) override {
    if (!script.empty()) return headless_backend::poll_input(ev, timeout_ms);
    const window* top = window_top();
    if (!top || (top->title == "GEnie Online Services" && !top->running)) {
      // Nothing to answer yet; a screen that never shows ends the test.
      if (++idle < 5000) return false;
      reached.push_back("(no screen waits)");
      ev = input_event{input_event::key_press, KEY_ESC};
      return true;
    }
    idle = 0;
    if (at_desk_menu()) {
      if (pressed && !noted) note_back_at_menu();
      if (host_session().session_text.bytes && host_session().session_text.length == 0)
        session_text_add('x');  // something to look back at
      pressed = true;
      noted = false;
      sounds = sound_record().size();
      key_word k = KEY_ESC;
      if (!hot_keys.empty()) {
        k = key_for_char(hot_keys.front());
        hot_keys.pop_front();
      }
      ev = input_event{input_event::key_press, k};
      return true;
    }
    if (!noted) {
      reached.push_back(top == terminal_window() ? "terminal" : trimmed_title(*top));
      noted = true;
    }
    ev = input_event{input_event::key_press, KEY_ESC};
    return true;
  }
  void note_back_at_menu() {
    struct stat st {};
    if (!dos_marker.empty() && stat(dos_marker.c_str(), &st) == 0) {
      reached.push_back("DOS");
      std::remove(dos_marker.c_str());
    } else {
      reached.push_back(sound_record().size() > sounds ? "Warning" : "nothing");
    }
    noted = true;
  }
};

TEST(DeskButtons, EachOpensItsOwnScreen) {
  scratch_dir dir;
  use_headless_screen();
  auto owned = std::make_unique<desk_keyboard>();
  desk_keyboard& keys = *owned;
  screen_install_backend(std::move(owned));
  ASSERT_NO_FATAL_FAILURE(set_up_user_on_virtual_line(dir.path));
  std::strcpy(PHONE, "555-0100");
  std::strcpy(ID, "XTX00001");
  std::strcpy(PASSWD, "SECRET");
  ASSERT_NO_FATAL_FAILURE(save_user_settings());
  ASSERT_EQ(touch_config_stamp(account_config_path(1)), 1);  // a call ended before: the logon screen shows
  feature_links = feature_link_table{};
  connected_flag = 0;

  // Jump DOS runs the user's shell: here one that leaves a mark and ends.
  const std::string shell = dir.path + "/shell.sh";
  keys.dos_marker = dir.path + "/dos-was-here";
  {
    std::ofstream f(shell);
    f << "#!/bin/sh\ntouch '" << keys.dos_marker << "'\n";
  }
  chmod(shell.c_str(), 0755);
  const char* old_shell = getenv("SHELL");
  const std::string saved_shell = old_shell ? old_shell : "";
  setenv("SHELL", shell.c_str(), 1);

  // A banner list from an earlier logon, for baNner to show.
  new_banner_list();
  add_banner_line("*** News", 0);
  add_banner_line(" 1. Front page ..........................................................M1", 1);
  open_banner_list();

  sound_record_on(true);
  const struct {
    char hot;
    const char* reached;
  } buttons[] = {
      {'m', "Warning"},  // New Mail needs the call
      {'p', "Favorite Places"},
      {'r', "Session"},  // the session text in its viewer
      {'j', "DOS"},
      {'n', "\x10 Banner \x11"},
      {'k', "Keyboard Macro"},
      {'t', "terminal"},
  };
  std::vector<std::string> expected;
  for (const auto& b : buttons) {
    keys.hot_keys.push_back(b.hot);
    expected.push_back(b.reached);
  }
  keys.script.push_back(input_event{input_event::key_press, KEY_ESC});  // Menu on the logon screen
  testing::internal::CaptureStdout();                                   // what Jump DOS prints before the shell
  EXPECT_EQ(run_online_desk(), 1);
  testing::internal::GetCapturedStdout();
  sound_record_on(false);
  if (saved_shell.empty()) unsetenv("SHELL");
  else setenv("SHELL", saved_shell.c_str(), 1);
  EXPECT_EQ(keys.reached, expected);
  EXPECT_TRUE(keys.hot_keys.empty());
}

}  // namespace
