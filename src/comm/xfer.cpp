#include "comm/xfer.h"

#include <algorithm>
#include <cstdarg>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include "platform/ticks.h"

namespace {
mode_t current_umask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

constexpr uint8_t CAN = 24;
constexpr uint8_t BACKSPACE = 8;

constexpr size_t XFER_FILE_BUFFER = 1 << 16;

// A millisecond limit as the clock counts it: whole ticks of 55 ms.
int tick_rounded_ms(int ms) { return ms <= 0 ? 0 : (ms / 55) * 55; }
}  // namespace

std::string xfer_result_text(int result) {
  switch (result) {
    case XFER_OK: return "";
    case XFER_NO_BUFFER: return "Failed to allocate XFER buffer(s)";
    case XFER_OPEN_FAILED: return "Failed to open file";
    case XFER_NAME_REFUSED: return "Unsafe file name refused";
    case XFER_READ_FAILED: return "Failed to read file";
    case XFER_ABORT_KEY: return "User hit abort key";
    case XFER_REMOTE_CANCEL: return "CAN-CAN abort from remote end";
    case XFER_WRITE_FAILED: return "File write failed";
    case XFER_PACKET_TIMEOUT: return "Timed out waiting for packet";
    case XFER_TOO_MANY_ERRORS: return "Too many errors";
    case XFER_OUT_OF_SEQUENCE: return "Packet out of sequence";
    case XFER_SEND_ERROR: return "Error sending buffer";
    case XFER_CHAR_SEND_ERROR: return "Error sending character";
    default: return "Error Code #" + std::to_string(result);
  }
}

void xfer_message(xfer_state& s, const char* format, ...) {
  if (!s.message) return;
  char text[82];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  s.message(text);
}

int xfer_check_abort(xfer_state& s) {
  if (s.progress) s.progress(s);
  if (!s.read_key) return 0;
  bool hit = false;
  for (int key; (key = s.read_key()) >= 0;) {
    if (key == s.abort_key || (key > 0xFF && (key & 0xFF) == s.abort_key)) hit = true;
  }
  if (!hit) return 0;
  s.result = XFER_ABORT_KEY;
  xfer_message(s, "User hit abort key");
  xfer_end(s);
  return 1;
}

xfer_state xfer_make_state(xfer_port& port, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                           const xfer_options& options, uint8_t kind) {
  xfer_state s;
  s.port = &port;
  s.message = std::move(message);
  s.progress = std::move(progress);
  s.read_key = options.read_key;
  s.directory = options.directory;
  s.refused_names = options.refused_names;
  s.abort_key = abort_key;
  s.protocol_kind = kind;
  return s;
}

int xfer_begin(xfer_state& s) {
  s.result = 0;
  s.error_count = 0;
  s.bytes_transferred = -1;
  s.open_file = nullptr;
  s.data_length = 0;
  s.data_buffer.reset(new (std::nothrow) uint8_t[XFER_BUFFER_SIZE]);
  if (!s.data_buffer) {
    s.result = XFER_NO_BUFFER;
    xfer_message(s, "Failed to allocate XFER buffer(s)");
    return 0;
  }
  if (s.protocol_kind == XFER_KIND_ZMODEM) {
    s.can_count = -1;
    s.garbage_count = -1;
  }
  if (xfer_check_abort(s)) return 0;
  return 1;
}

int xfer_open_file(xfer_state& s) {
  xfer_message(s, "Opening file %s", s.file_name.c_str());
  if (xfer_check_abort(s)) return 0;
  if (!xfer_name_is_safe(s.file_name)) {
    // Only a plain name inside the download directory is ever created.
    s.result = XFER_NAME_REFUSED;
    xfer_message(s, "Unsafe file name refused");
    xfer_end(s);
    return 0;
  }
  for (const std::string& own : s.refused_names) {
    if (strcasecmp(own.c_str(), s.file_name.c_str()) != 0) continue;
    s.result = XFER_OPEN_FAILED;
    xfer_message(s, "%s%.40s", XFER_OWN_FILE_MESSAGE, s.file_name.c_str());
    xfer_end(s);
    return 0;
  }
  // Written under a temporary name and renamed when complete: a failed
  // transfer never leaves a partial file under the name, nor replaces one.
  std::string final_path = xfer_path(s);
  struct stat st {};
  int fd = -1;
  if (lstat(final_path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
    s.temp_path = final_path + ".XXXXXX";
    fd = mkostemp(s.temp_path.data(), O_CLOEXEC);  // O_EXCL: a link there is never followed
  }
  if (fd >= 0) {
    fchmod(fd, 0666 & ~current_umask());
    s.open_file = fdopen(fd, "wb");
    if (!s.open_file) {
      close(fd);
      unlink(s.temp_path.c_str());
    }
  }
  if (!s.open_file) {
    s.temp_path.clear();
    s.result = XFER_OPEN_FAILED;
    xfer_message(s, "Failed to open file");
    xfer_end(s);
    return 0;
  }
  // Large writes: stdio alone would write the file in 4 KB pieces.
  s.file_buffer.reset(new (std::nothrow) char[XFER_FILE_BUFFER]);
  if (s.file_buffer) std::setvbuf(s.open_file, s.file_buffer.get(), _IOFBF, XFER_FILE_BUFFER);
  s.bytes_transferred = 0;
  return 1;
}

int xfer_keep_file(xfer_state& s) {
  if (!s.open_file || s.temp_path.empty()) return 1;
  bool written = std::fclose(s.open_file) == 0;
  s.open_file = nullptr;
  std::string final_path = xfer_path(s);
  struct stat st {};
  // Only a regular file is replaced (rename replaces a link, never its target).
  bool may_replace = lstat(final_path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  if (written && may_replace && std::rename(s.temp_path.c_str(), final_path.c_str()) == 0) {
    s.temp_path.clear();
    return 1;
  }
  unlink(s.temp_path.c_str());
  s.temp_path.clear();
  s.result = XFER_WRITE_FAILED;
  xfer_message(s, "File write failed");
  xfer_end(s);
  return 0;
}

std::string xfer_path(const xfer_state& s) {
  return s.directory.empty() ? s.file_name : s.directory + "/" + s.file_name;
}

int32_t xfer_announced_length(const char* data, size_t size, size_t name_len) {
  size_t i = name_len + 1;
  while (i < size && data[i] == ' ') ++i;
  if (i >= size || data[i] < '0' || data[i] > '9') return -1;
  int64_t v = 0;
  while (i < size && data[i] >= '0' && data[i] <= '9' && v < INT32_MAX) v = v * 10 + (data[i++] - '0');
  return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
}

void xfer_close_file(xfer_state& s) {
  if (!s.open_file) return;
  std::fclose(s.open_file);
  s.open_file = nullptr;
  if (!s.temp_path.empty()) unlink(s.temp_path.c_str());
  s.temp_path.clear();
}

namespace {
// The quiet that ends the sender's data in flight after a cancel, and the
// longest that data is dropped.
constexpr int FLIGHT_QUIET_MS = 150;
constexpr uint64_t FLIGHT_DROP_LIMIT_MS = 3000;
}  // namespace

void xfer_end(xfer_state& s) {
  // Only a failure in the middle of a file leaves the sender's data in
  // flight to be dropped; before a file is open (a name refused, a file that
  // cannot be created) the sender waits, and what follows the cancel is the
  // service's own answer and prompt, which the terminal must still see.
  bool data_in_flight = s.open_file != nullptr;
  xfer_close_file(s);
  if (s.result != 0 && s.data_buffer) {
    // The cause stays the result even when the line is gone by now.
    int16_t cause = s.result;
    for (int i = 0; i < 20; ++i) {
      if (xfer_put_char_timed(s, i < 10 ? CAN : BACKSPACE) < 0) break;
    }
    s.result = cause;
  }
  if (s.result != 0 && s.data_buffer && s.port && data_in_flight) {
    // What the sender still had on its way goes, until the line has been
    // quiet a moment (a few seconds of it at most); what comes after the
    // quiet is the far end's answer ("File transfer failed." and its
    // prompt), which the terminal must see.
    const uint64_t until = clock_ms() + FLIGHT_DROP_LIMIT_MS;
    while (clock_ms() < until && xfer_get_char_timed(*s.port, FLIGHT_QUIET_MS) >= 0) {}
  }
  s.data_buffer.reset();
}

int xfer_input_poll(xfer_port& p) {
  int n = p.line->read(p.in, sizeof p.in, 0);
  if (n <= 0) return 1;
  p.head = 0;
  p.tail = n;
  return 0;
}

int xfer_fill_wait(xfer_port& p, int ms) {
  int n = p.line->read(p.in, sizeof p.in, 0);
  if (n == LINE_TIMEOUT && ms > 0) {
    // The line ran dry. A fast sender writes in small pieces, and a
    // receiver waiting on the line is woken by each, at the sender's cost;
    // a short nap (far below the time one byte takes on any serial line)
    // lets it fill the next page undisturbed. The nap is kept to its
    // length: the kernel's usual slack would triple it.
    if (!clock_is_fake()) {
#ifdef __linux__
      static thread_local bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
      (void)precise;
#endif
      timespec nap{0, 25000};
      nanosleep(&nap, nullptr);
    }
    n = p.line->read(p.in, sizeof p.in, tick_rounded_ms(ms));
  }
  if (n <= 0) {
    p.head = p.tail = 0;
    return XFER_NO_CHAR;
  }
  p.head = 1;
  p.tail = n;
  return p.in[0];
}

namespace {
// Queues bytes while the line takes them. A full line is waited for at most
// about 30 seconds, with a report every 5 and the abort key checked; -16 when
// the user aborted, -9 (with `failure` as the message and result) when the
// line stayed full or failed.
int put_timed(xfer_state& s, const uint8_t* bytes, int count, const char* report, const char* failure, int16_t result) {
  const uint64_t limit_ms = 30000;
  const uint64_t report_ms = 5000;
  int done = 0;
  uint64_t start = clock_ms();
  uint64_t next_report = start + report_ms;
  while (s.port && done < count) {
    int n = s.port->line->write_some(bytes + done, count - done, 250);
    if (n < 0) break;
    done += n;
    if (done == count) return count;
    uint64_t now = clock_ms();
    if (now - start >= limit_ms) break;
    if (now >= next_report) {
      next_report += report_ms;
      xfer_message(s, report, static_cast<int>((start + limit_ms - now + 999) / 1000));
      if (xfer_check_abort(s)) return -16;
    }
  }
  xfer_message(s, "%s", failure);
  s.result = result;
  return -9;
}
}  // namespace

int xfer_put_block_timed(xfer_state& s, const uint8_t* bytes, int count) {
  return put_timed(s, bytes, count, "%d sec to WriteBuffer", "Error sending buffer", XFER_SEND_ERROR);
}

int xfer_put_char_timed(xfer_state& s, int byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  return put_timed(s, &b, 1, "%d sec left to WriteChar", "Error sending character", XFER_CHAR_SEND_ERROR);
}

void xfer_drain_input(xfer_port& p) {
  p.head = p.tail = 0;
  while (p.line->read(p.in, sizeof p.in, 0) > 0) {}
}

std::string xfer_local_name(const char* name, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') start = i + 1;
  }
  size_t n = length - start;
  if (n > 143) n = 143;
  return std::string(name + start, n);
}

int xfer_name_is_safe(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return 0;
  for (unsigned char c : name) {
    if (c < 32 || c == 127 || c == '/' || c == '\\') return 0;
  }
  return 1;
}
