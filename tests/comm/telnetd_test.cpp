// Telnet calls through the built-in modem and a board call's port to a real
// telnet server (telnetd on the loopback): the text its program writes, the
// terminal it is told of, typed lines, a ZMODEM download by sz, and every
// byte value both ways.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "comm/serial_port.h"
#include "comm/vmodem.h"
#include "line_io.h"
#include "peer_link.h"
#include "telnet_bytes.h"
#include "telnetd_peer.h"
#include "term/zmodem.h"
#include "test_dir.h"

namespace {

using telnet_bytes::shown;

const std::string CONNECTED = "\r\nCONNECT 2400\r\n";

// A script for telnetd to run in place of a login.
std::string write_script(const std::string& dir, const std::string& body) {
  std::string path = dir + "/board.sh";
  write_file(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// A board call as ORU makes one: the built-in modem with telnet on, opened
// as the board port, dialled with its Hayes commands.
struct board_call {
  serial_line* line = nullptr;
  std::string connected;
  board_call(const std::string& address, network_options net = {}) {
    net.telnet = true;
    if (port_open_line(BOARD_PORT, open_virtual_modem(2400, net), 65536, 16384) < 0) return;
    line = port_line(BOARD_PORT);
    send_text(*line, "ATE0\r");
    read_until(*line, "OK\r\n");
    send_text(*line, "ATDT" + address + "\r");
    connected = read_until(*line, CONNECTED);
  }
  ~board_call() { port_close(BOARD_PORT); }
  board_call(const board_call&) = delete;
  board_call& operator=(const board_call&) = delete;
};

class TelnetServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(telnetd_available()) << "no telnetd at " << telnetd_path() << " (tools/fetch-telnetd fetches it)";
  }
  scratch_dir dir;
};

// The program's first words already show the terminal type and the window
// the caller chose; its text arrives without a negotiation byte or a NUL;
// a typed line reaches it.
//
// telnetd starts the program as soon as it has the terminal type, but sets
// the pty's window (which the caller sent before the type) only once the
// caller has answered the DO ECHO it asks after the start: a program that
// looked at once could see 0 0 whatever the caller did. telnetd hands typed
// text to the pty only after that, so the program first waits for a line.
TEST_F(TelnetServer, TheProgramSeesTheTerminalAndItsTextArrivesClean) {
  std::string script = write_script(dir.path,
                                    "read go\n"
                                    "echo \"TERM=$TERM SIZE=$(stty size)\"\n"
                                    "echo 'clean text: 1234567890'\n"
                                    "read line\n"
                                    "echo \"GOT:$line\"\n"
                                    "read more\n");  // on the line until the call ends
  telnetd_peer server(script);
  struct row {
    std::string type;
    int columns, rows;
    std::string first_line;
  };
  const std::vector<row> rows = {
      {"ANSI", 80, 24, "TERM=ansi SIZE=24 80"},
      {"VT100", 132, 50, "TERM=vt100 SIZE=50 132"},
  };
  for (const row& r : rows) {
    network_options net;
    net.terminal_type = r.type;
    net.columns = r.columns;
    net.rows = r.rows;
    board_call call(server.address(), net);
    ASSERT_TRUE(call.line);
    ASSERT_EQ(shown(call.connected), shown(CONNECTED));
    // A line ended by LF alone: a CR sent before binary mode is agreed goes
    // out as CR NUL, and telnetd, binary by then, would keep the NUL.
    send_text(*call.line, "go\n");
    // The pty echoes the line before the program's first words.
    const std::string text = "go\r\n" + r.first_line + "\r\nclean text: 1234567890\r\n";
    EXPECT_EQ(shown(read_until(*call.line, text)), shown(text)) << r.type;
    send_text(*call.line, "hello board\r");
    // The pty echoes the line, then the program answers it.
    const std::string answer = "hello board\r\nGOT:hello board\r\n";
    EXPECT_EQ(shown(read_until(*call.line, answer)), shown(answer)) << r.type;
  }
}

// sz, started by the board's program, sends a file full of 0xFF bytes, CR
// NUL pairs and random data; ORU's receiver gets it identical.
TEST_F(TelnetServer, ZmodemDownloadFromSzIsIdentical) {
  std::string from = dir.path + "/files", into = dir.path + "/into";
  std::filesystem::create_directory(from);
  std::filesystem::create_directory(into);
  std::string data = std::string(65536, '\xFF') + random_bytes(1 << 20, 27);
  for (int i = 0; i < 4096; ++i) data += std::string("\r\0\r\n\xFF\xFF\x18\x11\x13", 9);
  data += std::string(65536, '\xFF');
  write_file(from + "/ffdata.bin", data);
  // sz starts when told, so that its start request comes after the text.
  std::string script =
      write_script(dir.path, "cd '" + from + "'\nstty -echo\necho START\nread go\nexec sz -q ffdata.bin\n");
  telnetd_peer server(script);
  board_call call(server.address());
  ASSERT_TRUE(call.line);
  ASSERT_EQ(shown(read_until(*call.line, "START\r\n")), "START\\x0D\\x0A");
  send_text(*call.line, "go\r");
  drop_start_request(*call.line, 100);
  int result = ZmodemReceive(*call.line, nullptr, nullptr, 24, {nullptr, into});
  EXPECT_EQ(result, 0);
  std::string got = read_file(into + "/ffdata.bin");
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

// A mebibyte of all 256 byte values, sent through a raw pty to cat and
// back, comes back byte for byte.
TEST_F(TelnetServer, EveryByteValueRoundTrips) {
  std::string script = write_script(dir.path, "stty raw -echo -iexten\nprintf 'READY\\n'\nexec cat\n");
  telnetd_peer server(script);
  board_call call(server.address());
  ASSERT_TRUE(call.line);
  ASSERT_EQ(shown(read_until(*call.line, "READY\n")), "READY\\x0A");
  std::string all;
  for (int round = 0; round < 4096; ++round)
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::thread writer([&] {
    for (size_t at = 0; at < all.size(); at += 4096) send_text(*call.line, all.substr(at, 4096));
  });
  std::string back = read_count(*call.line, all.size());
  writer.join();
  ASSERT_EQ(back.size(), all.size());
  size_t first_wrong = std::mismatch(back.begin(), back.end(), all.begin()).first - back.begin();
  EXPECT_EQ(first_wrong, all.size());
}

}  // namespace
