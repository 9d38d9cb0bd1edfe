/*
 * Checks how transfer writes behave when the line stops taking bytes. A full_line accepts nothing
 * and moves the fake clock on by each timeout, so the thirty-second limit runs without real
 * waiting while reports are collected through the state's message callback. The last test uses a
 * real pipe to check partial writes.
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

// The port refers to line and the state to port, and the callback captures this, so the object
// must stay where it was built.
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
    full_line_transfer t;
    const uint8_t block[3] = {1, 2, 3};
    int r = c.one_char ? xfer_put_char_timed(t.s, 'x') : xfer_put_block_timed(t.s, block, 3);
    EXPECT_EQ(r, -9);
    EXPECT_EQ(t.s.result, c.result);
    // Reports every 5 seconds within 30 start at "25 sec"; five of them and the failure text make
    // the minimum of six.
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
  // Returns the abort key, 24, on the first check and -1, no key, from then on, so one press has
  // to be enough.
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
  int n = line->write_some(big.data(), static_cast<int>(big.size()), 50);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int>(big.size())) << "a pipe holds far less than 1 MB";
  EXPECT_EQ(line->write_some(big.data(), 10, 20), 0) << "full: nothing written after the wait";
  EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0) << "the descriptor's own mode is kept";
}
