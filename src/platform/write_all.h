// Writing a whole buffer to a file descriptor (a terminal, a file, a pipe to
// a helper program). It calls only write() and reads errno, so a signal
// handler may use it too.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Writes all len bytes, again after an interrupted write; false when a
// write fails (the rest is not written).
inline bool write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}
