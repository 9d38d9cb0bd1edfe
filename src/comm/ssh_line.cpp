#include "comm/ssh_line.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/shared_library.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Today's choices first, then what old boards offer. libssh leaves the old
// ones out unless they are named.
constexpr const char* CIPHERS =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* OLD_CIPHERS = ",aes256-cbc,aes192-cbc,aes128-cbc,3des-cbc";
constexpr const char* KEX =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group14-sha256";
constexpr const char* OLD_KEX = ",diffie-hellman-group14-sha1,diffie-hellman-group1-sha1";
constexpr const char* HOST_KEYS =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256";
constexpr const char* OLD_HOST_KEYS = ",ssh-rsa";

// Keyboard-interactive rounds before the board is taken to be asking for
// something ORU cannot answer.
constexpr int KBDINT_ROUNDS = 8;

// The libssh functions a call uses. libssh is loaded with the first call,
// not at start (it brings libcrypto and the Kerberos libraries with it); a
// machine without it fails an ssh call and nothing else.
// clang-format off
#define SSH_FUNCTIONS(X) X(ssh_channel_close) X(ssh_channel_free) X(ssh_channel_is_closed) X(ssh_channel_is_eof) \
  X(ssh_channel_is_open) X(ssh_channel_new) X(ssh_channel_open_session) X(ssh_channel_poll) \
  X(ssh_channel_read_nonblocking) X(ssh_channel_request_pty_size) X(ssh_channel_request_send_break) \
  X(ssh_channel_request_shell) X(ssh_channel_window_size) X(ssh_channel_write) X(ssh_clean_pubkey_hash) \
  X(ssh_connect) X(ssh_disconnect) X(ssh_free) X(ssh_get_error) X(ssh_get_fd) X(ssh_get_fingerprint_hash) \
  X(ssh_get_publickey_hash) X(ssh_get_server_publickey) X(ssh_is_connected) X(ssh_key_free) X(ssh_key_type) \
  X(ssh_key_type_to_char) X(ssh_known_hosts_parse_line) X(ssh_knownhosts_entry_free) X(ssh_new) X(ssh_options_set) \
  X(ssh_pki_import_privkey_file) X(ssh_session_is_known_server) X(ssh_session_update_known_hosts) \
  X(ssh_string_free_char) X(ssh_userauth_agent) X(ssh_userauth_kbdint) X(ssh_userauth_kbdint_getnprompts) \
  X(ssh_userauth_kbdint_getprompt) X(ssh_userauth_kbdint_setanswer) X(ssh_userauth_list) X(ssh_userauth_none) \
  X(ssh_userauth_password) X(ssh_userauth_publickey)
// clang-format on

LIBRARY_FUNCTION_TABLE(ssh_functions, SSH_FUNCTIONS)
library_functions<ssh_functions> libssh(SSH_LIBRARY, bind_ssh_functions);

int ms_left(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

std::string fingerprint_of(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (libssh->ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != SSH_OK) return "";
  char* text = libssh->ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  libssh->ssh_clean_pubkey_hash(&hash);
  std::string fp = text ? text : "";
  libssh->ssh_string_free_char(text);
  return fp;
}

// The name a known-hosts line gives the board: "host", or "[host]:port"
// off the usual port.
std::string known_hosts_name(const ssh_target& t) {
  if (t.port == SSH_DEFAULT_PORT) return t.host;
  return "[" + t.host + "]:" + std::to_string(t.port);
}

// The fingerprints of the keys the file remembers for the board. libssh
// reports a changed key without the entry it was compared with.
std::string remembered_fingerprints(const ssh_target& t) {
  std::ifstream in(t.known_hosts);
  std::string line, found;
  std::string name = known_hosts_name(t);
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ssh_knownhosts_entry* entry = nullptr;
    if (libssh->ssh_known_hosts_parse_line(name.c_str(), line.c_str(), &entry) == SSH_OK && entry && entry->publickey) {
      std::string fp = fingerprint_of(entry->publickey);
      if (!fp.empty() && found.find(fp) == std::string::npos) found += (found.empty() ? "" : ", ") + fp;
    }
    if (entry) libssh->ssh_knownhosts_entry_free(entry);
  }
  return found;
}

// The known-hosts file as ORU keeps it: a regular file, 0600, created so
// before libssh writes to it (libssh would create it 0644).
bool prepare_known_hosts(const std::string& path, std::string& why) {
  if (path.empty()) {
    why = "no known-hosts file was named";
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      why = std::string("cannot create it (") + std::strerror(errno) + ")";
      return false;
    }
    if (fd >= 0) close(fd);
    if (lstat(path.c_str(), &st) != 0) {
      why = std::string("cannot read it (") + std::strerror(errno) + ")";
      return false;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    why = "it is not a plain file";
    return false;
  }
  if ((st.st_mode & 0777) != 0600 && chmod(path.c_str(), 0600) != 0) {
    why = std::string("cannot make it private (") + std::strerror(errno) + ")";
    return false;
  }
  if (access(path.c_str(), R_OK | W_OK) != 0) {
    why = std::string("cannot read and write it (") + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Ends a session and closes its socket. libssh closes a socket it was
// handed only on some paths (not after a time-out), so whatever is still
// open under the number afterwards, and is the same socket, is closed here.
void end_session(ssh_session session, int fd) {
  struct stat before {};
  bool known = fd >= 0 && fstat(fd, &before) == 0;
  if (libssh->ssh_is_connected(session)) libssh->ssh_disconnect(session);
  libssh->ssh_free(session);
  struct stat after {};
  if (known && fstat(fd, &after) == 0 && after.st_ino == before.st_ino && after.st_dev == before.st_dev) close(fd);
}

// The session channel as a serial line. libssh wants one caller at a time:
// the port's pump reads and writes, another thread may hang up or send a
// break, so every libssh call is made under `m`; waits happen outside it,
// in poll on the session's socket.
struct ssh_channel_line : serial_line {
  mutable std::mutex m;
  ssh_session session;
  ssh_channel channel;
  int fd;
  std::atomic<bool> up{true};

  ssh_channel_line(ssh_session s, ssh_channel c) : session(s), channel(c), fd(libssh->ssh_get_fd(s)) {}
  ~ssh_channel_line() override {
    std::lock_guard<std::mutex> g(m);
    hang_up_locked();
  }

  void hang_up_locked() {
    if (channel) {
      if (libssh->ssh_channel_is_open(channel)) libssh->ssh_channel_close(channel);
      libssh->ssh_channel_free(channel);
      channel = nullptr;
    }
    if (session) end_session(session, fd);
    session = nullptr;
    up = false;
  }

  // What libssh holds or the socket has ready: a count, 0, or LINE_GONE.
  // libssh takes in every packet the socket holds on any read, so reading
  // the error stream may bring the board's last output together with its
  // EOF and close: the end is believed only after both streams were read
  // again and had nothing.
  int take_locked(uint8_t* buf, int max) {
    if (!up || !channel) return LINE_GONE;
    for (int round = 0; round < 2; ++round) {
      bool ended = false;
      for (int is_stderr = 0; is_stderr < 2; ++is_stderr) {
        int n = libssh->ssh_channel_read_nonblocking(channel, buf, static_cast<uint32_t>(max), is_stderr);
        if (n > 0) return n;
        if (n < 0 && n != SSH_AGAIN) ended = true;
      }
      if (!ended && !libssh->ssh_channel_is_eof(channel) && !libssh->ssh_channel_is_closed(channel) &&
          libssh->ssh_is_connected(session))
        return 0;
    }
    up = false;
    return LINE_GONE;
  }

  // Waits for the socket to become readable; false when the wait ran out.
  bool wait_readable(int ms) const {
    pollfd p{fd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r != 0;
  }

  int read(uint8_t* buf, int max, int timeout_ms) override {
    if (max <= 0) return 0;
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
      int n;
      {
        std::lock_guard<std::mutex> g(m);
        n = take_locked(buf, max);
      }
      if (n != 0) return n;
      int left = ms_left(deadline);
      if (left == 0 || !wait_readable(left)) return LINE_TIMEOUT;
    }
  }

  int write_some(const uint8_t* buf, int len, int timeout_ms) override {
    if (len <= 0) return 0;
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m);
        if (!up || !channel) return LINE_GONE;
        // Only what the board's window takes, so libssh never waits for a
        // window adjust while it holds the line.
        uint32_t window = libssh->ssh_channel_window_size(channel);
        if (window > 0) {
          uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(len), window);
          int r = libssh->ssh_channel_write(channel, buf, n);
          if (r < 0) {
            up = false;
            return LINE_GONE;
          }
          return r;
        }
        // Window adjusts come in with the received packets.
        if (libssh->ssh_channel_poll(channel, 0) == SSH_ERROR) {
          up = false;
          return LINE_GONE;
        }
        if (libssh->ssh_channel_window_size(channel) > 0) continue;
      }
      int left = ms_left(deadline);
      if (left == 0 || !wait_readable(left)) return 0;
    }
  }

  int write(const uint8_t* buf, int len) override {
    int done = 0;
    while (done < len) {
      int r = write_some(buf + done, len - done, 100);
      if (r < 0) return LINE_GONE;
      done += r;
    }
    return len;
  }

  void set_dtr(bool on) override {
    if (on) return;
    std::lock_guard<std::mutex> g(m);
    hang_up_locked();
  }
  bool carrier() const override { return up; }
  void send_break(int ms) override {
    std::lock_guard<std::mutex> g(m);
    if (up && channel) libssh->ssh_channel_request_send_break(channel, static_cast<uint32_t>(ms > 0 ? ms : 0));
  }
  int poll_fd() const override { return fd; }
};

}  // namespace

// What the connecting thread and the caller share. The thread keeps its own
// reference, so a caller that gives up never waits for a name lookup.
struct ssh_call_state {
  ssh_target target;
  std::mutex m;
  std::condition_variable cv;
  ssh_state state = ssh_state::working;
  ssh_failure failure = ssh_failure::none;
  std::string message;
  ssh_host_key key;
  int answer = -1;  // -1 not yet, 0 no, 1 yes
  bool cancelled = false;
  int socket_fd = -1;  // while connecting: shut down to give up at once
  std::unique_ptr<serial_line> line;

  // Notes why the call ends (the first reason stands); the caller hears of
  // it from finish(), once the session and its socket are closed.
  void fail(ssh_failure f, std::string why) {
    std::lock_guard<std::mutex> g(m);
    if (failure != ssh_failure::none) return;
    failure = cancelled ? ssh_failure::cancelled : f;
    message = cancelled ? ssh_failure_text(ssh_failure::cancelled) : std::move(why);
  }
  void finish() {
    std::lock_guard<std::mutex> g(m);
    if (failure == ssh_failure::none) {
      failure = ssh_failure::cancelled;
      message = ssh_failure_text(failure);
    }
    state = ssh_state::failed;
    cv.notify_all();
  }
  bool is_cancelled() {
    std::lock_guard<std::mutex> g(m);
    return cancelled;
  }
};

namespace {

// Looks the name up and connects within the wait; the socket or -1 after
// s.fail().
int connect_socket(ssh_call_state& s, clock_type::time_point deadline) {
  const ssh_target& t = s.target;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(t.port);
  int rc = getaddrinfo(t.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    s.fail(ssh_failure::lookup, "Cannot find the address of " + t.host + " (" + gai_strerror(rc) + ")");
    return -1;
  }
  bool refused = false;
  int fd = -1;
  std::string last_error;
  for (addrinfo* a = found; a && fd < 0 && !s.is_cancelled(); a = a->ai_next) {
    int sock = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (sock < 0) continue;
    {
      std::lock_guard<std::mutex> g(s.m);
      s.socket_fd = sock;
    }
    int err = 0;
    if (connect(sock, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{sock, POLLOUT, 0};
        int r;
        do r = poll(&p, 1, ms_left(deadline));
        while (r < 0 && errno == EINTR);
        socklen_t len = sizeof err;
        if (r <= 0) err = ETIMEDOUT;
        else if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
    {
      std::lock_guard<std::mutex> g(s.m);
      s.socket_fd = -1;
    }
    if (err == 0) {
      fd = sock;
      break;
    }
    if (err == ECONNREFUSED) refused = true;
    last_error = std::strerror(err);
    close(sock);
  }
  freeaddrinfo(found);
  if (fd < 0) {
    if (refused) s.fail(ssh_failure::refused, t.host + " refused the connection on port " + port);
    else if (ms_left(deadline) == 0) s.fail(ssh_failure::no_answer, "No answer from " + t.host + " on port " + port);
    else s.fail(ssh_failure::refused, "Cannot reach " + t.host + " (" + last_error + ")");
    return -1;
  }
  // libssh reads and writes the socket in blocking mode, waiting in poll.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void set_wait(ssh_session session, clock_type::time_point deadline) {
  long usec = static_cast<long>(std::max(ms_left(deadline), 1)) * 1000;
  libssh->ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

// The key exchange failed: why, in the user's words.
void fail_kex(ssh_call_state& s, ssh_session session, clock_type::time_point deadline) {
  std::string error = libssh->ssh_get_error(session);
  if (error.find("no match for method") != std::string::npos || error.find("no common") != std::string::npos) {
    s.fail(ssh_failure::old_algorithms,
           s.target.old_ciphers
               ? "The board and ORU have no cipher or key exchange in common (" + error + ")"
               : "The board offers only old ciphers or key exchanges; \"Allow old ciphers\" in its entry "
                 "may reach it (" +
                     error + ")");
  } else if (ms_left(deadline) == 0 || error.find("imeout") != std::string::npos) {
    s.fail(ssh_failure::no_answer, "No ssh answer from " + s.target.host + " within the wait");
  } else {
    s.fail(ssh_failure::closed, "The board closed the connection during the key exchange (" + error + ")");
  }
}

// Checks the board's key against the file; true to go on to the log-on.
bool check_host_key(ssh_call_state& s, ssh_session session) {
  ssh_key key = nullptr;
  if (libssh->ssh_get_server_publickey(session, &key) != SSH_OK) {
    s.fail(ssh_failure::closed, "The board sent no host key");
    return false;
  }
  ssh_host_key k;
  k.type = libssh->ssh_key_type_to_char(libssh->ssh_key_type(key))
               ? libssh->ssh_key_type_to_char(libssh->ssh_key_type(key))
               : "unknown";
  k.fingerprint = fingerprint_of(key);
  libssh->ssh_key_free(key);
  {
    std::lock_guard<std::mutex> g(s.m);
    s.key = k;
  }
  std::string why;
  if (!prepare_known_hosts(s.target.known_hosts, why)) {
    s.fail(ssh_failure::known_hosts, "Cannot use the known-hosts file: " + why);
    return false;
  }
  switch (libssh->ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK: return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
      std::string old = remembered_fingerprints(s.target);
      {
        std::lock_guard<std::mutex> g(s.m);
        s.key.old_fingerprint = old;
      }
      s.fail(ssh_failure::host_key_changed,
             "WARNING: the host key of " + s.target.host + " has changed! Remembered: " +
                 (old.empty() ? "(unreadable)" : old) + "; now " + k.type + " " + k.fingerprint +
                 ". The call is ended before logging on. If the board has really changed its key, "
                 "remove its line from the known-hosts file.");
      return false;
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
      s.fail(ssh_failure::known_hosts,
             std::string("Cannot read the known-hosts file (") + libssh->ssh_get_error(session) + ")");
      return false;
  }
  // Ask, and wait for the answer (as long as the user takes).
  int answer;
  {
    std::unique_lock<std::mutex> lk(s.m);
    s.state = ssh_state::unknown_key;
    s.cv.notify_all();
    s.cv.wait(lk, [&] { return s.answer >= 0 || s.cancelled; });
    answer = s.cancelled ? 0 : s.answer;
    if (s.state == ssh_state::unknown_key) s.state = ssh_state::working;
  }
  if (answer != 1) {
    s.fail(ssh_failure::host_key_refused, "Host key not accepted: the call is ended");
    return false;
  }
  if (libssh->ssh_session_update_known_hosts(session) != SSH_OK) {
    s.fail(ssh_failure::known_hosts, std::string("Cannot remember the key (") + libssh->ssh_get_error(session) + ")");
    return false;
  }
  return true;
}

// Answers keyboard-interactive prompts: the password to those that do not
// echo, the user name to those that do.
int log_on_kbdint(ssh_session session, const ssh_target& t) {
  int rc = libssh->ssh_userauth_kbdint(session, nullptr, nullptr);
  for (int round = 0; rc == SSH_AUTH_INFO && round < KBDINT_ROUNDS; ++round) {
    int prompts = libssh->ssh_userauth_kbdint_getnprompts(session);
    for (int i = 0; i < prompts; ++i) {
      char echo = 0;
      libssh->ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
      const std::string& answer = echo ? t.user : t.password;
      if (libssh->ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), answer.c_str()) < 0)
        return SSH_AUTH_ERROR;
    }
    rc = libssh->ssh_userauth_kbdint(session, nullptr, nullptr);
  }
  return rc;
}

// Tries the ways the board offers: none, the entry's key file, the agent,
// keyboard-interactive, password. True once one is accepted.
bool log_on(ssh_call_state& s, ssh_session session) {
  const ssh_target& t = s.target;
  int rc = libssh->ssh_userauth_none(session, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return true;
  if (rc == SSH_AUTH_ERROR) {
    s.fail(ssh_failure::closed,
           std::string("The board closed the connection (") + libssh->ssh_get_error(session) + ")");
    return false;
  }
  int methods = libssh->ssh_userauth_list(session, nullptr);
  std::string tried;
  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && !t.key_file.empty()) {
    ssh_key key = nullptr;
    if (libssh->ssh_pki_import_privkey_file(t.key_file.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
      s.fail(ssh_failure::auth_failed, "Cannot read the key file " + t.key_file);
      return false;
    }
    rc = libssh->ssh_userauth_publickey(session, nullptr, key);
    libssh->ssh_key_free(key);
    if (rc == SSH_AUTH_SUCCESS) return true;
    tried += " key file,";
  }
  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) && getenv("SSH_AUTH_SOCK")) {
    rc = libssh->ssh_userauth_agent(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return true;
  }
  if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
    rc = log_on_kbdint(session, t);
    if (rc == SSH_AUTH_SUCCESS) return true;
    tried += " keyboard-interactive,";
  }
  if ((methods & SSH_AUTH_METHOD_PASSWORD) && !t.password.empty()) {
    rc = libssh->ssh_userauth_password(session, nullptr, t.password.c_str());
    if (rc == SSH_AUTH_SUCCESS) return true;
    tried += " password,";
  }
  if (!libssh->ssh_is_connected(session)) {
    s.fail(ssh_failure::closed, "The board closed the connection while logging on");
    return false;
  }
  if (!tried.empty()) tried.pop_back();
  s.fail(ssh_failure::auth_failed,
         "Authentication failed for user " + t.user +
             (tried.empty() ? " (the board offers no way ORU can log on)" : " (tried:" + tried + ")"));
  return false;
}

// The session channel with its pty and shell; null after s.fail().
ssh_channel open_shell(ssh_call_state& s, ssh_session session) {
  ssh_channel channel = libssh->ssh_channel_new(session);
  const char* step = "the session";
  if (channel && libssh->ssh_channel_open_session(channel) == SSH_OK) {
    std::string term = s.target.terminal.empty() ? SSH_DEFAULT_TERMINAL : s.target.terminal;
    step = "the terminal";
    if (libssh->ssh_channel_request_pty_size(channel, term.c_str(), SSH_COLUMNS, SSH_ROWS) == SSH_OK) {
      step = "the shell";
      if (libssh->ssh_channel_request_shell(channel) == SSH_OK) return channel;
    }
  }
  bool connected = libssh->ssh_is_connected(session);
  if (channel) libssh->ssh_channel_free(channel);
  if (connected) s.fail(ssh_failure::channel_refused, std::string("The board refused ") + step);
  else s.fail(ssh_failure::closed, "The board closed the connection");
  return nullptr;
}

bool connect_call(ssh_call_state& s);

void run_call(const std::shared_ptr<ssh_call_state>& sp) {
  if (!connect_call(*sp)) sp->finish();
}

// Connects, checks the key, logs on; true once the line is handed over.
bool connect_call(ssh_call_state& s) {
  const ssh_target& t = s.target;
  auto deadline = clock_type::now() + std::chrono::milliseconds(t.wait_ms);
  std::string why;
  if (!prepare_known_hosts(t.known_hosts, why)) {
    s.fail(ssh_failure::known_hosts, "Cannot use the known-hosts file: " + why);
    return false;
  }
  int fd = connect_socket(s, deadline);
  if (fd < 0) return false;
  ssh_session session = libssh->ssh_new();
  if (!session) {
    close(fd);
    s.fail(ssh_failure::closed, "Out of memory");
    return false;
  }
  // ORU's file alone decides which keys are known: no /etc/ssh, no ~/.ssh.
  int off = 0, port = t.port;
  libssh->ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &off);
  libssh->ssh_options_set(session, SSH_OPTIONS_HOST, t.host.c_str());
  libssh->ssh_options_set(session, SSH_OPTIONS_PORT, &port);
  if (!t.user.empty()) libssh->ssh_options_set(session, SSH_OPTIONS_USER, t.user.c_str());
  libssh->ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, t.known_hosts.c_str());
  libssh->ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, t.known_hosts.c_str());
  std::string ciphers = std::string(CIPHERS) + (t.old_ciphers ? OLD_CIPHERS : "");
  std::string kex = std::string(KEX) + (t.old_ciphers ? OLD_KEX : "");
  std::string host_keys = std::string(HOST_KEYS) + (t.old_ciphers ? OLD_HOST_KEYS : "");
  libssh->ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, ciphers.c_str());
  libssh->ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, ciphers.c_str());
  libssh->ssh_options_set(session, SSH_OPTIONS_KEY_EXCHANGE, kex.c_str());
  libssh->ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, host_keys.c_str());
  if (t.old_ciphers) {
    std::string accepted = std::string(HOST_KEYS) + OLD_HOST_KEYS;
    libssh->ssh_options_set(session, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, accepted.c_str());
  }
  libssh->ssh_options_set(session, SSH_OPTIONS_FD, &fd);
  set_wait(session, deadline);
  {
    std::lock_guard<std::mutex> g(s.m);
    s.socket_fd = s.cancelled ? -1 : fd;
  }
  bool ok = !s.is_cancelled() && libssh->ssh_connect(session) == SSH_OK;
  if (!ok) fail_kex(s, session, deadline);
  if (ok) ok = check_host_key(s, session);
  if (ok) {
    // The log-on gets a wait of its own: the user may have taken a while
    // over the key.
    auto logon_deadline = clock_type::now() + std::chrono::milliseconds(t.wait_ms);
    set_wait(session, logon_deadline);
    ok = !s.is_cancelled() && log_on(s, session);
  }
  ssh_channel channel = ok ? open_shell(s, session) : nullptr;
  {
    std::lock_guard<std::mutex> g(s.m);
    s.socket_fd = -1;
  }
  if (!channel) {
    end_session(session, fd);
    return false;
  }
  auto line = std::make_unique<ssh_channel_line>(session, channel);
  std::lock_guard<std::mutex> g(s.m);
  if (s.cancelled) return false;  // the line hangs up as it goes
  s.line = std::move(line);
  s.state = ssh_state::connected;
  s.cv.notify_all();
  return true;
}

}  // namespace

ssh_call::ssh_call(ssh_target target) : s_(std::make_shared<ssh_call_state>()) {
  s_->target = std::move(target);
  std::string why;
  if (!libssh.load(why)) {
    s_->fail(ssh_failure::no_library, why + ". Install libssh (Debian's libssh-4) to call boards over ssh.");
    s_->finish();
    return;
  }
  std::thread([sp = s_] { run_call(sp); }).detach();
}

ssh_call::~ssh_call() {
  std::lock_guard<std::mutex> g(s_->m);
  s_->cancelled = true;
  if (s_->socket_fd >= 0) shutdown(s_->socket_fd, SHUT_RDWR);
  s_->line.reset();
  s_->cv.notify_all();
}

ssh_state ssh_call::wait(int ms) {
  std::unique_lock<std::mutex> lk(s_->m);
  s_->cv.wait_for(lk, std::chrono::milliseconds(ms > 0 ? ms : 0), [this] { return s_->state != ssh_state::working; });
  return s_->state;
}

ssh_host_key ssh_call::key() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->key;
}

void ssh_call::answer_key(bool accept) {
  std::lock_guard<std::mutex> g(s_->m);
  if (s_->state != ssh_state::unknown_key) return;
  s_->answer = accept ? 1 : 0;
  s_->state = ssh_state::working;
  s_->cv.notify_all();
}

ssh_failure ssh_call::failure() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->failure;
}

std::string ssh_call::message() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->message;
}

std::unique_ptr<serial_line> ssh_call::take_line() {
  std::lock_guard<std::mutex> g(s_->m);
  return std::move(s_->line);
}

const char* ssh_failure_text(ssh_failure f) {
  switch (f) {
    case ssh_failure::none: return "";
    case ssh_failure::lookup: return "Name lookup failed";
    case ssh_failure::refused: return "Connection refused";
    case ssh_failure::no_answer: return "No answer";
    case ssh_failure::closed: return "The board closed the connection";
    case ssh_failure::old_algorithms: return "No cipher in common";
    case ssh_failure::known_hosts: return "Known-hosts file unusable";
    case ssh_failure::host_key_refused: return "Host key refused";
    case ssh_failure::host_key_changed: return "Host key changed";
    case ssh_failure::auth_failed: return "Authentication failed";
    case ssh_failure::channel_refused: return "Channel refused";
    case ssh_failure::cancelled: return "Call given up";
    case ssh_failure::no_library: return "No ssh on this machine";
  }
  return "";
}
