/*
 * Runs a serial line over plain file descriptors, one for reading and one for writing. Calls
 * broken off by a signal are tried again. End of file and hard errors come back as LINE_GONE,
 * while a line that is merely empty or full leads to a time-out, a zero count or another wait.
 * Control lines keep the base class's defaults.
 */
#include "comm/serial_line.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
struct fd_line : serial_line {
  int in_fd;
  int out_fd;
  bool owns;

  fd_line(int in, int out, bool own) : in_fd(in), out_fd(out), owns(own) {}
  ~fd_line() override {
    if (!owns) return;
    close(in_fd);
    // A descriptor given twice is closed once; a second close could hit an unrelated file that had
    // reused the number.
    if (out_fd != in_fd) close(out_fd);
  }

  int read(uint8_t* buf, int max, int timeout_ms) override {
    pollfd p{in_fd, POLLIN, 0};
    for (;;) {
      int r = poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return LINE_GONE;
      if (r == 0) return LINE_TIMEOUT;
      break;
    }
    for (;;) {
      ssize_t n = ::read(in_fd, buf, static_cast<size_t>(max));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return LINE_TIMEOUT;
      // Zero bytes here means end of file, so callers must pass a max of at least 1.
      if (n <= 0) return LINE_GONE;
      return static_cast<int>(n);
    }
  }

  int write(const uint8_t* buf, int len) override {
    int done = 0;
    while (done < len) {
      ssize_t n = ::write(out_fd, buf + done, static_cast<size_t>(len - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{out_fd, POLLOUT, 0};
        // The result can be ignored: the write that follows reports a dead line itself.
        poll(&p, 1, 100);
        continue;
      }
      if (n <= 0) return LINE_GONE;
      done += static_cast<int>(n);
    }
    return len;
  }

  int write_some(const uint8_t* buf, int len, int timeout_ms) override {
    pollfd p{out_fd, POLLOUT, 0};
    for (;;) {
      int r = poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return LINE_GONE;
      if (r == 0) return 0;
      break;
    }
    // Writable means room for some bytes, not for all of them: write what
    // fits without blocking.
    int flags = fcntl(out_fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(out_fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t n;
    do n = ::write(out_fd, buf, static_cast<size_t>(len));
    while (n < 0 && errno == EINTR);
    // The fcntl below may overwrite errno, which still has to tell a full line from a dead one.
    int saved = errno;
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(out_fd, F_SETFL, flags);
    if (n < 0) return (saved == EAGAIN || saved == EWOULDBLOCK) ? 0 : LINE_GONE;
    return static_cast<int>(n);
  }

  int poll_fd() const override { return in_fd; }
};
}  // namespace

std::unique_ptr<serial_line> line_from_fds(int in_fd, int out_fd, bool owns) {
  return std::make_unique<fd_line>(in_fd, out_fd, owns);
}
