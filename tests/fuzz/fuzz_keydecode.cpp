// libFuzzer target: any bytes from the terminal, with the escape timeout
// striking wherever a 0xFF byte stands. The decoder must never crash, never
// give a key word 0 or a mouse position off the top-left, and never stay
// pending after a timeout.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/keydecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  key_decoder d;
  d.eight_bit_meta = size > 0 && data[0] == 0x01;
  std::vector<input_event> out;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      d.timeout(out);
      if (d.pending()) abort();
    } else {
      d.feed(data[i], out);
    }
  }
  d.timeout(out);
  if (d.pending()) abort();
  for (const input_event& e : out) {
    if (e.kind == input_event::key_press && e.key == 0) abort();
    if (e.kind != input_event::key_press && (e.row < 0 || e.col < 0)) abort();
  }
  return 0;
}
