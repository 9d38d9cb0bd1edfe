#include "comm/tty_line.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct speed_entry {
  uint32_t baud;
  speed_t code;
};
const speed_entry speeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool speed_code(uint32_t baud, speed_t& code) {
  for (const speed_entry& e : speeds)
    if (e.baud == baud) {
      code = e.code;
      return true;
    }
  return false;
}

struct tty_line : serial_line {
  int fd;
  termios saved;
  bool has_modem_lines;
  mutable std::atomic<bool> gone{false};

  tty_line(int f, const termios& s, bool lines) : fd(f), saved(s), has_modem_lines(lines) {}
  ~tty_line() override {
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
  }
  tty_line(const tty_line&) = delete;
  tty_line& operator=(const tty_line&) = delete;

  int read(uint8_t* buf, int max, int timeout_ms) override {
    if (gone) return LINE_GONE;
    if (max <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
      int r = poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return lost();
      if (r == 0) return LINE_TIMEOUT;
      break;
    }
    if ((p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN))) return lost();
    for (;;) {
      ssize_t n = ::read(fd, buf, static_cast<size_t>(max));
      if (n > 0) return static_cast<int>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return LINE_TIMEOUT;
      return lost();  // end of file on a terminal is a hang-up
    }
  }

  int write(const uint8_t* buf, int len) override {
    if (gone) return LINE_GONE;
    int done = 0;
    while (done < len) {
      ssize_t n = ::write(fd, buf + done, static_cast<size_t>(len - done));
      if (n > 0) {
        done += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Full: the driver is waiting for the line (or for CTS).
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return lost();
        continue;
      }
      return lost();
    }
    return len;
  }

  // EIO, ENXIO, ENODEV, a hang-up: the device is no longer there.
  int lost() const {
    gone = true;
    return LINE_GONE;
  }

  void set_bit(int bit, bool on) {
    if (!has_modem_lines) return;
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);
  }
  // The modem-status bit, or `otherwise` on a device without modem lines.
  bool status_bit(int bit, bool otherwise) const {
    int bits = 0;
    if (!has_modem_lines || ioctl(fd, TIOCMGET, &bits) < 0) return otherwise;
    return (bits & bit) != 0;
  }

  void set_dtr(bool on) override { set_bit(TIOCM_DTR, on); }
  void set_rts(bool on) override { set_bit(TIOCM_RTS, on); }
  bool carrier() const override { return status_bit(TIOCM_CAR, true); }
  bool clear_to_send() const override { return status_bit(TIOCM_CTS, true); }
  bool data_set_ready() const override { return status_bit(TIOCM_DSR, true); }
  bool ring_indicator() const override { return status_bit(TIOCM_RNG, false); }

  void send_break(int ms) override {
    if (ms > 0 && ioctl(fd, TIOCSBRK) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ioctl(fd, TIOCCBRK);
      return;
    }
    tcsendbreak(fd, 0);
  }

  void drain() override { tcdrain(fd); }
  int poll_fd() const override { return fd; }
};

}  // namespace

bool tty_speed_supported(uint32_t baud) {
  speed_t code;
  return speed_code(baud, code);
}

std::unique_ptr<serial_line> open_tty_line(const std::string& path, uint32_t baud, bool rtscts) {
  speed_t code;
  if (!speed_code(baud, code)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved{};
  if (!isatty(fd) || tcgetattr(fd, &saved) < 0) {
    close(fd);
    errno = ENOTTY;
    return nullptr;
  }
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  raw.c_cflag |= CS8 | CREAD | CLOCAL;  // carrier is read, never waited for
  if (rtscts) raw.c_cflag |= CRTSCTS;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  cfsetispeed(&raw, code);
  cfsetospeed(&raw, code);
  if (tcsetattr(fd, TCSANOW, &raw) < 0) {
    int err = errno;
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    errno = err;
    return nullptr;
  }
  int bits = 0;
  bool lines = ioctl(fd, TIOCMGET, &bits) == 0;
  auto line = std::make_unique<tty_line>(fd, saved, lines);
  line->set_dtr(true);
  line->set_rts(true);
  return line;
}
