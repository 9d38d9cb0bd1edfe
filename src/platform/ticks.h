// The BIOS time services: the 18.2 Hz tick counter and the time of day.
//
// Ticks count from program start on a monotonic clock, so they keep counting
// across midnight. Tests switch to a fake clock that only moves when told to;
// while it is on, ticks_delay() advances it instead of sleeping.
#pragma once
#include <cstdint>
#include <ctime>

// Milliseconds since program start (or since the fake clock was switched on).
uint64_t clock_ms();
// 18.2 ticks per second since start.
uint32_t ticks_now();
// Ticks for a number of milliseconds and back, rounded down.
uint32_t ticks_from_ms(uint64_t ms);
uint64_t ms_from_ticks(uint32_t ticks);
// Waits the given number of ticks (advances the fake clock when it is on).
void ticks_delay(uint32_t ticks);
void ms_delay(uint64_t ms);

// Wall-clock time (seconds since the epoch), real or fake.
time_t wall_time();
// Local time of day and date of wall_time().
struct tm local_now();

// Fake clock for tests: monotonic and wall time both start where given and
// move only with clock_fake_advance_ms() and the delay routines.
void clock_fake_on(time_t wall_start);
void clock_fake_off();
bool clock_is_fake();
void clock_fake_advance_ms(uint64_t ms);
void clock_fake_set_wall(time_t wall);
