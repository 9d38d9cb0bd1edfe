#include "comm/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// One bit at a time, straight from the polynomials.
uint32_t crc32_bitwise(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}
uint16_t crc16_bitwise(uint16_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

TEST(Crc, CheckValuesOfBothCrcs) {
  const std::string text = "123456789";
  EXPECT_EQ(~crc32_block(text.size(), CRC32_START, bytes_of(text)), 0xCBF43926u);
  EXPECT_EQ(~crc32_block_table(text.size(), CRC32_START, bytes_of(text)), 0xCBF43926u);
  EXPECT_EQ(crc16_block(static_cast<int>(text.size()), 0, bytes_of(text)), 0x31C3);
  EXPECT_EQ(crc16_block_table(text.size(), 0, bytes_of(text)), 0x31C3);
  // A run long enough to be folded: 100 000 times "123456789".
  std::string long_text;
  for (int i = 0; i < 100000; ++i) long_text += text;
  EXPECT_EQ(~crc32_block(long_text.size(), CRC32_START, bytes_of(long_text)),
            ~crc32_bitwise(CRC32_START, bytes_of(long_text), long_text.size()));
  EXPECT_EQ(crc16_block(static_cast<int>(long_text.size()), 0, bytes_of(long_text)),
            crc16_bitwise(0, bytes_of(long_text), long_text.size()));
}

// The table routines against the polynomials, bit by bit.
TEST(Crc, TablesMatchTheBitwiseCrcs) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(3000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{63}, size_t{1024}, size_t{3000}})
    for (uint32_t start : {0u, CRC32_START, 0x12345678u}) {
      ASSERT_EQ(crc32_block_table(n, start, data.data()), crc32_bitwise(start, data.data(), n)) << n;
      uint16_t s16 = static_cast<uint16_t>(start);
      ASSERT_EQ(crc16_block_table(n, s16, data.data()), crc16_bitwise(s16, data.data(), n)) << n;
    }
}

// The block routines (folded where the processor can) give the table's
// value at every length a subpacket or a line read has, from every
// alignment and running value, over random bytes and over runs of one
// byte (all zeros, all ones).
TEST(Crc, BlocksMatchTheTablesAtEveryLengthAndAlignment) {
  if (!crc_folding_available()) GTEST_LOG_(INFO) << "no carry-less multiply here: the tables alone are compared";
  std::mt19937 rng(11);
  const size_t longest = 2100;
  struct fill {
    const char* name;
    int byte;  // -1: random
  };
  for (fill f : {fill{"random", -1}, fill{"zeros", 0}, fill{"ones", 0xFF}}) {
    std::vector<uint8_t> buf(longest + 16);
    for (auto& b : buf) b = static_cast<uint8_t>(f.byte < 0 ? rng() : f.byte);
    for (size_t align = 0; align < 16; ++align)
      for (size_t n = 0; n <= longest; n += (n < 300 ? 1 : 37)) {
        const uint8_t* p = buf.data() + align;
        uint32_t start32 = static_cast<uint32_t>(rng());
        uint16_t start16 = static_cast<uint16_t>(rng());
        ASSERT_EQ(crc32_block(n, start32, p), crc32_block_table(n, start32, p))
            << f.name << " length " << n << " at " << align;
        ASSERT_EQ(crc16_block(static_cast<int>(n), start16, p), crc16_block_table(n, start16, p))
            << f.name << " length " << n << " at " << align;
      }
  }
}

// A run split anywhere goes on from the first part's value; a CRC-32
// followed by its complement (least significant byte first) leaves the
// residue the receiver checks for, a CRC-16 followed by itself (high byte
// first) leaves 0.
TEST(Crc, SplitRunsAndTheResidue) {
  std::mt19937 rng(5);
  std::vector<uint8_t> data(1100);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  uint32_t whole32 = crc32_block(data.size(), CRC32_START, data.data());
  uint16_t whole16 = crc16_block(static_cast<int>(data.size()), 0, data.data());
  for (size_t cut : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{500}, size_t{1036}, size_t{1099}}) {
    uint32_t c = crc32_block(cut, CRC32_START, data.data());
    EXPECT_EQ(crc32_block(data.size() - cut, c, data.data() + cut), whole32) << cut;
    uint16_t d = crc16_block(static_cast<int>(cut), 0, data.data());
    EXPECT_EQ(crc16_block(static_cast<int>(data.size() - cut), d, data.data() + cut), whole16) << cut;
  }
  std::vector<uint8_t> framed = data;
  uint32_t out = ~whole32;
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<uint8_t>(out >> (8 * i)));
  EXPECT_EQ(crc32_block(framed.size(), CRC32_START, framed.data()), CRC32_RESIDUE);
  std::vector<uint8_t> framed16 = data;
  framed16.push_back(static_cast<uint8_t>(whole16 >> 8));
  framed16.push_back(static_cast<uint8_t>(whole16));
  EXPECT_EQ(crc16_block(static_cast<int>(framed16.size()), 0, framed16.data()), 0);
}

}  // namespace
