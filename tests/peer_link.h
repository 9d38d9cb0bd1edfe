// Links between a transfer routine in this process and a real peer program
// (the lrzsz tools), over pipes or a pty pair, optionally through a relay
// that damages the peer's output at seeded rates.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/serial_line.h"
#include "comm/xfer.h"
#include "test_dir.h"

// Starts argv in directory cwd with the given stdin and stdout, stderr to
// /dev/null; every other descriptor is closed in the child.
inline pid_t spawn_peer(const std::vector<std::string>& argv, const std::string& cwd, int in_fd, int out_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(null_fd, 2);
    for (int fd = 3; fd < 4096; ++fd) close(fd);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits for the peer, killing it after timeout_ms. Its exit status (or -1
// when it was killed) and its CPU time in seconds.
struct peer_exit {
  int status = -1;
  double cpu_seconds = 0;
};
// Waits up to timeout_ms for the peer to end, leaving it to be reaped:
// true when it has. Where the kernel has process descriptors the exit
// wakes the wait at once, so a benchmark's wall time is the peer's own,
// not rounded up to the next look; elsewhere the wait looks every 5 ms.
inline bool wait_until_ended(pid_t pid, int timeout_ms) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    close(pidfd);
    return r > 0;
  }
  for (int waited = 0;; waited += 5) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    if (waited >= timeout_ms) return false;
    usleep(5000);
  }
}

inline peer_exit wait_peer(pid_t pid, int timeout_ms = 60000) {
  peer_exit e;
  rusage ru{};
  int status = 0;
  if (!wait_until_ended(pid, timeout_ms)) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &ru);
    return e;
  }
  if (wait4(pid, &status, 0, &ru) != pid) return e;
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  e.cpu_seconds = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return e;
}

// Damage applied by the relay to each byte: a flipped bit, a dropped byte,
// an inserted random byte, each at its own rate, from one seed.
struct line_faults {
  double flip = 0;
  double drop = 0;
  double insert = 0;
  uint64_t seed = 1;
  bool any() const { return flip > 0 || drop > 0 || insert > 0; }
};

// Copies from in_fd to out_fd until in_fd ends, then closes out_fd; what
// came in is appended to *record when given.
inline void relay_bytes(int in_fd, int out_fd, line_faults f, std::string* record = nullptr) {
  std::mt19937_64 rng(f.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<uint8_t> in(16384), out(40000);
  for (;;) {
    ssize_t n = read(in_fd, in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (record) record->append(reinterpret_cast<const char*>(in.data()), static_cast<size_t>(n));
    size_t k = 0;
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t b = in[static_cast<size_t>(i)];
      if (f.any()) {
        if (f.insert > 0 && u(rng) < f.insert) out[k++] = static_cast<uint8_t>(rng());
        if (f.drop > 0 && u(rng) < f.drop) continue;
        if (f.flip > 0 && u(rng) < f.flip) b ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      out[k++] = b;
    }
    size_t done = 0;
    while (done < k) {
      ssize_t w = write(out_fd, out.data() + done, k - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        close(out_fd);
        return;
      }
      done += static_cast<size_t>(w);
    }
  }
  close(out_fd);
}

// As the transfer window does before it starts a download: wait for the
// sender's start request and drop it, up to a quiet gap of quiet_ms (the
// receiver's ZRINIT answers it).
inline void drop_start_request(serial_line& line, int quiet_ms) {
  uint8_t buf[256];
  if (line.read(buf, sizeof buf, 10000) <= 0) return;
  while (line.read(buf, sizeof buf, quiet_ms) > 0) {}
}

// A running peer and the line to it.
struct peer_link {
  pid_t pid = -1;
  std::unique_ptr<serial_line> line;
  std::thread relay;      // the peer's output on its way to us
  std::thread relay_out;  // ours on the way to it
  ~peer_link() {
    if (relay.joinable()) relay.join();
    if (relay_out.joinable()) relay_out.join();
  }
  // Gives the peer a moment to end by itself (closing a pty under it would
  // hang it up), then closes our side and waits for it.
  peer_exit finish(int timeout_ms = 60000, int grace_ms = 2000) {
    wait_until_ended(pid, grace_ms);
    line.reset();
    if (relay_out.joinable()) relay_out.join();
    peer_exit e = wait_peer(pid, timeout_ms);
    if (relay.joinable()) relay.join();
    return e;
  }
};

// Copies a ZMODEM receiver's answers from in_fd to out_fd with the data of
// each ZRINIT hex header (buffer size ZP0 ZP1, capabilities ZF0 in the top
// byte) replaced by `data` and its CRC made to fit, then closes out_fd.
inline void relay_rewriting_zrinit(int in_fd, int out_fd, uint32_t data) {
  static const char digits[] = "0123456789abcdef";
  const std::string prefix =
      "**\x18"
      "B01";
  uint8_t fields[5] = {1, static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data >> 16),
                       static_cast<uint8_t>(data >> 24)};
  uint16_t crc = crc16_block(5, 0, fields);
  std::string replacement;
  for (int i = 1; i < 5; ++i) replacement += {digits[fields[i] >> 4], digits[fields[i] & 15]};
  for (int shift : {12, 8, 4, 0}) replacement += digits[(crc >> shift) & 15];
  const size_t whole = prefix.size() + replacement.size();
  std::string pending, out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.clear();
    for (ssize_t i = 0; i < n; ++i) {
      pending += buf[i];
      // Keep the bytes while they may still begin a ZRINIT.
      while (!pending.empty() && pending.size() <= prefix.size() && prefix.compare(0, pending.size(), pending) != 0) {
        out += pending[0];
        pending.erase(0, 1);
      }
      if (pending.size() == whole) {
        out += prefix + replacement;
        pending.clear();
      }
    }
    if (!out.empty() && write(out_fd, out.data(), out.size()) < 0) break;
  }
  close(out_fd);
}

// What passes between us and the peer on the way: damage to what it sends
// and a record of it, damage to what we send, and its ZRINIT rewritten.
struct peer_route {
  line_faults from_peer;
  std::string* record = nullptr;
  line_faults to_peer;
  int64_t zrinit = -1;  // >= 0: the data its ZRINIT headers carry instead
};

// The peer on two pipes, each way through a relay when the route asks.
inline std::unique_ptr<peer_link> pipe_peer(const std::vector<std::string>& argv, const std::string& cwd,
                                            const peer_route& route) {
  signal(SIGPIPE, SIG_IGN);
  int to_peer[2], from_peer[2];
  if (pipe2(to_peer, O_CLOEXEC) != 0 || pipe2(from_peer, O_CLOEXEC) != 0) return nullptr;
  auto link = std::make_unique<peer_link>();
  link->pid = spawn_peer(argv, cwd, to_peer[0], from_peer[1]);
  close(to_peer[0]);
  close(from_peer[1]);
  int our_in = from_peer[0], our_out = to_peer[1];
  if (route.from_peer.any() || route.record || route.zrinit >= 0) {
    int relayed[2];
    if (pipe2(relayed, O_CLOEXEC) != 0) return nullptr;
    link->relay = std::thread([in = from_peer[0], out = relayed[1], route] {
      if (route.zrinit >= 0) relay_rewriting_zrinit(in, out, static_cast<uint32_t>(route.zrinit));
      else relay_bytes(in, out, route.from_peer, route.record);
      close(in);
    });
    our_in = relayed[0];
  }
  if (route.to_peer.any()) {
    int relayed[2];
    if (pipe2(relayed, O_CLOEXEC) != 0) return nullptr;
    link->relay_out = std::thread([in = relayed[0], out = to_peer[1], faults = route.to_peer] {
      relay_bytes(in, out, faults);
      close(in);
    });
    our_out = relayed[1];
  }
  link->line = line_from_fds(our_in, our_out, true);
  return link;
}

// The peer on two pipes; with faults its output passes the relay first.
// With `record`, what the peer sent is kept there as it arrived.
inline std::unique_ptr<peer_link> pipe_peer(const std::vector<std::string>& argv, const std::string& cwd,
                                            line_faults faults = {}, std::string* record = nullptr) {
  peer_route route;
  route.from_peer = faults;
  route.record = record;
  return pipe_peer(argv, cwd, route);
}

// The peer on the slave side of a raw pty pair; we hold the master.
inline std::unique_ptr<peer_link> pty_peer(const std::vector<std::string>& argv, const std::string& cwd) {
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return nullptr;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  auto link = std::make_unique<peer_link>();
  link->pid = spawn_peer(argv, cwd, slave, slave);
  close(slave);
  link->line = line_from_fds(master, master, true);
  return link;
}

// Two real programs joined by pipes, the first one's output through the
// relay: sender | relay | receiver, receiver -> sender directly.
struct program_pair {
  pid_t sender = -1;
  pid_t receiver = -1;
  std::thread relay;
};
inline void run_program_pair(const std::vector<std::string>& sender, const std::string& sender_cwd,
                             const std::vector<std::string>& receiver, const std::string& receiver_cwd,
                             line_faults faults, peer_exit& sender_exit, peer_exit& receiver_exit,
                             int timeout_ms = 60000) {
  signal(SIGPIPE, SIG_IGN);
  int s_out[2], r_in[2], back[2];
  if (pipe2(s_out, O_CLOEXEC) != 0 || pipe2(r_in, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0) return;
  pid_t s = spawn_peer(sender, sender_cwd, back[0], s_out[1]);
  pid_t r = spawn_peer(receiver, receiver_cwd, r_in[0], back[1]);
  close(s_out[1]);
  close(r_in[0]);
  close(back[0]);
  close(back[1]);
  std::thread relay([in = s_out[0], out = r_in[1], faults] {
    relay_bytes(in, out, faults);
    close(in);
  });
  receiver_exit = wait_peer(r, timeout_ms);
  sender_exit = wait_peer(s, timeout_ms);
  relay.join();
}

inline std::string random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(rng());
  return s;
}
