#include "term/zmodem_send.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ticks.h"

namespace {
constexpr int XON = 0x11;
constexpr int MAX_BLOCK = 1024;
constexpr int MIN_BLOCK = 256;                               // the shortest subpackets a noisy line gets
constexpr int GROW_AFTER = 64;                               // clean subpackets before they grow again
constexpr int ACK_EVERY = 64;                                // streaming: a ZCRCQ this often, for a ZACK
constexpr size_t FLUSH_AT = 16384;                           // encoded bytes gathered before they are queued
constexpr size_t OUT_SIZE = FLUSH_AT + 2 * MAX_BLOCK + 256;  // a subpacket and a header past it
constexpr size_t CHUNK_SIZE = 65536;                         // file bytes read at a time
constexpr int START_TRIES = 10;                              // ZRQINIT sent this often at most
constexpr int FIN_TRIES = 3;                                 // ZFIN sent this often at most
constexpr size_t PIECE = 4096;                               // queued at a time, the receiver heard between
// A receiver hunting for our answer to its ZRPOS through what the line still
// held of ours asks again and again for the same position, and those
// requests are not new ones. How much the line held shows in how far our
// data had gone past the position asked for; this much more allows for the
// bytes gathered and on their way back. A repeat after more than the most
// is taken (our answer itself may have been damaged).
constexpr uint32_t STALE_MARGIN = FLUSH_AT + 2 * MAX_BLOCK;
constexpr uint32_t MOST_STALE = 4u << 20;
// The window on a noisy line, a ZCRCQ every quarter of it; how long the
// sender waits for a ZACK before it takes the ask as lost and goes on;
// how much goes through cleanly before the line counts as clean again.
constexpr uint32_t NOISY_WINDOW = 32768;
constexpr int WINDOW_WAIT_MS = 100;
constexpr uint32_t CLEAN_AGAIN = 1u << 20;
constexpr uint64_t REPEAT_MS = 250;  // a ZRINIT repeated sooner is the same one

const uint8_t zero_data[4] = {0, 0, 0, 0};

void position_data(uint32_t p, uint8_t d[4]) {
  d[0] = static_cast<uint8_t>(p);
  d[1] = static_cast<uint8_t>(p >> 8);
  d[2] = static_cast<uint8_t>(p >> 16);
  d[3] = static_cast<uint8_t>(p >> 24);
}

// Bytes into the output, escaped as the receiver needs.
void put_escaped(zmodem_sender& z, const uint8_t* p, size_t n) {
  uint8_t* o = z.out.get() + z.out_len;
  uint8_t last = z.last_sent;
  const uint8_t* esc = z.escape;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    uint8_t e = esc[b];
    if (e == 0 || (e == 2 && (last & 0x7F) != '@')) {
      *o++ = b;
      last = b;
    } else {
      *o++ = ZDLE;
      *o++ = last = static_cast<uint8_t>(b ^ 0x40);
    }
  }
  z.out_len = static_cast<size_t>(o - z.out.get());
  z.last_sent = last;
}

void put_raw(zmodem_sender& z, uint8_t b) {
  z.out[z.out_len++] = b;
  z.last_sent = b;
}

void put_crc(zmodem_sender& z, const uint8_t* p, size_t n, int end) {
  if (z.receiver_flags & CANFC32) {
    uint32_t crc = crc32_block(n, CRC32_START, p);
    if (end >= 0) crc = crc32_update(crc, static_cast<uint8_t>(end));
    uint8_t c[4];
    position_data(~crc, c);
    put_escaped(z, c, 4);
  } else {
    uint16_t crc = crc16_block(static_cast<int>(n), 0, p);
    if (end >= 0) crc = crc16_update(crc, static_cast<uint8_t>(end));
    const uint8_t c[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    put_escaped(z, c, 2);
  }
}

// A hex header, after whatever is gathered.
int send_hex(zmodem_sender& z, int type, const uint8_t data[4]) {
  if (FlushOutput(z) < 0) return -1;
  z.last_sent = '\n';
  return SendHexHeader(*z.s, type, data);
}

// The receiver has the file up to `pos` (a ZACK or a ZRPOS): past the
// furthest point so far, that is progress, and the error count restarts.
void confirm(zmodem_sender& z, uint32_t pos) {
  if (pos > z.confirmed && pos <= static_cast<uint32_t>(z.s->file_length)) {
    z.confirmed = pos;
    z.s->error_count = 0;
  }
}

// The receiver ended the batch from its side.
int remote_end(zmodem_sender& z, int h) {
  xfer_message(*z.s, "The receiver ended the transfer (frame_type=%d)", h);
  z.s->result = XFER_REMOTE_CANCEL;
  xfer_end(*z.s);
  return 0;
}

bool failed(const zmodem_sender& z) { return z.s->result < 0; }

// An error; true when it ended the transfer.
bool error_ends(zmodem_sender& z) {
  zmodem_count_error(*z.s);
  if (!failed(z)) return false;
  xfer_message(*z.s, "Too many errors");
  xfer_end(*z.s);
  return true;
}

// `count` bytes of the file from `pos` (fewer at its end), through the
// read-ahead chunk; null when the file could not be read (result -604).
const uint8_t* file_bytes(zmodem_sender& z, uint32_t pos, int& count) {
  uint32_t length = static_cast<uint32_t>(z.s->file_length);
  count = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(count), length - pos));
  if (pos < z.chunk_pos || pos + static_cast<uint32_t>(count) > z.chunk_pos + z.chunk_len) {
    size_t want = std::min<size_t>(CHUNK_SIZE, length - pos);
    size_t got = 0;
    while (got < want) {
      ssize_t n = pread(z.fd, z.chunk.get() + got, want - got, static_cast<off_t>(pos + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    z.chunk_pos = pos;
    z.chunk_len = got;
    if (got < static_cast<size_t>(count)) {
      // The file shrank or failed under us: what was announced cannot be sent.
      z.s->result = XFER_READ_FAILED;
      xfer_message(*z.s, "Failed to read file %s", z.s->file_name.c_str());
      xfer_end(*z.s);
      return nullptr;
    }
  }
  return z.chunk.get() + (pos - z.chunk_pos);
}

// How the subpacket just filled must end: ZCRCW where the receiver must
// catch up (its buffer full, or it cannot take data while it writes or
// answers), ZCRCE at the end of the file, a ZCRCQ now and then so that it
// tells us how far it got, else ZCRCG.
int subpacket_end(zmodem_sender& z, bool last, uint32_t segment, int number, int count) {
  bool streaming = (z.receiver_flags & (CANFDX | CANOVIO)) == (CANFDX | CANOVIO);
  if (!streaming || (z.receiver_buffer && segment >= z.receiver_buffer)) return ZCRCW;
  if (last) return ZCRCE;
  if (!z.window) return number % ACK_EVERY == 0 ? ZCRCQ : ZCRCG;
  z.unasked += static_cast<uint32_t>(count);
  if (z.unasked < z.window / 4) return ZCRCG;
  z.unasked = 0;
  return ZCRCQ;
}

// A ZACK for `pos`: the receiver has the file so far.
void acked(zmodem_sender& z, uint32_t pos) {
  confirm(z, pos);
  if (pos <= z.acked || pos > z.sent_to) return;
  if (z.window && (z.clean_run += pos - z.acked) >= CLEAN_AGAIN) z.window = 0;
  z.acked = pos;
  z.ask_lost = false;
}

// After a ZCRCW: the receiver's ZACK for `pos`, or what it sent instead.
int await_ack(zmodem_sender& z, uint32_t pos) {
  for (;;) {
    int h = ReadReceiverHeader(z);
    if (failed(z)) return h;
    if (h == ZACK && static_cast<uint32_t>(header_position(*z.s)) == pos) {
      acked(z, pos);
      return ZACK;
    }
    if (h != ZACK) return h;
    // A ZACK for an earlier position, still on its way: one error each.
    if (error_ends(z)) return z.s->result;
  }
}

// What the receiver said while the data went out, without waiting: ZACKs
// confirm, a stale repeat of the last ZRPOS is dropped. The first other
// header (a ZRPOS read into the header data), 0 when none is waiting, or
// the negative result.
int receiver_said(zmodem_sender& z) {
  xfer_state& s = *z.s;
  while (!xfer_input_empty(*s.port)) {
    int h = CheckReceiverInterrupt(z);
    if (failed(z)) return s.result;
    if (h == ZACK) {
      acked(z, static_cast<uint32_t>(header_position(s)));
    } else if (h == ZRPOS && static_cast<uint32_t>(header_position(s)) == z.last_rpos &&
               z.sent_to - z.last_rpos <= z.stale_limit) {
      continue;  // asked again before our answer could reach it
    } else {
      return h;
    }
  }
  return 0;
}

// Queues the gathered data (file bytes up to `to`) a piece at a time and
// hears the receiver between pieces: a ZRPOS makes the rest useless, so it
// never goes. 0 when all went, else the header that stopped it or the
// negative result.
int send_gathered(zmodem_sender& z, uint32_t to) {
  xfer_state& s = *z.s;
  for (size_t done = 0; done < z.out_len;) {
    int h = receiver_said(z);
    if (h != 0) {
      z.out_len = 0;
      return h;
    }
    int n = static_cast<int>(std::min(PIECE, z.out_len - done));
    if (xfer_put_block_timed(s, z.out.get() + done, n) < 0) {
      z.out_len = 0;
      if (s.result >= 0) s.result = XFER_SEND_ERROR;
      xfer_end(s);
      return s.result;
    }
    done += static_cast<size_t>(n);
  }
  z.out_len = 0;
  z.sent_to = to;
  if (xfer_check_abort(s)) return s.result;
  return 0;
}

// With the window full (data up to `pos` queued): waits for the receiver's
// ZACKs to open it. 0 when it opened or no answer came for a while (the
// ask was lost, and a ZRPOS will say where the receiver is), else the
// header that came instead or the negative result.
int await_window(zmodem_sender& z, uint32_t pos) {
  xfer_state& s = *z.s;
  xfer_port& p = *s.port;
  while (z.window && !z.ask_lost && pos - z.acked >= z.window) {
    if (p.head >= p.tail) {
      int n = p.line->read(p.in, sizeof p.in, WINDOW_WAIT_MS);
      if (n <= 0) {
        // Our ZCRCQ was damaged into another end (the receiver then waits
        // for a header) or lost: the data goes on unheld until the
        // receiver says something, as it soon will.
        z.ask_lost = true;
        return 0;
      }
      p.head = 0;
      p.tail = n;
    }
    int h = receiver_said(z);
    if (h != 0) return h;
  }
  return 0;
}

// One ZDATA frame from `pos`, as far as it goes: 0 when the whole rest of
// the file went (z.s->bytes_transferred is then the file length), else the
// receiver's header that stopped it (a ZRPOS, read into the header data),
// or a negative value (a silence, or the transfer failed).
int send_frame(zmodem_sender& z, uint32_t pos) {
  xfer_state& s = *z.s;
  const uint32_t length = static_cast<uint32_t>(s.file_length);
  uint8_t d[4];
  position_data(pos, d);
  SendBinaryHeader(z, ZDATA, d);
  uint32_t segment = 0;
  for (int number = 1;; ++number) {
    int n = z.block;
    if (z.receiver_buffer)
      n = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(n), z.receiver_buffer - segment));
    const uint8_t* data = file_bytes(z, pos, n);
    if (!data) return s.result;
    bool last = pos + static_cast<uint32_t>(n) >= length;
    segment += static_cast<uint32_t>(n);
    int end = subpacket_end(z, last, segment, number, n);
    SendDataSubpacket(z, data, n, end);
    pos += static_cast<uint32_t>(n);
    s.bytes_transferred = static_cast<int32_t>(pos);
    if (++z.clean_subpackets >= GROW_AFTER && z.block < MAX_BLOCK) {
      z.block *= 2;
      z.clean_subpackets = 0;
    }
    if (end == ZCRCW) {
      if (FlushOutput(z) < 0) return s.result;
      z.sent_to = pos;
      int h = await_ack(z, pos);
      if (h != ZACK) return h;
      if (last) return 0;
      position_data(pos, d);
      SendBinaryHeader(z, ZDATA, d);
      segment = 0;
      continue;
    }
    if (last) return 0;
    if (z.window && !z.ask_lost && pos - z.acked >= z.window) {
      int h = send_gathered(z, pos);
      if (h == 0) h = await_window(z, pos);
      if (h != 0) return h;
    } else if (z.out_len >= FLUSH_AT) {
      int h = send_gathered(z, pos);
      if (h != 0) return h;
    }
  }
}

}  // namespace

int ZmodemSend(serial_line& port, const std::vector<std::string>& files, xfer_message_fn message,
               xfer_progress_fn progress, int abort_key, const xfer_options& options) {
  auto handle = std::make_unique<xfer_port>(port);
  xfer_state s = zmodem_state(*handle, std::move(message), std::move(progress), abort_key, options);
  zmodem_sender z(s);
  SendBatch(z, files);
  return s.result;
}

namespace {
// Opens a file to send: a regular file that can be read, at most 2 GiB
// (ZMODEM's positions are 32 bits, ours signed). The ZFILE subpacket's
// text, or "" when it cannot be sent.
std::string open_for_sending(zmodem_sender& z, const std::string& path, int files_left, int64_t bytes_left) {
  xfer_state& s = *z.s;
  std::string host = path.empty() || path[0] == '/' || s.directory.empty() ? path : s.directory + "/" + path;
  size_t slash = path.find_last_of('/');
  s.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    xfer_message(s, "Failed to read file %s", s.file_name.c_str());
    ++z.unreadable;
    s.file_name = "";
    return "";
  }
  fcntl(fd, F_SETFL, 0);
  z.fd = fd;
  z.chunk_pos = 0;
  z.chunk_len = 0;
  z.confirmed = 0;
  z.last_rpos = UINT32_MAX;
  z.sent_to = 0;
  z.stale_limit = 0;
  z.acked = 0;
  s.file_length = static_cast<int32_t>(st.st_size);
  s.bytes_transferred = 0;
  xfer_message(s, "Sending file %s", s.file_name.c_str());
  // "name\0length mtime mode serial files-left bytes-left\0", the last
  // two counting this file; dates and modes in octal.
  char fields[96];
  std::snprintf(fields, sizeof fields, "%ld %lo %o 0 %d %lld", static_cast<long>(st.st_size),
                static_cast<unsigned long>(st.st_mtime), static_cast<unsigned>(st.st_mode & 07777) | 0100000,
                files_left, static_cast<long long>(bytes_left));
  std::string name = s.file_name.substr(0, MAX_BLOCK - sizeof fields - 2);
  return name + std::string(1, '\0') + fields + std::string(1, '\0');
}

void close_sent_file(zmodem_sender& z) {
  if (z.fd >= 0) close(z.fd);
  z.fd = -1;
  z.s->file_name = "";
}
}  // namespace

// Expects nothing yet: the receiver is started by "rz" CR and ZRQINIT.
void SendBatch(zmodem_sender& z, const std::vector<std::string>& files) {
  xfer_state& s = *z.s;
  z.out.reset(new uint8_t[OUT_SIZE]);
  z.chunk.reset(new uint8_t[CHUNK_SIZE]);
  if (!xfer_begin(s)) return;
  if (GetReceiverInit(z) == 1) {
    // Lengths for the ZFILE's "files left" and "bytes left".
    std::vector<int64_t> sizes;
    int64_t total = 0;
    for (const auto& f : files) {
      std::string host = f.empty() || f[0] == '/' || s.directory.empty() ? f : s.directory + "/" + f;
      struct stat st {};
      sizes.push_back(stat(host.c_str(), &st) == 0 ? st.st_size : 0);
      total += sizes.back();
    }
    for (size_t i = 0; i < files.size() && !failed(z); ++i) {
      std::string info = open_for_sending(z, files[i], static_cast<int>(files.size() - i), total);
      total -= sizes[i];
      if (info.empty()) continue;
      int pos = SendFileHeader(z, info);
      if (pos == ZM_FILE_FAILED) break;
      if (pos != ZM_FILE_SKIPPED && SendFileData(z, static_cast<uint32_t>(pos)) == 0) break;
      close_sent_file(z);
      s.error_count = 0;  // each file starts with a fresh count
    }
    close_sent_file(z);
    if (!failed(z)) SendFinish(z);
  }
  xfer_end(s);
  // Skipped files are reported once the others are through; the receiver
  // has finished and is not told to stop.
  if (s.result == 0 && z.unreadable > 0) s.result = XFER_READ_FAILED;
}

// Expects the receiver, started by "rz" CR and ZRQINIT, to answer ZRINIT
// with its buffer size (ZP0, ZP1) and capabilities (ZF0). 1 when it did.
int GetReceiverInit(zmodem_sender& z) {
  xfer_state& s = *z.s;
  static const uint8_t start[] = {'r', 'z', '\r'};
  if (xfer_put_block_timed(s, start, sizeof start) < 0) return 0;
  for (int tries = 0; tries < START_TRIES; ++tries) {
    if (send_hex(z, ZRQINIT, zero_data) < 0) return 0;
    for (;;) {
      int h = ReadReceiverHeader(z);
      if (failed(z)) return 0;
      if (h == ZRINIT) {
        z.zrinit_ms = clock_ms();
        z.receiver_buffer = static_cast<uint16_t>(s.header_data[0] | (s.header_data[1] << 8));
        z.receiver_flags = s.header_data[3];
        SetEscapes(z, z.receiver_flags);
        z.block = z.receiver_buffer ? std::min<int>(MAX_BLOCK, z.receiver_buffer) : MAX_BLOCK;
        return 1;
      }
      if (h == ZCHALLENGE) {
        // Proves we are a program: its four bytes come back in a ZACK.
        uint8_t d[4];
        std::memcpy(d, s.header_data, 4);
        if (send_hex(z, ZACK, d) < 0 || error_ends(z)) return 0;
        continue;
      }
      if (h > 0 && error_ends(z)) return 0;
      break;  // a silence (counted) or another frame: ask again
    }
  }
  xfer_message(s, "No ZRINIT from the receiver");
  s.result = XFER_PACKET_TIMEOUT;
  xfer_end(s);
  return 0;
}

// Expects the receiver to answer the ZFILE with ZRPOS (where to start: 0,
// or a partial file's length), ZSKIP, or ZCRC (a CRC of the file so far,
// before it decides). The position, ZM_FILE_SKIPPED or ZM_FILE_FAILED.
int SendFileHeader(zmodem_sender& z, const std::string& info) {
  xfer_state& s = *z.s;
  const uint8_t options[4] = {0, 0, 0, ZCBIN};
  for (;;) {
    SendBinaryHeader(z, ZFILE, options);
    SendDataSubpacket(z, reinterpret_cast<const uint8_t*>(info.data()), static_cast<int>(info.size()), ZCRCW);
    if (FlushOutput(z) < 0) return ZM_FILE_FAILED;
    for (;;) {
      int h = ReadReceiverHeader(z);
      if (failed(z)) return ZM_FILE_FAILED;
      if (h == ZRPOS) {
        uint32_t p = static_cast<uint32_t>(header_position(s));
        confirm(z, p);
        return static_cast<int>(std::min<uint32_t>(p, INT32_MAX));
      }
      if (h == ZSKIP) {
        xfer_message(s, "Skipped by the receiver: %s", s.file_name.c_str());
        return ZM_FILE_SKIPPED;
      }
      if (h == ZCRC) {
        // The CRC-32 of the first ZP0..ZP3 bytes (0: all of them).
        uint32_t want = static_cast<uint32_t>(header_position(s));
        uint32_t n = want == 0 || want > static_cast<uint32_t>(s.file_length) ? s.file_length : want;
        uint32_t crc = CRC32_START;
        for (uint32_t at = 0; at < n;) {
          int count = static_cast<int>(std::min<uint32_t>(CHUNK_SIZE, n - at));
          const uint8_t* p = file_bytes(z, at, count);
          if (!p) return ZM_FILE_FAILED;
          crc = crc32_block(static_cast<size_t>(count), crc, p);
          at += static_cast<uint32_t>(count);
        }
        uint8_t d[4];
        position_data(~crc, d);
        if (send_hex(z, ZCRC, d) < 0 || error_ends(z)) return ZM_FILE_FAILED;  // counted: never asked for ever
        continue;
      }
      if (h == ZFIN || h == ZABORT || h == ZFERR) return remote_end(z, h), ZM_FILE_FAILED;
      // A receiver sends ZRINIT as it starts and again for our ZRQINIT:
      // taking the copy for a lost ZFILE would send the ZFILE twice, and the
      // second ZRPOS would restart the data.
      if (h == ZRINIT && clock_ms() - z.zrinit_ms < REPEAT_MS) continue;
      // ZRINIT (it did not get the ZFILE), ZNAK, a silence or anything
      // else: the ZFILE again, one error more (a bad header has counted).
      if (h > 0 && error_ends(z)) return ZM_FILE_FAILED;
      break;
    }
  }
}

// Expects the receiver to take ZDATA from `from` and answer ZEOF with
// ZRINIT; at any time it may ask for another position (ZRPOS). 1 when the
// file is through or skipped, 0 when the transfer failed.
int SendFileData(zmodem_sender& z, uint32_t from) {
  xfer_state& s = *z.s;
  const uint32_t length = static_cast<uint32_t>(s.file_length);
  uint32_t pos = from;
  z.clean_subpackets = 0;
  for (;;) {
    if (pos > length) {
      // Never read outside the file: the end is all there is from there.
      xfer_message(s, "ZRPOS %lu is beyond the end (%lu)", static_cast<unsigned long>(pos),
                   static_cast<unsigned long>(length));
      if (error_ends(z)) return 0;
      pos = length;
    }
    s.bytes_transferred = static_cast<int32_t>(pos);
    int h = pos < length ? send_frame(z, pos) : 0;
    if (failed(z)) return 0;
    bool eof_sent = false;
    if (h == 0) {
      uint8_t d[4];
      position_data(length, d);
      SendBinaryHeader(z, ZEOF, d);
      if (FlushOutput(z) < 0) return 0;
      eof_sent = true;
      h = ReadReceiverHeader(z);
      if (failed(z)) return 0;
      // ZACKs still on their way for data before the end.
      while (h == ZACK) {
        confirm(z, static_cast<uint32_t>(header_position(s)));
        if (error_ends(z)) return 0;
        h = ReadReceiverHeader(z);
        if (failed(z)) return 0;
      }
    }
    switch (h) {
      case ZRINIT:
        z.zrinit_ms = clock_ms();
        if (eof_sent) return 1;
        if (error_ends(z)) return 0;  // a receiver starting over in the middle
        pos = z.confirmed;
        break;
      case ZRPOS: {
        uint32_t p = static_cast<uint32_t>(header_position(s));
        bool again = p <= z.last_rpos && z.last_rpos != UINT32_MAX;
        z.last_rpos = p;
        xfer_message(s, "ZRPOS at %lu", static_cast<unsigned long>(p));
        confirm(z, p);
        if (error_ends(z)) return 0;
        // The same place asked for again: shorter subpackets get through
        // a noisy line more often.
        if (again) z.block = std::max(MIN_BLOCK, z.block / 2);
        z.clean_subpackets = 0;
        // Held to the window, the line holds too little of ours for the
        // receiver to ask again while it hunts: a repeat after any of our
        // answer went out is new.
        uint32_t ahead = z.sent_to > p ? z.sent_to - p : 0;
        z.stale_limit = ahead > NOISY_WINDOW + STALE_MARGIN ? std::min(MOST_STALE, ahead + STALE_MARGIN) : 0;
        z.sent_to = p;
        z.window = NOISY_WINDOW;
        z.acked = p;
        z.unasked = 0;
        z.clean_run = 0;
        z.ask_lost = false;
        pos = p;
        break;
      }
      case ZSKIP: xfer_message(s, "Skipped by the receiver: %s", s.file_name.c_str()); return 1;
      case ZFIN:
      case ZABORT:
      case ZFERR: return remote_end(z, h);
      default:
        // ZNAK or another frame: the ZEOF again, or the data from the last
        // confirmed position.
        if (h > 0 && error_ends(z)) return 0;
        if (failed(z)) return 0;
        // No answer to the ZEOF (the silence has counted): the receiver may
        // be ignoring it, waiting for data after a ZRPOS taken for a stale
        // repeat. The data from where it last confirmed, then; it answers
        // data it already has with a ZRPOS for where it is.
        pos = eof_sent && h > 0 ? length : z.confirmed;
        break;
    }
  }
}

// Expects ZFIN answered by ZFIN, then sends "OO". A receiver that does not
// answer has its files already: the batch ends well after a few tries.
int SendFinish(zmodem_sender& z) {
  xfer_state& s = *z.s;
  for (int tries = 0; tries < FIN_TRIES; ++tries) {
    if (send_hex(z, ZFIN, zero_data) < 0) return 0;
    int h;
    // Headers still on their way from the last file (its ZRINIT again) cost
    // an error each; only a silence or a bad header sends ZFIN again.
    while ((h = ReadReceiverHeader(z)) > 0 && h != ZFIN) {
      if (error_ends(z)) return 0;
    }
    if (failed(z)) return 0;
    if (h == ZFIN) {
      static const uint8_t over[] = {'O', 'O'};
      return xfer_put_block_timed(s, over, sizeof over) < 0 ? 0 : 1;
    }
  }
  xfer_message(s, "No ZFIN from the receiver");
  return 1;
}

// "*", ZDLE, "C" (32-bit CRC) or "A" (16-bit), then type, ZP0..ZP3 and the
// CRC, escaped.
void SendBinaryHeader(zmodem_sender& z, int type, const uint8_t data[4]) {
  put_raw(z, ZPAD);
  put_raw(z, ZDLE);
  put_raw(z, (z.receiver_flags & CANFC32) ? ZBIN32 : ZBIN);
  const uint8_t h[5] = {static_cast<uint8_t>(type), data[0], data[1], data[2], data[3]};
  put_escaped(z, h, 5);
  put_crc(z, h, 5, -1);
}

// The data escaped, ZDLE and the end letter, the CRC of data and letter;
// an XON after a ZCRCW, in case the line was stopped while we waited.
void SendDataSubpacket(zmodem_sender& z, const uint8_t* data, int count, int end) {
  put_escaped(z, data, static_cast<size_t>(count));
  put_raw(z, ZDLE);
  put_raw(z, static_cast<uint8_t>(end));
  put_crc(z, data, static_cast<size_t>(count), end);
  if (end == ZCRCW) put_raw(z, XON);
}

// Waits for the receiver's next header (as the receiver waits for ours):
// the frame type, -1 for an unreadable one or ten silent seconds (counted),
// or the negative result.
int ReadReceiverHeader(zmodem_sender& z) {
  if (FlushOutput(z) < 0) return z.s->result;
  z.s->resyncing = 0;
  z.s->acked_wait = 0;
  return ReadFrameHeader(*z.s);
}

// While data goes out, bytes are waiting from the receiver: a header, read
// without waiting for more than its own bytes. The frame type, 0 when no
// header was among the waiting bytes, or the negative result (five CAN).
int CheckReceiverInterrupt(zmodem_sender& z) {
  xfer_state& s = *z.s;
  xfer_port& p = *s.port;
  while (!xfer_input_empty(p)) {
    int c = p.in[p.head++];
    if (c == ZDLE) {
      if (++s.can_count >= 5) {
        s.result = XFER_REMOTE_CANCEL;
        xfer_message(s, "Remote end sent 5-CAN");
        xfer_end(s);
        return s.result;
      }
      continue;
    }
    s.can_count = 0;
    if (c != ZPAD) continue;
    s.garbage_count = 0;
    int t = GetHeaderType(s);
    int r = -1;
    if (t == ZHEX) r = ReadHexFrameHeaderData(s);
    else if (t == ZBIN) r = ReadBinaryHeaderData(s);
    else if (t == ZBIN32) r = ReadBinary32HeaderData(s);
    if (failed(z)) return s.result;
    if (r > 0) return r;
    if (t != 0 && r < 0 && error_ends(z)) return s.result;
  }
  return 0;
}

void SetEscapes(zmodem_sender& z, uint8_t flags) {
  for (int b = 0; b < 256; ++b) {
    uint8_t e = 0;
    if ((flags & ESCCTL) && (b & 0x60) == 0) e = 1;
    if ((flags & ESC8) && b >= 0x80) e = 1;
    z.escape[b] = e;
  }
  // ZDLE, DLE, XON, XOFF and their 0x80 forms always; CR after "@".
  for (int b : {ZDLE, 0x10, 0x11, 0x13}) z.escape[b] = z.escape[b | 0x80] = 1;
  for (int b : {0x0D, 0x8D})
    if (!z.escape[b]) z.escape[b] = 2;
}

// Queues what is gathered; checks the abort key. Negative when the
// transfer failed or was aborted.
int FlushOutput(zmodem_sender& z) {
  xfer_state& s = *z.s;
  if (z.out_len > 0) {
    int r = xfer_put_block_timed(s, z.out.get(), static_cast<int>(z.out_len));
    z.out_len = 0;
    if (r < 0) {
      if (s.result >= 0) s.result = XFER_SEND_ERROR;
      xfer_end(s);
      return -1;
    }
  }
  if (xfer_check_abort(s)) return -1;
  return s.result < 0 ? -1 : 0;
}
