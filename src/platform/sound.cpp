#include "platform/sound.h"

#include <unistd.h>

#include "platform/ticks.h"

namespace {
int16_t flag = 1;
bool recording = false;
std::vector<played_tone> record;
}  // namespace

void set_sound(int16_t f) { flag = f; }
int16_t sound_flag() { return flag; }

void tone(int frequency_hz, int duration_ms) {
  if (!flag) return;
  if (recording) {
    record.push_back({frequency_hz, duration_ms});
    ms_delay(duration_ms);
    return;
  }
  ring_bell();
  ms_delay(duration_ms);
}

void ring_bell() {
  if (!flag) return;
  if (recording) {
    record.push_back({0, 0});
    return;
  }
  if (write(STDOUT_FILENO, "\a", 1) < 0) {
    // nothing to do: a bell that cannot be rung is not an error
  }
}

void sound_record_on(bool on) { recording = on; }
const std::vector<played_tone>& sound_record() { return record; }
void sound_record_clear() { record.clear(); }
