// Serial ports over a pty pair and over the virtual modem.
#include "comm/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <fstream>
#include <future>
#include <string>

#include "comm/port_map.h"
#include "comm/vmodem.h"
#include "line_io.h"
#include "test_dir.h"

namespace {

// The test holds the master; COM2 is mapped to the slave.
struct pty_port : com2_on_pty {
  int open(int rx = 1050, int tx = 1050) { return port_open(1, 3, rx, tx, 2400, 0, 1, 8, 1, 1); }
  void send(const std::string& s) const {
    ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // What the master receives within ms milliseconds; when `want` bytes are
  // expected, until they came (however long a loaded machine takes).
  std::string take(int ms = 300, size_t want = 0) const {
    std::string got;
    if (want > 0) ms = patient_ms;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && (want == 0 || got.size() < want)) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

TEST(SerialPort, StringTerminators) {
  pty_port pty;
  ASSERT_FALSE(pty.slave.empty());
  ASSERT_EQ(pty.open(), 1);
  struct {
    int terminator;
    std::string sent;
  } cases[] = {{0, std::string("AT\0", 3)}, {-2, "AT\r\n"}, {-1, "AT"}, {13, "AT\r"}};
  for (auto& c : cases) {
    ASSERT_EQ(port_put_string(1, "AT", c.terminator), 1);
    EXPECT_EQ(pty.take(300, c.sent.size()), c.sent) << c.terminator;
  }
}

TEST(SerialPort, ReceivesInTheBackground) {
  pty_port pty;
  ASSERT_EQ(pty.open(), 1);
  EXPECT_EQ(port_get_char(1), PORT_NO_CHAR);
  EXPECT_EQ(port_status(1, PORT_STATUS_RX_EMPTY), 1);
  pty.send(std::string("ok\0\xff", 4));
  // Nobody reads the port meanwhile: the pump fills the buffer by itself.
  ASSERT_TRUE(eventually([] { return port_status(1, PORT_STATUS_RX_EMPTY) == 0; }));
  uint8_t buf[8];
  int got = 0;
  eventually([&] { return (got += std::max(0, port_read_block(1, buf + got, 8 - got, 1))) >= 4; });
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("ok\0\xff", 4));
  EXPECT_EQ(port_get_char_wait(1, 2), PORT_NO_CHAR);
  EXPECT_EQ(port_status(1, 4), PORT_BAD_ARGUMENT);
  EXPECT_EQ(port_status(1, PORT_STATUS_TX_FULL), 0);
}

TEST(SerialPort, ReadLineDropsLineFeedsAndCutsLongLines) {
  pty_port pty;
  ASSERT_EQ(pty.open(), 1);
  std::string long_line(120, 'x');
  pty.send("\r\nOK\r\n" + long_line + "\r\nCONNECT 2400\r\n");
  char line[81];
  EXPECT_GT(modem_read_line(1, 18, line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  EXPECT_GT(modem_read_line(1, 18, line, sizeof line), 0);
  EXPECT_STREQ(line, "OK");
  EXPECT_GT(modem_read_line(1, 18, line, sizeof line), 0);
  EXPECT_EQ(std::string(line), std::string(80, 'x'));
  EXPECT_GT(modem_read_line(1, 18, line, sizeof line), 0);
  EXPECT_STREQ(line, "CONNECT 2400");
  EXPECT_EQ(modem_read_line(1, 3, line, sizeof line), 0);
}

// A modem that chatters without ever ending a line, or ends lines without
// ever saying OK, cannot hold the reader past its time.
TEST(SerialPort, EndlessChatterEndsAtTheTimeLimit) {
  pty_port pty;
  ASSERT_EQ(pty.open(), 1);
  modem_set_reply_wait(1, 9, nullptr);
  for (const char* chatter : {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "NO\r\n"}) {
    std::atomic<bool> stop{false};
    std::thread talker([&] {
      while (!stop) {
        if (write(pty.master, chatter, strlen(chatter)) < 0) break;
        usleep(1000);
      }
    });
    auto start = std::chrono::steady_clock::now();
    char line[81];
    if (chatter[0] == 'x') { EXPECT_EQ(modem_read_line(1, 9, line, sizeof line), 0); }
    EXPECT_EQ(modem_command_wait(1, "ATZ"), MODEM_NO_REPLY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    stop = true;
    talker.join();
    port_flush(1, 1);
  }
}

TEST(SerialPort, CommandWaitForReplyOrTimeOut) {
  pty_port pty;
  ASSERT_EQ(pty.open(), 1);
  modem_set_reply_wait(1, 9, nullptr);
  // Garbage and nothing: no "OK" line.
  pty.send("OKAY\r\nERRORx\r\n");
  EXPECT_EQ(modem_command_wait(1, "ATZ"), MODEM_NO_REPLY);
  EXPECT_EQ(pty.take(100), "ATZ\r");
  pty.send("ATZ\r\r\nOK\r\n");
  EXPECT_EQ(modem_command_wait(1, "ATZ"), 1);
  modem_set_reply_wait(1, 9, "READY");
  pty.send("\r\nOK\r\nREADY\r\n");
  EXPECT_EQ(modem_command_wait(1, "ATX"), 1);
}

TEST(SerialPort, DialStringsThatCouldCommandTheModemAreRefused) {
  pty_port pty;
  ASSERT_EQ(pty.open(), 1);
  for (const char* bad : {"555;ATH", "555\rATZ", "555\nATZ", "555\x1b", "555\x7f", ""}) {
    EXPECT_EQ(modem_dial(1, bad), MODEM_BAD_NUMBER) << bad;
  }
  EXPECT_EQ(pty.take(100), "");
  // What real dial strings hold goes as it is.
  EXPECT_EQ(modem_dial(1, "+1 $ 555&^4363W,"), 1);
  EXPECT_EQ(pty.take(300, 21), "ATDT+1 $ 555&^4363W,\r");
  struct {
    int mode;
    const char* sent;
  } modes[] = {{DIAL_TONE, "ATDT1 (555) 436-3,,#9\r"},
               {DIAL_PULSE, "ATDP1 (555) 436-3,,#9\r"},
               {DIAL_PLAIN, "ATD1 (555) 436-3,,#9\r"}};
  for (auto& m : modes) {
    ASSERT_EQ(modem_set_dial_mode(1, m.mode), 1);
    EXPECT_EQ(modem_dial(1, "1 (555) 436-3,,#9"), 1);
    EXPECT_EQ(pty.take(300, strlen(m.sent)), m.sent);
  }
}

TEST(SerialPort, XonXoffAtThirtyAndSeventyPercent) {
  pty_port pty;
  ASSERT_EQ(pty.open(100, 100), 1);
  ASSERT_EQ(port_xonxoff_on(1, 30, 70, 0, 0), 1);
  pty.send(std::string(60, 'a'));
  EXPECT_EQ(pty.take(150), "");  // 60 % full: nothing said yet
  pty.send(std::string(15, 'b'));
  EXPECT_EQ(pty.take(300, 1), "\x13");
  uint8_t buf[100];
  EXPECT_EQ(port_read_block(1, buf, 40, 2), 40);  // 35 left: still above 30 %
  EXPECT_EQ(pty.take(150), "");
  EXPECT_EQ(port_read_block(1, buf, 10, 2), 10);
  EXPECT_EQ(pty.take(300, 1), "\x11");
  // The far end's XOFF holds what we send until its XON.
  port_flush(1, 1);
  // The byte after the XOFF shows that the XOFF has been taken.
  pty.send("\x13z");
  ASSERT_TRUE(eventually([] { return port_status(1, PORT_STATUS_RX_EMPTY) == 0; }));
  EXPECT_EQ(port_get_char(1), 'z');
  ASSERT_EQ(port_put_string(1, "held", -1), 1);
  EXPECT_EQ(pty.take(150), "");
  EXPECT_EQ(port_get_char(1), PORT_NO_CHAR);  // flow bytes are not data
  pty.send("\x11");
  EXPECT_EQ(pty.take(300, 4), "held");
}

// A transfer writing through the port while the far end holds it queues
// what fits and is back within its time-out, so that its own limit, reports
// and abort key can act.
TEST(SerialPort, TransferWritesWaitAtMostTheirTimeWhileHeld) {
  pty_port pty;
  ASSERT_EQ(pty.open(1050, 16), 1);
  ASSERT_EQ(port_xonxoff_on(1, 30, 70, 0, 0), 1);
  pty.send("\x13z");
  ASSERT_TRUE(eventually([] { return port_status(1, PORT_STATUS_RX_EMPTY) == 0; }));
  EXPECT_EQ(port_get_char(1), 'z');
  serial_line* view = port_line(1);
  ASSERT_NE(view, nullptr);
  const std::string data(40, 'd');
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  auto start = std::chrono::steady_clock::now();
  auto written = std::async(std::launch::async, [&] {
    int first = view->write_some(bytes, 40, 200);
    return std::make_pair(first, view->write_some(bytes + 16, 24, 200));
  });
  bool in_time = written.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!in_time) pty.send("\x11");  // lets a write that waits without limit finish
  EXPECT_TRUE(in_time);
  auto [first, second] = written.get();
  EXPECT_EQ(first, 16);  // the transmit buffer's size
  EXPECT_EQ(second, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(port_status(1, PORT_STATUS_TX_FULL), 1);
  pty.send("\x11");
  EXPECT_EQ(pty.take(300, 16), std::string(16, 'd'));
}

TEST(SerialPort, VanishedDeviceEndsWaitsAtOnce) {
  pty_port pty;
  ASSERT_EQ(pty.open(), 1);
  pty.hang_up();
  eventually([] { return port_line_gone(1) == 1; });
  EXPECT_EQ(port_line_gone(1), 1);
  auto start = std::chrono::steady_clock::now();
  char line[81];
  EXPECT_EQ(modem_read_line(1, 540, line, sizeof line), 0);
  EXPECT_EQ(port_get_char_wait(1, 540), PORT_NO_CHAR);
  EXPECT_LT(port_put_string(1, "x", 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // not the 30 s asked
  EXPECT_EQ(port_close(1), 1);
  EXPECT_EQ(port_is_open(1), 0);
}

TEST(SerialPort, PortsWithoutADeviceDoNotOpen) {
  scratch_dir dir;
  std::string plain = dir.path + "/plain";
  std::ofstream(plain) << "x";
  struct {
    std::string device;
    int result;
  } cases[] = {{dir.path + "/missing", PORT_OPEN_FAILED}, {plain, PORT_OPEN_FAILED}, {"/dev/null", PORT_OPEN_FAILED}};
  for (auto& c : cases) {
    ASSERT_EQ(port_map_argument("/COM3=" + c.device), 1);
    EXPECT_EQ(port_open(2, 3, 1050, 1050, 2400, 0, 1, 8, 1, 1), c.result) << c.device;
    EXPECT_EQ(port_is_open(2), 0);
    EXPECT_EQ(port_device_available(2), c.device == "/dev/null" ? 1 : 0);
  }
  port_map_reset();
  EXPECT_EQ(port_open(7, 3, 1050, 1050, 2400, 0, 1, 8, 1, 1), PORT_BAD_NUMBER);
  EXPECT_EQ(port_open(40, 3, 1050, 1050, 2400, 0, 1, 8, 1, 1), PORT_BAD_NUMBER);
  EXPECT_EQ(port_define(35, 0, 0, 0, 0, 0), PORT_BAD_NUMBER);
  EXPECT_EQ(port_get_char(2), PORT_NOT_OPEN);
  EXPECT_EQ(port_close(2), PORT_NOT_OPEN);
}

// A far end that sends a long text without reading anything meanwhile (as
// a host listing letters does) while the port's flow control keeps saying
// XOFF and XON to it: every byte still arrives. The one-byte flow writes
// fill the call's way out; a pump that waited for room there would stop
// receiving too, and both ends would wait for each other for good.
TEST(SerialPort, AFarEndThatNeverReadsNeverStallsTheReceiving) {
  static int far = -1;
  vmodem_register_number("555-0142", [] {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return dial_result{DIAL_NO_ANSWER, -1};
    far = sv[1];
    return dial_result{DIAL_CONNECTED, sv[0]};
  });
  ASSERT_EQ(port_map_argument("/COM1=VIRTUAL"), 1);
  ASSERT_EQ(port_open(0, 3, 100, 1050, 2400, 0, 1, 8, 1, 1), 1);  // flow control every few dozen bytes
  ASSERT_EQ(port_xonxoff_on(0, 30, 70, 0, 0), 1);
  modem_set_reply_wait(0, 36, nullptr);
  ASSERT_GE(modem_dial(0, "555-0142"), 0);
  bool up = false;
  char line[81];
  for (int left = 540; left > 0 && !up;) {
    left = modem_read_line(0, left, line, sizeof line);
    up = std::strncmp(line, "CONNECT", 7) == 0;
  }
  ASSERT_TRUE(up);
  ASSERT_GE(far, 0);
  const size_t total = 1 << 20;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::thread sender([total, deadline] {
    fcntl(far, F_SETFL, fcntl(far, F_GETFL) | O_NONBLOCK);
    std::string chunk(4096, 'x');
    size_t sent = 0;
    while (sent < total && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = write(far, chunk.data(), std::min(chunk.size(), total - sent));
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else {
        pollfd p{far, POLLOUT, 0};
        poll(&p, 1, 10);
      }
    }
  });
  // Taken in bursts, so that the receive fill crosses 70 % and 30 % again
  // and again.
  size_t got = 0;
  uint8_t buf[100];
  while (got < total && std::chrono::steady_clock::now() < deadline) {
    int n = port_read_block(0, buf, sizeof buf, 2);
    if (n > 0) got += static_cast<size_t>(n);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  sender.join();
  EXPECT_GE(got, total);  // and the line end left over from the CONNECT line
  close(far);             // first: a pump stuck writing to the call gets free
  far = -1;
  EXPECT_EQ(port_close(0), 1);
  vmodem_unregister_number("555-0142");
  port_map_reset();
}

TEST(SerialPort, VirtualModemAnswersHayesCommands) {
  ASSERT_EQ(port_map_argument("/COM1=VIRTUAL"), 1);
  ASSERT_EQ(port_open(0, 3, 1000, 1000, 1200, 0, 1, 8, 1, 1), 1);
  modem_set_reply_wait(0, 36, nullptr);
  EXPECT_EQ(modem_set_verbose(0, 1), 1);
  EXPECT_EQ(modem_set_echo(0, 1), 1);
  EXPECT_EQ(modem_command(0, "ATI0", 13), 1);
  uint8_t reply[10];
  ASSERT_EQ(port_read_block(0, reply, 10, 36), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 10), "ATI0\r\n\r\n24");
  // The transfer view reads the same buffer.
  serial_line* view = port_line(0);
  ASSERT_NE(view, nullptr);
  uint8_t rest[16];
  int n = view->read(rest, sizeof rest, 300);
  EXPECT_GT(n, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 2), "00");
  EXPECT_EQ(port_close(0), 1);
  EXPECT_EQ(port_line(0), nullptr);
  port_map_reset();
}

}  // namespace

// A board call hands the port a line of its own (a telnet or ssh connection):
// the port then carries bytes both ways over it, on a number with no device.
TEST(SerialPort, OpensOverALineTheCallerMade) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(port_open_line(BOARD_PORT, line_from_fds(sv[0], sv[0], true), 1050, 1050), 1);
  EXPECT_EQ(port_is_open(BOARD_PORT), 1);
  ASSERT_EQ(write(sv[1], "hi", 2), 2);
  EXPECT_EQ(port_get_char_wait(BOARD_PORT, 36), 'h');
  EXPECT_EQ(port_get_char_wait(BOARD_PORT, 36), 'i');
  ASSERT_EQ(port_put_string(BOARD_PORT, "ok", '\r'), 1);
  char got[4] = {};
  pollfd p{sv[1], POLLIN, 0};
  size_t n = 0;
  while (n < 3 && poll(&p, 1, 2000) > 0) n += static_cast<size_t>(read(sv[1], got + n, 3 - n));
  EXPECT_STREQ(got, "ok\r");
  EXPECT_EQ(port_open_line(BOARD_PORT, nullptr, 1050, 1050), PORT_OPEN_FAILED);
  EXPECT_EQ(port_is_open(BOARD_PORT), 0) << "a failed open leaves nothing open";
  EXPECT_EQ(port_open_line(PORT_MAX, nullptr, 1050, 1050), PORT_BAD_NUMBER);
  close(sv[1]);
}
