// Runs the ZMODEM sender's header readers over arbitrary bytes from a
// receiver: first the reader used while data streams (it must not wait for
// more than a header's bytes), then a whole batch of one small file whose
// answers are those bytes. For the fuzz target and the random-input test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/xfer.h"
#include "script_line.h"
#include "term/zmodem_send.h"

struct send_feed_outcome {
  int interrupts = 0;  // headers the streaming reader found
  int result = 0;      // the batch's result
};

// `file` is the path of the file sent. Needs the fake clock on.
inline send_feed_outcome feed_zmodem_sender(const uint8_t* data, size_t size, const std::string& file) {
  send_feed_outcome o;
  {
    script_line line;
    line.input.assign(reinterpret_cast<const char*>(data), size);
    xfer_port port(line);
    xfer_state s = zmodem_state(port, nullptr, nullptr, 24, {});
    s.data_buffer.reset(new uint8_t[XFER_BUFFER_SIZE]);
    zmodem_sender z(s);
    while (s.result >= 0 && !xfer_input_empty(port)) {
      int h = CheckReceiverInterrupt(z);
      if (h > 0) ++o.interrupts;
      if (h == 0) break;
    }
    xfer_end(s);
  }
  script_line line;
  line.input.assign(reinterpret_cast<const char*>(data), size);
  line.chunk = 1 + (size ? data[0] : 0);
  xfer_port port(line);
  xfer_state s = zmodem_state(port, nullptr, nullptr, 24, {});
  zmodem_sender z(s);
  SendBatch(z, {file});
  o.result = s.result;
  return o;
}
