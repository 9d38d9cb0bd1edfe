// libFuzzer target: the board directory reader on any bytes.
#include <cstdlib>

#include "board_directory_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!board_fuzz::feed_board_reader(data, size)) abort();
  return 0;
}
