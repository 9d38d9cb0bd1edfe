// A scripted caller for the simulated service: send text, wait for text.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <string>
#include <vector>

#include "peer_link.h"
#include "sim/sim.h"

struct sim_client {
  int fd = -1;
  std::string got;  // everything received so far
  size_t mark = 0;  // where the next expect starts looking
  bool closed = false;

  explicit sim_client(int f) : fd(f) {}
  ~sim_client() {
    if (fd >= 0) ::close(fd);
  }
  sim_client(const sim_client&) = delete;
  sim_client& operator=(const sim_client&) = delete;

  void send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      // A service that hung up must fail the write, not end the test
      // program with SIGPIPE.
      ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Reads for up to ms; false when the far end closed.
  bool pump(int ms) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, ms) <= 0) return !closed;
    char buf[8192];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      return false;
    }
    got.append(buf, static_cast<size_t>(n));
    return true;
  }

  // Waits until text arrives after the mark; the mark moves past it.
  bool expect(const std::string& text, int timeout_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t at = got.find(text, mark);
      if (at != std::string::npos) {
        mark = at + text.size();
        return true;
      }
      if (closed || std::chrono::steady_clock::now() >= end) return false;
      pump(20);
    }
  }

  // The text between the old mark and the end of the next match of text.
  std::string upto(const std::string& text, int timeout_ms = 20000) {
    size_t from = mark;
    if (!expect(text, timeout_ms)) return "<timeout after: " + got.substr(from) + ">";
    return got.substr(from, mark - from);
  }

  // Waits for the far end to close.
  bool expect_closed(int timeout_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed && std::chrono::steady_clock::now() < end) pump(20);
    return closed;
  }

  // Runs an lrzsz program as the far end of a transfer, in directory cwd, on
  // this caller's line. Its exit status, -1 when it did not start or was killed.
  int run_peer(const std::vector<std::string>& argv, const std::string& cwd) {
    pid_t pid = spawn_peer(argv, cwd, fd, fd);
    if (pid < 0) return -1;
    return wait_peer(pid).status;
  }
};
