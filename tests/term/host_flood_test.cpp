// Host text at the speed a call really brings it: the service's end of the
// call writes through the virtual modem while the key wait takes the bytes
// through session_poll. Trigger texts that come in two reads, the idle
// warning answered and Esc answered while megabytes are still coming, and a
// key wait that wakes for bytes instead of sleeping its time out.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "comm/online.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/vmodem.h"
#include "config/settings.h"
#include "fake_clock.h"
#include "host_text_session.h"
#include "platform/input_wake.h"
#include "platform/screen.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "ui/window.h"

namespace {

constexpr const char* service_number = "555-0126";
constexpr size_t mib = 1024 * 1024;

// A page of host text as the service sends it, lines ended by CR LF.
std::string host_page() {
  std::string t;
  for (int i = 1; i <= 12; ++i)
    t += " " + std::to_string(i) + ". A menu line of the service with its text ........M200;" + std::to_string(i) +
         "\r\n";
  for (int i = 0; i < 20; ++i) t += "See you tonight in the IBM PC Real-Time Conference, and bring questions.\r\n";
  return t;
}

// The host lines the terminal received, counted.
std::atomic<long> host_bytes{0};
std::string last_line;
void count_line(int, const char* text) {
  host_bytes += static_cast<long>(std::strlen(text));
  last_line = text;
}

// A keyboard that stays silent (until the gate, when one is set, opens:
// then it gives Esc). Its waits sleep on the input wake bell as the
// terminal's do.
struct gated_escape : headless_backend {
  bool (*gate)() = nullptr;
  bool poll_input(input_event& ev, int timeout_ms) override {
    if (gate && gate()) {
      gate = nullptr;
      ev = input_event{input_event::key_press, KEY_ESC};
      return true;
    }
    if (timeout_ms > 0) {
      pollfd p{input_wake_fd(), POLLIN, 0};
      if (poll(&p, 1, timeout_ms) > 0) input_wake_clear();
    }
    return false;
  }
};

// The service's end of a call on COM1's virtual modem: a socket the test
// writes host text into, and a reader that counts the carriage returns and
// breaks (BREAK is Ctrl-C here) ORU sends back, with how much host text had
// been written when the first carriage return came.
struct call_fixture : ::testing::Test {
  static inline int far = -1;
  std::atomic<size_t> written{0};
  std::atomic<long> answered_at{-1};  // `written` when ORU's first CR arrived
  std::atomic<int> returns{0}, breaks{0};
  std::atomic<bool> stop{false};
  std::thread reader;
  uint16_t break_setting = BREAK;

  gated_escape* keys = nullptr;
  void SetUp() override {
    use_headless_screen();
    auto b = std::make_unique<gated_escape>();
    keys = b.get();
    screen_install_backend(std::move(b));
    port_map_reset();
    ASSERT_EQ(port_map_argument("/COM1=VIRTUAL"), 1);
    PORT = 0;
    PROMPT = '?';
    BREAK = 3;
    vmodem_register_number(service_number, [] {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return dial_result{DIAL_NO_ANSWER, -1};
      far = sv[1];
      return dial_result{DIAL_CONNECTED, sv[0]};
    });
    ASSERT_EQ(port_open(0, 3, online_receive_size, 1050, 115200, 0, 1, 8, 1, 1), 1);
    modem_set_reply_wait(0, 36, nullptr);
    ASSERT_GE(modem_dial(0, service_number), 0);
    bool up = false;
    char line[81];
    for (int left = 540; left > 0 && !up;) {
      left = modem_read_line(0, left, line, sizeof line);
      up = std::strncmp(line, "CONNECT", 7) == 0;
    }
    ASSERT_TRUE(up);
    ASSERT_GE(far, 0);
    while (port_get_char_wait(0, 2) >= 0) {  // the CONNECT line's end
    }
    start_host_text_session();
    host_bytes = 0;
    last_line.clear();
    feature_links = feature_link_table{};
    feature_links.terminal_write = count_line;
    reader = std::thread([this] {
      while (!stop) {
        pollfd p{far, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(far, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] == '\r' && answered_at < 0) answered_at = static_cast<long>(written.load());
          if (buf[i] == '\r') ++returns;
          if (buf[i] == 3) ++breaks;
        }
      }
    });
    set_key_wait_hook(session_poll);
  }
  void TearDown() override {
    set_key_wait_hook(nullptr);
    stop = true;
    if (far >= 0) shutdown(far, SHUT_RDWR);
    if (reader.joinable()) reader.join();
    port_close(0);
    if (far >= 0) close(far);
    far = -1;
    vmodem_unregister_number(service_number);
    port_map_reset();
    feature_links = feature_link_table{};
    end_host_text_session();
    BREAK = break_setting;
  }

  void write_far(const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = ::send(far, text.data() + off, text.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
      written += static_cast<size_t>(n);
    }
  }
  // Runs the key wait's checks until ok() holds; false after a minute (a
  // stuck session, not a slow one).
  template <class F>
  static bool poll_until(F ok) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ok() && std::chrono::steady_clock::now() < end) {
      key_ready();
      ui_idle();
    }
    return ok();
  }
  static bool session_ends_with(const std::string& tail) { return session_text_now().ends_with(tail); }
};

int slot_steps = 0;
void count_slot_step() { ++slot_steps; }

// Each text is sent in two writes, split at every position, and the second
// write goes only once ORU has taken the first: the two halves come in two
// reads of the line and two takes from the port, and the text acts once.
TEST_F(call_fixture, TextsSplitAcrossReadsActOnce) {
  struct {
    const char* what;
    const char* text;
    bool (*acted)(int returns_now, int returns_before);
  } cases[] = {
      {"the idle warning is answered", "YOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND",
       [](int now, int before) { return now == before + 1; }},
      {"the billing class changes", "Entering GEnie*Basic Services",
       [](int, int) { return host_session().billing.rate_class == RATE_CLASS_BASIC; }},
      {"an armed slot's step runs", "=END=", [](int, int) { return slot_steps == 1; }},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    for (size_t split = 1; split < text.size(); ++split) {
      host_session().billing.rate_class = RATE_CLASS_STANDARD;
      slot_steps = 0;
      arm_slot(1, "=END=", count_slot_step);
      int before = returns;
      write_far(text.substr(0, split));
      ASSERT_TRUE(poll_until([&] { return session_ends_with(text.substr(0, split)); }))
          << c.what << ", split after " << split;
      write_far(text.substr(split) + "\r\n");
      ASSERT_TRUE(poll_until([&] { return session_ends_with(text + "\n"); })) << c.what << ", split after " << split;
      // What the text does has had its time: the answer's way back is short.
      poll_until([&] { return c.acted(returns, before); });
      EXPECT_TRUE(c.acted(returns, before)) << c.what << ", split after " << split;
      disarm_slots();
    }
  }
}

// The service writes its flood from a thread of its own, blocking while
// ORU does not read.
struct flood {
  call_fixture& call;
  std::thread writer;
  size_t total = 0;
  flood(call_fixture& c, const std::string& middle, size_t size) : call(c) {
    std::string page = host_page();
    std::string before, after;
    while (before.size() < size / 2) before += page;
    after = before + "=FLOOD OVER=\r\n";
    total = before.size() + middle.size() + after.size();
    writer = std::thread([this, before, middle, after] {
      call.write_far(before);
      call.write_far(middle);
      call.write_far(after);
    });
  }
  ~flood() {
    // A test that stopped short: the writer, blocked on a full line, ends.
    if (call.written < total) shutdown(call_fixture::far, SHUT_RDWR);
    if (writer.joinable()) writer.join();
  }
};

// The idle warning in the middle of 20 MiB: the carriage return that
// answers it reaches the service while the rest of the flood is still being
// written, not after it.
TEST_F(call_fixture, TheIdleWarningIsAnsweredInTheMiddleOfAFlood) {
  flood f(*this, "YOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND\r\n", 20 * mib);
  ASSERT_TRUE(poll_until([] { return last_line == "=FLOOD OVER=\n"; })) << host_bytes;
  ASSERT_TRUE(poll_until([this] { return answered_at >= 0; }));
  EXPECT_LT(static_cast<size_t>(answered_at), f.total - 2 * mib)
      << "the answer waited for the flood to end: " << answered_at << " of " << f.total;
  EXPECT_GE(host_bytes, static_cast<long>(f.total - f.total / 20));  // CR LF reach the terminal as one line end
}

// Esc pressed in the *WORKING* box after 2 MiB of a 20 MiB flood ends the
// wait then (a break goes to the service, the slots are emptied), with most
// of the flood still to come.
TEST_F(call_fixture, EscIsAnsweredDuringAFlood) {
  keys->gate = [] { return host_bytes >= static_cast<long>(2 * mib); };
  arm_slot(1, "You have no new letters waiting.", count_slot_step);
  flood f(*this, "", 20 * mib);
  EXPECT_EQ(show_working(STAGE_NONE), SCRIPT_ABORTED);
  long taken = host_bytes;
  EXPECT_LT(static_cast<size_t>(taken), 4 * mib) << "Esc waited for the flood";
  EXPECT_STREQ(slot_text(1), "");
  ASSERT_TRUE(poll_until([this] { return breaks > 0; }));
  // The rest of the flood is taken so that the service's writer ends.
  ASSERT_TRUE(poll_until([] { return last_line == "=FLOOD OVER=\n"; }));
}

// On the fake clock: a wait that runs out moves the clock by its whole
// time. Bytes the service sends while the key wait sleeps end the sleep at
// once, so the clock has not moved when they are taken.
struct sleeping_keyboard : headless_backend {
  int ran_out = 0;
  std::atomic<bool> asleep{false};
  bool poll_input(input_event& ev, int timeout_ms) override {
    if (last_line == "woken\n") {
      ev = input_event{input_event::key_press, KEY_ESC};
      return true;
    }
    if (timeout_ms == 0) return false;
    asleep = true;
    pollfd p{input_wake_fd(), POLLIN, 0};
    if (poll(&p, 1, 5000) > 0) {
      input_wake_clear();
    } else {
      ++ran_out;
      clock_fake_advance_ms(static_cast<uint64_t>(timeout_ms));
    }
    return false;
  }
};

TEST_F(call_fixture, BytesArrivingWhileTheKeyWaitSleepsAreTakenAtOnce) {
  fake_clock clock;
  auto b = std::make_unique<sleeping_keyboard>();
  sleeping_keyboard& keys = *b;
  screen_install_backend(std::move(b));
  input_wake_clear();
  std::thread service([&] {
    while (!keys.asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    write_far("woken\r\n");
  });
  uint64_t start = clock_ms();
  EXPECT_EQ(wait_key(), KEY_ESC);
  service.join();
  EXPECT_EQ(last_line, "woken\n");
  EXPECT_EQ(keys.ran_out, 0);
  EXPECT_EQ(clock_ms(), start);
}

}  // namespace
