#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/message_readers_check.h"

namespace {

void feed(const std::string& s) { check_message_readers(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Lines that look like the headers the readers look for, with random tails.
std::string header_like(std::mt19937& rng) {
  static const char* starts[] = {
      "Item ", "From:  ", "To:  ", "cc:  ", "Sub: ", "List: ", "=END=", "*ACC", "*ATO", "", " ", "Item", "\f"};
  std::string s;
  int lines = static_cast<int>(rng() % 40);
  for (int i = 0; i < lines; ++i) {
    s += starts[rng() % (sizeof starts / sizeof *starts)];
    int len = static_cast<int>(rng() % 120);
    for (int j = 0; j < len; ++j) s += static_cast<char>(rng() % 4 == 0 ? ' ' : 32 + rng() % 95);
    s += rng() % 3 == 0 ? "\n" : "\r\n";
  }
  return s;
}

}  // namespace

TEST(MessageReadersOnAnyInput, RandomBytes) {
  std::mt19937 rng(1991);
  for (int round = 0; round < 400; ++round) {
    std::string s(rng() % 3000, '\0');
    for (char& c : s) {
      unsigned r = rng() % 16;
      c = r == 0 ? '\n' : r == 1 ? '\r' : r == 2 ? '\0' : static_cast<char>(rng());
    }
    feed(s);
  }
}

TEST(MessageReadersOnAnyInput, HeaderLikeLines) {
  std::mt19937 rng(721);
  for (int round = 0; round < 400; ++round) feed(header_like(rng));
}

TEST(MessageReadersOnAnyInput, LongLines) {
  std::vector<std::string> inputs = {
      std::string(100000, 'a'),
      "Item " + std::string(70000, '9'),
      "Sub: " + std::string(24, ' ') + "ORU1" + std::string(5000, 'Z'),
      std::string(65, ' ') + "\n\ncc:  " + std::string(200, 'C') + "\n" + std::string(5000, 'c') + "\n",
      std::string(65, ' ') + "\n\nTo:  " + std::string(9000, 'T') + "\n" + std::string(20000, 't'),
      std::string(30000, '\n'),
      std::string(30000, '\r'),
      "x\nx\n" + std::string(14, '\n') + "List: " + std::string(100000, 'L') + "\n",
      "x\nx\n" + std::string(12, '\n') + "ADDR\nx\nSUB\n*ATO" + std::string(80000, ',') + "\n" +
          std::string(60000, 'w') + "\n",
  };
  for (const auto& s : inputs) feed(s);
}
