#include "term/zmodem.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/ticks.h"

namespace {
constexpr int PAD_WAIT_MS = 1000;   // a byte while hunting for ZPAD
constexpr int PAD_SILENCES = 10;    // silences in a row that end the hunt
constexpr int CAN_WAIT_MS = 120;    // the byte after a CAN met while hunting
constexpr int CHAR_WAIT_MS = 2500;  // each header character and data byte
constexpr int FIN_WAIT_MS = 2000;   // the sender's "OO" after ZFIN
constexpr int FIN_WAIT2_MS = 500;
constexpr int MAX_ERRORS = 50;
constexpr int STALE_LIMIT = 64;  // failed headers dropped while a ZRPOS is unanswered
constexpr int GARBAGE_LIMIT = 2048;
constexpr int XON = 0x11;
constexpr int XOFF = 0x13;
constexpr int CR = 13;
constexpr int LF = 10;

const uint8_t zero_data[4] = {0, 0, 0, 0};
// Buffer size 0 (no limit); full duplex, overlapped I/O, can send a break,
// 32-bit CRCs. A 16-bit CRC lets one damaged subpacket in 65536 through,
// and a noisy line damages thousands in a long file.
const uint8_t rinit_data[4] = {0, 0, 0, CANFDX | CANOVIO | CANBRK | CANFC32};

// The abort check: keys are looked at only while the line is quiet.
inline bool quiet_abort(xfer_state& s) { return xfer_input_empty(*s.port) && xfer_check_abort(s); }

// With a ZRPOS unanswered only headers are read, and a header that stops
// half-way is the last thing the sender sent before waiting for us: it is
// given up as soon as a quiet second would end a hunt.
inline int quiet_wait_ms(const xfer_state& s) { return s.quiet_ms ? s.quiet_ms : PAD_WAIT_MS; }
inline int char_wait_ms(const xfer_state& s) { return s.resyncing ? quiet_wait_ms(s) : CHAR_WAIT_MS; }

inline void count_error(xfer_state& s) { zmodem_count_error(s); }

int five_can(xfer_state& s, const char* where) {
  s.result = XFER_REMOTE_CANCEL;
  xfer_message(s, "%s: Remote end sent 5-CAN", where);
  return s.result;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Type, four data bytes, CRC high and low: the data bytes become the header
// data; false (reported) when the CRC over all seven does not come out 0.
bool keep_header(xfer_state& s, const uint8_t h[7], const char* reader) {
  std::memcpy(s.header_data, h + 1, 4);
  if (crc16_block(7, 0, h) == 0) return true;
  xfer_message(s, "%s: bad CRC-16", reader);
  return false;
}

}  // namespace

void zmodem_count_error(xfer_state& s) {
  if (s.error_count < 255) ++s.error_count;
  if (s.error_count > MAX_ERRORS && s.result >= 0) s.result = XFER_TOO_MANY_ERRORS;
}

int32_t header_position(const xfer_state& s) {
  const uint8_t* d = s.header_data;
  return static_cast<int32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24));
}

xfer_state zmodem_state(xfer_port& port, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                        const xfer_options& options) {
  return xfer_make_state(port, std::move(message), std::move(progress), abort_key, options, XFER_KIND_ZMODEM);
}

int ZmodemReceive(serial_line& port, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                  const xfer_options& options) {
  auto handle = std::make_unique<xfer_port>(port);
  xfer_state s = zmodem_state(*handle, std::move(message), std::move(progress), abort_key, options);
  ReceiveBatch(s);
  return s.result;
}

void ReceiveBatch(xfer_state& s) {
  if (!xfer_begin(s)) return;
  while (GetFileName(s) == 1) {
    // ZFILE data: "name\0length date mode ...". Without a NUL the whole
    // subpacket is the name and no length is given.
    const char* data = reinterpret_cast<const char*>(s.data_buffer.get());
    size_t name_len = strnlen(data, s.data_length);
    s.file_name = xfer_local_name(data, name_len);
    if (!xfer_open_file(s)) break;
    s.file_length = std::max<int32_t>(0, xfer_announced_length(data, s.data_length, name_len));
    ReadFileData(s);
    if (s.result < 0 || !xfer_keep_file(s)) break;
    s.file_name = "";
    s.error_count = 0;  // each file starts with a fresh count
  }
  xfer_end(s);
}

namespace {
// The one subpacket of a ZFILE or ZSINIT frame: nothing follows it to run
// together with, so a merge signature in it is the data's own.
int read_only_subpacket(xfer_state& s) {
  int r = ReadDataSubpacket(s);
  if (r != ZM_SUBPACKET_MERGED) return r;
  s.data_length = s.merged_length;
  return s.merged_end;
}
}  // namespace

int GetFileName(xfer_state& s) {
  for (;;) {
    SendHexHeader(s, ZRINIT, rinit_data);
    if (s.result < 0) {
      xfer_message(s, "GetFileName: Error sending RINIT");
      return 0;
    }
    s.answer_zrqinit = 1;
    int h = ReadFrameHeader(s);
    s.answer_zrqinit = 0;
    switch (h) {
      case ZSINIT:
        // The attention string is read and not kept.
        if (read_only_subpacket(s) < 0) count_error(s);
        else SendHexHeader(s, ZACK, zero_data);
        break;
      case ZFILE:
        if (read_only_subpacket(s) >= 0) return 1;
        break;
      case ZFIN:
        SendHexHeader(s, ZFIN, zero_data);
        xfer_get_char_timed(*s.port, FIN_WAIT_MS);
        xfer_get_char_timed(*s.port, FIN_WAIT2_MS);
        return 0;
      case ZEOF: break;  // a repeated end of the file just finished
      default:
        xfer_message(s, "GetFileName: frame_type=%d", h);
        count_error(s);
        break;
    }
    if (s.result < 0) return 0;
  }
}

namespace {
// What ReadFileData knows of the frames of one file. A 16-bit CRC lets one
// damaged subpacket in 65536 through; a lost or added byte, the most common
// damage, also changes its length or the sender's next position, so those
// are checked as well.
struct file_frames {
  int32_t high = 0;               // the furthest position the file has reached
  int32_t frame_start = -1;       // where the frame being read (or just ended) began
  bool frame_ended = false;       // it ended by ZCRCE/ZCRCW and no ZRPOS went out since
  int32_t rolled_back_from = -1;  // the frame start last read again because the sender's
  int rolled_back = 0;            // position differed, and how often
  int block = 0;                  // the length of the sender's mid-frame subpackets
  int32_t refused_at = -1;        // a subpacket refused for its length, once per position
  std::string held;               // a frame's last subpacket from its merge signature on
  bool idle_ask = false;          // a ZRPOS went to a sender that was waiting for us,
  uint64_t idle_ask_ms = 0;       // at this time
};

// The answer to a ZRPOS that found the sender waiting measures the line's
// round trip. A silence four times that long (at least four ticks, at most
// the hunt's second) means the sender waits again.
void learn_round_trip(xfer_state& s, file_frames& f) {
  if (!f.idle_ask) return;
  uint64_t rtt = clock_ms() - f.idle_ask_ms;
  f.idle_ask = false;
  int quiet = static_cast<int>(std::clamp<uint64_t>(4 * rtt, 220, PAD_WAIT_MS));
  s.quiet_ms = static_cast<uint16_t>(std::max<int>(s.quiet_ms, quiet));
}

bool write_bytes(xfer_state& s, const uint8_t* bytes, size_t n) {
  if (n == 0) return true;
  if (std::fwrite(bytes, 1, n, s.open_file) == n) {
    s.bytes_transferred += static_cast<int32_t>(n);
    return true;
  }
  s.result = XFER_WRITE_FAILED;
  xfer_message(s, "File write failed");
  xfer_end(s);
  return false;
}
bool write_data(xfer_state& s) { return write_bytes(s, s.data_buffer.get(), s.data_length); }

// A sender sends its mid-frame subpackets at one block length (it may halve
// or double it); one byte more or less than that is a byte lost or added on
// the line. Refused once at a position, so a sender of odd lengths costs a
// retry, never the transfer.
bool length_suspect(xfer_state& s, file_frames& f, int end) {
  if (end != ZCRCG && end != ZCRCQ) return false;
  if (s.crc32_frame) return false;  // a 32-bit CRC catches a lost or added byte by itself
  int len = s.data_length;
  if (f.block > 0 && (len == f.block - 1 || len == f.block + 1) && f.refused_at != s.bytes_transferred) {
    f.refused_at = s.bytes_transferred;
    xfer_message(s, "ReadDataSubpacket: %d bytes at %ld where the sender sends %d", len,
                 static_cast<long>(s.bytes_transferred), f.block);
    return true;
  }
  f.block = len;
  return false;
}

// The frame's last subpacket held the merge signature: the header after it
// carries the sender's position, which tells whether the three bytes of an
// end letter and a CRC pair stand in the held bytes (two subpackets ran
// together: the rest is the second one, checked by its own CRC) or are
// data. Neither position leaves it to frame_miscounted.
bool settle_held(xfer_state& s, file_frames& f, int h) {
  std::string held = std::move(f.held);
  f.held.clear();
  if (h != ZDATA && h != ZEOF) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(held.data());
  const int32_t at = s.bytes_transferred;
  if (header_position(s) == at + static_cast<int32_t>(held.size())) return write_bytes(s, bytes, held.size());
  if (header_position(s) != at + static_cast<int32_t>(held.size()) - 3) return true;
  xfer_message(s, "ReadDataSubpacket: two subpackets run together at %ld", static_cast<long>(at));
  return write_bytes(s, bytes + 3, held.size() - 3);
}

// The header after a frame the sender ended carries the position it reached:
// when that is not ours, a damaged subpacket of the frame passed its CRC. The
// frame is cut off the file and asked for again (at most twice from one
// start, so a sender that miscounts still gets through).
bool frame_miscounted(xfer_state& s, file_frames& f, int h) {
  if ((h != ZDATA && h != ZEOF) || !f.frame_ended || header_position(s) == s.bytes_transferred || f.frame_start < 0)
    return false;
  if (f.rolled_back_from != f.frame_start) {
    f.rolled_back_from = f.frame_start;
    f.rolled_back = 0;
  }
  if (f.rolled_back >= 2) return false;
  xfer_message(s, "ReadFileData: the sender is at %ld, we at %ld: frame from %ld read again",
               static_cast<long>(header_position(s)), static_cast<long>(s.bytes_transferred),
               static_cast<long>(f.frame_start));
  ++f.rolled_back;
  if (std::fflush(s.open_file) != 0 || ftruncate(fileno(s.open_file), f.frame_start) != 0 ||
      std::fseek(s.open_file, f.frame_start, SEEK_SET) != 0) {
    s.result = XFER_WRITE_FAILED;
    xfer_message(s, "File write failed");
    xfer_end(s);
    return true;
  }
  s.bytes_transferred = f.frame_start;
  return true;
}
}  // namespace

// After a ZRPOS the sender goes on with what it has queued until it reads
// it: a pipe or a modem's buffer holds many kilobytes of data for positions
// we no longer want. Until its ZDATA for our position arrives, headers that
// fail in that stale stream cost nothing and are not answered by yet another
// ZRPOS (each one would restart the sender and queue more stale data); a
// silence, a ZEOF elsewhere or too much stale data ask again.
//
// The error count is of retries without progress: it restarts whenever the
// file grows past the furthest point it had reached, since a long file on a
// noisy line meets more than 50 faults however well each retry works.
void ReadFileData(xfer_state& s) {
  s.resyncing = 0;
  SendPositionHeader(s, ZRPOS);
  if (s.result < 0) {
    xfer_message(s, "ReadFileData: Error sending ZRPOS");
    return;
  }
  int stale = 0;
  file_frames f;
  s.block_length = 0;
  f.idle_ask = true;
  f.idle_ask_ms = clock_ms();
  while (!xfer_check_abort(s)) {
    int h = ReadFrameHeader(s);
    s.acked_wait = 0;
    if (s.result < 0) {
      s.resyncing = 0;
      xfer_message(s, "ReadFileData: Fatal error on header");
      return;
    }
    if (s.resyncing && (h < 0 || (h == ZDATA && header_position(s) != s.bytes_transferred)) && !s.hunt_went_quiet &&
        ++stale <= STALE_LIMIT)
      continue;
    s.resyncing = 0;
    if (!f.held.empty() && !settle_held(s, f, h)) return;
    if (frame_miscounted(s, f, h)) {
      if (s.result < 0) return;
    } else if (h == ZDATA && header_position(s) == s.bytes_transferred) {
      learn_round_trip(s, f);
      f.frame_start = s.bytes_transferred;
      f.frame_ended = false;
      int r;
      do {
        if (xfer_check_abort(s)) return;
        r = ReadDataSubpacket(s);
        if (s.result < 0) return;
        if (r >= 0 && length_suspect(s, f, r)) {
          r = -1;
          break;
        }
        if ((r >= 0 || r == ZM_SUBPACKET_MERGED) && !write_data(s)) return;
        if (r == ZCRCG || r == ZCRCQ) s.block_length = s.data_length;
        if (s.bytes_transferred > f.high) {
          f.high = s.bytes_transferred;
          s.error_count = 0;
        }
        if (r == ZCRCQ || r == ZCRCW) {
          SendPositionHeader(s, ZACK);
          if (s.result < 0) return;
          s.acked_wait = r == ZCRCW;
        }
      } while (r == ZCRCG || r == ZCRCQ);
      if (r >= 0) {
        f.frame_ended = true;
        continue;
      }
      if (r == ZM_SUBPACKET_MERGED && s.merged_end == ZCRCE) {
        const uint8_t* buf = s.data_buffer.get();
        f.held.assign(reinterpret_cast<const char*>(buf) + s.data_length, s.merged_length - s.data_length);
        f.frame_ended = true;
        continue;
      }
      if (r == ZM_SUBPACKET_MERGED)
        xfer_message(s, "ReadDataSubpacket: two subpackets run together at %ld",
                     static_cast<long>(s.bytes_transferred));
    } else if (h == ZEOF && header_position(s) == s.bytes_transferred) {
      return;
    } else if (h == ZDATA || h == ZEOF) {
      // A frame for another position: the sender has not seen our ZRPOS.
      xfer_message(s, "ReadFileData: %s at %ld, expected %ld", h == ZDATA ? "ZDATA" : "ZEOF",
                   static_cast<long>(header_position(s)), static_cast<long>(s.bytes_transferred));
    } else {
      xfer_message(s, "ReadFileData: frame_type=%d", h);
    }
    count_error(s);
    if (s.result < 0) return;
    xfer_drain_input(*s.port);
    SendPositionHeader(s, ZRPOS);
    if (s.result < 0) return;
    s.block_length = 0;  // the sender may answer with shorter subpackets
    f.idle_ask = s.hunt_went_quiet;
    f.idle_ask_ms = clock_ms();
    s.resyncing = 1;
    f.frame_ended = false;
    stale = 0;
  }
  s.resyncing = 0;
  s.acked_wait = 0;
}

int ReadFrameHeader(xfer_state& s) {
  s.garbage_count = 0;
  for (;;) {
    int t;
    if (GetPad(s)) {
      t = GetHeaderType(s);
    } else {
      if (s.result < 0) return s.result;
      t = XFER_NO_CHAR;
    }
    int r;
    if (t == 0) {
      r = 0;
      if (s.garbage_count >= GARBAGE_LIMIT) {
        xfer_message(s, "GetPad: Exceeded garbage count");
        r = -1;
      }
    } else if (t == ZBIN) {
      r = ReadBinaryHeaderData(s);
      s.crc32_frame = 0;
    } else if (t == ZBIN32) {
      r = ReadBinary32HeaderData(s);
      s.crc32_frame = 1;
    } else if (t == ZHEX) {
      r = ReadHexFrameHeaderData(s);
      s.crc32_frame = 0;
    } else {
      if (t >= 32 && t <= 126) xfer_message(s, "ReadFrameHeader: Header Type %c", t);
      else xfer_message(s, "ReadFrameHeader: Header Type <%d>", t);
      r = -1;
    }
    if (r < 0) {
      xfer_message(s, "ReadFrameHeader: Frame type %d", r);
      if (s.result < 0) return s.result;
      if (s.resyncing) return r;  // stale data; ReadFileData decides
      count_error(s);
      if (s.result < 0) return s.result;
      return r;
    }
    if (r > 0) return r;
    // ZRQINIT, or garbage after the pad. Waiting for a file, a ZRQINIT means
    // the sender has not seen our ZRINIT (or dropped it) and waits for one.
    if (t != 0 && s.answer_zrqinit) {
      SendHexHeader(s, ZRINIT, rinit_data);
      if (s.result < 0) return s.result;
    }
  }
}

int GetPad(xfer_state& s) {
  s.can_count = 0;
  s.hunt_went_quiet = 0;
  int silences = 0;
  // With a ZRPOS unanswered, a quiet line means the sender has sent all it
  // had queued and waits for us (its ZEOF or ZDATA header was lost in the
  // stale stream): one silence, as long as the line's round trip asks
  // for, is enough to ask again. So it is after the ZACK of a ZCRCW, which
  // the sender waits for before it goes on.
  const bool short_wait = s.resyncing || s.acked_wait;
  const int silence_limit = short_wait ? 1 : PAD_SILENCES;
  for (;;) {
    if (quiet_abort(s)) return 0;
    int c = xfer_get_char_timed(*s.port, short_wait ? quiet_wait_ms(s) : PAD_WAIT_MS);
    if (c < 0) {
      if (++silences >= silence_limit) {
        s.hunt_went_quiet = 1;
        xfer_message(s, "GetPad: timeout on ZPAD");
        return 0;
      }
      if (xfer_check_abort(s)) return 0;
      continue;
    }
    // One more CAN; true (the transfer is over) at the fifth.
    auto fifth_can = [&] {
      if (++s.can_count < 5) return false;
      five_can(s, "GetPad");
      xfer_end(s);
      return true;
    };
    if (c == ZDLE) {
      silences = 0;
      if (fifth_can()) return 0;
      if (xfer_check_abort(s)) return 0;
      int d = xfer_get_char_timed(*s.port, CAN_WAIT_MS);
      if (d == ZDLE) {
        if (fifth_can()) return 0;
      } else {
        // ZDLE and another byte is an escape in data, not a cancel: five
        // escaped bytes in a row (stale data after a ZRPOS) must not abort.
        if (d >= 0) s.can_count = 0;
        ++s.garbage_count;
      }
    } else if (c == ZPAD) {
      return 1;
    } else {
      silences = 0;
      s.can_count = 0;
      ++s.garbage_count;
      if (s.garbage_count % 512 == 0) xfer_message(s, "GetPad: incoming garbage");
      if (s.garbage_count % 256 == 0 && xfer_check_abort(s)) return 0;
    }
    if (s.garbage_count >= GARBAGE_LIMIT) {
      xfer_message(s, "GetPad: Exceeded garbage count");
      return 0;
    }
  }
}

// After a ZPAD: more pads, then ZDLE and the format byte ("A" or "B").
int GetHeaderType(xfer_state& s) {
  for (;;) {
    int c = ReadHeaderChar(s);
    if (c < 0) {
      xfer_message(s, "GetHeaderType: error char %d", c);
      return c;
    }
    if (c == ZPAD) continue;
    if (c != ZDLE) {
      ++s.garbage_count;
      return 0;
    }
    int d = ReadHeaderChar(s);
    if (d < 0) xfer_message(s, "GetHeaderType: error char %d", d);
    return d;
  }
}

int ReadHeaderChar(xfer_state& s) {
  for (;;) {
    if (quiet_abort(s)) return s.result;
    int c = xfer_get_char_timed(*s.port, char_wait_ms(s));
    if (c < 0) return c;
    c &= 0x7F;
    if (c == XON || c == XOFF) continue;
    return c;
  }
}

int ReadHexByte(xfer_state& s) {
  int a = ReadHeaderChar(s);
  if (a < 0) return a;
  int hi = hex_value(a);
  if (hi < 0) return -1;
  int b = ReadHeaderChar(s);
  if (b < 0) return b;
  int lo = hex_value(b);
  if (lo < 0) return -1;
  return (hi << 4) | lo;
}

// After "**", ZDLE, "B": type, ZP0..ZP3 and the CRC as lower-case hex pairs,
// then CR LF and (mostly) XON: "0100000007" "a87c" "\r\n\x11".
int ReadHexFrameHeaderData(xfer_state& s) {
  uint8_t h[7];
  for (int i = 0; i < 7; ++i) {
    int v = ReadHexByte(s);
    if (v < 0) return v;
    h[i] = static_cast<uint8_t>(v);
  }
  if (!keep_header(s, h, "ReadHexFrameHeaderData")) return -1;
  // The line end and XON that may follow; a waiting ZPAD is the next header
  // (a streaming sender sends it at once) and is left for it.
  xfer_port& p = *s.port;
  for (int i = 0; i < 5 && !xfer_input_empty(p) && p.in[p.head] != ZPAD; ++i) {
    int c = xfer_get_char_timed(p, 0) & 0x7F;
    if (c != CR && c != LF && c != XON) return -1;
  }
  return h[0];
}

// After "*", ZDLE, "A": type, ZP0..ZP3, CRC high and low, each escaped.
int ReadBinaryHeaderData(xfer_state& s) {
  uint8_t h[7];
  for (int i = 0; i < 7; ++i) {
    int v = ReadByte(s);
    if (v < 0) return v;
    if (v > 0xFF) return -1;  // a subpacket end cannot stand in a header
    h[i] = static_cast<uint8_t>(v);
  }
  if (!keep_header(s, h, "ReadBinaryHeaderData")) return -1;
  return h[0];
}

// After "*", ZDLE, "C": type, ZP0..ZP3 and the four bytes of a CRC-32, each
// escaped; the data subpackets of this frame carry CRC-32s too.
int ReadBinary32HeaderData(xfer_state& s) {
  uint8_t h[9];
  for (int i = 0; i < 9; ++i) {
    int v = ReadByte(s);
    if (v < 0) return v;
    if (v > 0xFF) return -1;
    h[i] = static_cast<uint8_t>(v);
  }
  std::memcpy(s.header_data, h + 1, 4);
  if (crc32_block(9, CRC32_START, h) != CRC32_RESIDUE) {
    xfer_message(s, "ReadBinary32HeaderData: bad CRC-32");
    return -1;
  }
  return h[0];
}

int ReadByte(xfer_state& s) {
  s.can_count = 0;
  if (quiet_abort(s)) return s.result;
  int c = xfer_get_char_timed(*s.port, char_wait_ms(s));
  if (c != ZDLE) return c;
  s.can_count = 1;
  for (;;) {
    if (quiet_abort(s)) return s.result;
    int d = xfer_get_char_timed(*s.port, char_wait_ms(s));
    if (d < 0) return d;
    if (d == ZDLE) {
      if (++s.can_count >= 5) return five_can(s, "ReadByte");
      continue;
    }
    if (d >= ZCRCE && d <= ZCRCW) return d + 256;
    if (d == ZRUB0) return 0x7F;
    if (d == ZRUB1) return 0xFF;
    return d ^ 0x40;
  }
}

namespace {
inline bool end_letter(int c) { return c >= ZCRCE && c <= ZCRCW; }
// After these the sender's next subpacket follows at once, so only these can
// be the first of two run together (after ZCRCE comes a header, after ZCRCW
// nothing until our ZACK).
inline bool frame_goes_on(int c) { return c == ZCRCG || c == ZCRCQ; }

// The data bytes of a subpacket, unescaped into the data buffer, up to its
// end: ZDLE and an end letter, returned as 256 + the letter. Runs of plain
// bytes already waiting are copied a run at a time and an escape whose two
// bytes are both there is undone in place; the rest (a run that ends with
// the input, ZDLE ZDLE, a wait) goes through ReadByte. A read error or
// timeout is returned as ReadByte gave it, more than 1024 data bytes as
// ZM_SUBPACKET_TOO_LONG; data_length holds what came before either way.
int unescape_subpacket(xfer_state& s) {
  xfer_port& p = *s.port;
  uint8_t* buf = s.data_buffer.get();
  int len = 0;
  for (;;) {
    const uint8_t* in = p.in;
    int head = p.head;
    const int tail = p.tail;
    for (;;) {
      const int avail = std::min(tail - head, XFER_BUFFER_SIZE - len);
      const void* esc = std::memchr(in + head, ZDLE, static_cast<size_t>(avail));
      const int n = esc ? static_cast<int>(static_cast<const uint8_t*>(esc) - (in + head)) : avail;
      std::memcpy(buf + len, in + head, static_cast<size_t>(n));
      len += n;
      head += n;
      if (!esc || head + 1 >= tail || in[head + 1] == ZDLE) break;
      // The escape was found within the room left, so its byte fits.
      const int d = in[head + 1];
      head += 2;
      if (end_letter(d)) {
        p.head = head;
        s.data_length = static_cast<uint16_t>(len);
        return d + 256;
      }
      buf[len++] = static_cast<uint8_t>(d == ZRUB0 ? 0x7F : d == ZRUB1 ? 0xFF : d ^ 0x40);
    }
    p.head = head;
    int c = ReadByte(s);
    if (c < 0 || c > 0xFF) {
      s.data_length = static_cast<uint16_t>(len);
      return c;
    }
    if (len >= XFER_BUFFER_SIZE) {
      s.data_length = static_cast<uint16_t>(len);
      return ZM_SUBPACKET_TOO_LONG;
    }
    buf[len++] = static_cast<uint8_t>(c);
  }
}

// The 16-bit CRC of the `len` unescaped bytes, and where the signature of
// two subpackets run together stands in them (-1: nowhere): the running CRC
// is 0 three bytes after an end letter, an end character and its CRC pair
// taken in as data. Ordinary data shows this about once in 4000 subpackets,
// so the running CRC is looked at only after such a letter, and with the
// sender's block length known only where a merge can begin: at that length,
// or twice it (a sender lengthens its subpackets as the line stays clean; it
// shortens them only after a ZRPOS, and then the length is not known until
// the next one).
uint16_t crc16_and_merge(const uint8_t* buf, int len, int block, int& merged_at) {
  uint16_t crc = 0;
  int done = 0;
  merged_at = -1;
  auto crc_at = [&](int at) {
    crc = crc16_block(at - done, crc, buf + done);
    done = at;
    return crc;
  };
  if (block > 0) {
    for (int first : {block, 2 * block}) {
      if (first + 3 > len) break;
      if (frame_goes_on(buf[first]) && crc_at(first + 3) == 0) {
        merged_at = first;
        break;
      }
    }
  } else {
    for (int first = 0; first + 3 <= len; ++first) {
      if (frame_goes_on(buf[first]) && crc_at(first + 3) == 0) {
        merged_at = first;
        break;
      }
    }
  }
  return crc_at(len);
}
}  // namespace

// Data bytes up to ZDLE and an end character, then the CRC of the data and
// the end character (32 bits after a ZBIN32 header, else 16). With a 16-bit
// CRC a lost ZDLE before a mid-frame end runs two subpackets together and
// the CRC still checks: the end character and the first CRC pair arrive as
// data, and the running CRC passes through 0 right after them. A signature
// whose parts have a merge's lengths (or that ends the frame, where
// ReadFileData waits for the sender's next header) is reported: only the
// bytes before it are good either way.
int ReadDataSubpacket(xfer_state& s) {
  s.data_length = 0;
  const int c = unescape_subpacket(s);
  if (c < 0) return c;
  const int end = c & 0xFF;
  const uint8_t* buf = s.data_buffer.get();
  if (s.crc32_frame) {
    uint32_t crc = crc32_update(crc32_block(s.data_length, CRC32_START, buf), static_cast<uint8_t>(end));
    return CheckSubpacketCrc32(s, crc) == 1 ? end : -1;
  }
  int merged_at;
  uint16_t crc = crc16_and_merge(buf, s.data_length, s.block_length, merged_at);
  if (CheckSubpacketCrc(s, crc16_update(crc, static_cast<uint8_t>(end))) != 1) return -1;
  if (merged_at < 0) return end;
  // Two subpackets of the middle of a frame have the sender's length, or the
  // second twice it (a sender lengthening them): a second part of another
  // length means the signature is the data's own.
  const int rest = s.data_length - merged_at - 3;
  if ((end == ZCRCG || end == ZCRCQ) && rest != merged_at && rest != 2 * merged_at) return end;
  s.merged_length = s.data_length;
  s.merged_end = static_cast<uint8_t>(end);
  s.data_length = static_cast<uint16_t>(merged_at);
  return ZM_SUBPACKET_MERGED;
}

int CheckSubpacketCrc(xfer_state& s, uint16_t crc) {
  int hi = ReadByte(s);
  if (hi < 0 || hi > 0xFF) return -1;
  int lo = ReadByte(s);
  if (lo < 0 || lo > 0xFF) return -1;
  return ((hi << 8) | lo) == crc ? 1 : -1;
}

// The four CRC bytes, least significant first, complete the residue.
int CheckSubpacketCrc32(xfer_state& s, uint32_t crc) {
  for (int i = 0; i < 4; ++i) {
    int b = ReadByte(s);
    if (b < 0 || b > 0xFF) return -1;
    crc = crc32_update(crc, static_cast<uint8_t>(b));
  }
  return crc == CRC32_RESIDUE ? 1 : -1;
}

int SendHexHeader(xfer_state& s, int type, const uint8_t data[4]) {
  static const char digits[] = "0123456789abcdef";
  uint8_t out[24];
  int n = 0;
  out[n++] = ZPAD;
  out[n++] = ZPAD;
  out[n++] = ZDLE;
  out[n++] = ZHEX;
  uint8_t fields[7] = {static_cast<uint8_t>(type), data[0], data[1], data[2], data[3], 0, 0};
  uint16_t crc = crc16_block(5, 0, fields);
  fields[5] = static_cast<uint8_t>(crc >> 8);
  fields[6] = static_cast<uint8_t>(crc);
  for (uint8_t f : fields) {
    out[n++] = static_cast<uint8_t>(digits[f >> 4]);
    out[n++] = static_cast<uint8_t>(digits[f & 15]);
  }
  out[n++] = CR;
  out[n++] = LF;
  if (type != ZFIN && type != ZACK) out[n++] = XON;
  return xfer_put_block_timed(s, out, n);
}

int SendPositionHeader(xfer_state& s, int type) {
  if (xfer_check_abort(s)) return s.result;
  uint32_t p = static_cast<uint32_t>(s.bytes_transferred);
  const uint8_t data[4] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                           static_cast<uint8_t>(p >> 24)};
  return SendHexHeader(s, type, data);
}
