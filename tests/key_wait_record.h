// The screen as it stood at every wait for a key, kept while a
// key_wait_record lives: the key-wait hook is the record's meanwhile, and
// the hook before it comes back at its end. A wait showing the same cells
// as the one before adds nothing. One record at a time.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "ui/window.h"

struct key_wait_record {
  // The hook is called with 0 while a screen waits for a key and with 1
  // where a running step looks whether one is waiting (Esc in a box).
  enum calls { waits, waits_and_checks };
  static inline std::vector<std::string> texts;    // screen_dump() at each
  static inline std::vector<text_screen> screens;  // the cells of the same
  // Called at every wait recorded, also one that added nothing.
  static inline void (*watch)(const std::string& text) = nullptr;

  explicit key_wait_record(calls which = waits) {
    clear();
    watch = nullptr;
    with_checks = which == waits_and_checks;
    before = set_key_wait_hook(hook);
  }
  ~key_wait_record() {
    set_key_wait_hook(before);
    watch = nullptr;
  }
  key_wait_record(const key_wait_record&) = delete;
  key_wait_record& operator=(const key_wait_record&) = delete;

  static void clear() {
    texts.clear();
    screens.clear();
  }
  // Whether the text was on some recorded screen.
  static bool shown(std::string_view text) {
    for (const std::string& s : texts)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static inline bool with_checks = false;
  key_wait_hook before = nullptr;
  static int hook(int code) {
    if (code != 0 && !(with_checks && code == 1)) return UI_NO_KEY;
    const text_screen& now = screen();
    std::string text = screen_dump();
    if (screens.empty() || screens.back().cells != now.cells) {
      texts.push_back(text);
      screens.push_back(now);
    }
    if (watch) watch(text);
    return UI_NO_KEY;
  }
};
