// The terminal's wait for the end of the logon script ends when the line
// drops, with a notice, instead of waiting for a host text that cannot come.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/online.h"
#include "platform/screen.h"
#include "session/host_session.h"
#include "term/terminal.h"
#include "ui/window.h"

namespace {

// Nothing waits on this keyboard unless the test puts it there (a plain
// headless screen answers Esc to every check).
struct quiet_keyboard : headless_backend {
  bool poll_input(input_event& ev, int timeout_ms) override {
    if (script.empty()) return false;
    return headless_backend::poll_input(ev, timeout_ms);
  }
};

quiet_keyboard* keyboard = nullptr;
int polls = 0;
std::string notice;

}  // namespace

TEST(LogonWait, ALostCarrierEndsIt) {
  auto keys = std::make_unique<quiet_keyboard>();
  keyboard = keys.get();
  use_headless_screen();
  screen_install_backend(std::move(keys));
  polls = 0;
  notice.clear();
  reset_host_session_state();
  connected_flag = 1;
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  set_key_wait_hook([](int code) {
    if (code != 0 && code != 1) return static_cast<int>(UI_NO_KEY);
    ++polls;
    if (polls == 3) carrier_lost();  // "NO CARRIER" from the modem
    std::string shown = screen_dump();
    if (keyboard->script.empty() && shown.find("The step was stopped") != std::string::npos) {
      notice = shown;
      keyboard->push_key(KEY_ENTER);
    }
    if (polls > 5000 && keyboard->script.empty()) keyboard->push_key(KEY_ESC);  // never hang the suite
    return static_cast<int>(UI_NO_KEY);
  });
  wait_for_logon_script();
  set_key_wait_hook(nullptr);
  EXPECT_NE(notice.find("The line was lost (NO CARRIER)"), std::string::npos) << notice;
  EXPECT_LT(polls, 5000);
  EXPECT_EQ(host_session().terminal_state, TERMINAL_STATE_ACTIVE);
  reset_host_session_state();
  close_terminal();
}
