// A scripted line for protocol unit tests: it hands out the bytes queued in
// `input` (at most `chunk` per read) and records what is written. When the
// input is used up a read reports a time-out at once and, with the fake
// clock on, moves the clock by the time asked, so nothing really waits.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "comm/serial_line.h"
#include "platform/ticks.h"

struct script_line : serial_line {
  std::string input;
  size_t pos = 0;
  size_t chunk = 1 << 20;
  std::string output;
  uint64_t waited_ms = 0;
  int timeouts = 0;
  // Input positions the far end has not reached yet when a read does not
  // wait: bytes from there on arrive only for a read that waits.
  std::set<size_t> gaps;
  void pause() { gaps.insert(input.size()); }
  // Runs after every write: a test can queue the peer's answer here.
  std::function<void(script_line&)> on_write;

  int read(uint8_t* buf, int max, int timeout_ms) override {
    if (pos < input.size() && gaps.count(pos)) {
      if (timeout_ms == 0) return LINE_TIMEOUT;
      gaps.erase(pos);
    }
    if (pos < input.size()) {
      size_t n = std::min({input.size() - pos, static_cast<size_t>(max), chunk});
      auto gap = gaps.upper_bound(pos);
      if (gap != gaps.end()) n = std::min(n, *gap - pos);
      std::memcpy(buf, input.data() + pos, n);
      pos += n;
      return static_cast<int>(n);
    }
    if (timeout_ms > 0) {
      waited_ms += static_cast<uint64_t>(timeout_ms);
      ++timeouts;
      if (clock_is_fake()) clock_fake_advance_ms(static_cast<uint64_t>(timeout_ms));
    }
    return LINE_TIMEOUT;
  }
  int write(const uint8_t* buf, int len) override {
    output.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    if (on_write) on_write(*this);
    return len;
  }
};
