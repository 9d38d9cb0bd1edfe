// libFuzzer target: the configuration reader on any bytes.
#include <cstdlib>

#include "fuzz/config_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!config_fuzz::feed_config_reader(data, size)) abort();
  return 0;
}
