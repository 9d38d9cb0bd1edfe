// A real OpenSSH server on the loopback for one test: its own directory,
// config, host key, log and ForceCommand script (the "board"), and a test
// account with a random name and password that lives as long as the server.
// An account can only be made by root: sshd_peer::usable() says whether
// this process can run one, and why not.
#pragma once
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_dir.h"

inline constexpr const char* SSHD_PROGRAM = "/usr/sbin/sshd";

// Runs a shell command line; its exit status.
inline int run_shell(const std::string& command) {
  int r = std::system(command.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Binds a TCP socket to a port of the kernel's pick on 127.0.0.1; the port.
inline int bind_loopback(int fd) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A port no one listens on just now.
inline int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = bind_loopback(fd);
  close(fd);
  return port;
}

inline std::string random_word(size_t n, const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789") {
  std::random_device rd;
  std::string s;
  size_t k = std::char_traits<char>::length(alphabet);
  for (size_t i = 0; i < n; ++i) s += alphabet[rd() % k];
  return s;
}

// "SHA256:..." of a public key file, as ssh-keygen shows it.
inline std::string key_fingerprint(const std::string& pub_path) {
  std::string out;
  FILE* p = popen(("ssh-keygen -l -E sha256 -f " + pub_path).c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  size_t at = out.find("SHA256:");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find(' ', at) - at);
}

// "type base64" of a public key file, without its comment.
inline std::string public_key_text(const std::string& pub_path) {
  std::string key = read_file(pub_path);
  size_t second = key.find(' ', key.find(' ') + 1);
  return key.substr(0, std::min(second, key.find_last_not_of("\n") + 1));
}

struct sshd_options {
  std::string script;                 // the board: sh text run for every log-on
  std::string host_key = "ed25519";   // "ed25519" or "rsa"
  std::string extra;                  // more sshd_config lines
  bool keyboard_interactive = false;  // through PAM instead of plain passwords
};

inline sshd_options sshd_script(const std::string& script) {
  sshd_options o;
  o.script = script;
  return o;
}

struct sshd_peer {
  std::string dir;  // everything of the server's; the account's home
  std::string user, password;
  int port = 0;
  pid_t pid = -1;
  std::string error;  // why it is not running

  // Whether this process can run a server with a test account.
  static std::string unusable() {
    if (geteuid() != 0) return "the test account can be made only by root";
    if (access(SSHD_PROGRAM, X_OK) != 0) return "no sshd (tools/setup-deps installs openssh-server)";
    return "";
  }

  explicit sshd_peer(const sshd_options& o) {
    error = unusable();
    if (!error.empty()) return;
    char tmpl[] = "/tmp/oru-sshd-XXXXXX";
    dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
    user = "oru" + random_word(8);
    password = random_word(16);
    mkdir("/run/sshd", 0755);  // sshd's privilege-separation directory
    // useradd takes a lock on the account files that other tests may hold.
    bool made = false;
    for (int i = 0; i < 50 && !made; ++i) {
      made = run_shell("useradd -M -N -s /bin/sh -d " + dir + " " + user + " 2>/dev/null") == 0;
      if (!made) usleep(100000);
    }
    if (!made) {
      error = "useradd failed";
      return;
    }
    for (int i = 0; i < 50; ++i) {
      if (run_shell("echo '" + user + ":" + password + "' | chpasswd 2>/dev/null") == 0) break;
      usleep(100000);
    }
    run_shell("ssh-keygen -q -t " + o.host_key + " -N '' -f " + dir + "/host_key");
    write_file(dir + "/board.sh", "#!/bin/sh\n" + o.script);
    chmod((dir + "/board.sh").c_str(), 0755);
    std::filesystem::create_directory(dir + "/files");
    run_shell("chown " + user + " " + dir + "/files");
    port = free_loopback_port();
    write_file(dir + "/sshd_config",
               "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + dir + "/host_key\nPidFile " +
                   dir + "/sshd.pid\nUsePAM " + (o.keyboard_interactive ? "yes" : "no") + "\nPasswordAuthentication " +
                   (o.keyboard_interactive ? "no" : "yes") + "\nKbdInteractiveAuthentication " +
                   (o.keyboard_interactive ? "yes" : "no") + "\nPubkeyAuthentication yes\nAuthorizedKeysFile " + dir +
                   "/authorized_keys\nStrictModes no\nPermitRootLogin no\nAllowUsers " + user + "\nForceCommand " +
                   dir + "/board.sh\nLogLevel VERBOSE\nMaxAuthTries 20\n" + o.extra);
    pid = fork();
    if (pid == 0) {
      for (int fd = 3; fd < 4096; ++fd) close(fd);
      execl(SSHD_PROGRAM, SSHD_PROGRAM, "-D", "-f", (dir + "/sshd_config").c_str(), "-E", (dir + "/sshd.log").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once it takes connections.
    for (int i = 0; i < 500; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return;
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        error = "sshd did not start: " + read_file(dir + "/sshd.log");
        return;
      }
      usleep(10000);
    }
    error = "sshd did not listen";
  }
  ~sshd_peer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!user.empty()) {
      // A call's processes may outlive the server for a moment: -f.
      for (int i = 0; i < 50 && run_shell("userdel -f " + user + " 2>/dev/null") != 0; ++i) usleep(100000);
    }
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  sshd_peer(const sshd_peer&) = delete;
  sshd_peer& operator=(const sshd_peer&) = delete;

  bool running() const { return error.empty(); }
  std::string log() const { return read_file(dir + "/sshd.log"); }
  // "SHA256:..." of the server's host key, as ssh-keygen shows it.
  std::string fingerprint() const { return key_fingerprint(dir + "/host_key.pub"); }
  // The name a known-hosts line gives this server.
  std::string known_hosts_name() const { return "[127.0.0.1]:" + std::to_string(port); }
};
