// A serial line: the byte pipe and control lines under a serial port.
//
// Kinds: a termios device (a real modem, a null-modem cable, a pty), the
// built-in virtual Hayes modem, and plain file descriptors (pipes and
// socketpairs in tests, stdin/stdout for the command-line receiver). The
// serial port operations and the transfer protocols read and write through
// this interface only.
#pragma once
#include <cstdint>
#include <memory>

enum : int {
  LINE_TIMEOUT = -1,  // nothing arrived in time
  LINE_GONE = -2,     // the device vanished or the far end closed
};

struct serial_line {
  virtual ~serial_line() = default;
  // Reads up to max bytes, waiting at most timeout_ms (0: do not wait).
  // Returns the count, LINE_TIMEOUT or LINE_GONE.
  virtual int read(uint8_t* buf, int max, int timeout_ms) = 0;
  // Writes all len bytes (waiting while the line is full). Returns len or LINE_GONE.
  virtual int write(const uint8_t* buf, int len) = 0;
  // Writes what fits within timeout_ms: the count written (0 when the line
  // stayed full all that time) or LINE_GONE. A line that cannot tell when it
  // is full writes everything, as write() does.
  virtual int write_some(const uint8_t* buf, int len, int timeout_ms) {
    (void)timeout_ms;
    return write(buf, len);
  }
  // Control lines. Lines without them report carrier and clear-to-send on.
  virtual void set_dtr(bool on) { (void)on; }
  virtual void set_rts(bool on) { (void)on; }
  virtual bool carrier() const { return true; }
  // Whether a call is up, as far as the line can tell: a modem that knows
  // its connection says so whatever its carrier-detect setting (AT&C0
  // keeps the carrier line on); other lines answer with the carrier line.
  virtual bool call_up() const { return carrier(); }
  virtual bool clear_to_send() const { return true; }
  virtual bool data_set_ready() const { return true; }
  virtual bool ring_indicator() const { return false; }
  virtual void send_break(int ms) { (void)ms; }
  // Waits until everything written has left (best effort).
  virtual void drain() {}
  // A descriptor that polls readable when bytes are waiting, or -1. A line
  // may hold bytes it has read ahead, which it hands out without the
  // descriptor polling readable: read (without waiting) before polling.
  virtual int poll_fd() const { return -1; }
};

// A line over two descriptors (the same one twice for a socket or a pty).
// The line owns the descriptors when `owns` is set.
std::unique_ptr<serial_line> line_from_fds(int in_fd, int out_fd, bool owns);
