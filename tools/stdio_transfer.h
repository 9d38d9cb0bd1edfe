// What oru-rz and oru-sz share: the line on standard input and output, the
// terminal set raw while they run (when it is one), and the status texts on
// stderr after the seconds since the start.
#pragma once
#include <cstdio>
#include <memory>
#include <termios.h>
#include <unistd.h>

#include "comm/serial_line.h"
#include "comm/xfer.h"
#include "platform/ticks.h"

// While it lives, a terminal on standard input passes every byte untouched.
struct raw_stdin {
  termios saved{};
  bool tty = isatty(0) && tcgetattr(0, &saved) == 0;
  raw_stdin() {
    if (!tty) return;
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  ~raw_stdin() {
    if (tty) tcsetattr(0, TCSADRAIN, &saved);
  }
  raw_stdin(const raw_stdin&) = delete;
  raw_stdin& operator=(const raw_stdin&) = delete;
};

inline std::unique_ptr<serial_line> stdio_line() { return line_from_fds(0, 1, false); }

// "-v": each status text on stderr; otherwise none.
inline xfer_message_fn status_on_stderr(bool verbose) {
  if (!verbose) return {};
  const uint64_t began = clock_ms();
  return [began](const char* text) {
    std::fprintf(stderr, "%7.3f %s\n", static_cast<double>(clock_ms() - began) / 1000, text);
  };
}

// The program's exit code for a transfer's result, with its text on stderr.
inline int transfer_exit_code(const char* program, int result) {
  if (result == 0) return 0;
  std::fprintf(stderr, "%s: %s\n", program, xfer_result_text(result).c_str());
  return 1;
}
