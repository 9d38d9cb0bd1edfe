// A scripted headless screen that can take pictures of itself between
// keys, and the rows of its dumps, for the screens of any module.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/screen.h"

// A headless screen whose script may hold snapshot marks: when a screen
// waits for its next key at a mark, the whole screen is kept as text.
struct snapshot_backend : headless_backend {
  std::vector<std::string> snaps;
  std::vector<std::string> attrs;  // the attributes of each snapshot, a row a line
  bool poll_input(input_event& ev, int timeout_ms) override {
    while (!script.empty() && script.front().kind == input_event::none) {
      script.pop_front();
      snaps.push_back(screen_dump());
      const text_screen& t = screen();
      attrs.push_back(screen_rect_attrs(0, 0, t.rows, t.cols));
    }
    return headless_backend::poll_input(ev, timeout_ms);
  }
  void snap() { script.push_back(input_event{}); }
  // Keys from a list of key words.
  void keys(std::initializer_list<key_word> k) { push_keys(k); }
};

inline snapshot_backend& use_snapshot_screen(int colours = 16) {
  use_headless_screen();  // a fresh 80 x 25 screen
  auto backend = std::make_unique<snapshot_backend>();
  backend->colour_count = colours;
  snapshot_backend& ref = *backend;
  screen_install_backend(std::move(backend));
  return ref;
}

// Rows of a screen dump.
inline std::vector<std::string> dump_rows(const std::string& dump) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at <= dump.size()) {
    size_t nl = dump.find('\n', at);
    if (nl == std::string::npos) nl = dump.size();
    rows.push_back(dump.substr(at, nl - at));
    at = nl + 1;
  }
  return rows;
}
