// Runs the receiver's header and subpacket readers over arbitrary received
// bytes, as they would meet them on the line, until the bytes are used up or
// the transfer has failed. For the fuzz target and the random-input test.
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/xfer.h"
#include "script_line.h"
#include "term/zmodem.h"

struct feed_outcome {
  int headers = 0;     // frame types read
  int subpackets = 0;  // subpackets whose CRC checked
  int result = 0;      // the state's result at the end
  int max_length = 0;  // the most data bytes a subpacket held
};

// The first byte picks how headers and subpackets follow each other (bit 0:
// a subpacket after every ZDATA, ZFILE and ZSINIT header; bit 1: subpackets
// only); the rest is what arrives. Needs the fake clock on.
inline feed_outcome feed_zmodem_readers(const uint8_t* data, size_t size) {
  feed_outcome o;
  if (size == 0) return o;
  int mode = data[0] & 3;
  script_line line;
  line.input.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  line.chunk = 1 + data[0] / 4;  // bytes arrive in pieces of varying size
  xfer_port port(line);
  xfer_state s = zmodem_state(port, nullptr, nullptr, 24, {});
  s.data_buffer.reset(new uint8_t[XFER_BUFFER_SIZE]);
  s.error_count = 0;
  while (line.pos < line.input.size() || port.head < port.tail) {
    bool subpacket = mode == 2;
    if (!subpacket) {
      int h = ReadFrameHeader(s);
      if (s.result < 0) break;
      if (h >= 0) ++o.headers;
      subpacket = (mode & 1) && (h == ZDATA || h == ZFILE || h == ZSINIT);
    }
    if (subpacket) {
      int r = ReadDataSubpacket(s);
      if (s.result < 0) break;
      if (r >= ZCRCE && r <= ZCRCW) ++o.subpackets;
      if (s.data_length > o.max_length) o.max_length = s.data_length;
    }
  }
  o.result = s.result;
  xfer_end(s);
  return o;
}
