// The demo board of the simulated service, called by a telnet client.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "comm/telnet_codec.h"
#include "sim/sim.h"
#include "sim/world.h"
#include "test_dir.h"

namespace {

// A telnet caller: the raw bytes from the board, the data they carry, and
// what the client codec answers sent back at once.
struct telnet_caller {
  int fd;
  telnet_codec codec{telnet_settings{}};
  std::string raw, data;
  size_t mark = 0;
  bool closed = false;

  explicit telnet_caller(int f) : fd(f) {
    std::string wire;
    codec.start(wire);
    write_raw(wire);
  }
  ~telnet_caller() { ::close(fd); }
  void write_raw(const std::string& s) { (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  void type(const std::string& s) {
    std::string wire;
    codec.send(reinterpret_cast<const uint8_t*>(s.data()), s.size(), wire);
    write_raw(wire);
  }
  void pump(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char buf[8192];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      return;
    }
    raw.append(buf, static_cast<size_t>(n));
    std::string wire;
    codec.receive(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n), data, wire);
    write_raw(wire);
  }
  // Waits until the data carries text after the mark; the mark moves past it.
  bool expect(const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      size_t at = data.find(text, mark);
      if (at != std::string::npos) {
        mark = at + text.size();
        return true;
      }
      if (closed || std::chrono::steady_clock::now() >= end) return false;
      pump(20);
    }
  }
  bool wait_closed() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed && std::chrono::steady_clock::now() < end) pump(20);
    return closed;
  }
};

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(DemoBoard, TelnetOffersWelcomeScreenMenuFilesAndGoodbye) {
  scratch_dir dir;
  telnet_caller c(sim_connect_demo_board(dir.path));
  ASSERT_GE(c.fd, 0);
  ASSERT_TRUE(c.expect("Command: ")) << c.data;
  // The board's side asks for the terminal type and the window size and
  // will echo; none of it reaches the data.
  for (const std::string& offer :
       {bytes({255, 251, 1}), bytes({255, 253, 24}), bytes({255, 253, 31}), bytes({255, 251, 0}), bytes({255, 253, 0})})
    EXPECT_NE(c.raw.find(offer), std::string::npos)
        << "offer " << int(uint8_t(offer[1])) << " " << int(uint8_t(offer[2]));
  // The terminal type is asked once the caller agreed to tell it.
  EXPECT_NE(c.raw.find(bytes({255, 250, 24, 1, 255, 240})), std::string::npos);
  // The welcome screen: cleared, drawn by cursor moves, in colours; a 0xFF
  // byte of the board's text comes through as one byte.
  EXPECT_EQ(c.data.find("\x1b[2J"), c.data.find("\x1b[0m") + 4) << c.data;
  EXPECT_NE(c.data.find("\x1b[4;30H\x1b[1;33moRu Demo Board"), std::string::npos) << c.data;
  for (const char* colour : {"44;37m", "1;33m", "36m", "32m", "35m", "1;31m"})
    EXPECT_NE(c.data.find(colour), std::string::npos) << colour;
  EXPECT_NE(c.data.find("whole: \xFF\x1b[0m"), std::string::npos);

  // A command with the caller's negotiation in the middle of it: the board
  // reads "F" and a carriage return, and echoes what was typed.
  c.write_raw("F" + bytes({255, 250, 31, 0, 80, 0, 24, 255, 240}) + bytes({255, 241}) + "\r");
  ASSERT_TRUE(c.expect("F\r\n")) << c.data;
  ASSERT_TRUE(c.expect("ZMODEM.BIN        20000")) << c.data;
  ASSERT_TRUE(c.expect("Command: "));
  c.type("X\r");
  EXPECT_TRUE(c.expect("No such command.")) << c.data;
  c.type("D\r");
  ASSERT_TRUE(c.expect("File number or name: "));
  c.type("NOSUCH.ZIP\r");
  EXPECT_TRUE(c.expect("There is no such file in the file area.")) << c.data;
  c.type("g\r");
  EXPECT_TRUE(c.expect("Thank you for calling oRu Demo Board.")) << c.data;
  EXPECT_TRUE(c.wait_closed());
}

}  // namespace
