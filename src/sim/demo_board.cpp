// The demo board: the simulated service answering as a bulletin board, by
// telnet. The board itself talks plain bytes on one end of a socketpair;
// the telnet codec's server side sits between that and the caller's
// connection (offers as the call opens, the caller's negotiation answered
// and taken out, 0xFF doubled on the way out), so a ZMODEM sender runs on
// the plain end unchanged.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "comm/telnet_codec.h"
#include "sim/board_qwk.h"
#include "sim/call.h"
#include "sim/sim.h"
#include "sim/world.h"

namespace {

// The library the board's file area shows: the service's own copies.
const char* const file_area_library = "615";
constexpr int board_idle_ms = 600000;

// ---- the telnet side ----

bool write_whole(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    ssize_t w = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    at += static_cast<size_t>(w);
  }
  return true;
}

// Moves bytes between the caller's telnet connection and the board's plain
// end until either closes (or the caller breaks the protocol); closes both.
void relay_telnet(int caller, int board) {
  telnet_settings settings;
  settings.server = true;
  telnet_codec t(settings);
  std::string wire;
  t.start(wire);
  bool ok = write_whole(caller, wire);
  char buf[8192];
  while (ok && !t.failed()) {
    pollfd p[2] = {{caller, POLLIN, 0}, {board, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents) {
      ssize_t n = ::read(caller, buf, sizeof buf);
      if (n <= 0) break;
      std::string to_board;
      wire.clear();
      t.receive(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n), to_board, wire);
      ok = write_whole(board, to_board) && write_whole(caller, wire);
    }
    if (ok && p[1].revents) {
      ssize_t n = ::read(board, buf, sizeof buf);
      if (n <= 0) break;
      wire.clear();
      t.send(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n), wire);
      ok = write_whole(caller, wire);
    }
  }
  ::shutdown(caller, SHUT_RDWR);
  ::shutdown(board, SHUT_RDWR);
  ::close(caller);
  ::close(board);
}

// ---- the board ----

// The welcome screen: a box drawn by cursor moves in four colours and more,
// with what the caller's terminal said of its size (0 rows: no answer).
std::string welcome_screen(int rows, int cols) {
  std::string s = "\x1b[0m\x1b[2J\x1b[H";
  s += "\x1b[1;44;37m";
  s += "\x1b[2;10H\xC9";
  for (int i = 0; i < 58; ++i) s += '\xCD';
  s += "\xBB";
  for (int r = 3; r <= 7; ++r) s += "\x1b[" + std::to_string(r) + ";10H\xBA" + std::string(58, ' ') + "\xBA";
  s += "\x1b[8;10H\xC8";
  for (int i = 0; i < 58; ++i) s += '\xCD';
  s += "\xBC";
  s += "\x1b[4;30H\x1b[1;33m";
  s += sim_demo_board_name;
  s += "\x1b[6;20H\x1b[0;44;36mA bulletin board inside ORU, called by telnet";
  s += "\x1b[10;1H\x1b[0;32mFiles to download by ZMODEM are in the file area. \x1b[1;5;31mNEW!";
  s += "\x1b[11;1H\x1b[0;35mEverything here lives in the simulated service's data directory.";
  s += "\x1b[12;1H\x1b[0;33m";
  s += rows > 0 ? "Your terminal answered: " + std::to_string(rows) + " rows, " + std::to_string(cols) + " columns."
                : std::string("Your terminal did not say its size.");
  s += "\x1b[1;31m\x1b[13;1H\xFE \x1b[0;37mThe byte 0xFF reaches you whole: \xFF\x1b[0m\r\n";
  return s;
}

// As boards do, the caller's terminal is asked where the cursor is after a
// move as far as the screen allows: the answer says ANSI and the size.
const char size_query[] = "\x1b[s\x1b[255;255H\x1b[6n\x1b[u";
constexpr int size_answer_ms = 3000, size_answer_step_ms = 100;

const char menu_text[] =
    "\r\n\x1b[1;36m[F]\x1b[0m Files   \x1b[1;36m[D]\x1b[0m Download   \x1b[1;36m[Q]\x1b[0m QWK mail packet   "
    "\x1b[1;36m[R]\x1b[0m Send replies\r\n"
    "\x1b[1;36m[U]\x1b[0m Upload files   \x1b[1;36m[G]\x1b[0m Goodbye\r\n"
    "\x1b[1;37mCommand: \x1b[0m";

struct board_line {
  int fd;
  std::string input;
  bool gone = false;

  void say(const std::string& text) {
    if (!gone && !write_whole(fd, text)) gone = true;
  }
  // A line typed by the caller, echoed as it comes; false when the caller
  // went away or stayed silent too long.
  bool read_line(std::string& line, size_t max_len = 60) {
    line.clear();
    for (;;) {
      while (!input.empty()) {
        unsigned char c = static_cast<unsigned char>(input[0]);
        input.erase(0, 1);
        if (c == '\r' || c == '\n') {
          if (c == '\n' && line.empty()) continue;  // the LF of a CR LF
          say("\r\n");
          return true;
        }
        if ((c == 8 || c == 127) && !line.empty()) {
          line.pop_back();
          say("\b \b");
        } else if (c >= 32 && c < 127 && line.size() < max_len) {
          line += static_cast<char>(c);
          say(std::string(1, static_cast<char>(c)));
        }
      }
      if (gone) return false;
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, board_idle_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char buf[512];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      input.append(buf, static_cast<size_t>(n));
    }
  }
};

std::string file_list(const std::vector<sim_library_file>& files) {
  std::string t = "\r\n\x1b[1;33m No.  File Name          Bytes\x1b[0m\r\n";
  char line[80];
  for (size_t i = 0; i < files.size(); ++i) {
    std::snprintf(line, sizeof line, " %3zu  %-12s %10ld\r\n", i + 1, files[i].name.c_str(), files[i].size);
    t += line;
  }
  return t;
}

void download(board_line& b, const std::string& data_dir) {
  std::vector<sim_library_file> files = sim_library(data_dir, file_area_library);
  b.say(file_list(files) + "\r\nFile number or name: ");
  std::string answer;
  if (!b.read_line(answer, 20)) return;
  answer = sim_upper(sim_trim(answer));
  if (answer.empty()) return;
  long n = sim_number(answer);
  const sim_library_file* chosen = nullptr;
  for (size_t i = 0; i < files.size(); ++i)
    if ((n > 0 && static_cast<size_t>(n) == i + 1) || files[i].name == answer) chosen = &files[i];
  if (!chosen) {
    b.say("\r\nThere is no such file in the file area.\r\n");
    return;
  }
  b.say("\r\nSending " + chosen->name + " by ZMODEM.\r\n");
  sim_call call;
  call.fd = b.fd;
  call.dir = data_dir;
  call.input = b.input;
  b.input.clear();
  bool ok = sim_run_transfer(call, {"sz", "-q", chosen->path});
  if (call.gone) b.gone = true;
  b.say(ok ? "\r\nTransfer complete.\r\n" : "\r\nTransfer failed.\r\n");
}

// The caller's board name: the demo board asks for none.
const char packet_user[] = "Demo User";

// A transfer run on the board's line as a call of the service's runs one.
bool run_on_board(board_line& b, const std::string& data_dir, const std::vector<std::string>& argv,
                  const std::string& cwd = "", const std::string& growing = "") {
  sim_call call;
  call.fd = b.fd;
  call.dir = data_dir;
  call.input = b.input;
  b.input.clear();
  bool ok = sim_run_transfer(call, argv, cwd, growing);
  if (call.gone) b.gone = true;
  return ok;
}

// Q: every letter of the board's base in a QWK packet, by ZMODEM.
void send_mail_packet(board_line& b, const std::string& data_dir) {
  sim_call call;
  call.dir = data_dir;
  std::string dir = sim_temp_dir(call) + "/qwk" + std::to_string(b.fd) + "." + std::to_string(sim_now_ms());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string packet = sim_board_packet(data_dir, dir, packet_user);
  if (packet.empty()) {
    b.say("\r\nThe mail packet could not be made.\r\n");
  } else {
    b.say("\r\nSending your mail packet " + std::string(sim_board_bbs_id) + ".QWK by ZMODEM.\r\n");
    bool ok = run_on_board(b, data_dir, {"sz", "-q", packet});
    b.say(ok ? "\r\nTransfer complete.\r\n" : "\r\nTransfer failed.\r\n");
  }
  std::filesystem::remove_all(dir, ec);
}

// R: a REP packet received by ZMODEM, its replies posted.
void take_reply_packet(board_line& b, const std::string& data_dir) {
  sim_call call;
  call.dir = data_dir;
  std::string dir = sim_temp_dir(call) + "/rep" + std::to_string(b.fd) + "." + std::to_string(sim_now_ms());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  b.say("\r\nStart sending your " + std::string(sim_board_bbs_id) + ".REP by ZMODEM.\r\n");
  bool ok = run_on_board(b, data_dir, {"rz", "-q", "-y"}, dir);
  int posted = -1;
  if (ok) {
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string name = sim_upper(e.path().filename().string());
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".REP") == 0)
        posted = sim_board_post_replies(data_dir, e.path().string(), packet_user);
    }
  }
  if (posted >= 0) b.say("\r\n" + std::to_string(posted) + (posted == 1 ? " reply" : " replies") + " posted.\r\n");
  else b.say(ok ? "\r\nThat was no reply packet for this board.\r\n" : "\r\nTransfer failed.\r\n");
  std::filesystem::remove_all(dir, ec);
}

// U: files received by ZMODEM into the file area (names as the sender
// gave them, upper-cased; one already there is kept).
void take_uploads(board_line& b, const std::string& data_dir) {
  sim_call call;
  call.dir = data_dir;
  std::string dir = sim_temp_dir(call) + "/up" + std::to_string(b.fd) + "." + std::to_string(sim_now_ms());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  b.say("\r\nStart sending your files by ZMODEM.\r\n");
  bool ok = run_on_board(b, data_dir, {"rz", "-q"}, dir);
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string bytes;
    std::string name = sim_upper(e.path().filename().string());
    bool known = false;
    for (const auto& f : sim_library(data_dir, file_area_library)) known = known || f.name == name;
    if (!known && e.is_regular_file(ec) && sim_read_file(e.path().string(), bytes) &&
        sim_put_library_file(data_dir, file_area_library, name, bytes)) {
      b.say("\r\nReceived " + name + ", " + std::to_string(bytes.size()) + " bytes.");
      ++kept;
    }
  }
  b.say(ok && kept > 0 ? "\r\nThank you for the upload.\r\n" : "\r\nNothing was uploaded.\r\n");
  std::filesystem::remove_all(dir, ec);
}

// The answer to size_query ("ESC [ rows ; cols R"), taken out of what the
// caller sent; rows 0 when none came in time.
void read_size_answer(board_line& b, int& rows, int& cols) {
  rows = cols = 0;
  for (int waited = 0; waited <= size_answer_ms && !b.gone; waited += size_answer_step_ms) {
    size_t esc = b.input.find("\x1b[");
    size_t end = esc == std::string::npos ? esc : b.input.find('R', esc);
    if (end != std::string::npos) {
      if (std::sscanf(b.input.c_str() + esc, "\x1b[%d;%dR", &rows, &cols) != 2) rows = cols = 0;
      b.input.erase(esc, end - esc + 1);
      return;
    }
    pollfd p{b.fd, POLLIN, 0};
    if (::poll(&p, 1, size_answer_step_ms) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(b.fd, buf, sizeof buf);
    if (n <= 0) {
      b.gone = true;
      return;
    }
    b.input.append(buf, static_cast<size_t>(n));
  }
}

void serve_board(int fd, const std::string& data_dir) {
  board_line b{fd, {}};
  b.say(size_query);
  int rows, cols;
  read_size_answer(b, rows, cols);
  b.say(welcome_screen(rows, cols));
  for (;;) {
    b.say(menu_text);
    std::string cmd;
    if (!b.read_line(cmd, 20)) break;
    cmd = sim_upper(sim_trim(cmd));
    if (cmd == "F") {
      b.say(file_list(sim_library(data_dir, file_area_library)));
    } else if (cmd == "D") {
      download(b, data_dir);
    } else if (cmd == "Q") {
      send_mail_packet(b, data_dir);
    } else if (cmd == "R") {
      take_reply_packet(b, data_dir);
    } else if (cmd == "U") {
      take_uploads(b, data_dir);
    } else if (cmd == "G") {
      b.say("\r\n\x1b[1;32mThank you for calling " + std::string(sim_demo_board_name) + ".\x1b[0m\r\n");
      break;
    } else if (!cmd.empty()) {
      b.say("\r\nNo such command.\r\n");
    }
    if (b.gone) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace

void sim_serve_demo_board(int fd, const std::string& data_dir) {
  if (!sim_make_demo(data_dir)) {
    ::close(fd);
    return;
  }
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    ::close(fd);
    return;
  }
  try {
    std::thread([board = sv[1], data_dir] { serve_board(board, data_dir); }).detach();
  } catch (...) {
    ::close(sv[1]);
    ::close(sv[0]);
    ::close(fd);
    return;
  }
  relay_telnet(fd, sv[0]);
}

int sim_connect_demo_board(const std::string& data_dir) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  try {
    std::thread([fd = sv[1], data_dir] { sim_serve_demo_board(fd, data_dir); }).detach();
  } catch (...) {
    ::close(sv[0]);
    ::close(sv[1]);
    return -1;
  }
  return sv[0];
}
