// Running the oru program on a real terminal for the tests: tmux runs it
// in a fresh installation directory, the test types with send-keys and
// reads the screen with capture-pane.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "command_output.h"
#include "test_dir.h"

namespace {

std::string run(const std::string& cmd) { return command_output(cmd); }

// Polls until ok() holds; false after a deadline generous enough for a
// machine under heavy load. The normal case returns at once.
template <class F>
bool eventually(F ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

const char* menu_bar = "  Tools   Communications   Users   Help";

struct tmux_session {
  std::string sock = "oru-smoke-" + std::to_string(getpid());
  scratch_dir dir;
  std::string exit_file = dir.path + "/exit-code";
  std::string pid_file = dir.path + "/oru-pid";
  std::string install = dir.path + "/oru";  // the installation, empty at first
  std::string oru = std::string(ORU_BINARY_DIR) + "/src/main/oru";

  tmux_session() { mkdir(install.c_str(), 0755); }
  ~tmux_session() {
    // kill-server leaves the socket file behind; it goes too.
    std::string socket = tmux("display-message -p '#{socket_path}'");
    while (!socket.empty() && socket.back() == '\n') socket.pop_back();
    tmux("kill-server");
    if (socket.find("/" + sock) != std::string::npos) unlink(socket.c_str());
  }

  std::string tmux(const std::string& args) { return run("env -u TMUX tmux -L " + sock + " " + args + " 2>&1"); }

  // tmux runs a small script that notes the process id and exit code of
  // the command (oru itself unless another one is given).
  void start(const std::string& oru_args = "", const std::string& command = "") {
    std::string script = dir.path + "/run-oru";
    {
      std::ofstream f(script);
      f << "#!/bin/sh\n"
        << "export SHELL=/bin/sh\n"
        << "sh -c 'echo $$ > " << pid_file << "; exec env LANG=C.UTF-8 ORU=" << oru << " "
        << (command.empty() ? oru : command) << " " << oru_args << "'\n"
        << "echo $? > " << exit_file << "\n"
        << "sleep 60\n";
    }
    chmod(script.c_str(), 0755);
    tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + install + " " + script);
  }
  // An installation that was set up before: no first start.
  void set_up() {
    mkdir((install + "/SYS").c_str(), 0755);
    std::ofstream(install + "/SYS/ORUGENIE.CFG") << "CFG=SYS\\ORUGENIE.CFG\r\n";
  }
  // An installation set up before, oru started in it, and its menu bar shown.
  bool start_at_menu() {
    set_up();
    start();
    return wait_for(menu_bar);
  }
  // The demo installation started, Go Online... chosen from Communications,
  // and the service's first page shown in terminal mode.
  // The demo account as one that never logged on (its settings file dated
  // as a missing one): Go Online then goes straight to the service's first
  // page, which is where most tests want to be.
  void as_first_logon() { run("touch -d '1981-01-01 01:01:00' " + install + "/USER1/GENIE.CFG"); }
  bool go_online() {
    start("--demo");
    if (!wait_for(menu_bar)) return false;
    as_first_logon();
    tmux("send-keys c");
    if (!wait_for("Go Online...")) return false;
    tmux("send-keys Enter");
    return wait_for("Enter #, <P>revious, or <H>elp?");
  }
  // From the launcher's menu bar, Communications and Call a Board...: the
  // board directory shown.
  bool open_board_directory() {
    if (!wait_for(menu_bar)) return false;
    tmux("send-keys c");
    if (!wait_for("Call a Board...")) return false;
    tmux("send-keys b");
    return wait_for("Board Directory");
  }
  // The demo installation started and its first board (the demo board)
  // called: the board's menu shown.
  bool call_demo_board() {
    start("--demo");
    if (!open_board_directory()) return false;
    tmux("send-keys Enter");
    return wait_for("Command:");
  }
  std::string oru_pid() {
    std::ifstream f(pid_file);
    std::string pid;
    f >> pid;
    return pid;
  }
  std::string screen() { return tmux("capture-pane -p"); }
  std::string format(const std::string& f) {
    std::string s = tmux("display-message -p '" + f + "'");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Waits (a loaded machine may take long) until the screen shows text.
  bool wait_for(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  bool wait_gone(const std::string& text) {
    return eventually([&] { return screen().find(text) == std::string::npos; });
  }
  // The terminal's modes, once they are `want` (or as they are at the end).
  std::string wait_format(const std::string& f, const std::string& want) {
    std::string got;
    eventually([&] { return (got = format(f)) == want; });
    return got;
  }
  // Esc alone counts as Esc, not Alt, only when no key follows it closely:
  // the next key waits until the Esc has been taken, seen by `gone`
  // leaving the screen.
  bool esc(const std::string& gone) {
    tmux("send-keys Escape");
    return wait_gone(gone);
  }
  bool esc_then(const std::string& shows) {
    tmux("send-keys Escape");
    return wait_for(shows);
  }
  // A new installation after the documentation: First Time answered No,
  // then Setup & Preferences left unsaved.
  bool leave_first_time() {
    return esc_then("Access Phone Number") && esc_then("Do you want save your setup?") &&
           esc("Do you want save your setup?");
  }
  // Waits until the program has read everything typed so far.
  bool wait_keys_taken() {
    std::string tty = format("#{pane_tty}");
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool taken = eventually([&] {
      int waiting = -1;
      return ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
    });
    close(fd);
    return taken;
  }
  std::string exit_code() {
    std::string code = "none";
    eventually([&] {
      std::ifstream f(exit_file);
      return static_cast<bool>(f >> code);
    });
    return code;
  }
};

bool have_tmux() { return system("command -v tmux >/dev/null 2>&1") == 0; }

}  // namespace
