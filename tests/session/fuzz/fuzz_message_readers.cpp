// libFuzzer target: the received and outgoing message readers on any bytes.
#include "message_readers_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_message_readers(data, size);
  return 0;
}
