// oru-rz: receives a ZMODEM batch on standard input and output into the
// current directory, as rz does. "-v" shows the status texts on stderr, each after the
// seconds since the start.
// Exit code 0 when the batch arrived complete, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "comm/serial_line.h"
#include "platform/ticks.h"
#include "term/zmodem.h"

int main(int argc, char** argv) {
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else {
      std::fprintf(stderr, "usage: oru-rz [-v]\n");
      return 2;
    }
  }
  // On a terminal the line must pass every byte untouched.
  termios saved{};
  bool tty = isatty(0) && tcgetattr(0, &saved) == 0;
  if (tty) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  auto line = line_from_fds(0, 1, false);
  // The sender's start request ("rz\r" and ZRQINIT) is dropped as it
  // stands, without waiting for more: the ZRINIT that opens the batch answers
  // it, and a ZRQINIT that comes later is skipped by the receiver anyway.
  uint8_t start[256];
  if (line->read(start, sizeof start, 60000) > 0) {
    while (line->read(start, sizeof start, 0) > 0) {
    }
  }
  xfer_message_fn message;
  if (verbose) {
    const uint64_t began = clock_ms();
    message = [began](const char* text) {
      std::fprintf(stderr, "%7.3f %s\n", static_cast<double>(clock_ms() - began) / 1000, text);
    };
  }
  int result = ZmodemReceive(*line, message, nullptr, 24);
  if (tty) tcsetattr(0, TCSADRAIN, &saved);
  if (result != 0) {
    std::fprintf(stderr, "oru-rz: %s\n", xfer_result_text(result).c_str());
    return 1;
  }
  return 0;
}
