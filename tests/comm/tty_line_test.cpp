#include "comm/tty_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "line_io.h"
#include "test_dir.h"

namespace {

TEST(TtyLine, BytesPassBothWaysUntouched) {
  pty_pair pty;
  ASSERT_FALSE(pty.slave.empty());
  auto line = open_tty_line(pty.slave, 2400);
  ASSERT_TRUE(line);
  // Raw: no CR/LF translation, no flow-control or signal characters eaten.
  std::string out = "ATDT555\r\n\x11\x13\x03\x7f\xff";
  send_text(*line, out);
  EXPECT_EQ(fd_read_count(pty.master, out.size()), out);
  std::string in = "CONNECT\r\n\x11\x13\x03\x1a\x04\x00\xff";
  in.push_back('\0');
  fd_send(pty.master, in);
  EXPECT_EQ(read_count(*line, in.size()), in);
  EXPECT_EQ(line->read(reinterpret_cast<uint8_t*>(out.data()), 1, 10), LINE_TIMEOUT);
  // A pty has no modem lines: carrier and handshakes read as on.
  EXPECT_TRUE(line->carrier());
  EXPECT_TRUE(line->clear_to_send());
  EXPECT_TRUE(line->data_set_ready());
  line->set_dtr(false);
  line->set_dtr(true);
  EXPECT_GE(line->poll_fd(), 0);
}

TEST(TtyLine, SettingsArePutBackOnClose) {
  pty_pair pty;
  ASSERT_FALSE(pty.slave.empty());
  int watch = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watch, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(watch, &before), 0);
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= ICRNL | IXON;
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  ASSERT_EQ(tcsetattr(watch, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(watch, &before), 0);
  {
    auto line = open_tty_line(pty.slave, 1200);
    ASSERT_TRUE(line);
    termios during{};
    ASSERT_EQ(tcgetattr(watch, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B1200));
  }
  termios after{};
  ASSERT_EQ(tcgetattr(watch, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  close(watch);
}

TEST(TtyLine, DeviceVanishingIsLineGone) {
  pty_pair pty;
  ASSERT_FALSE(pty.slave.empty());
  auto line = open_tty_line(pty.slave, 9600);
  ASSERT_TRUE(line);
  fd_send(pty.master, "last");
  EXPECT_EQ(read_count(*line, 4), "last");
  pty.hang_up();
  uint8_t buf[16];
  EXPECT_EQ(line->read(buf, sizeof buf, 1000), LINE_GONE);
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>("x"), 1), LINE_GONE);
  EXPECT_EQ(line->read(buf, sizeof buf, 0), LINE_GONE);
}

TEST(TtyLine, OnlyTerminalDevicesAtKnownSpeedsOpen) {
  scratch_dir dir;
  std::string plain = dir.path + "/COM1";
  std::ofstream(plain) << "not a port\n";
  pty_pair pty;
  ASSERT_FALSE(pty.slave.empty());
  struct open_case {
    std::string path;
    uint32_t baud;
    int error;
  };
  const open_case cases[] = {
      {dir.path + "/ttyS9", 2400, ENOENT}, {plain, 2400, ENOTTY}, {"/dev/null", 2400, ENOTTY}, {dir.path, 2400, EISDIR},
      {pty.slave, 2401, EINVAL},
  };
  for (const open_case& c : cases) {
    errno = 0;
    EXPECT_EQ(open_tty_line(c.path, c.baud), nullptr) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  for (uint32_t baud : {300u, 1200u, 2400u, 9600u, 115200u}) {
    EXPECT_TRUE(tty_speed_supported(baud)) << baud;
    EXPECT_NE(open_tty_line(pty.slave, baud), nullptr) << baud;
  }
}

}  // namespace
