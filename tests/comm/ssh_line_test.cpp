// Board calls over ssh against a real OpenSSH server on the loopback: the
// log-on, the pty the board's shell sees, host keys asked about, remembered
// and refused, the old-cipher choice, transfers through the port, and
// servers that misbehave before the log-on.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "comm/serial_port.h"
#include "comm/ssh_line.h"
#include "comm/xmodem.h"
#include "loopback.h"
#include "peer_link.h"
#include "platform/shared_library.h"
#include "sshd_peer.h"
#include "term/zmodem.h"
#include "test_dir.h"
#include "param_name.h"

namespace {

#define SKIP_WITHOUT_SSHD()                                    \
  do {                                                         \
    std::string why = sshd_peer::unusable();                   \
    if (!why.empty()) GTEST_SKIP() << "no test sshd: " << why; \
  } while (0)

ssh_target target_for(const sshd_peer& p, const std::string& known_hosts) {
  ssh_target t;
  t.host = "127.0.0.1";
  t.port = p.port;
  t.user = p.user;
  t.password = p.password;
  t.known_hosts = known_hosts;
  t.wait_ms = 20000;
  return t;
}

// A call run to its end, the key question answered as `accept` says.
struct call_end {
  ssh_state state = ssh_state::working;
  ssh_failure failure = ssh_failure::none;
  std::string message;
  bool asked = false;
  ssh_host_key key;
  std::unique_ptr<serial_line> line;
};

call_end run_call(const ssh_target& t, bool accept = true) {
  ssh_call call(t);
  call_end e;
  for (;;) {
    e.state = call.wait(t.wait_ms * 2 + 5000);
    if (e.state != ssh_state::unknown_key) break;
    e.asked = true;
    e.key = call.key();
    call.answer_key(accept);
  }
  if (!e.asked) e.key = call.key();
  e.failure = call.failure();
  e.message = call.message();
  e.line = call.take_line();
  return e;
}

// What the line brings until `want` has come (or the wait ran out).
std::string read_until(serial_line& line, const std::string& want, int ms = 10000) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  uint8_t buf[4096];
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
    int n = line.read(buf, sizeof buf, 100);
    if (n == LINE_GONE) break;
    if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return got;
}

// The line's bytes up to and including `want`, taken one at a time so that
// nothing after it is read: a transfer started next finds the receiver's
// first request still waiting on the line.
std::string read_through(serial_line& line, const std::string& want, int ms = 10000) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  uint8_t b;
  while (!got.ends_with(want) && std::chrono::steady_clock::now() < until) {
    int n = line.read(&b, 1, 100);
    if (n == LINE_GONE) break;
    if (n > 0) got += static_cast<char>(b);
  }
  return got;
}

// The threads of this program now.
int running_threads() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

const char* ECHO_BOARD =
    "echo \"TERM=[$TERM] SIZE=[$(stty size)]\"\n"
    "read line\n"
    "echo \"GOT[$line]\"\n";

// ---- the log-on and the pty -------------------------------------------

struct terminal_case {
  const char* what;
  const char* terminal;  // the entry's terminal type
  const char* term;      // what the board's $TERM holds
};

class SshTerminal : public testing::TestWithParam<terminal_case> {};

TEST_P(SshTerminal, BoardSeesTheTypeAnd80x24AndTypedLines) {
  SKIP_WITHOUT_SSHD();
  const auto& c = GetParam();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  ssh_target t = target_for(peer, peer.dir + "/known");
  t.terminal = c.terminal;
  call_end e = run_call(t);
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  std::string shown = read_until(*e.line, "]\r\n");
  EXPECT_NE(shown.find(std::string("TERM=[") + c.term + "] SIZE=[24 80]"), std::string::npos)
      << c.what << ": " << shown;
  const char typed[] = "hello there\r";
  ASSERT_EQ(e.line->write(reinterpret_cast<const uint8_t*>(typed), 12), 12);
  std::string reply = read_until(*e.line, "GOT[hello there]");
  EXPECT_NE(reply.find("GOT[hello there]"), std::string::npos) << c.what << ": " << reply;
}

const terminal_case terminal_cases[] = {
    {"no type named: ansi", "", "ansi"},
    {"a terminfo name", "xterm-256color", "xterm-256color"},
    {"upper case reaches the board as typed", "ANSI-BBS", "ANSI-BBS"},
};

INSTANTIATE_TEST_SUITE_P(Types, SshTerminal, testing::ValuesIn(terminal_cases), name_from_what());

TEST(SshLogOn, WrongPasswordIsNamedAndNoLineIsGiven) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  ssh_target t = target_for(peer, peer.dir + "/known");
  t.password = "not-" + peer.password;
  call_end e = run_call(t);
  EXPECT_EQ(e.state, ssh_state::failed);
  EXPECT_EQ(e.failure, ssh_failure::auth_failed) << e.message;
  EXPECT_NE(e.message.find("Authentication failed"), std::string::npos) << e.message;
  EXPECT_FALSE(e.line);
}

TEST(SshLogOn, KeyFileLogsOnWithoutAPassword) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  ASSERT_EQ(run_shell("ssh-keygen -q -t ed25519 -N '' -f " + peer.dir + "/client_key"), 0);
  write_file(peer.dir + "/authorized_keys", read_file(peer.dir + "/client_key.pub"));
  ssh_target t = target_for(peer, peer.dir + "/known");
  t.password.clear();
  t.key_file = peer.dir + "/client_key";
  call_end e = run_call(t);
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  EXPECT_NE(read_until(*e.line, "TERM=[ansi]").find("TERM=[ansi]"), std::string::npos);
  EXPECT_NE(peer.log().find("Accepted publickey"), std::string::npos);
}

TEST(SshLogOn, TheAgentsKeyLogsOnWithoutAPassword) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  ASSERT_EQ(run_shell("ssh-keygen -q -t ed25519 -N '' -f " + peer.dir + "/agent_key"), 0);
  write_file(peer.dir + "/authorized_keys", read_file(peer.dir + "/agent_key.pub"));
  std::string sock = peer.dir + "/agent.sock";
  pid_t agent = fork();
  if (agent == 0) {
    for (int fd = 3; fd < 4096; ++fd) close(fd);
    execlp("ssh-agent", "ssh-agent", "-D", "-a", sock.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && access(sock.c_str(), F_OK) != 0; ++i) usleep(10000);
  ASSERT_EQ(run_shell("SSH_AUTH_SOCK=" + sock + " ssh-add -q " + peer.dir + "/agent_key 2>/dev/null"), 0);
  setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  ssh_target t = target_for(peer, peer.dir + "/known");
  t.password.clear();
  call_end e = run_call(t);
  unsetenv("SSH_AUTH_SOCK");
  kill(agent, SIGTERM);
  waitpid(agent, nullptr, 0);
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  EXPECT_NE(read_until(*e.line, "TERM=[ansi]").find("TERM=[ansi]"), std::string::npos);
  EXPECT_NE(peer.log().find("Accepted publickey"), std::string::npos) << peer.log();
}

TEST(SshLogOn, KeyboardInteractiveAnswersThePasswordPrompt) {
  SKIP_WITHOUT_SSHD();
  sshd_options o = sshd_script(ECHO_BOARD);
  o.keyboard_interactive = true;
  sshd_peer peer(o);
  ASSERT_TRUE(peer.running()) << peer.error;
  call_end e = run_call(target_for(peer, peer.dir + "/known"));
  ASSERT_EQ(e.state, ssh_state::connected) << e.message << "\n" << peer.log();
  EXPECT_NE(read_until(*e.line, "TERM=[ansi]").find("TERM=[ansi]"), std::string::npos);
  EXPECT_NE(peer.log().find("Accepted keyboard-interactive"), std::string::npos) << peer.log();
}

// ---- host keys ----------------------------------------------------------

TEST(SshHostKey, UnknownKeyIsAskedWithItsFingerprintThenRememberedPrivately) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  std::string known = peer.dir + "/known";
  call_end first = run_call(target_for(peer, known));
  ASSERT_EQ(first.state, ssh_state::connected) << first.message;
  EXPECT_TRUE(first.asked);
  EXPECT_EQ(first.key.type, "ssh-ed25519");
  EXPECT_EQ(first.key.fingerprint, peer.fingerprint());
  EXPECT_EQ(mode_of(known), 0600u);
  EXPECT_NE(read_file(known).find("[127.0.0.1]:" + std::to_string(peer.port)), std::string::npos);
  first.line.reset();

  call_end again = run_call(target_for(peer, known));
  EXPECT_EQ(again.state, ssh_state::connected) << again.message;
  EXPECT_FALSE(again.asked) << "a remembered key is asked about again";
}

TEST(SshHostKey, DeclinedKeyEndsTheCallBeforeTheLogOn) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  std::string known = peer.dir + "/known";
  call_end e = run_call(target_for(peer, known), false);
  EXPECT_TRUE(e.asked);
  EXPECT_EQ(e.failure, ssh_failure::host_key_refused) << e.message;
  EXPECT_EQ(read_file(known), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server logs the hang-up
  EXPECT_EQ(peer.log().find("password"), std::string::npos) << peer.log();
}

struct changed_case {
  const char* what;
  const char* old_type;  // the type of the key remembered instead
  bool hashed;           // the file's names hashed (ssh-keygen -H)
};

class SshChangedKey : public testing::TestWithParam<changed_case> {};

TEST_P(SshChangedKey, IsRefusedNamingBothFingerprintsAndNoPasswordIsSent) {
  SKIP_WITHOUT_SSHD();
  const auto& c = GetParam();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  // The file remembers another key for this board.
  std::string known = peer.dir + "/known";
  ASSERT_EQ(run_shell(std::string("ssh-keygen -q -t ") + c.old_type + " -N '' -f " + peer.dir + "/old_key"), 0);
  std::string old = public_key_text(peer.dir + "/old_key.pub");
  write_file(known, "other.example.org " + old + "\n" + peer.known_hosts_name() + " " + old + "\n");
  if (c.hashed) {
    ASSERT_EQ(run_shell("ssh-keygen -q -H -f " + known + " >/dev/null 2>&1"), 0);
    ASSERT_EQ(read_file(known).find("127.0.0.1"), std::string::npos) << "the names are hashed";
  }
  std::string old_fp = key_fingerprint(peer.dir + "/old_key.pub");
  std::string before = read_file(known);
  call_end e = run_call(target_for(peer, known));
  EXPECT_FALSE(e.asked) << "a changed key must not be offered for accepting";
  EXPECT_EQ(e.state, ssh_state::failed);
  EXPECT_EQ(e.failure, ssh_failure::host_key_changed) << e.message;
  EXPECT_EQ(e.key.old_fingerprint, old_fp);
  EXPECT_EQ(e.key.fingerprint, peer.fingerprint());
  EXPECT_NE(e.message.find(old_fp), std::string::npos) << e.message;
  EXPECT_NE(e.message.find(peer.fingerprint()), std::string::npos) << e.message;
  EXPECT_EQ(read_file(known), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(peer.log().find("password"), std::string::npos) << peer.log();
}

const changed_case changed_cases[] = {
    {"another key of the same type", "ed25519", false},
    {"the same in a file of hashed names", "ed25519", true},
    {"a key of another type", "ecdsa", false},
};

INSTANTIATE_TEST_SUITE_P(Keys, SshChangedKey, testing::ValuesIn(changed_cases), name_from_what());

struct damaged_case {
  const char* what;
  std::string contents;
  bool directory;  // a directory stands under the name instead
  bool may_ask;    // a file libssh can still read: the key is asked about
};

class SshDamagedKnownHosts : public testing::TestWithParam<damaged_case> {};

TEST_P(SshDamagedKnownHosts, GivesAMessageAndNeverAnUncheckedCall) {
  SKIP_WITHOUT_SSHD();
  const auto& c = GetParam();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  std::string known = peer.dir + "/known";
  if (c.directory) {
    mkdir(known.c_str(), 0700);
  } else {
    write_file(known, c.contents);
    chmod(known.c_str(), 0644);
  }
  call_end e = run_call(target_for(peer, known), false);
  EXPECT_EQ(e.state, ssh_state::failed) << c.what;
  if (e.asked) {
    EXPECT_TRUE(c.may_ask) << c.what;
    EXPECT_EQ(e.failure, ssh_failure::host_key_refused) << c.what;
    EXPECT_EQ(mode_of(known), 0600u) << c.what;
  } else {
    EXPECT_EQ(e.failure, ssh_failure::known_hosts) << c.what << ": " << e.message;
  }
  EXPECT_FALSE(e.message.empty()) << c.what;
}

const damaged_case damaged_cases[] = {
    {"a directory", "", true, false},
    {"text that is no known-hosts line", "hello\nworld of boards\n\n  \n", false, true},
    {"a line with a broken key", "[127.0.0.1]:1 ssh-ed25519 AAAA!!!!notbase64\n", false, true},
    {"binary junk", std::string("\x01\xff\xfe\x00\x80zz \t\t\r\n\xff", 14), false, true},
    {"one endless line", std::string(1u << 20, 'x'), false, true},
};

INSTANTIATE_TEST_SUITE_P(Files, SshDamagedKnownHosts, testing::ValuesIn(damaged_cases), name_from_what());

// ---- old ciphers ----------------------------------------------------------

struct old_server_case {
  const char* what;
  const char* config;  // the server offers only this
};

class SshOldCiphers : public testing::TestWithParam<old_server_case> {};

TEST_P(SshOldCiphers, RefusedWithoutTheChoiceAndReachedWithIt) {
  SKIP_WITHOUT_SSHD();
  const auto& c = GetParam();
  sshd_options o = sshd_script(ECHO_BOARD);
  o.host_key = "rsa";
  o.extra = c.config;
  sshd_peer peer(o);
  ASSERT_TRUE(peer.running()) << peer.error;
  ssh_target t = target_for(peer, peer.dir + "/known");
  call_end without = run_call(t);
  EXPECT_EQ(without.state, ssh_state::failed) << c.what;
  EXPECT_EQ(without.failure, ssh_failure::old_algorithms) << c.what << ": " << without.message;
  EXPECT_NE(without.message.find("Allow old ciphers"), std::string::npos) << without.message;
  t.old_ciphers = true;
  call_end with = run_call(t);
  ASSERT_EQ(with.state, ssh_state::connected) << c.what << ": " << with.message;
  EXPECT_NE(read_until(*with.line, "TERM=[ansi]").find("TERM=[ansi]"), std::string::npos) << c.what;
}

const old_server_case old_server_cases[] = {
    {"CBC ciphers only", "Ciphers aes128-cbc,aes256-cbc,3des-cbc\n"},
    {"SHA-1 group 14 key exchange only", "KexAlgorithms diffie-hellman-group14-sha1\n"},
    {"SHA-1 group 1 key exchange only", "KexAlgorithms diffie-hellman-group1-sha1\n"},
    {"ssh-rsa host keys only", "HostKeyAlgorithms ssh-rsa\n"},
    {"all three", "Ciphers aes128-cbc\nKexAlgorithms diffie-hellman-group14-sha1\nHostKeyAlgorithms ssh-rsa\n"},
};

INSTANTIATE_TEST_SUITE_P(Servers, SshOldCiphers, testing::ValuesIn(old_server_cases), name_from_what());

// ---- the line -------------------------------------------------------------

TEST(SshLine, BoardHangingUpDropsCarrier) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script("echo bye\n"));
  ASSERT_TRUE(peer.running()) << peer.error;
  call_end e = run_call(target_for(peer, peer.dir + "/known"));
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  EXPECT_NE(read_until(*e.line, "bye").find("bye"), std::string::npos);
  uint8_t buf[64];
  int r = 0;
  for (int i = 0; i < 100 && r != LINE_GONE; ++i) r = e.line->read(buf, sizeof buf, 100);
  EXPECT_EQ(r, LINE_GONE);
  EXPECT_FALSE(e.line->carrier());
  EXPECT_EQ(e.line->write(buf, 1), LINE_GONE);
}

TEST(SshLine, DroppingDtrHangsUp) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script("echo ready\nsleep 30\n"));
  ASSERT_TRUE(peer.running()) << peer.error;
  call_end e = run_call(target_for(peer, peer.dir + "/known"));
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  EXPECT_NE(read_until(*e.line, "ready").find("ready"), std::string::npos);
  EXPECT_TRUE(e.line->carrier());
  e.line->set_dtr(false);
  EXPECT_FALSE(e.line->carrier());
  uint8_t buf[8];
  EXPECT_EQ(e.line->read(buf, sizeof buf, 100), LINE_GONE);
}

TEST(SshLine, EveryByteValueCrossesBothWays) {
  SKIP_WITHOUT_SSHD();
  // The pty in raw mode, and the board sends back what it gets.
  sshd_peer peer(sshd_script("stty raw -echo\necho ready\nexec head -c 512\n"));
  ASSERT_TRUE(peer.running()) << peer.error;
  call_end e = run_call(target_for(peer, peer.dir + "/known"));
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  ASSERT_NE(read_until(*e.line, "ready\n").find("ready\n"), std::string::npos);
  std::string all;
  for (int i = 0; i < 512; ++i) all += static_cast<char>(i % 256);
  ASSERT_EQ(e.line->write(reinterpret_cast<const uint8_t*>(all.data()), 512), 512);
  std::string back;
  uint8_t buf[1024];
  for (int i = 0; i < 100 && back.size() < all.size(); ++i) {
    int n = e.line->read(buf, sizeof buf, 100);
    if (n == LINE_GONE) break;
    if (n > 0) back.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_EQ(back, all);
}

// ---- transfers through the port -----------------------------------------

struct board_port {
  explicit board_port(std::unique_ptr<serial_line> line) {
    ok = port_open_line(BOARD_PORT, std::move(line), 65536, 16384) == 1;
  }
  ~board_port() { port_close(BOARD_PORT); }
  serial_line& line() { return *port_line(BOARD_PORT); }
  bool ok;
};

TEST(SshTransfer, SzDeliversAFileIdenticalThroughThePort) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(""));
  ASSERT_TRUE(peer.running()) << peer.error;
  // Random data with long runs of 0xFF and of ZMODEM's own bytes.
  std::string data = random_bytes(3 << 20, 77);
  for (size_t i = 0; i < 20000; ++i) data[100000 + i] = '\xff';
  for (size_t i = 0; i < 5000; ++i) data[200000 + i] = (i % 2) ? '\x18' : '\x11';
  write_file(peer.dir + "/files/big.bin", data);
  write_file(peer.dir + "/board.sh", "#!/bin/sh\necho download\ncd " + peer.dir + "/files && exec sz -q big.bin\n");
  scratch_dir into;
  call_end e = run_call(target_for(peer, peer.dir + "/known"));
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  board_port port(std::move(e.line));
  ASSERT_TRUE(port.ok);
  ASSERT_NE(read_until(port.line(), "download").find("download"), std::string::npos);
  drop_start_request(port.line(), 200);
  int r = ZmodemReceive(port.line(), nullptr, nullptr, 24, {nullptr, into.path});
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(read_file(into.path + "/big.bin") == data) << "the received file differs";
}

TEST(SshTransfer, RxTakesAnXmodemUploadThroughThePort) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(""));
  ASSERT_TRUE(peer.running()) << peer.error;
  // rx leaves the pty as it finds it: the board sets it raw and quiet, or
  // the pty's echo and flow control would eat the blocks. rx empties its
  // terminal's queues after each ACK and again as it exits, a millisecond
  // after its last ACK: on a loaded machine sshd had not read that ACK yet
  // and it was thrown away (the upload then ended "Error sending
  // character"), and a block that came before the emptying was lost and
  // sent again. The board feeds rx through pipes, which it cannot empty.
  write_file(peer.dir + "/board.sh",
             "#!/bin/sh\necho upload\nstty raw -echo\ncd " + peer.dir + "/files && cat | rx -c -q got.bin | cat\n");
  scratch_dir from;
  std::string data = random_bytes(1 << 20, 5);
  write_file(from.path + "/up.bin", data);
  call_end e = run_call(target_for(peer, peer.dir + "/known"));
  ASSERT_EQ(e.state, ssh_state::connected) << e.message;
  board_port port(std::move(e.line));
  ASSERT_TRUE(port.ok);
  // rx asks for the first block ('C') as it starts, right after the
  // board's "upload": a read past the prompt would take that request, and
  // the upload would begin only when rx asks again ten seconds later.
  ASSERT_TRUE(read_through(port.line(), "upload\r\n").ends_with("upload\r\n"));
  int r = xfer_xmodem_send(port.line(), "up.bin", nullptr, nullptr, 24, {nullptr, from.path});
  EXPECT_EQ(r, 0);
  std::string got;
  for (int i = 0; i < 50 && got.size() < data.size(); ++i) {
    got = read_file(peer.dir + "/files/got.bin");
    if (got.size() < data.size()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(got == data) << "the uploaded file differs (" << got.size() << " bytes)";
}

// ---- servers that do not get as far as the log-on -------------------------

// A listener on the loopback that does `behave` with each connection.
struct fake_server {
  int listen_fd = -1;
  int port = 0;
  std::thread th;
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};  // connections done with and closed
  explicit fake_server(std::function<void(int)> behave) {
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port = bind_loopback(listen_fd);
    listen(listen_fd, 4);
    th = std::thread([this, behave] {
      while (!stop) {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        behave(fd);
        close(fd);
        ++served;
      }
    });
  }
  // Waits until n connections have been served (their sockets closed).
  void wait_served(int n) {
    for (int i = 0; i < 1000 && served < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~fake_server() {
    stop = true;
    th.join();
    close(listen_fd);
  }
};

void send_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Waits until the peer has closed (or ms ran out).
void drain_until_closed(int fd, int ms) {
  char buf[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

struct bad_server_case {
  const char* what;
  std::function<void(int)> behave;
  ssh_failure failure;
};

class SshBadServer : public testing::TestWithParam<bad_server_case> {};

constexpr int BAD_SERVER_WAIT_MS = 4000;

TEST_P(SshBadServer, EndsWithAMessageWithinTheWaitAndLeavesNothingOpen) {
  const auto& c = GetParam();
  scratch_dir dir;
  fake_server server(c.behave);
  ssh_target t;
  t.host = "127.0.0.1";
  t.port = server.port;
  t.user = "someone";
  t.password = "secret";
  t.known_hosts = dir.path + "/known";
  t.wait_ms = BAD_SERVER_WAIT_MS;
  auto call_once = [&] {
    ssh_call call(t);
    // The call's own wait ends it; this only guards against a hang.
    ssh_state s = call.wait(BAD_SERVER_WAIT_MS + 10000);
    EXPECT_EQ(s, ssh_state::failed) << c.what;
    EXPECT_EQ(call.failure(), c.failure) << c.what << ": " << call.message();
    EXPECT_FALSE(call.message().empty()) << c.what;
    EXPECT_FALSE(call.take_line());
  };
  // The call's thread goes on for a moment after the call has ended; while
  // it ends, the sanitizers open descriptors of their own. The count is
  // taken once it is gone.
  int threads = running_threads();
  auto call_thread_ended = [&] {
    for (int i = 0; i < 500 && running_threads() > threads; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // The first call also opens what the crypto library keeps for good.
  call_once();
  server.wait_served(1);
  call_thread_ended();
  int before = open_descriptors();
  call_once();
  server.wait_served(2);
  call_thread_ended();
  EXPECT_EQ(open_descriptors(), before) << c.what;
}

const bad_server_case bad_server_cases[] = {
    {"closes at once", [](int) {}, ssh_failure::closed},
    {"closes after its banner",
     [](int fd) {
       send_all(fd, "SSH-2.0-Board_1.0\r\n");
       std::this_thread::sleep_for(std::chrono::milliseconds(100));
     },
     ssh_failure::closed},
    {"closes in the key exchange",
     [](int fd) {
       send_all(fd, "SSH-2.0-Board_1.0\r\n");
       char buf[256];
       (void)!recv(fd, buf, sizeof buf, 0);
       send_all(fd, std::string("\x00\x00\x01\x00\x0a\x14", 6) + std::string(30, 'x'));
     },
     ssh_failure::closed},
    {"a megabyte of banner lines",
     [](int fd) {
       std::string line(1000, 'B');
       line += "\r\n";
       std::string mb;
       while (mb.size() < (1u << 20)) mb += line;
       send_all(fd, mb);
       drain_until_closed(fd, 5000);
     },
     ssh_failure::closed},
    {"a megabyte banner without an end",
     [](int fd) {
       send_all(fd, "SSH-2.0-" + std::string(1u << 20, 'B'));
       drain_until_closed(fd, 5000);
     },
     ssh_failure::closed},
    {"never answers", [](int fd) { drain_until_closed(fd, BAD_SERVER_WAIT_MS + 5000); }, ssh_failure::no_answer},
};

INSTANTIATE_TEST_SUITE_P(Servers, SshBadServer, testing::ValuesIn(bad_server_cases), name_from_what());

TEST(SshReach, LookupAndRefusalAreNamed) {
  scratch_dir dir;
  struct {
    const char* host;
    int port;
    ssh_failure failure;
  } cases[] = {
      {"no-such-board.invalid", 22, ssh_failure::lookup},
      {"127.0.0.1", free_loopback_port(), ssh_failure::refused},
  };
  for (const auto& c : cases) {
    ssh_target t;
    t.host = c.host;
    t.port = c.port;
    t.known_hosts = dir.path + "/known";
    t.wait_ms = 5000;
    ssh_call call(t);
    EXPECT_EQ(call.wait(15000), ssh_state::failed) << c.host;
    EXPECT_EQ(call.failure(), c.failure) << c.host << ": " << call.message();
  }
}

// A machine without libssh, or with a libssh that lacks a function ORU calls:
// the call fails at once with a message naming the library, before any
// connection is made or the known-hosts file is touched.
TEST(SshReach, WithoutTheLibraryACallFailsAtOnceAndReachesNoBoard) {
  struct {
    const char* what;
    const char* stand_in;  // opened in libssh's place
    const char* says;      // in the message
  } cases[] = {
      {"not installed", "libssh-not-installed.so.4", "libssh.so.4 cannot be loaded"},
      {"another library under its name", "libz.so.1", "libssh.so.4 has no ssh_"},
  };
  scratch_dir dir;
  int port = 0;
  int board = listen_loopback(port);
  ASSERT_GE(board, 0);
  fcntl(board, F_SETFL, O_NONBLOCK);
  for (const auto& c : cases) {
    library_stand_in(SSH_LIBRARY, c.stand_in);
    ssh_target t;
    t.host = "127.0.0.1";
    t.port = port;
    t.known_hosts = dir.path + "/known";
    t.wait_ms = 5000;
    ssh_call call(t);
    EXPECT_EQ(call.wait(0), ssh_state::failed) << c.what;
    EXPECT_EQ(call.failure(), ssh_failure::no_library) << c.what << ": " << call.message();
    EXPECT_NE(call.message().find(c.says), std::string::npos) << c.what << ": " << call.message();
    EXPECT_NE(call.message().find("Install libssh"), std::string::npos) << c.what << ": " << call.message();
    EXPECT_EQ(call.take_line(), nullptr) << c.what;
    library_stand_in(SSH_LIBRARY, "");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(accept(board, nullptr, nullptr), 0) << "a call without the library connected";
  struct stat st {};
  EXPECT_NE(stat((dir.path + "/known").c_str(), &st), 0) << "the known-hosts file was made";
  close(board);
  // With the library back, a call goes ahead (and reaches the listener).
  ssh_target t;
  t.host = "127.0.0.1";
  t.port = port;
  t.known_hosts = dir.path + "/known";
  t.wait_ms = 300;
  ssh_call call(t);
  EXPECT_EQ(call.wait(10000), ssh_state::failed);
  EXPECT_NE(call.failure(), ssh_failure::no_library) << call.message();
}

TEST(SshReach, GivingUpWhileAskedEndsTheCall) {
  SKIP_WITHOUT_SSHD();
  sshd_peer peer(sshd_script(ECHO_BOARD));
  ASSERT_TRUE(peer.running()) << peer.error;
  run_call(target_for(peer, peer.dir + "/known"), false);  // what the crypto library keeps for good
  int before = open_descriptors();
  {
    ssh_call call(target_for(peer, peer.dir + "/known"));
    ASSERT_EQ(call.wait(20000), ssh_state::unknown_key);
  }
  // The thread closes the session as it notices.
  int now = open_descriptors();
  for (int i = 0; i < 100 && now != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = open_descriptors();
  }
  EXPECT_EQ(now, before);
}

}  // namespace
