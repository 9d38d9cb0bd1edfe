// A real telnet server on the loopback for the tests: Debian's telnetd
// (fetched into the build tree by tools/fetch-telnetd, never installed),
// started once per connection by a small accept loop, as inetd would, with
// `-h -E script`: no banner, and the test's script runs on the pty in place
// of a login.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

#ifndef ORU_TELNETD
#define ORU_TELNETD ""
#endif

inline const char* telnetd_path() { return ORU_TELNETD; }
inline bool telnetd_available() { return access(telnetd_path(), X_OK) == 0; }

struct telnetd_peer {
  int listen_fd = -1;
  int port = 0;
  int stop_pipe[2] = {-1, -1};
  std::thread acceptor;
  std::mutex mu;
  std::vector<pid_t> servers;

  // `script` is the program telnetd runs for each call.
  explicit telnetd_peer(const std::string& script) {
    listen_fd = listen_loopback(port);
    if (listen_fd < 0) return;
    if (pipe2(stop_pipe, O_CLOEXEC) < 0) return;
    std::vector<std::string> argv = {telnetd_path(), "-h", "-E", script};
    acceptor = std::thread([this, argv] { accept_loop(argv); });
  }

  ~telnetd_peer() {
    if (stop_pipe[1] >= 0) (void)!::write(stop_pipe[1], "x", 1);
    if (acceptor.joinable()) acceptor.join();
    for (pid_t pid : servers) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : {listen_fd, stop_pipe[0], stop_pipe[1]})
      if (fd >= 0) close(fd);
  }
  telnetd_peer(const telnetd_peer&) = delete;
  telnetd_peer& operator=(const telnetd_peer&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port); }

 private:
  void accept_loop(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    for (;;) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      pid_t pid = fork();
      if (pid == 0) {
        dup2(c, 0);
        dup2(c, 1);
        dup2(c, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execv(args[0], args.data());
        _exit(127);
      }
      close(c);
      std::lock_guard<std::mutex> g(mu);
      if (pid > 0) servers.push_back(pid);
    }
  }
};
