/*
 * Serves ticks, delays and wall time from one millisecond counter: the steady clock since program
 * start, or a settable fake one. Ticks derive from clock_ms() and local_now() builds on
 * wall_time(), so fake.on switches them all at once. The fake wall time is a start time plus the
 * fake milliseconds passed since a recorded base.
 */
#include "platform/ticks.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
using steady = std::chrono::steady_clock;
const steady::time_point program_start = steady::now();

// Atomic: serial lines read the clock from their own threads while a test
// moves it.
struct fake_clock {
  std::atomic<bool> on{false};
  std::atomic<uint64_t> ms{0};
  std::atomic<time_t> wall_start{0};
  std::atomic<uint64_t> wall_base_ms{0};
} fake;
}  // namespace

uint64_t clock_ms() {
  if (fake.on) return fake.ms;
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - program_start).count();
}

// Multiplying first keeps the fraction: 1000 ms gives 182000 / 10000 = 18 ticks, and 18 ticks give
// back 989 ms, not 1000.
uint32_t ticks_from_ms(uint64_t ms) { return static_cast<uint32_t>(ms * 182 / 10000); }
uint64_t ms_from_ticks(uint32_t ticks) { return static_cast<uint64_t>(ticks) * 10000 / 182; }
uint32_t ticks_now() { return ticks_from_ms(clock_ms()); }

void ms_delay(uint64_t ms) {
  if (fake.on) {
    fake.ms += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ticks_delay(uint32_t ticks) {
  // Wait until the counter has moved on by `ticks`, as the BIOS loop did.
  uint32_t until = ticks_now() + ticks;
  if (fake.on) {
    while (ticks_now() < until) fake.ms += 1;
    return;
  }
  while (ticks_now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

time_t wall_time() {
  if (fake.on) return fake.wall_start + static_cast<time_t>((fake.ms - fake.wall_base_ms) / 1000);
  return time(nullptr);
}

struct tm local_now() {
  time_t t = wall_time();
  struct tm out {};
  localtime_r(&t, &out);
  return out;
}

void clock_fake_on(time_t wall_start) {
  fake.on = true;
  fake.ms = 0;
  fake.wall_start = wall_start;
  fake.wall_base_ms = 0;
}
void clock_fake_off() { fake.on = false; }
bool clock_is_fake() { return fake.on; }
void clock_fake_advance_ms(uint64_t ms) { fake.ms += ms; }
void clock_fake_set_wall(time_t wall) {
  fake.wall_start = wall;
  // The new base makes counting restart from the present fake time; otherwise milliseconds already
  // passed would be added to the new wall time.
  fake.wall_base_ms = fake.ms.load();
}
