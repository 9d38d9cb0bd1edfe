// oru-sz: sends files by ZMODEM on standard input and output, as sz does.
// "-v" shows the status texts on stderr, each after the seconds since the
// start. Exit code 0 when every file arrived, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stdio_transfer.h"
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
  int result;
  {
    raw_stdin terminal;  // put back before the result is written
    auto line = stdio_line();
    result = ZmodemSend(*line, files, status_on_stderr(verbose), nullptr, 24);
    line->drain();
  }
  return transfer_exit_code("oru-sz", result);
}
