/*
 * Checks how long a transfer waits on a line that takes no data, how it reports and fails, and
 * what a cancelled transfer leaves unread. The timing tests put a scripted line under an xfer_port
 * and run on the fake clock: waiting moves clock_ms() forward, so thirty seconds pass at once and
 * the time spent can be asserted. The pipe test uses real descriptors instead. The last test
 * schedules input by arrival time, ends the transfer by hand, then reads on from the same line to
 * see which bytes xfer_end consumed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "comm/xfer.h"
#include "fake_clock.h"
#include "platform/ticks.h"
#include "script_line.h"

namespace {
// A line whose far end takes nothing: every write waits its time out, on the
// fake clock.
struct full_line : script_line {
  int write_some(const uint8_t*, int, int timeout_ms) override {
    clock_fake_advance_ms(static_cast<uint64_t>(timeout_ms));
    return 0;
  }
};

// s.port points into this object and the callback captures this, so it must not be copied or
// moved. line is declared before port, which is built from it.
struct full_line_transfer {
  full_line line;
  xfer_port port{line};
  xfer_state s;
  std::vector<std::string> messages;
  fake_clock clock;
  full_line_transfer() {
    s.port = &port;
    s.message = [this](const char* text) { messages.push_back(text); };
  }
};
}  // namespace

TEST(TransferWrites, AFullLineIsWaitedForThirtySecondsWithReports) {
  struct {
    bool one_char;
    const char* report;
    const char* failure;
    int16_t result;
  } cases[] = {
      {false, "25 sec to WriteBuffer", "Error sending buffer", -612},
      {true, "25 sec left to WriteChar", "Error sending character", -615},
  };
  for (const auto& c : cases) {
    // A new transfer per case, since messages pile up and the time bounds below are on clock_ms()
    // itself, not on a difference.
    full_line_transfer t;
    const uint8_t block[3] = {1, 2, 3};
    int r = c.one_char ? xfer_put_char_timed(t.s, 'x') : xfer_put_block_timed(t.s, block, 3);
    EXPECT_EQ(r, -9);
    EXPECT_EQ(t.s.result, c.result);
    // Reports with 25, 20, 15, 10 and 5 seconds left plus the failure text make six.
    ASSERT_GE(t.messages.size(), 6u) << "a report every 5 seconds, then the failure";
    EXPECT_EQ(t.messages.front(), c.report);
    EXPECT_EQ(t.messages.back(), c.failure);
    EXPECT_GE(clock_ms(), 30000u);
    EXPECT_LT(clock_ms(), 31000u);
  }
}

TEST(TransferWrites, TheAbortKeyEndsTheWait) {
  full_line_transfer t;
  bool pressed = false;
  // Gives Ctrl-X (24) on the first poll and -1 (no key) afterwards, so one keypress has to be
  // enough.
  t.s.read_key = [&pressed] { return pressed ? -1 : (pressed = true, 24); };
  const uint8_t block[1] = {0};
  EXPECT_EQ(xfer_put_block_timed(t.s, block, 1), -16);
  EXPECT_EQ(t.s.result, -605);
  EXPECT_LT(clock_ms(), 6000u) << "the first report checks the key";
}

TEST(TransferWrites, APipeTakesWhatFitsWithoutBlocking) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto line = line_from_fds(fds[0], fds[1], true);
  std::vector<uint8_t> big(1 << 20, 'a');
  // Nothing reads fds[0], so the pipe stays full after this write and the next one can only time
  // out.
  int n = line->write_some(big.data(), static_cast<int>(big.size()), 50);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int>(big.size())) << "a pipe holds far less than 1 MB";
  EXPECT_EQ(line->write_some(big.data(), 10, 20), 0) << "full: nothing written after the wait";
  EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0) << "the descriptor's own mode is kept";
}

namespace {

// A far end whose bytes arrive at given times on the fake clock.
struct timed_line : serial_line {
  std::vector<std::pair<uint64_t, std::string>> due;  // arrival (ms), bytes
  std::string written;
  int read(uint8_t* buf, int max, int timeout_ms) override {
    // Nothing has arrived yet: the clock moves to the next arrival or to the end of the timeout,
    // whichever is sooner. This needs due sorted by time.
    if (due.empty() || due.front().first > clock_ms()) {
      if (timeout_ms <= 0) return LINE_TIMEOUT;
      uint64_t wait = static_cast<uint64_t>(timeout_ms);
      if (!due.empty()) wait = std::min(wait, due.front().first - clock_ms());
      clock_fake_advance_ms(wait);
      if (due.empty() || due.front().first > clock_ms()) return LINE_TIMEOUT;
    }
    std::string& bytes = due.front().second;
    // One read never joins two arrivals; what does not fit in buf stays at the front for the next
    // read.
    int n = std::min(max, static_cast<int>(bytes.size()));
    std::memcpy(buf, bytes.data(), static_cast<size_t>(n));
    bytes.erase(0, static_cast<size_t>(n));
    if (bytes.empty()) due.erase(due.begin());
    return n;
  }
  int write(const uint8_t* b, int len) override {
    written.append(reinterpret_cast<const char*>(b), static_cast<size_t>(len));
    return len;
  }
  std::string rest() {
    std::string got;
    uint8_t buf[256];
    for (int n; (n = read(buf, sizeof buf, 1000)) > 0;)
      got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    return got;
  }
};

// Ctrl-X in the middle of a file: the sender's data still on its way is
// dropped, the far end's answer after a quiet moment is kept for the
// terminal, and a sender that never goes quiet is dropped for a bounded time.
TEST(XferEnd, TheSendersDataInFlightGoesAndTheAnswerAfterItStays) {
  fake_clock clock;
  const std::string answer = "\r\nFile transfer failed.\r\nCommand?";
  // In the second case a 100 ms gap must not end the drop, while the 300 ms of quiet before the
  // answer must. An empty kept marks the endless case.
  struct {
    const char* what;
    std::vector<std::pair<uint64_t, std::string>> due;
    std::string kept;
  } cases[] = {
      {"debris, then the service's answer 300 ms later",
       {{0, std::string(1600, '\x02')}, {40, std::string(500, '\xff')}, {340, answer}},
       answer},
      {"the answer right after a short gap in the debris",
       {{0, std::string(900, 'x')}, {100, "yy"}, {400, answer}},
       answer},
      {"debris that never stops", {}, ""},
  };
  cases[2].due.clear();
  for (uint64_t t = 0; t < 10000; t += 100) cases[2].due.push_back({clock_ms() + t, std::string(64, 'z')});
  for (auto& c : cases) {
    timed_line line;
    const uint64_t start = clock_ms();
    // The endless case already holds absolute times; the others are offsets from this case's
    // start.
    for (auto& d : c.due) line.due.push_back({c.kept.empty() ? d.first : start + d.first, d.second});
    xfer_port port(line);
    xfer_state s = xfer_make_state(port, nullptr, nullptr, 24, xfer_options{}, XFER_KIND_YMODEM);
    ASSERT_TRUE(xfer_begin(s));
    s.open_file = std::tmpfile();
    s.result = XFER_ABORT_KEY;
    xfer_end(s);
    EXPECT_EQ(s.result, XFER_ABORT_KEY) << c.what;
    EXPECT_EQ(line.written.substr(0, 10), std::string(10, '\x18')) << c.what << ": the cancel went";
    if (!c.kept.empty()) {
      EXPECT_EQ(line.rest(), c.kept) << c.what;
    } else {
      EXPECT_LE(clock_ms() - start, 3500u) << c.what << ": the drop is bounded";
      // Data left over shows that the drop gave up by itself and did not just run out of input.
      EXPECT_FALSE(line.due.empty()) << c.what;
    }
  }
}

}  // namespace
