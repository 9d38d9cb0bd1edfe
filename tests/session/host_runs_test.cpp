// session_poll hands host bytes out a run at a time from where they wait at
// the port. Whatever the reads split, it must leave everything as taking the
// same bytes one at a time through receive_byte and receive_char does: the
// host lines and when they go to the terminal, the session text, the
// captures, the counters, and what a slot's step or a trigger sees when it
// runs (the texts so far, and the port's next byte).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "comm/online.h"
#include "comm/serial_line.h"
#include "comm/serial_port.h"
#include "config/settings.h"
#include "host_text_session.h"
#include "platform/screen.h"
#include "session/feature_links.h"
#include "session/host_session.h"

namespace {

// A line whose far end sends only what the test hands it, each piece in
// one read.
struct piece_line : serial_line {
  std::mutex m;
  std::string ready;
  int read(uint8_t* buf, int max, int timeout_ms) override {
    {
      std::lock_guard<std::mutex> g(m);
      if (!ready.empty()) {
        int n = std::min(max, static_cast<int>(ready.size()));
        ready.copy(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        ready.erase(0, static_cast<size_t>(n));
        return n;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 1)));
    return LINE_TIMEOUT;
  }
  int write(const uint8_t*, int len) override { return len; }
  bool empty() {
    std::lock_guard<std::mutex> g(m);
    return ready.empty();
  }
};

// What the received bytes left behind, and what ran on the way.
struct outcome {
  std::vector<std::string> events;  // lines to the terminal, steps, downloads
  std::string session_text, capture, script_capture;
  int32_t stage_counter = 0, capture_count = 0;
  int waiting_flag = 0, rate_class = 0;
  uint8_t last_host_byte = 0;
  std::string host_line;
  bool operator==(const outcome&) const = default;
};
std::ostream& operator<<(std::ostream& o, const outcome& r) {
  o << "\n  events:";
  for (const auto& e : r.events) o << "\n    [" << e << "]";
  return o << "\n  session text " << r.session_text.size() << " bytes, ends ["
           << r.session_text.substr(r.session_text.size() - std::min<size_t>(r.session_text.size(), 40))
           << "]\n  capture " << r.capture.size() << " (" << r.capture_count << ") script capture "
           << r.script_capture.size() << "\n  stage " << r.stage_counter << " waiting " << r.waiting_flag << " rate "
           << r.rate_class << " last byte " << int{r.last_host_byte} << " host line [" << r.host_line << "]";
}

std::vector<std::string> events;

std::string tail(std::string_view t) { return std::string(t.substr(t.size() - std::min<size_t>(t.size(), 12))); }
std::string next_port_byte() {
  int b = receive_byte();
  return b < 0 ? "none" : std::string(1, static_cast<char>(b));
}
void record_line(int, const char* text) {
  events.push_back("line [" + std::string(text) + "] session text " + std::to_string(session_text_now().size()));
}
const char* slot_text_armed = "=END=";
void record_step() {
  events.push_back("step: session text ends [" + tail(session_text_now()) + "] host line [" + host_line() + "] stage " +
                   std::to_string(host_session().stage_counter) + " next " + next_port_byte());
  arm_slot(1, slot_text_armed, record_step);
}
int record_download(int type, const char* name, const char*, int, int) {
  events.push_back("download " + std::to_string(type) + " [" + name + "] next " + next_port_byte());
  return 1;
}

std::string file_text(FILE* f) {
  std::string t;
  if (!f) return t;
  std::fflush(f);
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) t += static_cast<char>(c);
  return t;
}

enum class capture_kind { none, terminal, script };

struct host_text_case {
  const char* what;
  std::string text;
  capture_kind capture = capture_kind::none;
  bool in_terminal = true;
  int waiting_flag = 1;
};

// The bytes in the given pieces through the port, taken by `take` after each.
template <typename Take>
outcome run_through_port(const host_text_case& c, const std::vector<std::string>& pieces, Take take) {
  start_host_text_session();
  events.clear();
  host_session_state& call = host_session();
  if (!c.in_terminal) call.terminal_state = TERMINAL_STATE_NONE;
  call.waiting_flag = static_cast<int16_t>(c.waiting_flag);
  call.stage_counter = 0;
  if (c.capture == capture_kind::terminal) call.capture_file = std::tmpfile();
  if (c.capture == capture_kind::script) call.script_capture_file = std::tmpfile();
  arm_slot(1, slot_text_armed, record_step);
  auto owned = std::make_unique<piece_line>();
  piece_line* line = owned.get();
  EXPECT_EQ(port_open_line(0, std::move(owned), online_receive_size, 1050), 1);
  PORT = 0;
  for (const auto& piece : pieces) {
    {
      std::lock_guard<std::mutex> g(line->m);
      line->ready = piece;
    }
    for (int i = 0; i < 5000 && (!line->empty() || port_status(0, PORT_STATUS_RX_EMPTY) == 1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    take();
  }
  outcome r;
  r.events = events;
  r.session_text = std::string(session_text_now());
  r.capture = file_text(call.capture_file);
  r.script_capture = file_text(call.script_capture_file);
  r.stage_counter = call.stage_counter;
  r.capture_count = call.capture_count;
  r.waiting_flag = call.waiting_flag;
  r.rate_class = call.billing.rate_class;
  r.last_host_byte = call.last_host_byte;
  r.host_line = host_line();
  port_close(0);
  disarm_slots();
  if (call.script_capture_file) close_script_capture();
  end_host_text_session();
  return r;
}

// The bytes one at a time, as the key-wait hook took them before runs.
void take_byte_by_byte() {
  for (int b; (b = receive_byte()) >= 0;) {
    auto c = static_cast<uint8_t>(b);
    host_session().last_host_byte = c;
    int low = c & 0x7F;
    if (low >= 32 && low <= 126) receive_char(c, 0);
    else if (c == 13) receive_char('\n', 1);
    else if (c == 10) release_type_ahead();
  }
}
void take_by_polls() {
  for (int i = 0; i < 100000 && port_status(0, PORT_STATUS_RX_EMPTY) != 1; ++i) session_poll(0);
}

struct host_runs : ::testing::Test {
  void SetUp() override {
    use_headless_screen();
    PROMPT = '?';
    feature_links.terminal_write = record_line;
    feature_links.start_download = record_download;
  }
  void TearDown() override { feature_links = feature_link_table{}; }
  static void expect_same(const host_text_case& c, const std::vector<std::string>& pieces, const std::string& how) {
    outcome one_at_a_time = run_through_port(c, pieces, take_byte_by_byte);
    outcome runs = run_through_port(c, pieces, take_by_polls);
    EXPECT_EQ(runs, one_at_a_time) << c.what << ", " << how;
  }
};

std::string long_text(size_t size) {
  std::string t;
  for (int i = 0; t.size() < size; ++i)
    t += "See you tonight in the IBM PC Real-Time Conference, line " + std::to_string(i) + ".\r\n";
  return t;
}

const std::string menu_page =
    "GEnie                              GE Mail                            Page 200\r\n"
    " 1. Read mail ........M200;1\r\n 2. Send mail\r\nName: J.SMITH\r\n"
    "A line longer than the terminal takes in one go, eighty-one characters and then some more of it\r\n"
    "Caf\xe9 \xab\xbb\x07 bell, back\x08space\r\n"
    "Enter #, <P>revious, or <H>elp?";

const host_text_case cases[] = {
    {"a menu page with prompts, markers and a long line", menu_page},
    {"the same captured", menu_page, capture_kind::terminal},
    {"the same in a script's capture", menu_page, capture_kind::script},
    {"before the terminal is up, counting to the prompt", "Connecting... one moment? then more\r\nand more",
     capture_kind::none, false, 0},
    {"a slot's text inside a line", "abc=END=xyz and =END==END= again\r\nnext=END=\r\n"},
    {"a trigger inside a line, the text after it named another file",
     "Sub: XMODEM File: one.txt XMODEM File is ready. Start your receive file.Sub: XMODEM File: two.txt\r\n"},
    {"a trigger across a line end and the prompt", "Billing clock stopped?Billing clock\r\n started"},
    {"the session text passing its size", long_text(3 * session_text_size / 2) + "=END=tail"},
    // The last bytes before it keeps its newer half, and the one that makes it.
    {"the session text at its fullest", std::string(session_text_size - 2, 'x'), capture_kind::none, false},
    {"the session text one byte on", std::string(session_text_size - 1, 'x'), capture_kind::none, false},
};

TEST_F(host_runs, EverySplitOfTheReadsLeavesWhatOneByteAtATimeLeaves) {
  for (const auto& c : cases) {
    expect_same(c, {c.text}, "in one read");
    for (size_t piece : {1, 2, 5, 64})
      if (c.text.size() <= 4096) {
        std::vector<std::string> pieces;
        for (size_t at = 0; at < c.text.size(); at += piece) pieces.push_back(c.text.substr(at, piece));
        expect_same(c, pieces, "in reads of " + std::to_string(piece));
      }
  }
}

// A run that ends in the middle of a slot's text, a trigger's or a menu
// number (the reads end there): every place of the split.
TEST_F(host_runs, TwoReadsSplitAnywhereLeaveWhatOneByteAtATimeLeaves) {
  for (const auto& c : cases) {
    if (c.text.size() > 4096) continue;
    for (size_t at = 1; at < c.text.size(); ++at)
      expect_same(c, {c.text.substr(0, at), c.text.substr(at)}, "split at " + std::to_string(at));
  }
}

}  // namespace
