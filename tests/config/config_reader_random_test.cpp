// The reader on a few hundred random byte strings: built from pieces of real
// lines and from raw bytes, with lines far longer than the reader takes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fuzz/config_reader_harness.h"
#include "test_dir.h"

TEST(ConfigReader, RandomBytesNeverWritePastAVariable) {
  scratch_dir dir;
  std::mt19937 rng(20261222);
  const char* pieces[] = {"PHONE", "phone", "ID1",   "PW3", "PASSWD",      "MAIL", "(C)",  "-#-",  "A",  "B",
                          "C",     "D",     "N",     "=",   "=",           "~",    "...",  "\r\n", "\n", " ",
                          "\t",    "\r",    "65535", "-1",  "99999999999", "\x1a", "\xff", "\x7f"};
  for (int round = 0; round < 400; ++round) {
    std::string input;
    int parts = static_cast<int>(rng() % 60);
    for (int p = 0; p < parts; ++p) {
      switch (rng() % 4) {
        case 0: input += std::string(rng() % 400, static_cast<char>('!' + rng() % 90)); break;
        case 1:
          for (int k = static_cast<int>(rng() % 20); k > 0; --k) input.push_back(static_cast<char>(rng() % 256));
          break;
        default: input += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
      }
    }
    SCOPED_TRACE(round);
    ASSERT_TRUE(config_fuzz::feed_config_reader(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  }
}

TEST(ConfigReader, TinyBuffersHoldTheirDefaultsCut) {
  scratch_dir dir;
  std::string input = "h\r\na=long~text\r\nb=abc\r\nc=ZYXWVUTSRQPONM\r\nd=xx\r\nn=70000\r\n";
  ASSERT_TRUE(config_fuzz::feed_config_reader(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
  EXPECT_STREQ(config_fuzz::fence.a, "");
  EXPECT_STREQ(config_fuzz::fence.b, "a");
  EXPECT_STREQ(config_fuzz::fence.c, "LMNOPQRST");
  EXPECT_STREQ(config_fuzz::fence.d, "ta");
  EXPECT_EQ(config_fuzz::fence.n, 70000 & 0xFFFF);
}
