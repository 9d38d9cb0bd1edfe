#include "comm/serial_port.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/port_map.h"
#include "comm/tty_line.h"
#include "comm/vmodem.h"
#include "platform/input_wake.h"
#include "platform/ticks.h"

namespace {

constexpr uint8_t XON_BYTE = 17;
constexpr uint8_t XOFF_BYTE = 19;
// The most one read of the line takes: what a fast line has waiting.
constexpr size_t pump_read_max = 64 * 1024;
// What port_get_char takes from the receive buffer in one go.
constexpr size_t front_size = 4096;
// How long the pump sleeps on a quiet line before it looks again without
// being woken (the modem's own timers: the escape guard, a dial's limit).
constexpr int pump_idle_ms = 50;

// A fixed-size byte ring.
struct ring {
  std::vector<uint8_t> bytes;
  size_t head = 0, count = 0;
  void reset(size_t cap) {
    bytes.assign(cap, 0);
    head = count = 0;
  }
  size_t capacity() const { return bytes.size(); }
  size_t room() const { return bytes.size() - count; }
  void push(uint8_t b) {
    bytes[(head + count) % bytes.size()] = b;
    ++count;
  }
  uint8_t pop() {
    uint8_t b = bytes[head];
    head = (head + 1) % bytes.size();
    --count;
    return b;
  }
  // n <= room(): the bytes in order, in at most two copies.
  void push_block(const uint8_t* from, size_t n) {
    size_t at = (head + count) % bytes.size();
    size_t first = std::min(n, bytes.size() - at);
    std::memcpy(bytes.data() + at, from, first);
    std::memcpy(bytes.data(), from + first, n - first);
    count += n;
  }
  // n <= count.
  void pop_block(uint8_t* to, size_t n) {
    size_t first = std::min(n, bytes.size() - head);
    std::memcpy(to, bytes.data() + head, first);
    std::memcpy(to + first, bytes.data(), n - first);
    head = (head + n) % bytes.size();
    count -= n;
  }
};

struct port_rec;

// The port seen as a line, for the transfer protocols.
struct port_view : serial_line {
  port_rec* p;
  explicit port_view(port_rec* r) : p(r) {}
  int read(uint8_t* buf, int max, int timeout_ms) override;
  int write(const uint8_t* buf, int len) override;
  int write_some(const uint8_t* buf, int len, int timeout_ms) override;
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  bool carrier() const override;
  bool call_up() const override;
  bool clear_to_send() const override;
  void send_break(int ms) override;
  void drain() override;
};

struct port_rec {
  std::unique_ptr<serial_line> line;
  std::thread pump;
  std::mutex m;                // buffers and flags
  std::mutex wm;               // the line's writing side: writes and control lines
  std::condition_variable cv;  // something arrived, left, or changed
  ring rx, tx;
  bool stop = false;
  bool gone = false;
  bool xon = false, rtscts = false;
  int low = 30, high = 70;  // percent of receive fill
  bool sent_xoff = false;   // we asked the far end to hold
  bool held = false;        // the far end asked us to hold
  // Taken from tx but not yet taken by the line (it was full).
  std::vector<uint8_t> unsent;
  bool rts_dropped = false;  // flow control has RTS low
  bool rts_wanted = true;    // what the program set
  int dial_mode = DIAL_TONE;
  int reply_ticks = 54;
  std::string reply;  // "" = "OK"
  port_view view{this};
  // Wakes the pump from its sleep on the line: bytes queued to send, a
  // change of flow control, the port closing.
  int bell = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  bool quiet_wake = false;  // the line polled readable but gave nothing
  // The reader's side: bytes port_get_char took from rx in one go and hands
  // out one by one; older than everything in rx, so every reader takes from
  // here first. Only the reading thread touches it.
  std::vector<uint8_t> front = std::vector<uint8_t>(front_size);
  size_t front_at = 0, front_end = 0;
  uint64_t rx_flushes = 0;  // port_flush's of rx so far

  ~port_rec() {
    if (bell >= 0) close(bell);
  }
  void run_pump();
  int read_line(uint8_t* buf, int want, bool sending, bool holding);
  // cv and the pump's bell; m is held or not, either is fine.
  void wake_pump() {
    cv.notify_all();
    uint64_t one = 1;
    if (bell >= 0) (void)!::write(bell, &one, sizeof one);
  }
  bool front_empty() const { return front_at == front_end; }
  int front_pop() { return front_at < front_end ? front[front_at++] : -1; }
  bool fill_above(int percent) const { return rx.count * 100 >= rx.capacity() * static_cast<size_t>(percent); }
  // Whether flow control should have the far end hold now, given whether it
  // has: hold from `high` percent fill on, release once the fill is down to
  // `low` percent.
  bool hold_far_end(bool holding) const { return fill_above(holding ? low + 1 : high); }
};

port_rec* ports[PORT_MAX] = {};
std::mutex table_mutex;  // opening and closing

void port_rec::run_pump() {
  uint8_t out[512];
  std::vector<uint8_t> in(pump_read_max);
  std::unique_lock<std::mutex> lk(m);
  while (!stop && !gone) {
    // Flow control toward the far end, by receive fill.
    // The pump never waits for room to write: a far end that sends without
    // reading (the line full both ways) would otherwise stop the receiving
    // here as well, and both ends would wait for each other for good.
    if (rx.capacity()) {
      if (xon && hold_far_end(sent_xoff) != sent_xoff) {
        bool hold = !sent_xoff;
        lk.unlock();
        int r;
        {
          std::lock_guard<std::mutex> w(wm);
          r = line->write_some(hold ? &XOFF_BYTE : &XON_BYTE, 1, 0);
        }
        lk.lock();
        if (r < 0) gone = true;
        if (r == 1) sent_xoff = hold;  // else said again once the line has room
      }
      if (rtscts && hold_far_end(rts_dropped) != rts_dropped) {
        bool hold = !rts_dropped;
        std::lock_guard<std::mutex> w(wm);
        line->set_rts(!hold && rts_wanted);
        rts_dropped = hold;
      }
    }
    // Transmit what may go.
    bool may_send = (tx.count || !unsent.empty()) && !held;
    if (may_send && rtscts && !line->clear_to_send()) may_send = false;
    if (may_send) {
      while (tx.count && unsent.size() < sizeof out) unsent.push_back(tx.pop());
      int n = static_cast<int>(unsent.size());
      std::memcpy(out, unsent.data(), unsent.size());
      cv.notify_all();
      lk.unlock();
      int r;
      {
        std::lock_guard<std::mutex> w(wm);
        r = line->write_some(out, n, 1);
      }
      lk.lock();
      if (r < 0) {
        gone = true;
      } else {
        unsent.erase(unsent.begin(), unsent.begin() + std::min(r, n));
        if (r > 0) continue;
      }
    }
    // Receive into the room there is; a full buffer waits for the reader.
    size_t room = rx.room();
    if (room == 0 || (rtscts && rts_dropped && room < 16)) {
      cv.wait_for(lk, std::chrono::milliseconds(5));
      continue;
    }
    size_t want = std::min(room, pump_read_max);
    // Without flow bytes to take out the line reads straight into the free
    // part of rx, which the reader never touches, so the lock is not held
    // over a copy; a flush meanwhile (rx_flushes moved) drops what came.
    bool direct = !xon;
    size_t tail = (rx.head + rx.count) % rx.capacity();
    if (direct) want = std::min(want, rx.capacity() - tail);
    uint8_t* into = direct ? rx.bytes.data() + tail : in.data();
    uint64_t flushes_then = rx_flushes;
    bool sending = tx.count || !unsent.empty();
    bool holding = sent_xoff || rts_dropped;
    lk.unlock();
    int r = read_line(into, static_cast<int>(want), sending, holding);
    lk.lock();
    if (r == LINE_GONE) {
      gone = true;
    } else if (r > 0) {
      bool was_empty = rx.count == 0;
      if (direct) {
        // XON/XOFF switched on while the line was read: its flow bytes are
        // taken out in place, as they would have been from a copy.
        size_t kept = static_cast<size_t>(r);
        if (xon) {
          kept = 0;
          for (int i = 0; i < r; ++i) {
            uint8_t b = into[i];
            if (b == XOFF_BYTE) held = true;
            else if (b == XON_BYTE) held = false;
            else into[kept++] = b;
          }
        }
        if (rx_flushes == flushes_then) rx.count += kept;
      } else if (xon) {
        for (int i = 0; i < r; ++i) {
          if (in[i] == XOFF_BYTE) {
            held = true;
          } else if (in[i] == XON_BYTE) {
            held = false;
          } else if (rx.room()) {
            rx.push(in[i]);
          }
        }
      } else {
        rx.push_block(in.data(), std::min(static_cast<size_t>(r), rx.room()));
      }
      // The program's key wait sleeps until host bytes come: wake it when
      // the first of them are there (later ones it finds when it takes these).
      if (was_empty && rx.count) input_wake_ring();
    }
    if (r != LINE_TIMEOUT) cv.notify_all();
  }
  cv.notify_all();
}

// One read of the line. A line with a descriptor is slept on together with
// the pump's bell, so a quiet line costs nothing until bytes come or the
// program queues some; others (and every line on the fake clock, whose
// modem timers move with it) read with a short time limit as before.
int port_rec::read_line(uint8_t* buf, int want, bool sending, bool holding) {
  int fd = line->poll_fd();
  if (fd < 0 || bell < 0 || clock_is_fake() || quiet_wake) {
    quiet_wake = false;
    return line->read(buf, want, sending ? 1 : 5);
  }
  int r = line->read(buf, want, 0);
  if (r != LINE_TIMEOUT) return r;
  pollfd p[2] = {{fd, POLLIN, 0}, {bell, POLLIN, 0}};
  int n = ::poll(p, 2, sending ? 1 : holding ? 5 : pump_idle_ms);
  if (n > 0 && (p[1].revents & POLLIN)) {
    uint64_t count;
    (void)!::read(bell, &count, sizeof count);
  }
  r = line->read(buf, want, 0);
  // A descriptor that keeps polling readable with nothing to read would
  // have the pump spin: the next wait is a timed read instead.
  if (r == LINE_TIMEOUT && n > 0 && p[0].revents) quiet_wake = true;
  return r;
}

port_rec* open_rec(int port) {
  if (port < 0 || port >= PORT_MAX) return nullptr;
  return ports[port];
}

// Waits until a received byte is there or the ticks have gone by. On the
// fake clock every idle tick is a short real wait and one step of the clock,
// so peers on other threads still get to answer.
bool wait_received(port_rec* p, std::unique_lock<std::mutex>& lk, uint32_t ticks) {
  if (p->rx.count) return true;
  if (clock_is_fake()) {
    for (uint32_t i = 0; i < ticks; ++i) {
      if (p->cv.wait_for(lk, std::chrono::milliseconds(3), [p] { return p->rx.count || p->gone; })) break;
      lk.unlock();
      ticks_delay(1);
      lk.lock();
    }
    return p->rx.count != 0;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms_from_ticks(ticks));
  p->cv.wait_until(lk, until, [p] { return p->rx.count || p->gone; });
  return p->rx.count != 0;
}

bool wait_received_ms(port_rec* p, std::unique_lock<std::mutex>& lk, int ms) {
  if (p->rx.count || ms <= 0) return p->rx.count != 0;
  if (clock_is_fake()) return wait_received(p, lk, ticks_from_ms(static_cast<uint64_t>(ms)) + 1);
  p->cv.wait_for(lk, std::chrono::milliseconds(ms), [p] { return p->rx.count || p->gone; });
  return p->rx.count != 0;
}

// Queues bytes, waiting for room. False when the line is gone.
bool queue_bytes(port_rec* p, const uint8_t* b, size_t n) {
  std::unique_lock<std::mutex> lk(p->m);
  for (size_t i = 0; i < n; ++i) {
    while (!p->tx.room() && !p->gone) p->cv.wait_for(lk, std::chrono::milliseconds(5));
    if (p->gone) return false;
    p->tx.push(b[i]);
  }
  p->wake_pump();
  return true;
}

// Waits until the transmit buffer has emptied (at most a few seconds for a
// line that is held).
bool wait_sent(port_rec* p) {
  std::unique_lock<std::mutex> lk(p->m);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  p->cv.wait_until(lk, until, [p] { return p->tx.count == 0 || p->gone; });
  return p->tx.count == 0 && !p->gone;
}

// Turns on one kind of flow control (`mode`: xon or rtscts) at the fill
// levels given.
int flow_control_on(int port, bool port_rec::*mode, int low, int high) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  if (low < 0 || high > 100 || low >= high) return PORT_BAD_ARGUMENT;
  std::lock_guard<std::mutex> g(p->m);
  p->*mode = true;
  p->low = low;
  p->high = high;
  p->wake_pump();
  return 1;
}

void close_rec(int port) {
  port_rec* p = ports[port];
  if (!p) return;
  ports[port] = nullptr;
  {
    std::lock_guard<std::mutex> g(p->m);
    p->stop = true;
  }
  p->wake_pump();
  if (p->pump.joinable()) p->pump.join();
  delete p;
}

}  // namespace

int port_view::read(uint8_t* buf, int max, int timeout_ms) {
  int n = 0;
  while (n < max && !p->front_empty()) buf[n++] = static_cast<uint8_t>(p->front_pop());
  std::unique_lock<std::mutex> lk(p->m);
  if (n == 0 && !wait_received_ms(p, lk, timeout_ms)) return p->gone ? LINE_GONE : LINE_TIMEOUT;
  size_t k = std::min(static_cast<size_t>(max - n), p->rx.count);
  p->rx.pop_block(buf + n, k);
  p->cv.notify_all();
  return n + static_cast<int>(k);
}
int port_view::write(const uint8_t* buf, int len) {
  return queue_bytes(p, buf, static_cast<size_t>(len)) ? len : LINE_GONE;
}
int port_view::write_some(const uint8_t* buf, int len, int timeout_ms) {
  std::unique_lock<std::mutex> lk(p->m);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
  p->cv.wait_until(lk, until, [this] { return p->tx.room() || p->gone; });
  if (p->gone) return LINE_GONE;
  int n = 0;
  while (n < len && p->tx.room()) p->tx.push(buf[n++]);
  if (n) p->wake_pump();
  return n;
}
void port_view::set_dtr(bool on) {
  std::lock_guard<std::mutex> w(p->wm);
  p->line->set_dtr(on);
}
void port_view::set_rts(bool on) {
  std::lock_guard<std::mutex> w(p->wm);
  p->line->set_rts(on);
}
bool port_view::carrier() const { return p->line->carrier(); }
bool port_view::call_up() const { return p->line->call_up(); }
bool port_view::clear_to_send() const { return p->line->clear_to_send(); }
void port_view::send_break(int ms) {
  wait_sent(p);
  std::lock_guard<std::mutex> w(p->wm);
  p->line->send_break(ms);
}
void port_view::drain() { wait_sent(p); }

int port_define(int port, int, int, int, int, int, int, int, int, int, int) {
  return port < 0 || port >= PORT_MAX ? PORT_BAD_NUMBER : 1;
}

namespace {

// Puts an open port record over `line` in slot `port`; table_mutex is held.
int install_port(int port, std::unique_ptr<serial_line> line, int receive_size, int transmit_size, int dtr, int rts) {
  auto* p = new port_rec;
  p->line = std::move(line);
  p->rx.reset(static_cast<size_t>(receive_size));
  p->tx.reset(static_cast<size_t>(transmit_size));
  p->rts_wanted = rts != 0;
  p->line->set_dtr(dtr != 0);
  p->line->set_rts(rts != 0);
  p->pump = std::thread([p] { p->run_pump(); });
  ports[port] = p;
  return 1;
}

}  // namespace

int port_open(int port, int, int receive_size, int transmit_size, uint32_t baud, int parity, int stop_bits,
              int data_bits, int dtr, int rts) {
  if (port < 0 || port >= PORT_MAX) return PORT_BAD_NUMBER;
  if (receive_size < 16 || transmit_size < 16 || parity != 0 || stop_bits != 1 || data_bits != 8)
    return PORT_BAD_ARGUMENT;
  std::lock_guard<std::mutex> g(table_mutex);
  close_rec(port);
  std::string device = port_device_for(port);
  if (device.empty()) return PORT_BAD_NUMBER;
  std::unique_ptr<serial_line> line;
  if (device == PORT_VIRTUAL) {
    line = open_virtual_modem(baud);
  } else {
    if (!tty_speed_supported(baud)) return PORT_BAD_ARGUMENT;
    line = open_tty_line(device, baud, false);
  }
  if (!line) return PORT_OPEN_FAILED;
  return install_port(port, std::move(line), receive_size, transmit_size, dtr, rts);
}

int port_open_line(int port, std::unique_ptr<serial_line> line, int receive_size, int transmit_size) {
  if (port < 0 || port >= PORT_MAX) return PORT_BAD_NUMBER;
  if (receive_size < 16 || transmit_size < 16) return PORT_BAD_ARGUMENT;
  std::lock_guard<std::mutex> g(table_mutex);
  close_rec(port);
  if (!line) return PORT_OPEN_FAILED;
  return install_port(port, std::move(line), receive_size, transmit_size, 1, 1);
}

int port_close(int port) {
  std::lock_guard<std::mutex> g(table_mutex);
  if (port == -1) {
    for (int i = 0; i < PORT_MAX; ++i) close_rec(i);
    return 1;
  }
  if (port < 0 || port >= PORT_MAX) return PORT_BAD_NUMBER;
  if (!ports[port]) return PORT_NOT_OPEN;
  close_rec(port);
  return 1;
}

int port_is_open(int port) { return open_rec(port) ? 1 : 0; }

int port_device_available(int port) {
  std::string device = port_device_for(port);
  if (device.empty()) return 0;
  if (device == PORT_VIRTUAL) return 1;
  struct stat st;
  return stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) ? 1 : 0;
}

int port_set_dtr(int port, int on) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  p->view.set_dtr(on != 0);
  return 1;
}

int port_set_rts(int port, int on) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  std::lock_guard<std::mutex> g(p->m);
  p->rts_wanted = on != 0;
  if (!p->rts_dropped) p->view.set_rts(on != 0);
  return 1;
}

int port_put_char(int port, int byte) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  std::lock_guard<std::mutex> g(p->m);
  if (p->gone) return PORT_LINE_GONE;
  if (!p->tx.room()) return PORT_BUFFER_FULL;
  p->tx.push(static_cast<uint8_t>(byte));
  p->wake_pump();
  return 1;
}

int port_put_string(int port, const char* text, int terminator) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  std::string s = text ? text : "";
  if (terminator >= 0) s += static_cast<char>(terminator);
  if (terminator == -2) s += "\r\n";
  if (!queue_bytes(p, reinterpret_cast<const uint8_t*>(s.data()), s.size())) return PORT_LINE_GONE;
  return 1;
}

namespace {
// Takes what rx holds (up to the front's size) into the front, under one
// lock; false when nothing was there.
bool refill_front(port_rec* p) {
  std::lock_guard<std::mutex> g(p->m);
  if (!p->rx.count) return false;
  size_t n = std::min(p->rx.count, p->front.size());
  p->rx.pop_block(p->front.data(), n);
  p->front_at = 0;
  p->front_end = n;
  p->cv.notify_all();  // a pump waiting for room
  if (p->sent_xoff || p->rts_dropped) p->wake_pump();
  return true;
}
}  // namespace

int port_get_char(int port) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  if (p->front_empty() && !refill_front(p)) return PORT_NO_CHAR;
  return p->front_pop();
}

int port_waiting(int port, const uint8_t** bytes) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  if (p->front_empty() && !refill_front(p)) return 0;
  *bytes = p->front.data() + p->front_at;
  return static_cast<int>(p->front_end - p->front_at);
}

void port_taken(int port, int n) {
  port_rec* p = open_rec(port);
  if (!p || n <= 0) return;
  p->front_at = std::min(p->front_end, p->front_at + static_cast<size_t>(n));
}

int port_get_char_wait(int port, int ticks) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  if (!p->front_empty()) return p->front_pop();
  std::unique_lock<std::mutex> lk(p->m);
  if (!wait_received(p, lk, ticks > 0 ? static_cast<uint32_t>(ticks) : 0)) return PORT_NO_CHAR;
  int b = p->rx.pop();
  p->cv.notify_all();
  return b;
}

int port_read_block(int port, uint8_t* buffer, int count, int ticks) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  uint32_t end = ticks_now() + static_cast<uint32_t>(ticks > 0 ? ticks : 0);
  int n = 0;
  while (n < count && !p->front_empty()) buffer[n++] = static_cast<uint8_t>(p->front_pop());
  std::unique_lock<std::mutex> lk(p->m);
  while (n < count) {
    if (!p->rx.count) {
      uint32_t now = ticks_now();
      if (now >= end || p->gone) break;
      if (!wait_received(p, lk, end - now)) continue;
    }
    while (n < count && p->rx.count) buffer[n++] = p->rx.pop();
    p->cv.notify_all();
  }
  return n;
}

int port_status(int port, int item) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  std::lock_guard<std::mutex> g(p->m);
  if (item == PORT_STATUS_RX_EMPTY) return p->rx.count == 0 && p->front_empty() ? 1 : 0;
  if (item == PORT_STATUS_TX_FULL) return p->tx.room() == 0 ? 1 : 0;
  return PORT_BAD_ARGUMENT;
}

int port_send_break(int port, int ticks) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  p->view.send_break(static_cast<int>(ms_from_ticks(static_cast<uint32_t>(ticks > 0 ? ticks : 0))));
  return 1;
}

int port_flush(int port, int which) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  if (which < 1 || which > 3) return PORT_BAD_ARGUMENT;
  std::lock_guard<std::mutex> g(p->m);
  if (which & 1) {
    p->rx.head = p->rx.count = 0;
    p->front_at = p->front_end = 0;
    ++p->rx_flushes;
  }
  if (which & 2) {
    p->tx.head = p->tx.count = 0;
    p->unsent.clear();
  }
  p->wake_pump();
  return 1;
}

int port_xonxoff_on(int port, int low, int high, int, int) { return flow_control_on(port, &port_rec::xon, low, high); }

int port_xonxoff_off(int port) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  std::lock_guard<std::mutex> g(p->m);
  p->xon = false;
  p->held = false;
  p->sent_xoff = false;
  p->wake_pump();
  return 1;
}

int port_rtscts(int port, int low, int high, int, int) { return flow_control_on(port, &port_rec::rtscts, low, high); }

int port_line_gone(int port) {
  port_rec* p = open_rec(port);
  if (!p) return 0;
  std::lock_guard<std::mutex> g(p->m);
  return p->gone ? 1 : 0;
}

serial_line* port_line(int port) {
  port_rec* p = open_rec(port);
  return p ? &p->view : nullptr;
}

int modem_set_dial_mode(int port, int mode) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  if (mode < DIAL_TONE || mode > DIAL_PLAIN) return PORT_BAD_ARGUMENT;
  p->dial_mode = mode;
  return 1;
}

int dial_string_is_safe(const char* number) {
  if (!number || !*number) return 0;
  for (const char* c = number; *c; ++c) {
    unsigned char ch = static_cast<unsigned char>(*c);
    if (ch < 0x20 || ch == 0x7F || ch == ';') return 0;
  }
  return 1;
}

int modem_dial(int port, const char* number) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  // The number goes to the modem as one command line: a CR or another
  // control byte inside it would end the line, a ";" would end the dial and
  // let a command of its own follow.
  if (!dial_string_is_safe(number)) return MODEM_BAD_NUMBER;
  static const char* const prefixes[3] = {"ATDT", "ATDP", "ATD"};
  std::string cmd = std::string(prefixes[p->dial_mode]) + number;
  return modem_command(port, cmd.c_str(), 13);
}

int modem_command(int port, const char* text, int terminator) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  int r = port_put_string(port, text, terminator);
  if (r < 0) return r;
  return wait_sent(p) ? 1 : PORT_LINE_GONE;
}

int modem_set_reply_wait(int port, int ticks, const char* reply) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  p->reply_ticks = ticks;
  p->reply = reply ? reply : "";
  return 1;
}

int modem_command_wait(int port, const char* text) {
  port_rec* p = open_rec(port);
  if (!p) return PORT_NOT_OPEN;
  int r = modem_command(port, text, 13);
  if (r < 0) return r;
  std::string want = p->reply.empty() ? "OK" : p->reply;
  int left = p->reply_ticks;
  char line[81];
  while (left > 0) {
    left = modem_read_line(port, left, line, sizeof line);
    if (left > 0 && want == line) {
      // The reply's line feed follows its CR: it belongs to this reply, not
      // to whatever the caller reads next.
      ticks_delay(9);
      if (!p->front_empty()) {
        if (p->front[p->front_at] == '\n') p->front_pop();
        return 1;
      }
      std::lock_guard<std::mutex> g(p->m);
      if (p->rx.count && p->rx.bytes[p->rx.head] == '\n') p->rx.pop();
      return 1;
    }
  }
  return MODEM_NO_REPLY;
}

int modem_set_echo(int port, int on) { return modem_command_wait(port, on ? "ATE1" : "ATE0"); }
int modem_set_verbose(int port, int on) { return modem_command_wait(port, on ? "ATV1" : "ATV0"); }

int modem_read_line(int port, int ticks, char* buffer, int size) {
  port_rec* p = open_rec(port);
  if (!p || size < 1) return 0;
  buffer[0] = 0;
  uint32_t end = ticks_now() + static_cast<uint32_t>(ticks > 0 ? ticks : 0);
  int n = 0;
  std::unique_lock<std::mutex> lk(p->m);
  for (;;) {
    // The time limit holds also while bytes keep coming without a CR.
    uint32_t now = ticks_now();
    if (now >= end) return 0;
    int b = p->front_pop();
    if (b < 0) {
      if (!p->rx.count) {
        if (p->gone) return 0;
        wait_received(p, lk, end - now);
        continue;
      }
      b = p->rx.pop();
      p->cv.notify_all();
    }
    if (b == '\r') break;
    if (b == '\n') continue;
    if (n < size - 1) buffer[n++] = static_cast<char>(b);
    buffer[n] = 0;
  }
  buffer[n] = 0;
  uint32_t now = ticks_now();
  return now < end ? static_cast<int>(end - now) : 0;
}
