// Helpers shared by the configuration store's tests.
#pragma once
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/dosfile.h"
#include "platform/ticks.h"

// Local time is UTC in these tests, and the wall clock stands still at
// Tue Dec 22 13:45:16 2026 unless a test moves it.
inline time_t config_test_now() {
  struct tm t {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 22;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 16;
  return timegm(&t);
}

struct fixed_clock {
  fixed_clock() {
    setenv("TZ", "UTC", 1);
    tzset();
    clock_fake_on(config_test_now());
  }
  ~fixed_clock() { clock_fake_off(); }
};

inline void put_file(const std::string& dos_name, const std::string& bytes) {
  std::ofstream(dos_host_path(dos_name), std::ios::binary) << bytes;
}
