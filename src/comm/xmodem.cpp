#include "comm/xmodem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/ticks.h"

namespace {
constexpr uint8_t SOH = 1;
constexpr uint8_t STX = 2;
constexpr uint8_t EOT = 4;
constexpr uint8_t ACK = 6;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 24;
constexpr uint8_t SUB = 0x1A;
constexpr uint8_t WANT_CRC = 'C';

constexpr int START_WAIT_MS = 3000;   // between two 'C' asking the sender to start
constexpr int BLOCK_WAIT_MS = 10000;  // for the next block, or for the receiver's answer
constexpr int CHAR_WAIT_MS = 1000;    // for each byte inside a block
constexpr int RETRIES = 10;           // tries of one block (or one start) before giving up
constexpr int SEND_START_TRIES = 6;   // ten-second waits for the receiver's first 'C'

enum fault { NONE, SILENCE, DAMAGE };

void count_error(xfer_state& s) {
  if (s.error_count < 255) ++s.error_count;
}

// Sends one control byte; on a failed line the transfer is ended.
bool send_byte(xfer_state& s, uint8_t b) {
  if (xfer_put_char_timed(s, b) >= 0) return true;
  xfer_end(s);
  return false;
}

int fail(xfer_state& s, int result, const char* text) {
  s.result = static_cast<int16_t>(result);
  xfer_message(s, "%s", text);
  xfer_end(s);
  return 0;
}

// Drops input until the line has been quiet for a second (ten seconds at
// most), so a damaged block is gone before it is asked for again.
void purge(xfer_port& p) {
  uint64_t until = clock_ms() + 10000;
  while (xfer_get_char_timed(p, CHAR_WAIT_MS) >= 0 && clock_ms() < until) {}
}

// After SOH or STX: block number, its complement, the data, CRC-16 high byte
// first. Returns the block number, -1 for a damaged block, -8 on a silence.
int read_block(xfer_state& s, int size) {
  xfer_port& p = *s.port;
  int n = xfer_get_char_timed(p, CHAR_WAIT_MS);
  if (n < 0) return XFER_NO_CHAR;
  int m = xfer_get_char_timed(p, CHAR_WAIT_MS);
  if (m < 0) return XFER_NO_CHAR;
  uint8_t* buf = s.data_buffer.get();
  for (int i = 0; i < size; ++i) {
    int c = xfer_get_char_timed(p, CHAR_WAIT_MS);
    if (c < 0) return XFER_NO_CHAR;
    buf[i] = static_cast<uint8_t>(c);
  }
  int hi = xfer_get_char_timed(p, CHAR_WAIT_MS);
  if (hi < 0) return XFER_NO_CHAR;
  int lo = xfer_get_char_timed(p, CHAR_WAIT_MS);
  if (lo < 0) return XFER_NO_CHAR;
  if ((n ^ m) != 0xFF) return -1;
  if (crc16_block(size, 0, buf) != ((hi << 8) | lo)) return -1;
  s.data_length = static_cast<uint16_t>(size);
  return n;
}

// Writes the block just read; a known length cuts the file there.
bool write_block(xfer_state& s, int32_t length) {
  int32_t keep = s.data_length;
  if (length >= 0) keep = std::min<int32_t>(keep, std::max<int32_t>(0, length - s.bytes_transferred));
  if (keep > 0 &&
      std::fwrite(s.data_buffer.get(), 1, static_cast<size_t>(keep), s.open_file) != static_cast<size_t>(keep)) {
    fail(s, XFER_WRITE_FAILED, "File write failed");
    return false;
  }
  s.bytes_transferred += keep;
  return true;
}

// Counts one more failed try (`damaged`: something other than silence came).
// True when the tries are spent: the transfer is then ended, as a time-out
// when nothing but silence was met.
bool tries_spent(xfer_state& s, bool damaged, int& tries, bool& only_silence) {
  count_error(s);
  if (damaged) only_silence = false;
  if (++tries <= RETRIES) return false;
  if (only_silence) fail(s, XFER_PACKET_TIMEOUT, "Timed out waiting for packet");
  else fail(s, XFER_TOO_MANY_ERRORS, "Too many errors");
  return true;
}

// One more failed try; purges after damage and asks again with `again`.
// False when the tries are spent (the transfer is then ended).
bool retry(xfer_state& s, fault f, int& tries, bool& only_silence, uint8_t again) {
  if (tries_spent(s, f == DAMAGE, tries, only_silence)) return false;
  if (f == DAMAGE) purge(*s.port);
  return send_byte(s, again);
}

// A CAN was read: a second one right after it is the sender's cancel.
bool remote_cancel(xfer_state& s) {
  if (xfer_get_char_timed(*s.port, CHAR_WAIT_MS) != CAN) return false;
  fail(s, XFER_REMOTE_CANCEL, "Cancelled by remote end");
  return true;
}

constexpr int ANSWER_NOISE = -1;     // too many other bytes came
constexpr int ANSWER_ABORTED = -16;  // the abort key ended the transfer
constexpr int ANSWER_NOISE_LIMIT = 1100;

// The receiver's answer to a block (ACK, NAK, 'C' or CAN; after EOT: ACK,
// NAK or CAN), waited for at most BLOCK_WAIT_MS in all and over at most
// ANSWER_NOISE_LIMIT other bytes, with the abort key looked at: on a noisy
// line the wait always ends, and can be stopped.
// The answer, -8 after the time, ANSWER_NOISE, or ANSWER_ABORTED.
int await_answer(xfer_state& s, bool after_block) {
  const uint64_t until = clock_ms() + BLOCK_WAIT_MS;
  for (int other = 0;;) {
    // The keys are looked at while the line is quiet, and every 256 bytes
    // of noise while it is not.
    bool look = xfer_input_empty(*s.port) || (other > 0 && other % 256 == 0);
    if (look && xfer_check_abort(s)) return ANSWER_ABORTED;
    uint64_t now = clock_ms();
    if (now >= until) return XFER_NO_CHAR;
    int c = xfer_get_char_timed(*s.port, static_cast<int>(std::clamp<uint64_t>(until - now, 55, CHAR_WAIT_MS)));
    if (c < 0) continue;
    if (c == ACK || c == NAK || c == CAN || (after_block && c == WANT_CRC)) return c;
    if (++other > ANSWER_NOISE_LIMIT) return ANSWER_NOISE;
  }
}

// The data blocks of one file, asked for with 'C'. A length >= 0 cuts the
// file there (YMODEM); -1 keeps every block, padding included (XMODEM has no
// length). 1 when the file is complete, 0 when the transfer failed.
int receive_blocks(xfer_state& s, int32_t length) {
  xfer_port& p = *s.port;
  uint8_t expected = 1;
  int tries = 0;
  bool only_silence = true;
  bool started = false;
  bool eot_once = false;
  if (!send_byte(s, WANT_CRC)) return 0;
  for (;;) {
    if (xfer_check_abort(s)) return 0;
    int c = xfer_get_char_timed(p, started ? BLOCK_WAIT_MS : START_WAIT_MS);
    fault f = DAMAGE;
    if (c == SOH || c == STX) {
      eot_once = false;
      int n = read_block(s, c == SOH ? 128 : 1024);
      if (n == XFER_NO_CHAR) {
        f = SILENCE;
      } else if (n == expected) {
        if (!write_block(s, length)) return 0;
        ++expected;
        tries = 0;
        started = true;
        if (!send_byte(s, ACK)) return 0;
        continue;
      } else if (n == static_cast<uint8_t>(expected - 1)) {
        // Our answer to it was lost; the sender repeats the block.
        if (!send_byte(s, ACK)) return 0;
        continue;
      } else if (n >= 0) {
        return fail(s, XFER_OUT_OF_SEQUENCE, "Packet out of sequence");
      }
    } else if (c == EOT) {
      // A lone EOT may be noise: it counts once the sender has repeated it.
      if (eot_once) return send_byte(s, ACK) ? 1 : 0;
      eot_once = true;
      if (!send_byte(s, NAK)) return 0;
      continue;
    } else if (c == CAN) {
      if (remote_cancel(s)) return 0;
    } else if (c < 0) {
      f = SILENCE;
    }
    // What comes before the first block (the service's own text after its
    // announcement) is no error of the transfer: it is tried again, not counted.
    const uint8_t errors = s.error_count;
    if (!retry(s, f, tries, only_silence, started || eot_once ? NAK : WANT_CRC)) return 0;
    if (!started) s.error_count = errors;
  }
}

// YMODEM block 0 after 'C'. 1 with a file announced (block in the buffer),
// 0 at the end of the batch or on failure (then the result is set).
int receive_block_zero(xfer_state& s) {
  xfer_port& p = *s.port;
  int tries = 0;
  bool only_silence = true;
  if (!send_byte(s, WANT_CRC)) return 0;
  for (;;) {
    if (xfer_check_abort(s)) return 0;
    int c = xfer_get_char_timed(p, START_WAIT_MS);
    fault f = DAMAGE;
    if (c == SOH || c == STX) {
      int n = read_block(s, c == SOH ? 128 : 1024);
      if (n == 0) {
        if (!send_byte(s, ACK)) return 0;
        return s.data_buffer[0] != 0 ? 1 : 0;
      }
      if (n == XFER_NO_CHAR) f = SILENCE;
    } else if (c == EOT) {
      // The end of the previous file again: our answer was lost.
      if (!send_byte(s, ACK)) return 0;
      continue;
    } else if (c == CAN) {
      if (remote_cancel(s)) return 0;
    } else if (c < 0) {
      f = SILENCE;
    }
    const uint8_t errors = s.error_count;  // before block 0: not counted, as above
    if (!retry(s, f, tries, only_silence, WANT_CRC)) return 0;
    s.error_count = errors;
  }
}

}  // namespace

int xfer_xmodem_receive(serial_line& line, const char* file_name, xfer_message_fn message, xfer_progress_fn progress,
                        int abort_key, const xfer_options& options) {
  auto port = std::make_unique<xfer_port>(line);
  xfer_state s = xfer_make_state(*port, std::move(message), std::move(progress), abort_key, options, XFER_KIND_XMODEM);
  if (!xfer_begin(s)) return s.result;
  s.file_name = xfer_local_name(file_name, std::strlen(file_name));
  if (!xfer_open_file(s)) return s.result;
  if (receive_blocks(s, -1)) xfer_keep_file(s);
  xfer_end(s);
  return s.result;
}

int xfer_ymodem_receive(serial_line& line, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                        const xfer_options& options) {
  auto port = std::make_unique<xfer_port>(line);
  xfer_state s = xfer_make_state(*port, std::move(message), std::move(progress), abort_key, options, XFER_KIND_YMODEM);
  if (!xfer_begin(s)) return s.result;
  while (receive_block_zero(s) == 1) {
    // Block 0: the name, a NUL, the length in decimal, then fields not used.
    const char* data = reinterpret_cast<const char*>(s.data_buffer.get());
    size_t name_len = strnlen(data, s.data_length);
    s.file_name = xfer_local_name(data, name_len);
    if (!xfer_open_file(s)) break;
    int32_t length = xfer_announced_length(data, s.data_length, name_len);
    s.file_length = length < 0 ? 0 : length;
    if (!receive_blocks(s, length) || !xfer_keep_file(s)) break;
    s.file_name = "";
  }
  xfer_end(s);
  return s.result;
}

int xfer_xmodem_send(serial_line& line, const char* file_name, xfer_message_fn message, xfer_progress_fn progress,
                     int abort_key, const xfer_options& options) {
  auto port = std::make_unique<xfer_port>(line);
  xfer_state s = xfer_make_state(*port, std::move(message), std::move(progress), abort_key, options, XFER_KIND_XMODEM);
  if (!xfer_begin(s)) return s.result;
  s.file_name = file_name;
  xfer_message(s, "Opening file %s", file_name);
  s.open_file = std::fopen(xfer_path(s).c_str(), "rb");
  if (!s.open_file) return fail(s, XFER_OPEN_FAILED, "Failed to open file"), s.result;
  std::fseek(s.open_file, 0, SEEK_END);
  long size = std::ftell(s.open_file);
  std::fseek(s.open_file, 0, SEEK_SET);
  s.file_length = static_cast<int32_t>(std::max(0L, std::min<long>(size, INT32_MAX)));
  s.bytes_transferred = 0;

  // The receiver asks for CRC blocks with 'C' (or asked already).
  bool asked = options.receiver_asked;
  for (int wait = 0; wait < SEND_START_TRIES && !asked;) {
    if (xfer_check_abort(s)) return s.result;
    int c = xfer_get_char_timed(*s.port, BLOCK_WAIT_MS);
    if (c == WANT_CRC) asked = true;
    else if (c == CAN && remote_cancel(s)) return s.result;
    else if (c < 0) ++wait;
  }
  if (!asked) return fail(s, XFER_PACKET_TIMEOUT, "Timed out waiting for packet"), s.result;
  xfer_drain_input(*s.port);

  uint8_t block[3 + 128 + 2];
  uint8_t number = 1;
  for (;;) {
    size_t n = std::fread(block + 3, 1, 128, s.open_file);
    if (n == 0 && std::ferror(s.open_file)) return fail(s, XFER_READ_FAILED, "Failed to read file"), s.result;
    if (n == 0) break;
    std::memset(block + 3 + n, SUB, 128 - n);
    block[0] = SOH;
    block[1] = number;
    block[2] = static_cast<uint8_t>(~number);
    uint16_t crc = crc16_block(128, 0, block + 3);
    block[131] = static_cast<uint8_t>(crc >> 8);
    block[132] = static_cast<uint8_t>(crc);
    int tries = 0;
    bool only_silence = true;
    for (;;) {
      if (xfer_check_abort(s)) return s.result;
      if (xfer_put_block_timed(s, block, sizeof block) < 0) return xfer_end(s), s.result;
      int c = await_answer(s, true);
      if (c == ANSWER_ABORTED) return s.result;
      if (c == ACK) break;
      if (c == CAN && remote_cancel(s)) return s.result;
      if (tries_spent(s, c != XFER_NO_CHAR, tries, only_silence)) return s.result;
    }
    s.bytes_transferred += static_cast<int32_t>(n);
    ++number;
  }
  int tries = 0;
  bool only_silence = true;
  for (;;) {
    if (xfer_check_abort(s)) return s.result;
    if (!send_byte(s, EOT)) return s.result;
    int c = await_answer(s, false);
    if (c == ANSWER_ABORTED) return s.result;
    if (c == ACK) break;
    if (c == CAN && remote_cancel(s)) return s.result;
    if (tries_spent(s, c != XFER_NO_CHAR, tries, only_silence)) return s.result;
  }
  xfer_end(s);
  return s.result;
}
