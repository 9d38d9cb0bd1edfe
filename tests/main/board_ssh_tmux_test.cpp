// The real program calling a board over ssh: a directory entry for a test
// sshd on the loopback, Call, the host-key question answered on screen, the
// board's text on the board screen, and a changed key refused on screen.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "sshd_peer.h"
#include "tmux_session.h"

namespace {

const char* SSH_BOARD =
    "printf '\\033[2J\\033[1;1H\\033[1;33mWelcome to the SSH Test Board\\033[0m\\r\\n'\n"
    "echo \"Your terminal is $TERM, $(stty size)\"\n"
    "sleep 60\n";

// The demo installation with a directory holding only the test board.
void write_directory(tmux_session& t, const sshd_peer& peer) {
  mkdir((t.install + "/SYS").c_str(), 0755);
  std::ofstream(t.install + "/SYS/BOARDS.LST")
      << "[SSH Test Board]\r\n\tAddress        = 127.0.0.1\r\n\tPort           = " << peer.port
      << "\r\n\tConnectionType = SSH\r\n\tUserName       = " << peer.user << "\r\n\tPassword       = " << peer.password
      << "\r\n";
  chmod((t.install + "/SYS/BOARDS.LST").c_str(), 0600);
}

// From the launcher to the directory, then Call on its first board.
bool call_first_board(tmux_session& t) {
  if (!t.wait_for(menu_bar)) return false;
  t.tmux("send-keys c");
  if (!t.wait_for("Call a Board...")) return false;
  t.tmux("send-keys b");
  if (!t.wait_for("SSH Test Board")) return false;
  t.tmux("send-keys Enter");
  return true;
}

// The test board's server and the program's installation listing it.
class BoardOverSsh : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "no tmux";
    std::string why = sshd_peer::unusable();
    if (!why.empty()) GTEST_SKIP() << "no test sshd: " << why;
    server = std::make_unique<sshd_peer>(sshd_script(SSH_BOARD));
    ASSERT_TRUE(server->running()) << server->error;
    write_directory(t, *server);
  }
  std::unique_ptr<sshd_peer> server;
  tmux_session t;
};

TEST_F(BoardOverSsh, KeyAcceptedOnScreenAndTheBoardShows) {
  const sshd_peer& peer = *server;
  t.start("--demo");
  ASSERT_TRUE(call_first_board(t)) << t.screen();
  ASSERT_TRUE(t.wait_for("Accept this host key?")) << t.screen();
  EXPECT_NE(t.screen().find("ssh-ed25519  " + peer.fingerprint()), std::string::npos) << t.screen();
  t.tmux("send-keys Enter");  // Yes
  ASSERT_TRUE(t.wait_for("Welcome to the SSH Test Board")) << t.screen();
  EXPECT_TRUE(t.wait_for("Your terminal is ansi, 24 80")) << t.screen();
  std::string known = read_file(t.install + "/SYS/KNOWN.HST");
  EXPECT_NE(known.find("[127.0.0.1]:" + std::to_string(peer.port)), std::string::npos) << known;
  struct stat st {};
  stat((t.install + "/SYS/KNOWN.HST").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  t.tmux("send-keys M-h");
  EXPECT_TRUE(t.wait_gone("Welcome to the SSH Test Board")) << t.screen();
  EXPECT_TRUE(t.wait_for("SSH Test Board")) << t.screen();
}

// The shared objects a running program has mapped, by file name.
std::string mapped_files(const std::string& pid) {
  std::string names, line;
  std::ifstream maps("/proc/" + pid + "/maps");
  while (std::getline(maps, line))
    if (line.find('/') != std::string::npos) names += line.substr(line.find_last_of('/') + 1) + "\n";
  return names;
}

// The start binds neither libssh nor libzip nor the crypto libraries they
// bring (binding them took longer than the rest of the start); the first
// ssh call loads libssh.
TEST_F(BoardOverSsh, LibsshIsLoadedByTheFirstCallNotByTheStart) {
  t.start("--demo");
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  std::string at_start = mapped_files(t.oru_pid());
  ASSERT_NE(at_start.find("libncursesw.so"), std::string::npos) << at_start;
  for (const char* lib : {"libssh.so", "libzip.so", "libcrypto.so", "libkrb5.so", "libgssapi_krb5.so"})
    EXPECT_EQ(at_start.find(lib), std::string::npos) << lib << " is loaded at start:\n" << at_start;
  ASSERT_TRUE(call_first_board(t)) << t.screen();
  ASSERT_TRUE(t.wait_for("Accept this host key?")) << t.screen();
  std::string calling = mapped_files(t.oru_pid());
  EXPECT_NE(calling.find("libssh.so.4"), std::string::npos) << calling;
  EXPECT_NE(calling.find("libcrypto.so"), std::string::npos) << calling;
}

TEST_F(BoardOverSsh, ChangedKeyIsRefusedOnScreen) {
  const sshd_peer& peer = *server;
  // KNOWN.HST remembers another key for the board.
  ASSERT_EQ(run_shell("ssh-keygen -q -t ed25519 -N '' -f " + t.dir.path + "/other"), 0);
  std::string other = read_file(t.dir.path + "/other.pub");
  other = other.substr(0, other.find(' ', other.find(' ') + 1));
  std::ofstream(t.install + "/SYS/KNOWN.HST") << "[127.0.0.1]:" << peer.port << " " << other << "\n";
  t.start("--demo");
  ASSERT_TRUE(call_first_board(t)) << t.screen();
  ASSERT_TRUE(t.wait_for("has changed!")) << t.screen();
  EXPECT_EQ(t.screen().find("Accept this host key?"), std::string::npos) << t.screen();
  EXPECT_EQ(peer.log().find("password"), std::string::npos) << peer.log();
}

}  // namespace
