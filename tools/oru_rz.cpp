// oru-rz: receives a ZMODEM batch on standard input and output into the
// current directory, as rz does. "-v" shows the status texts on stderr, each after the
// seconds since the start.
// Exit code 0 when the batch arrived complete, 1 otherwise.
#include <cstdio>
#include <cstring>

#include "stdio_transfer.h"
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
  int result;
  {
    raw_stdin terminal;  // put back before the result is written
    auto line = stdio_line();
    // The sender's start request ("rz\r" and ZRQINIT) is dropped as it
    // stands, without waiting for more: the ZRINIT that opens the batch answers
    // it, and a ZRQINIT that comes later is answered by the receiver.
    uint8_t start[256];
    if (line->read(start, sizeof start, 60000) > 0) {
      while (line->read(start, sizeof start, 0) > 0) {}
    }
    result = ZmodemReceive(*line, status_on_stderr(verbose), nullptr, 24);
  }
  return transfer_exit_code("oru-rz", result);
}
