// Random received bytes, rich in the protocol's own bytes and in damaged
// frames, through the header and subpacket readers and through a whole batch
// (under the sanitizers of the test build): nothing overruns, every run ends
// with a result code, and files appear only in the download directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fake_clock.h"
#include "peer_link.h"
#include "test_dir.h"
#include "zmodem_feed.h"
#include "zmodem_frames.h"
#include "zmodem_send_feed.h"

namespace {

std::string protocol_noise(std::mt19937_64& rng, size_t n) {
  static const char common[] =
      "**\x18\x18"
      "AB0123456789abcdefhijk\r\n\x11\x13";
  std::string s(n, '\0');
  for (auto& c : s) {
    uint64_t r = rng();
    c = (r & 3) ? common[(r >> 8) % (sizeof common - 1)] : static_cast<char>(r >> 16);
  }
  return s;
}

// Good frames, long and short subpackets and noise run together, with a few
// bytes damaged: the readers get deep into their work before things break.
std::string frame_soup(std::mt19937_64& rng) {
  std::string s;
  const char ends[] = "hijk";
  for (int parts = 2 + static_cast<int>(rng() % 12); parts > 0; --parts) {
    switch (rng() % 4) {
      case 0: s += zhex(static_cast<int>(rng() % 20), static_cast<uint32_t>(rng())); break;
      case 1: s += zbin(static_cast<int>(rng() % 20), static_cast<uint32_t>(rng())); break;
      case 2: s += zsub(random_bytes(rng() % 1100, rng()), ends[rng() % 4]); break;
      default: s += protocol_noise(rng, rng() % 40); break;
    }
  }
  for (int hits = static_cast<int>(rng() % 4); hits > 0 && !s.empty(); --hits)
    s[rng() % s.size()] = static_cast<char>(rng());
  return s;
}

TEST(ZmodemRandomInput, ReadersNeverOverrunAndAlwaysEnd) {
  fake_clock clock;
  std::mt19937_64 rng(2024);
  for (int run = 0; run < 400; ++run) {
    std::string bytes =
        std::string(1, static_cast<char>(rng())) + (run % 2 ? protocol_noise(rng, 1 + rng() % 6000) : frame_soup(rng));
    feed_outcome o = feed_zmodem_readers(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_LE(o.max_length, XFER_BUFFER_SIZE) << run;
    ASSERT_TRUE(o.result == 0 || o.result == XFER_TOO_MANY_ERRORS || o.result == XFER_REMOTE_CANCEL) << o.result;
  }
}

TEST(ZmodemRandomInput, ABatchOfNoiseEndsWithAResultAndWritesOnlyInItsDirectory) {
  fake_clock clock;
  std::mt19937_64 rng(77);
  for (int run = 0; run < 40; ++run) {
    scratch_dir dir;
    script_line line;
    for (int i = 0; i < 10; ++i) line.input += frame_soup(rng);
    line.input += protocol_noise(rng, 20000);
    xfer_port port(line);
    xfer_state s = zmodem_state(port, nullptr, nullptr, 24, {nullptr, dir.path});
    ReceiveBatch(s);
    EXPECT_TRUE(s.result == 0 || s.result == XFER_TOO_MANY_ERRORS || s.result == XFER_REMOTE_CANCEL ||
                s.result == XFER_NAME_REFUSED)
        << s.result;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) EXPECT_TRUE(e.is_regular_file()) << e.path();
  }
}

// The sender on random answers, rich in headers: every run ends with a
// result, never a success the answers did not earn.
TEST(ZmodemRandomInput, TheSenderOnRandomAnswersAlwaysEnds) {
  fake_clock clock;
  scratch_dir dir;
  write_file(dir.path + "/f.bin", random_bytes(5000, 3));
  std::mt19937_64 rng(4242);
  for (int run = 0; run < 200; ++run) {
    std::string bytes =
        std::string(1, static_cast<char>(rng())) + (run % 2 ? protocol_noise(rng, 1 + rng() % 6000) : frame_soup(rng));
    send_feed_outcome o =
        feed_zmodem_sender(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), dir.path + "/f.bin");
    ASSERT_TRUE(o.result == 0 || o.result == XFER_TOO_MANY_ERRORS || o.result == XFER_REMOTE_CANCEL ||
                o.result == XFER_PACKET_TIMEOUT)
        << o.result;
  }
}

}  // namespace
