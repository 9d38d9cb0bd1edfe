// Small helpers for talking to a serial line and to a socket in tests, and
// a pty pair to stand in for a serial device.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "comm/port_map.h"
#include "comm/serial_line.h"
#include "comm/serial_port.h"

inline void send_text(serial_line& line, const std::string& text) {
  line.write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

// Everything the line has ready now, without waiting.
inline std::string take_ready(serial_line& line) {
  std::string got;
  uint8_t buf[512];
  for (;;) {
    int n = line.read(buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
}

// How long a wait for something that is bound to come may take on a
// heavily loaded machine; the normal case returns as soon as it comes.
constexpr int patient_ms = 20000;

// Reads until the text read so far ends with `tail`, or the time is up.
inline std::string read_until(serial_line& line, const std::string& tail, int limit_ms = patient_ms) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  uint8_t buf[512];
  while (got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    int n = line.read(buf, sizeof buf, static_cast<int>(left.count()));
    if (n == LINE_GONE) break;
    if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return got;
}

// Reads exactly n bytes from the line (fewer if the time runs out).
inline std::string read_count(serial_line& line, size_t n, int limit_ms = patient_ms) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  uint8_t buf[512];
  while (got.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    int want = static_cast<int>(std::min(sizeof buf, n - got.size()));
    int r = line.read(buf, want, static_cast<int>(left.count()));
    if (r == LINE_GONE) break;
    if (r > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
  }
  return got;
}

// Polls until ok() holds; false once patient_ms have passed.
template <class F>
bool eventually(F ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient_ms);
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline void fd_send(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads n bytes from a descriptor; fewer when it closes or the time runs out.
inline std::string fd_read_count(int fd, size_t n, int limit_ms = patient_ms) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  char buf[4096];
  while (got.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// True when the descriptor reads end-of-file (the other side hung up) in time.
inline bool fd_sees_eof(int fd, int limit_ms = patient_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  char buf[256];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) return true;
  }
}

// A pty pair: the test holds the master, the code under test opens the
// slave. `slave` stays empty when no pty could be had.
struct pty_pair {
  int master = -1;
  std::string slave;
  pty_pair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) return;
    slave = ptsname(master);
  }
  ~pty_pair() { hang_up(); }
  pty_pair(const pty_pair&) = delete;
  pty_pair& operator=(const pty_pair&) = delete;
  // Closes the master: the slave side sees the device vanish.
  void hang_up() {
    if (master >= 0) close(master);
    master = -1;
  }
};

// COM2 (port 1) mapped to the slave of a pty pair whose master the test
// (or a peer program) holds; every port closed and the map reset after.
struct com2_on_pty : pty_pair {
  com2_on_pty() {
    if (!slave.empty()) port_map_argument("/COM2=" + slave);
  }
  ~com2_on_pty() {
    port_close(-1);
    port_map_reset();
  }
};

// True when nothing is waiting on the descriptor right now.
inline bool fd_quiet(int fd, int wait_ms = 0) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, wait_ms) == 0;
}
