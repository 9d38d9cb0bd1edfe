// A board call over ssh: the connection, the host-key check against ORU's
// own known-hosts file, the log-on, and then a serial line over the
// session channel (a pty of 80x24 and the shell), binary clean.
//
// Connecting runs on a thread of its own, so the screen keeps answering while
// a name is looked up, a board is slow to answer or the user is asked about
// a host key: the caller starts an ssh_call, asks wait() what happened now and
// again, and answers the host-key question between the key exchange and the
// log-on. A changed key ends the call before the log-on, so the password
// never reaches a board whose key is not the one remembered.
//
// libssh is loaded with the first call, not at start: on a machine without
// it a call fails at once (no_library) and nothing else changes.
//
// The line owns the libssh session from take_line() on; it reads by polling
// the session's socket (no thread of its own, no busy wait) and hangs up when
// DTR drops or it is destroyed.
#pragma once
#include <memory>
#include <string>

#include "comm/serial_line.h"

// The library the calls are made with, loaded when the first call starts
// rather than with the program.
inline constexpr const char* SSH_LIBRARY = "libssh.so.4";

inline constexpr int SSH_DEFAULT_PORT = 22;
// The terminal type a board hears when its entry names none.
inline constexpr const char* SSH_DEFAULT_TERMINAL = "ansi";
// The pty a board gets: the board screen's size.
inline constexpr int SSH_COLUMNS = 80;
inline constexpr int SSH_ROWS = 24;

struct ssh_target {
  std::string host;
  int port = SSH_DEFAULT_PORT;
  std::string user;
  std::string password;     // for password and keyboard-interactive log-on
  std::string terminal;     // "" = SSH_DEFAULT_TERMINAL; sent as it stands
  std::string key_file;     // host path of a private key to log on with, or ""
  std::string known_hosts;  // host path of the known-hosts file (created 0600)
  // Adds CBC ciphers, SHA-1 key exchanges (groups 14 and 1) and ssh-rsa
  // host keys, which old boards need and today's defaults leave out.
  bool old_ciphers = false;
  // Reaching the board (lookup, connection, key exchange) ends within this,
  // and so does the log-on after the host-key answer.
  int wait_ms = 50000;
};

enum class ssh_state {
  working,      // still connecting or logging on
  unknown_key,  // the board's key is not known: answer_key() decides
  connected,    // take_line() hands over the line
  failed,       // failure() and message() say why
};

enum class ssh_failure {
  none,
  lookup,            // the name has no address
  refused,           // no ssh server at that address and port
  no_answer,         // nothing (or no key exchange) within the wait
  closed,            // the board closed the connection
  old_algorithms,    // no cipher, key exchange or host key in common
  known_hosts,       // the known-hosts file cannot be read or written
  host_key_refused,  // the user did not accept an unknown key
  host_key_changed,  // the key differs from the one remembered
  auth_failed,       // every log-on method was refused
  channel_refused,   // the board refused the session, the pty or the shell
  cancelled,         // the caller gave up
  no_library,        // libssh is not installed (nothing was sent)
};

struct ssh_host_key {
  std::string type;             // "ssh-ed25519", "ssh-rsa", ...
  std::string fingerprint;      // "SHA256:..." of the key the board showed
  std::string old_fingerprint;  // a changed key: the one remembered
};

struct ssh_call_state;

class ssh_call {
 public:
  // Starts connecting at once.
  explicit ssh_call(ssh_target target);
  // Gives up a call not yet taken (the thread ends within the wait).
  ~ssh_call();
  ssh_call(const ssh_call&) = delete;
  ssh_call& operator=(const ssh_call&) = delete;

  // The state, waiting up to ms for it to leave `working`.
  ssh_state wait(int ms);
  // The board's key: after unknown_key, and after a host_key_changed failure.
  ssh_host_key key() const;
  // After unknown_key: yes remembers the key and logs on; no ends the call.
  void answer_key(bool accept);
  ssh_failure failure() const;
  // What went wrong, for the screen ("" while all is well).
  std::string message() const;
  // After connected: the line, once (null otherwise).
  std::unique_ptr<serial_line> take_line();

 private:
  std::shared_ptr<ssh_call_state> s_;
};

// The screen's words for a failure.
const char* ssh_failure_text(ssh_failure f);
