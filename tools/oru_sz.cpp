// oru-sz: sends files by ZMODEM on standard input and output, as sz does.
// "-v" shows the status texts on stderr, each after the seconds since the
// start. Exit code 0 when every file arrived, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "comm/serial_line.h"
#include "platform/ticks.h"
#include "term/zmodem_send.h"

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) verbose = true;
    else files.emplace_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: oru-sz [-v] FILE...\n");
    return 2;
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
  xfer_message_fn message;
  if (verbose) {
    const uint64_t began = clock_ms();
    message = [began](const char* text) {
      std::fprintf(stderr, "%7.3f %s\n", static_cast<double>(clock_ms() - began) / 1000, text);
    };
  }
  int result = ZmodemSend(*line, files, message, nullptr, 24);
  line->drain();
  if (tty) tcsetattr(0, TCSADRAIN, &saved);
  if (result != 0) {
    std::fprintf(stderr, "oru-sz: %s\n", xfer_result_text(result).c_str());
    return 1;
  }
  return 0;
}
