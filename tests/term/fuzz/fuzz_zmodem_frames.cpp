// libFuzzer target: the ZMODEM receiver's header and subpacket readers on
// arbitrary received bytes.
#include <cstdint>
#include <cstdlib>

#include "platform/ticks.h"
#include "zmodem_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clock_fake_on(1000000);
  feed_outcome o = feed_zmodem_readers(data, size);
  clock_fake_off();
  if (o.max_length > XFER_BUFFER_SIZE) std::abort();
  return 0;
}
