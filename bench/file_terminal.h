// A terminal backend drawing into a scratch file, for benchmarks that count
// the bytes a real terminal would receive. take() returns what was written
// since the last call and empties the file.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/term_backend.h"

struct file_terminal {
  char path[32] = "/tmp/oru-bench-XXXXXX";
  int fd = mkstemp(path);
  // A keyboard that stays silent: a pipe nobody writes to (a closed or
  // finished standard input would read as the terminal gone).
  int quiet[2] = {-1, -1};
  int null_in = pipe(quiet) == 0 ? quiet[0] : -1;
  std::unique_ptr<screen_backend> backend;

  file_terminal() {
    term_options o;
    o.in_fd = null_in;
    o.out_fd = fd;
    o.term = "xterm-256color";
    o.rows = 25;
    o.cols = 80;
    o.catch_signals = false;
    std::string error;
    backend = open_terminal_backend(o, &error);
    if (!backend) abort();
  }
  ~file_terminal() {
    backend.reset();
    close(fd);
    close(quiet[0]);
    close(quiet[1]);
    unlink(path);
  }
  file_terminal(const file_terminal&) = delete;
  file_terminal& operator=(const file_terminal&) = delete;

  long take() {
    long n = lseek(fd, 0, SEEK_END);
    if (ftruncate(fd, 0) != 0) abort();
    lseek(fd, 0, SEEK_SET);
    return n;
  }
};
