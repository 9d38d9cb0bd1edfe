// libFuzzer target: the ZMODEM sender's header readers, and a whole batch,
// on arbitrary bytes from the receiver.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/ticks.h"
#include "test_dir.h"
#include "zmodem_send_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = [] {
    char tmpl[] = "/tmp/oru-fuzz-sz-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // Longer than the sender's window on a noisy line, so that the waits
    // for ZACKs after a ZRPOS are reached too.
    write_file(dir + "/f.bin", std::string(3000, '\x18') + std::string(3000, 'x') + std::string(60000, 'y'));
    return dir + "/f.bin";
  }();
  clock_fake_on(1000000);
  send_feed_outcome o = feed_zmodem_sender(data, size, file);
  clock_fake_off();
  if (o.result > 0) std::abort();
  return 0;
}
