// libFuzzer target: arbitrary bytes typed at the virtual modem in command
// mode. ":" is taken out of the input so that no dial leaves the machine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/vmodem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto modem = open_virtual_modem();
  std::vector<uint8_t> typed(data, data + size);
  for (uint8_t& b : typed)
    if (b == ':') b = ' ';
  uint8_t out[512];
  // Bytes arrive in pieces; a 0xFE byte ends a piece.
  size_t start = 0;
  for (size_t i = 0; i <= typed.size(); ++i) {
    if (i < typed.size() && typed[i] != 0xFE) continue;
    modem->write(typed.data() + start, static_cast<int>(i - start));
    while (modem->read(out, sizeof out, 0) > 0) {}
    modem->carrier();
    start = i + 1;
  }
  return 0;
}
