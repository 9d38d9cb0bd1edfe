// libFuzzer target: any host bytes through receive_char (capture, session
// text, host lines, both slots, the triggers) and the terminal writer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/online.h"
#include "host_text_session.h"
#include "config/settings.h"
#include "platform/screen.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "term/terminal.h"
#include "ui/window.h"

namespace {
int quiet_download(int, const char*, const char*, int, int) { return 1; }
void step() { arm_slot(1, "Item    ", step); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    use_headless_screen();
    allocate_session_text();
    feature_links.terminal_write = terminal_write;
    feature_links.start_download = quiet_download;
    set_terminal_layout(LAYOUT_NORMAL);
    ready = true;
  }
  PROMPT = size ? data[0] : '?';
  reset_host_session_state();  // keeps the session text, emptied
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  connected_flag = 1;
  arm_slot(1, "Item    ", step);
  arm_slot_with_prompt(2, "continue?", step);
  for (size_t i = 0; i < size; ++i) {
    receive_char(data[i], data[i] == '\n');
    if (host_session().session_text.length >= session_text_size || std::strlen(host_line()) > 81) std::abort();
  }
  // The writer on its own, with the bytes as one text.
  std::string text(reinterpret_cast<const char*>(data), size);
  terminal_write(TERMINAL_WINDOW, text.c_str());
  terminal_write(CHAT_WINDOW, text.c_str());
  ui_show_changes();
  return 0;
}
