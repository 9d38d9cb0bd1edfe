// Feeds any bytes to the configuration reader, over the program's three
// tables and over a table of tiny buffers fenced by guard bytes. Shared by
// the libFuzzer target and the random-input test.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/config_file.h"
#include "config/settings.h"

namespace config_fuzz {

constexpr char guard_byte = 0x5A;

struct fenced_vars {
  char g0[8];
  char a[1];
  char g1[8];
  char b[2];
  char g2[8];
  char c[10];
  char g3[8];
  char d[3];
  char g4[8];
  uint16_t n;
  char g5[8];
};
inline fenced_vars fence;

inline constexpr config_entry fenced_table[] = {
    config_text("A", CFG_TEXT, fence.a, "too long"),
    config_text("B", CFG_UPPER, fence.b, "xy"),
    config_text("C", CFG_SCRAMBLED, fence.c, config_mask),
    config_text("D", CFG_TAG, fence.d, "tag text"),
    config_number("N", fence.n, "99999"),
};
inline constexpr int fenced_count = sizeof fenced_table / sizeof fenced_table[0];
static_assert(config_table_sorted(fenced_table, fenced_count));

inline bool guards_intact() {
  const char* guards[] = {fence.g0, fence.g1, fence.g2, fence.g3, fence.g4, fence.g5};
  for (const char* g : guards)
    for (int i = 0; i < 8; ++i)
      if (g[i] != guard_byte) return false;
  return true;
}

// Every text variable of a table ends inside its buffer.
inline bool texts_terminated(const config_entry* table, int count) {
  for (int i = 0; i < count; ++i) {
    const config_entry& e = table[i];
    if (e.type >= CFG_NUMBER) continue;
    if (strnlen(static_cast<const char*>(e.variable), e.size) >= e.size) return false;
  }
  return true;
}

inline bool read_bytes(const std::vector<char>& bytes, const config_entry* table, int count) {
  // The defaults first, as read_config gives them: a file that is not there.
  read_config("\x01no such file\x01", table, count);
  if (bytes.empty()) return texts_terminated(table, count);
  std::vector<char> copy = bytes;
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return false;
  read_config_lines(f, table, count);
  fclose(f);
  return texts_terminated(table, count);
}

// False when a variable was written past or left unterminated.
inline bool feed_config_reader(const uint8_t* data, size_t size) {
  std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  memset(&fence, guard_byte, sizeof fence);
  bool ok = read_bytes(bytes, fenced_table, fenced_count) && guards_intact();
  ok = read_bytes(bytes, system_table, system_table_count) && ok;
  ok = read_bytes(bytes, account_table, account_table_count) && ok;
  ok = read_bytes(bytes, user_table, user_table_count) && ok;
  return ok;
}

}  // namespace config_fuzz
