#include "comm/vmodem.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/telnet_codec.h"
#include "platform/ticks.h"

namespace {

// ---------------------------------------------------------------------------
// The number registry.

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::function<dial_result()>>& registry() {
  static std::map<std::string, std::function<dial_result()>> r;
  return r;
}

// "1 (800) 555-1212" and "18005551212" are the same number.
std::string normalize_number(const std::string& number) {
  std::string out;
  for (char c : number)
    if (c != ' ' && c != '\t' && c != '-' && c != '(' && c != ')' && c != ',') out += c;
  return out;
}

// ---------------------------------------------------------------------------
// Placing a call. Runs on the dialing thread; touches no modem state.

dial_result no_answer() { return dial_result{DIAL_NO_ANSWER, -1}; }

// "host:port" or "[v6addr]:port", blanks already removed.
bool split_host_port(const std::string& s, std::string& host, std::string& port) {
  size_t colon;
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    host = s.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = s.find(':');
    if (colon == std::string::npos || s.find(':', colon + 1) != std::string::npos) return false;
    host = s.substr(0, colon);
  }
  port = s.substr(colon + 1);
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  long value = std::stol(port);
  return value >= 1 && value <= 65535;
}

dial_result tcp_call(const std::string& host, const std::string& port, int wait_ms, int cancel_fd) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return no_answer();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  int connected = -1;
  int last_error = 0;
  bool cancelled = false;
  for (addrinfo* ai = list; ai && connected < 0 && !cancelled; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          errno = ETIMEDOUT;
          break;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
        int n = poll(p, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (p[1].revents) {
          cancelled = true;
          break;
        }
        if (p[0].revents) {
          int err = 0;
          socklen_t len = sizeof err;
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
          rc = err == 0 ? 0 : -1;
          errno = err;
          break;
        }
      }
    }
    if (rc == 0 && !cancelled) {
      connected = fd;
    } else {
      last_error = errno;
      close(fd);
    }
  }
  freeaddrinfo(list);
  if (connected < 0) {
    // No network at all is the modem's "no dial tone"; anything else rings out.
    if (!cancelled && (last_error == ENETUNREACH || last_error == ENETDOWN)) return dial_result{DIAL_NO_DIALTONE, -1};
    return no_answer();
  }
  int one = 1;
  setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return dial_result{DIAL_CONNECTED, connected};
}

dial_result place_call(const std::string& number, int wait_ms, int cancel_fd) {
  std::string key = normalize_number(number);
  if (key.empty()) return no_answer();
  std::function<dial_result()> connect;
  {
    std::lock_guard<std::mutex> g(registry_mutex());
    auto it = registry().find(key);
    if (it != registry().end()) connect = it->second;
  }
  if (connect) return connect();
  std::string packed;
  for (char c : number)
    if (c != ' ' && c != '\t') packed += c;
  std::string host, port;
  if (split_host_port(packed, host, port)) return tcp_call(host, port, wait_ms, cancel_fd);
  return no_answer();
}

// One dial attempt, shared by the modem and its dialing thread.
struct dial_job {
  std::string number;
  int wait_ms = 0;
  int cancel_pipe[2] = {-1, -1};
  std::atomic<bool> done{false};
  dial_result result;  // written before done is set

  dial_job() {
    if (pipe2(cancel_pipe, O_CLOEXEC | O_NONBLOCK) < 0) cancel_pipe[0] = cancel_pipe[1] = -1;
  }
  ~dial_job() {
    if (result.fd >= 0) close(result.fd);  // a call that came in after it was abandoned
    for (int fd : cancel_pipe)
      if (fd >= 0) close(fd);
  }
  void cancel() {
    uint8_t b = 1;
    if (cancel_pipe[1] >= 0) (void)!::write(cancel_pipe[1], &b, 1);
  }
};

// ---------------------------------------------------------------------------
// The modem.

enum result_code : int {
  RC_OK = 0,
  RC_CONNECT = 1,
  RC_RING = 2,
  RC_NO_CARRIER = 3,
  RC_ERROR = 4,
  RC_CONNECT_1200 = 5,
  RC_NO_DIALTONE = 6,
  RC_BUSY = 7,
  RC_NO_ANSWER = 8,
  RC_CONNECT_2400 = 10,
};

const char* result_word(int code) {
  switch (code) {
    case RC_OK: return "OK";
    case RC_CONNECT: return "CONNECT";
    case RC_RING: return "RING";
    case RC_NO_CARRIER: return "NO CARRIER";
    case RC_ERROR: return "ERROR";
    case RC_CONNECT_1200: return "CONNECT 1200";
    case RC_NO_DIALTONE: return "NO DIALTONE";
    case RC_BUSY: return "BUSY";
    case RC_NO_ANSWER: return "NO ANSWER";
    case RC_CONNECT_2400: return "CONNECT 2400";
  }
  return "ERROR";
}

constexpr int REGISTER_COUNT = 28;
constexpr size_t COMMAND_MAX = 255;  // characters after "AT"
constexpr uint64_t DTR_HANG_UP_MS = 500;
constexpr const char* PRODUCT_CODE = "2400";

struct profile {
  bool echo = true;
  bool verbose = true;
  bool quiet = false;
  int result_set = 4;  // X
  int dcd_mode = 1;    // &C
  int dtr_mode = 2;    // &D
  char dial_mode = 'T';
  uint8_t s[REGISTER_COUNT] = {};

  profile() {
    s[2] = 43;   // escape character "+"
    s[3] = 13;   // line end
    s[4] = 10;   // line feed
    s[5] = 8;    // backspace
    s[6] = 2;    // wait for dial tone, s
    s[7] = 50;   // wait for carrier, s
    s[8] = 2;    // comma pause, s
    s[9] = 6;    // carrier detect time, 1/10 s
    s[10] = 14;  // carrier loss time, 1/10 s
    s[11] = 95;  // tone spacing, ms
    s[12] = 50;  // escape guard time, 1/50 s
  }
};

// An eventfd that wakes the reader's epoll: rung, and read empty again.
struct bell {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~bell() { close(fd); }
  void ring() const {
    uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }
  void clear() const {
    uint64_t count;
    (void)!::read(fd, &count, sizeof count);
  }
};

// A telnet call's protocol state and the bytes waiting for its socket.
// Everything bound for the wire (the caller's data, coded, and the replies
// the far end's negotiation needs) goes through one queue, so no reply ever
// lands inside a coded sequence; one thread at a time sends from it.
struct telnet_link {
  // Replies the far end leaves unread beyond this: it floods negotiation
  // without reading, and the call is hung up.
  static constexpr size_t REPLY_BACKLOG_MAX = 1 << 20;

  explicit telnet_link(const network_options& net)
      : codec(telnet_settings{false, net.terminal_type, net.columns, net.rows}) {}

  std::mutex mu;  // codec, queue
  telnet_codec codec;
  std::string queue;  // bytes for the socket; sent from `sent` on
  size_t sent = 0;
  std::mutex send_mu;  // held by the one thread sending from the queue

  size_t waiting() const { return queue.size() - sent; }
  // What waits, for a look without the lock: set under `mu` after each change.
  std::atomic<size_t> waiting_now{0};
  void note_queue() { waiting_now.store(waiting(), std::memory_order_release); }
};

// The socket is read in pieces of this size whatever the caller asks for:
// one read of 64 KiB costs the kernel far less than many small ones, and
// what the caller did not take waits for its next read.
constexpr size_t READ_AHEAD = 64 * 1024;

struct connection {
  int fd;
  std::unique_ptr<telnet_link> tn;  // set on a telnet call
  std::mutex read_mu;               // held by the one thread reading from the socket
  // Bytes read from the socket and not yet handed out (a telnet call's
  // still coded): [held_at, held_end) of `held`.
  std::vector<uint8_t> held;
  size_t held_at = 0, held_end = 0;
  explicit connection(int f) : fd(f) {}
  ~connection() { close(fd); }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
};

// Sends from a telnet call's queue: waits up to timeout_ms for room (-1:
// until the queue is empty). Returns false when the call is gone. Gives way
// at once when another thread is sending (unless told to wait its turn).
bool flush_queue(connection& c, int timeout_ms, bool wait_turn) {
  telnet_link& tn = *c.tn;
  // Nothing waits (the usual case on every read): no lock. Bytes queued by
  // another thread after this look are sent by that thread.
  if (tn.waiting_now.load(std::memory_order_acquire) == 0) return true;
  std::unique_lock<std::mutex> turn(tn.send_mu, std::defer_lock);
  if (wait_turn) turn.lock();
  else if (!turn.try_lock()) return true;  // the sender now at it sends this too
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(tn.mu);
      if (tn.waiting() == 0) {
        tn.queue.clear();
        tn.sent = 0;
        tn.note_queue();
        return true;
      }
      ssize_t n = send(c.fd, tn.queue.data() + tn.sent, tn.waiting(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == ENOTSOCK) {
        int flags = fcntl(c.fd, F_GETFL);
        if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
        n = ::write(c.fd, tn.queue.data() + tn.sent, tn.waiting());
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (n > 0) {
        tn.sent += static_cast<size_t>(n);
        // Sent bytes are let go of once they are the greater part.
        if (tn.sent > tn.queue.size() / 2) {
          tn.queue.erase(0, tn.sent);
          tn.sent = 0;
        }
        tn.note_queue();
        continue;
      }
    }
    int wait = 100;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      wait = static_cast<int>(std::min<int64_t>(left.count(), 100));
    }
    pollfd p{c.fd, POLLOUT, 0};
    poll(&p, 1, wait);
    if (p.revents & (POLLERR | POLLNVAL)) return false;
  }
}

// Codes the caller's bytes (or a break when buf is null) onto the queue.
void queue_for_wire(connection& c, const uint8_t* buf, int len) {
  std::lock_guard<std::mutex> g(c.tn->mu);
  if (buf) c.tn->codec.send(buf, static_cast<size_t>(len), c.tn->queue);
  else c.tn->codec.send_break(c.tn->queue);
  c.tn->note_queue();
}

// Makes sure the call's held bytes are not used up, reading the socket
// when they are: false with `result` set (-1 when nothing was waiting,
// LINE_GONE when the call is over) when there is nothing to hand out.
bool fill_held(connection& c, int& result) {
  if (c.held_at < c.held_end) return true;
  if (c.held.empty()) c.held.resize(READ_AHEAD);
  ssize_t n = ::read(c.fd, c.held.data(), c.held.size());
  if (n <= 0) {
    result = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ? LINE_GONE : -1;
    return false;
  }
  c.held_at = 0;
  c.held_end = static_cast<size_t>(n);
  return true;
}

// Reads from a raw call into buf: the count, -1 when nothing was waiting,
// LINE_GONE when the call is over.
int read_raw(connection& c, uint8_t* buf, int max) {
  std::lock_guard<std::mutex> reading(c.read_mu);
  size_t got = 0, room = static_cast<size_t>(max);
  // The rest of what was held, then (when that left room) one fresh read.
  for (int pass = 0; pass < 2 && got < room; ++pass) {
    if (c.held_at == c.held_end && room - got >= READ_AHEAD / 2) {
      // A large read goes straight to the caller: copying it from the
      // read-ahead would cost more than the calls it saves.
      ssize_t n = ::read(c.fd, buf + got, room - got);
      if (n > 0) return static_cast<int>(got + static_cast<size_t>(n));
      if (got) break;  // the end of the call, if it is one, shows on the next read
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ? LINE_GONE : -1;
    }
    int result;
    if (!fill_held(c, result)) {
      if (got) break;
      return result;
    }
    size_t take = std::min(c.held_end - c.held_at, room - got);
    memcpy(buf + got, c.held.data() + c.held_at, take);
    c.held_at += take;
    got += take;
    if (c.held_at < c.held_end) break;
  }
  return static_cast<int>(got);
}

// Reads from a telnet call into buf: the count of data bytes (0 when what
// came was all protocol), -1 when nothing was waiting, LINE_GONE when the
// call is over or the far end broke it. At most max coded bytes are
// decoded at a time, so the data always fits.
int read_telnet(connection& c, uint8_t* buf, int max) {
  telnet_link& tn = *c.tn;
  if (!flush_queue(c, 0, false)) return LINE_GONE;
  size_t got;
  bool broken, flooded;
  {
    std::lock_guard<std::mutex> reading(c.read_mu);
    int result;
    if (!fill_held(c, result)) return result;
    got = 0;
    // The rest of what was held, then (when that left room) one fresh
    // read's worth: the caller gets as much as it asked for when the
    // socket has it. Decoding shrinks what it takes (a doubled 0xFF is one
    // byte), so the room left is filled again from what is held until it
    // is full: a reader filling a ring up to its end is not left a few
    // bytes short, to come back for them alone. The socket is read without
    // the codec's lock, which the writing thread needs.
    for (int reads = 1; got < static_cast<size_t>(max);) {
      if (c.held_at == c.held_end && (reads++ == 2 || !fill_held(c, result))) break;
      size_t take = std::min(c.held_end - c.held_at, static_cast<size_t>(max) - got);
      {
        std::lock_guard<std::mutex> g(tn.mu);
        got += tn.codec.receive(c.held.data() + c.held_at, take, buf + got, tn.queue);
      }
      c.held_at += take;
    }
    std::lock_guard<std::mutex> g(tn.mu);
    tn.note_queue();
    broken = tn.codec.failed();
    flooded = tn.waiting() > telnet_link::REPLY_BACKLOG_MAX;
  }
  if (broken || flooded || !flush_queue(c, 0, false)) return LINE_GONE;
  return static_cast<int>(got);
}

// True while a telnet call has bytes waiting for room on the socket.
bool queue_waiting(connection& c) {
  std::lock_guard<std::mutex> g(c.tn->mu);
  return c.tn->waiting() > 0;
}

// Writes everything, waiting while the peer is slow. -1 when the call is gone.
int send_all(int fd, const uint8_t* buf, int len) {
  int done = 0;
  while (done < len) {
    ssize_t n = send(fd, buf + done, static_cast<size_t>(len - done), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, buf + done, static_cast<size_t>(len - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return -1;
    done += static_cast<int>(n);
  }
  return len;
}

// Writes what fits within timeout_ms: the count (0 when the call stayed
// full all that time), or -1 when the call is gone.
int send_some(int fd, const uint8_t* buf, int len, int timeout_ms) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return -1;
    if (r == 0) return 0;
    break;
  }
  for (;;) {
    ssize_t n = send(fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) {
      int flags = fcntl(fd, F_GETFL);
      if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      n = ::write(fd, buf, static_cast<size_t>(len));
      int saved = errno;
      if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
      errno = saved;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n <= 0) return -1;
    return static_cast<int>(n);
  }
}

class vmodem {
 public:
  vmodem(uint32_t dte_baud, const network_options& net) : dte_baud_(dte_baud), net_(net) {
    epfd_ = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {doorbell_.fd, news_->fd}) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
    }
  }

  ~vmodem() {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (job_) job_->cancel();
      drop_call();
    }
    // A cancelled network dial ends at once; a number's connect routine that
    // is still busy is left to finish on its own.
    for (int i = 0; i < 100 && job_ && !job_->done.load(std::memory_order_acquire); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    let_dialer_go();
    close(epfd_);
  }

  vmodem(const vmodem&) = delete;
  vmodem& operator=(const vmodem&) = delete;

  int read(uint8_t* buf, int max, int timeout_ms) {
    if (max <= 0) return 0;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      std::shared_ptr<connection> c;
      int64_t due;
      {
        std::lock_guard<std::mutex> g(mu_);
        service(clock_ms());
        if (!out_.empty()) {
          int n = static_cast<int>(std::min<size_t>(out_.size(), static_cast<size_t>(max)));
          memcpy(buf, out_.data(), static_cast<size_t>(n));
          out_.erase(0, static_cast<size_t>(n));
          if (out_.empty()) doorbell_.clear();
          return n;
        }
        if (mode_ == mode::online) c = conn_;
        due = next_due(clock_ms());
      }
      bool queued = false;
      if (c && c->tn) {
        int n = read_telnet(*c, buf, max);
        if (n > 0) return n;
        if (n == 0) continue;  // all protocol: look again
        if (n == LINE_GONE) {
          std::lock_guard<std::mutex> g(mu_);
          if (conn_ == c) lose_carrier();
          continue;
        }
        queued = queue_waiting(*c);
      } else if (c) {
        int n = read_raw(*c, buf, max);
        if (n > 0) return n;
        if (n == LINE_GONE) {
          std::lock_guard<std::mutex> g(mu_);
          if (conn_ == c) lose_carrier();
          continue;
        }
      }
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      int64_t left = timeout_ms - spent.count();
      if (left <= 0) return LINE_TIMEOUT;
      int64_t wait = due >= 0 ? std::min(left, std::max<int64_t>(due, 1)) : left;
      // Bytes still waiting for the socket go out as soon as it has room.
      if (queued) wait = std::min<int64_t>(wait, 2);
      epoll_event ev[4];
      epoll_wait(epfd_, ev, 4, static_cast<int>(wait));
    }
  }

  int write(const uint8_t* buf, int len) {
    if (len <= 0) return 0;
    std::shared_ptr<connection> c;
    int from = len;
    {
      std::lock_guard<std::mutex> g(mu_);
      uint64_t now = clock_ms();
      service(now);
      int i = 0;
      for (; i < len && mode_ != mode::online; ++i) feed_command(buf[i]);
      if (i < len) {
        watch_escape(buf + i, len - i, now);
        c = conn_;
        from = i;
      }
    }
    if (!c) return len;
    bool ok;
    if (c->tn) {
      queue_for_wire(*c, buf + from, len - from);
      ok = flush_queue(*c, -1, true);
    } else {
      ok = send_all(c->fd, buf + from, len - from) >= 0;
    }
    if (!ok) {
      std::lock_guard<std::mutex> g(mu_);
      if (conn_ == c && mode_ == mode::online) lose_carrier();
    }
    return len;
  }

  // As write, but the call's part waits at most timeout_ms for room: the
  // count of bytes taken (commands and bytes without a call count as taken).
  int write_some(const uint8_t* buf, int len, int timeout_ms) {
    if (len <= 0) return 0;
    std::shared_ptr<connection> c;
    int from = len;
    {
      std::lock_guard<std::mutex> g(mu_);
      service(clock_ms());
      int i = 0;
      for (; i < len && mode_ != mode::online; ++i) feed_command(buf[i]);
      if (i < len) {
        c = conn_;
        from = i;
      }
    }
    if (!c) return len;
    int n;
    if (c->tn) {
      // What was taken before goes first; new bytes are taken only once
      // it has gone, so the queue never holds more than one helping.
      n = 0;
      if (!flush_queue(*c, timeout_ms, true)) {
        n = -1;
      } else if (!queue_waiting(*c)) {
        queue_for_wire(*c, buf + from, len - from);
        n = flush_queue(*c, 0, true) ? len - from : -1;
      }
    } else {
      n = send_some(c->fd, buf + from, len - from, timeout_ms);
    }
    std::lock_guard<std::mutex> g(mu_);
    if (n < 0) {
      if (conn_ == c && mode_ == mode::online) lose_carrier();
      return len;
    }
    watch_escape(buf + from, n, clock_ms());
    return from + n;
  }

  void set_dtr(bool on) {
    std::lock_guard<std::mutex> g(mu_);
    uint64_t now = clock_ms();
    service(now);  // a drop that has lasted long enough acts before DTR returns
    if (!on && dtr_) {
      dtr_low_since_ = now;
      dtr_acted_ = false;
    }
    dtr_ = on;
  }

  bool carrier() {
    std::lock_guard<std::mutex> g(mu_);
    service(clock_ms());
    return profile_.dcd_mode == 0 || conn_ != nullptr;
  }

  bool connected() {
    std::lock_guard<std::mutex> g(mu_);
    service(clock_ms());
    return conn_ != nullptr;
  }

  // A break goes to a telnet call as IAC BREAK; a raw call cannot carry one.
  void send_break() {
    std::shared_ptr<connection> c;
    {
      std::lock_guard<std::mutex> g(mu_);
      service(clock_ms());
      if (mode_ == mode::online && conn_ && conn_->tn) c = conn_;
    }
    if (!c) return;
    queue_for_wire(*c, nullptr, 0);
    if (!flush_queue(*c, -1, true)) {
      std::lock_guard<std::mutex> g(mu_);
      if (conn_ == c && mode_ == mode::online) lose_carrier();
    }
  }

  int poll_fd() const { return epfd_; }

 private:
  enum class mode { command, dialing, online, held };  // held: call up, in command mode

  // --- output -------------------------------------------------------------
  // The doorbell is readable exactly while out_ holds bytes.
  void emit(std::string_view bytes) {
    if (bytes.empty()) return;
    if (out_.empty()) doorbell_.ring();
    out_.append(bytes);
  }
  std::string line_end() const {
    return std::string{static_cast<char>(profile_.s[3]), static_cast<char>(profile_.s[4])};
  }
  // Information text (ATI, ATS?): shown even when results are quiet.
  void info(const std::string& text) {
    if (profile_.verbose) emit(line_end() + text + line_end());
    else emit(text + line_end());
  }
  void result(int code) {
    int x = profile_.result_set;
    if (code == RC_CONNECT_1200 || code == RC_CONNECT_2400) {
      if (x == 0) code = RC_CONNECT;
    } else if (code == RC_NO_DIALTONE) {
      if (x != 2 && x != 4) code = RC_NO_CARRIER;
    } else if (code == RC_BUSY || code == RC_NO_ANSWER) {
      if (x < 3) code = RC_NO_CARRIER;
    }
    if (profile_.quiet) return;
    if (profile_.verbose) emit(line_end() + result_word(code) + line_end());
    else emit(std::to_string(code) + static_cast<char>(profile_.s[3]));
  }
  int connect_code() const {
    if (dte_baud_ >= 2400) return RC_CONNECT_2400;
    if (dte_baud_ >= 1200) return RC_CONNECT_1200;
    return RC_CONNECT;
  }

  // --- timed events ---------------------------------------------------------
  uint64_t guard_ms() const { return static_cast<uint64_t>(profile_.s[12]) * 20; }

  void service(uint64_t now) {
    news_->clear();  // before looking, so that news arriving later rings again
    if (job_ && job_->done.load(std::memory_order_acquire)) {
      if (mode_ == mode::dialing && !ringing_) take_dial_result();
      // The attempt is over: let its thread go, and with it a call that
      // answered after the dial was abandoned.
      let_dialer_go();
    }
    if (mode_ == mode::dialing && now >= dial_deadline_) {
      // No carrier within the wait (S7).
      abandon_dial();
      result(quiet_answer_ ? RC_NO_ANSWER : RC_NO_CARRIER);
    }
    if (mode_ == mode::online && escape_count_ == 3 && now - escape_since_ >= guard_ms()) {
      escape_count_ = 0;
      hold_call();
      result(RC_OK);
    }
    if (!dtr_ && !dtr_acted_ && now - dtr_low_since_ > DTR_HANG_UP_MS &&
        (mode_ != mode::command || profile_.dtr_mode == 3)) {
      dtr_acted_ = true;
      dtr_dropped();
    }
    if (conn_) {
      // The far end has hung up. Online, the bytes it sent before (those
      // in the socket and those read ahead) are still delivered first;
      // held, they are lost with the call. While a reader is at the socket
      // the question waits for the next look.
      pollfd p{conn_->fd, POLLRDHUP, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        if (mode_ == mode::held) {
          lose_carrier();
        } else if (std::unique_lock<std::mutex> reading(conn_->read_mu, std::try_to_lock); reading) {
          int pending = 1;
          if (conn_->held_at == conn_->held_end && ioctl(conn_->fd, FIONREAD, &pending) == 0 && pending == 0) {
            reading.unlock();
            lose_carrier();
          }
        }
      }
    }
  }

  // Milliseconds until the next timed event, or -1.
  int64_t next_due(uint64_t now) const {
    int64_t due = -1;
    auto consider = [&](uint64_t at) {
      int64_t d = at > now ? static_cast<int64_t>(at - now) : 0;
      if (due < 0 || d < due) due = d;
    };
    if (mode_ == mode::online && escape_count_ == 3) consider(escape_since_ + guard_ms());
    if (mode_ == mode::dialing) consider(dial_deadline_);
    if (!dtr_ && !dtr_acted_ && mode_ != mode::command) consider(dtr_low_since_ + DTR_HANG_UP_MS + 1);
    return due;
  }

  void dtr_dropped() {
    switch (profile_.dtr_mode) {
      case 0: return;
      case 1:
        if (mode_ == mode::online) {
          hold_call();
          result(RC_OK);
        }
        return;
      default:
        if (mode_ != mode::command) {
          if (mode_ == mode::dialing) abandon_dial();
          drop_call();
          result(RC_NO_CARRIER);
        }
        if (profile_.dtr_mode == 3) profile_ = profile{};
        return;
    }
  }

  // --- the call -------------------------------------------------------------
  void start_dial(const std::string& number) {
    let_dialer_go();  // an earlier attempt, over or abandoned
    int wait_ms = std::max<int>(profile_.s[7], 1) * 1000;
    dial_deadline_ = clock_ms() + static_cast<uint64_t>(wait_ms);
    ringing_ = false;
    job_ = std::make_shared<dial_job>();
    job_->number = number;
    job_->wait_ms = wait_ms;
    mode_ = mode::dialing;
    dialer_ = std::thread([job = job_, news = news_] {
      dial_result r = place_call(job->number, job->wait_ms, job->cancel_pipe[0]);
      job->result = r;
      job->done.store(true, std::memory_order_release);
      news->ring();
    });
  }

  // Joins the dialing thread when it has finished, else lets it run out alone.
  void let_dialer_go() {
    if (dialer_.joinable()) {
      if (job_ && !job_->done.load(std::memory_order_acquire)) dialer_.detach();
      else dialer_.join();
    }
    job_.reset();
  }

  void abandon_dial() {
    if (job_) job_->cancel();
    ringing_ = false;
    mode_ = mode::command;
  }

  void take_dial_result() {
    dial_result r = job_->result;
    job_->result.fd = -1;
    mode_ = mode::command;
    if (r.outcome == DIAL_CONNECTED && r.fd >= 0) {
      go_online(r.fd);
      result(connect_code());
      return;
    }
    if (r.fd >= 0) close(r.fd);  // only an answered call keeps its descriptor
    switch (r.outcome) {
      case DIAL_RINGING:
        mode_ = mode::dialing;  // until a key or the wait for carrier ends it
        ringing_ = true;
        return;
      case DIAL_CONNECTED:  // without a descriptor
        result(RC_NO_CARRIER);
        return;
      case DIAL_BUSY: result(RC_BUSY); return;
      case DIAL_NO_DIALTONE: result(RC_NO_DIALTONE); return;
      case DIAL_NO_ANSWER: break;
    }
    result(quiet_answer_ ? RC_NO_ANSWER : RC_NO_CARRIER);
  }

  void go_online(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    conn_ = std::make_shared<connection>(fd);
    if (net_.telnet) {
      conn_->tn = std::make_unique<telnet_link>(net_);
      conn_->tn->codec.start(conn_->tn->queue);
      conn_->tn->note_queue();
      flush_queue(*conn_, 0, true);  // a fresh socket has room; the rest goes with the first read
    }
    watch_call(EPOLL_CTL_ADD, EPOLLIN | EPOLLRDHUP);
    resume_call();
  }

  // What epoll watches on the call (added or changed by `op`).
  void watch_call(int op, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = conn_->fd;
    epoll_ctl(epfd_, op, conn_->fd, &ev);
  }

  // Back online with the held call.
  void resume_call() {
    mode_ = mode::online;
    escape_count_ = 0;
    last_tx_ = clock_ms();
    watch_call(EPOLL_CTL_MOD, EPOLLIN | EPOLLRDHUP);
  }

  // Command mode with the call up: the far end's bytes wait, only its hang-up is watched.
  void hold_call() {
    mode_ = mode::held;
    watch_call(EPOLL_CTL_MOD, EPOLLRDHUP);
  }

  // Hangs up. The descriptor closes when the reader and writer have let go of it.
  void drop_call() {
    if (conn_) {
      epoll_ctl(epfd_, EPOLL_CTL_DEL, conn_->fd, nullptr);
      shutdown(conn_->fd, SHUT_RDWR);
      conn_.reset();
    }
    mode_ = mode::command;
    escape_count_ = 0;
  }

  void lose_carrier() {
    drop_call();
    result(RC_NO_CARRIER);
  }

  // "+++" with the guard time of silence before and after.
  void watch_escape(const uint8_t* buf, int len, uint64_t now) {
    uint8_t esc = profile_.s[2];
    uint64_t guard = guard_ms();
    for (int i = 0; i < len; ++i) {
      uint8_t b = buf[i];
      uint64_t quiet = now - last_tx_;
      if (esc > 127 || b != esc) {
        escape_count_ = 0;
      } else if (escape_count_ == 0 || escape_count_ == 3) {
        escape_count_ = escape_count_ == 0 && quiet >= guard ? 1 : 0;
      } else {
        escape_count_ = quiet <= guard ? escape_count_ + 1 : 1;  // too slow: this one starts afresh
      }
      last_tx_ = now;
      if (escape_count_ == 3) escape_since_ = now;
    }
  }

  // --- command mode ---------------------------------------------------------
  void feed_command(uint8_t b) {
    const profile& p = profile_;
    if (mode_ == mode::dialing) {
      // Any key but a stray NUL or line feed abandons the dial.
      if (b == 0 || b == p.s[4]) return;
      abandon_dial();
      result(RC_NO_CARRIER);
      return;
    }
    if (p.echo) {
      if (b == p.s[3]) emit(line_end());
      else emit(std::string_view(reinterpret_cast<const char*>(&b), 1));
    }
    if (!in_line_) {
      if (saw_a_ && (b == 'T' || b == 't')) {
        in_line_ = true;
        saw_a_ = false;
        line_.clear();
        overflow_ = false;
        return;
      }
      if (saw_a_ && b == '/') {
        saw_a_ = false;
        execute(last_line_);
        return;
      }
      saw_a_ = b == 'A' || b == 'a';
      return;
    }
    if (b == profile_.s[3]) {
      in_line_ = false;
      if (overflow_) {
        result(RC_ERROR);
        return;
      }
      last_line_ = line_;
      execute(line_);
      return;
    }
    if (b == profile_.s[5]) {
      if (!line_.empty()) line_.pop_back();
      return;
    }
    if (b < 32 || b == 127) return;
    if (line_.size() >= COMMAND_MAX) overflow_ = true;
    else line_ += static_cast<char>(b);
  }

  // The decimal argument at l[i]; none is 0.
  static int argument(const std::string& l, size_t& i) {
    int v = 0;
    while (i < l.size() && l[i] >= '0' && l[i] <= '9') {
      if (v < 100000) v = v * 10 + (l[i] - '0');
      ++i;
    }
    return v;
  }

  static std::string three_digits(int v) {
    char text[8];
    snprintf(text, sizeof text, "%03d", v);
    return text;
  }

  // One command line, the text after "AT". Commands run left to right; the
  // first bad one stops the line with "ERROR".
  void execute(const std::string& l) {
    size_t i = 0;
    while (i < l.size()) {
      char c = static_cast<char>(toupper(static_cast<unsigned char>(l[i++])));
      if (c == ' ') continue;
      if (c == 'D') {
        dial(l.substr(i));
        return;
      }
      if (c == '&') {
        if (i >= l.size()) return result(RC_ERROR);
        char c2 = static_cast<char>(toupper(static_cast<unsigned char>(l[i++])));
        int v = argument(l, i);
        switch (c2) {
          case 'C':
            if (v > 1) return result(RC_ERROR);
            profile_.dcd_mode = v;
            break;
          case 'D':
            if (v > 3) return result(RC_ERROR);
            profile_.dtr_mode = v;
            break;
          case 'F':
            if (v > 0) return result(RC_ERROR);
            profile_ = profile{};
            break;
          case 'W':
          case 'S':
            if (v > 1) return result(RC_ERROR);
            break;
          case 'K':
            if (v > 6) return result(RC_ERROR);
            break;
          default: return result(RC_ERROR);
        }
        continue;
      }
      if (c == 'S') {
        int reg = argument(l, i);
        if (reg >= REGISTER_COUNT) return result(RC_ERROR);
        current_register_ = reg;
        if (i < l.size() && l[i] == '=') {
          ++i;
          int v = argument(l, i);
          if (v > 255) return result(RC_ERROR);
          profile_.s[reg] = static_cast<uint8_t>(v);
        } else if (i < l.size() && l[i] == '?') {
          ++i;
          info(three_digits(profile_.s[reg]));
        }
        continue;
      }
      if (c == '?') {
        info(three_digits(profile_.s[current_register_]));
        continue;
      }
      int v = argument(l, i);
      switch (c) {
        case 'E':
          if (v > 1) return result(RC_ERROR);
          profile_.echo = v;
          break;
        case 'V':
          if (v > 1) return result(RC_ERROR);
          profile_.verbose = v;
          break;
        case 'Q':
          if (v > 1) return result(RC_ERROR);
          profile_.quiet = v;
          break;
        case 'X':
          if (v > 4) return result(RC_ERROR);
          profile_.result_set = v;
          break;
        case 'M':
        case 'L':
          if (v > 3) return result(RC_ERROR);
          break;
        case 'B':
        case 'Y':
          if (v > 1) return result(RC_ERROR);
          break;
        case 'P':
        case 'T': profile_.dial_mode = c; break;
        case 'H':
          if (v > 1) return result(RC_ERROR);
          if (v == 0) drop_call();
          break;
        case 'I':
          if (v != 0) return result(RC_ERROR);
          info(PRODUCT_CODE);
          break;
        case 'Z':
          if (v > 0) return result(RC_ERROR);
          drop_call();
          profile_ = profile{};
          return result(RC_OK);  // the rest of the line is not read
        case 'O':
          if (v > 1) return result(RC_ERROR);
          if (!conn_) return result(RC_NO_CARRIER);
          result(connect_code());
          resume_call();
          return;
        case 'A': return result(RC_NO_CARRIER);  // no call is ringing
        default: return result(RC_ERROR);
      }
    }
    result(RC_OK);
  }

  // The rest of the line is the dial string: an optional T or P, the number,
  // and "@" to report a call that rings out as "NO ANSWER".
  void dial(const std::string& rest) {
    if (conn_) return result(RC_ERROR);
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i < rest.size()) {
      char m = static_cast<char>(toupper(static_cast<unsigned char>(rest[i])));
      if (m == 'T' || m == 'P') ++i;
    }
    std::string number;
    quiet_answer_ = false;
    for (; i < rest.size(); ++i) {
      if (rest[i] == '@') quiet_answer_ = true;
      else number += rest[i];
    }
    start_dial(number);
  }

  const uint32_t dte_baud_;
  const network_options net_;
  bell doorbell_;  // readable while out_ holds bytes
  // The dialing thread has finished; shared with it, as it may outlive the modem.
  std::shared_ptr<bell> news_ = std::make_shared<bell>();
  int epfd_ = -1;  // both, and the call: what poll_fd() hands out

  std::mutex mu_;
  profile profile_;
  mode mode_ = mode::command;
  std::string out_;  // the modem's own texts waiting for the caller

  // command line assembly
  bool saw_a_ = false;
  bool in_line_ = false;
  bool overflow_ = false;
  std::string line_;
  std::string last_line_;
  int current_register_ = 0;

  // dialing
  std::shared_ptr<dial_job> job_;  // the attempt dialer_ runs
  std::thread dialer_;
  bool quiet_answer_ = false;
  bool ringing_ = false;  // the far end rings and does not answer
  uint64_t dial_deadline_ = 0;

  // the call
  std::shared_ptr<connection> conn_;
  uint64_t last_tx_ = 0;  // when the caller last sent a byte online
  int escape_count_ = 0;  // escape characters seen after a guard time; 3 waits for the guard after
  uint64_t escape_since_ = 0;

  // DTR
  bool dtr_ = true;
  bool dtr_acted_ = true;
  uint64_t dtr_low_since_ = 0;
};

struct vmodem_line : serial_line {
  std::unique_ptr<vmodem> m;
  vmodem_line(uint32_t baud, const network_options& net) : m(std::make_unique<vmodem>(baud, net)) {}
  int read(uint8_t* buf, int max, int timeout_ms) override { return m->read(buf, max, timeout_ms); }
  int write(const uint8_t* buf, int len) override { return m->write(buf, len); }
  int write_some(const uint8_t* buf, int len, int timeout_ms) override { return m->write_some(buf, len, timeout_ms); }
  void set_dtr(bool on) override { m->set_dtr(on); }
  bool carrier() const override { return m->carrier(); }
  bool call_up() const override { return m->connected(); }
  void send_break(int) override { m->send_break(); }
  // Clear-to-send and data-set-ready stay on (the modem is always ready and
  // does not watch RTS): the line's defaults.
  int poll_fd() const override { return m->poll_fd(); }
};

}  // namespace

void vmodem_register_number(const std::string& number, std::function<dial_result()> connect) {
  std::lock_guard<std::mutex> g(registry_mutex());
  registry()[normalize_number(number)] = std::move(connect);
}

void vmodem_unregister_number(const std::string& number) {
  std::lock_guard<std::mutex> g(registry_mutex());
  registry().erase(normalize_number(number));
}

std::unique_ptr<serial_line> open_virtual_modem(uint32_t dte_baud) {
  return std::make_unique<vmodem_line>(dte_baud, network_options{});
}

std::unique_ptr<serial_line> open_virtual_modem(uint32_t dte_baud, const network_options& net) {
  return std::make_unique<vmodem_line>(dte_baud, net);
}
