// The received-byte path at the speed host text really arrives (TCP speed
// through the built-in modem, not 2400 bit/s).
//   receive_char: one byte through the capture, the session text, the host
//     line, both expect slots armed and the nine triggers; no allocation.
//   host_text_to_terminal: the service floods lines through the virtual
//     modem; the key-wait loop's hook takes them (session_poll), the
//     terminal writer draws them and the screen goes to a terminal backend
//     that writes into a file. Counters: host bytes a second, the bytes
//     the terminal receives per host line, and the longest key check (how
//     long a key typed during the flood can wait).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "comm/online.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/vmodem.h"
#include "config/settings.h"
#include "file_terminal.h"
#include "platform/screen.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "term/terminal.h"
#include "ui/window.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Counting allocations: new takes its memory from malloc, so free gives it back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Host text as the service sends it: a page of menu lines and letters.
std::string host_page() {
  std::string t;
  t += "GEnie                              GE Mail                            Page 200\r\n";
  for (int i = 1; i <= 12; ++i)
    t += (i < 10 ? " " : "") + std::to_string(i) + ". A menu line of the service with its text ........M200;" +
         std::to_string(i) + "\r\n";
  t += "Item    3050002   Sent on       91/12/21   at   18:05 EDT\r\n";
  t += "From:   J.SMITH                         John Smith\r\n";
  t += "Sub: Meeting in the IBM PC RTC\r\n\r\n";
  for (int i = 0; i < 20; ++i) t += "See you tonight in the IBM PC Real-Time Conference, and bring questions.\r\n";
  t += "Enter #, <P>revious, or <H>elp?";
  return t;
}

void no_step() {}

void BM_receive_char(benchmark::State& state) {
  PROMPT = '?';
  reset_host_session_state();
  session_text_buffer& session_text = host_session().session_text;
  session_text.bytes = static_cast<uint8_t*>(std::calloc(session_text_size, 1));
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  feature_links.terminal_write = nullptr;
  std::string text = host_page();
  for (char& c : text)
    if (c == '\r') c = '\n';
  arm_slot(1, "You have no new letters waiting.", no_step);
  arm_slot(2, "=END=", no_step);
  long before = allocations;
  for (auto _ : state) {
    for (unsigned char c : text) receive_char(c, c == '\n');
    benchmark::ClobberMemory();
  }
  // Counted before the counters below are made (their map allocates).
  long allocated = allocations - before;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(state.iterations() * text.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocated);
  disarm_slots();
  std::free(session_text.bytes);
  session_text = session_text_buffer{};
}
BENCHMARK(BM_receive_char);

// The far end: writes the page again and again until told to stop.
struct flooding_service {
  std::atomic<bool> stop{false};
  std::thread writer;
  int far = -1;
  void start(int fd) {
    far = fd;
    writer = std::thread([this] {
      std::string page = host_page() + "\r\n";
      while (!stop) {
        size_t off = 0;
        while (off < page.size() && !stop) {
          ssize_t n = ::write(far, page.data() + off, page.size() - off);
          if (n <= 0) return;
          off += static_cast<size_t>(n);
        }
      }
    });
  }
  ~flooding_service() {
    stop = true;
    if (far >= 0) shutdown(far, SHUT_RDWR);
    if (writer.joinable()) writer.join();
    if (far >= 0) close(far);
  }
};

long host_lines = 0, host_bytes = 0;
void counting_terminal_write(int target, const char* text) {
  ++host_lines;
  host_bytes += static_cast<long>(std::strlen(text)) + 1;  // the LF the port dropped
  terminal_write(target, text);
}

void BM_host_text_to_terminal(benchmark::State& state) {
  file_terminal t;
  screen_install_backend(std::move(t.backend));
  port_map_reset();
  port_map_argument("/COM1=VIRTUAL");
  PORT = 0;
  PROMPT = '?';
  flooding_service service;
  vmodem_register_number("555-0000", [&service] {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    service.start(sv[1]);
    return dial_result{DIAL_CONNECTED, sv[0]};
  });
  if (port_open(0, 3, online_receive_size, 1050, 115200, 0, 1, 8, 1, 1) < 0) {  // as go_online opens it
    state.SkipWithError("no port");
    return;
  }
  port_put_string(0, "ATE0\rATDT5550000\r", 0);
  std::string got;
  while (got.find("CONNECT") == std::string::npos) {
    int b = port_get_char_wait(0, 18);
    if (b < 0) break;
    got += static_cast<char>(b);
  }
  connected_flag = 1;
  reset_host_session_state();
  session_text_buffer& session_text = host_session().session_text;
  session_text.bytes = static_cast<uint8_t*>(std::calloc(session_text_size, 1));
  feature_links.terminal_write = counting_terminal_write;
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  set_terminal_layout(LAYOUT_NORMAL);
  set_key_wait_hook(session_poll);
  t.take();
  host_lines = host_bytes = 0;
  long terminal_bytes = 0;
  // Each key check runs one poll of the hook; a key typed during the flood
  // waits at most the longest of them. They are timed eight at a time (the
  // clock would cost as much as a host line): the longest eight bound it.
  uint64_t longest_check_us = 0;
  for (auto _ : state) {
    long until = host_bytes + (1 << 20);
    while (host_bytes < until) {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 8; ++i) key_ready();
      auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      longest_check_us = std::max<uint64_t>(longest_check_us, static_cast<uint64_t>(took.count()));
    }
    terminal_bytes += t.take();
  }
  state.counters["longest_8_key_checks_ms"] = static_cast<double>(longest_check_us) / 1000.0;
  state.SetBytesProcessed(host_bytes);
  state.counters["terminal_bytes_per_host_line"] =
      host_lines ? static_cast<double>(terminal_bytes) / static_cast<double>(host_lines) : 0;
  set_key_wait_hook(nullptr);
  close_terminal();
  port_close(0);
  vmodem_unregister_number("555-0000");
  std::free(session_text.bytes);
  session_text = session_text_buffer{};
  connected_flag = 0;
  screen_install_backend(nullptr);
}
BENCHMARK(BM_host_text_to_terminal)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
