// The fake clock for one test or fixture: on from construction, starting at
// `start` (seconds since the epoch), and off again when the guard goes.
#pragma once
#include <ctime>

#include "platform/ticks.h"

struct fake_clock {
  explicit fake_clock(time_t start = 1000000) { clock_fake_on(start); }
  ~fake_clock() { clock_fake_off(); }
  fake_clock(const fake_clock&) = delete;
  fake_clock& operator=(const fake_clock&) = delete;
};
