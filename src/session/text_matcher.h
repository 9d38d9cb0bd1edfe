// Watching a byte stream for one text: a next-state table built once per
// text, so each byte costs one table look-up and no occurrence is missed,
// also one that starts inside a partial match ("NNO CARRIER", "EEntering").
// Bytes compare exactly, bit 7 included. Fixed size, no allocation.
#pragma once
#include <cstdint>
#include <cstring>

struct text_matcher {
  static constexpr int capacity = 79;  // longest text
  uint8_t length = 0;                  // 0: matches nothing
  uint8_t state = 0;                   // characters matched so far
  // next[s][c]: the state after byte c in state s; row `length` is the
  // state reached after a full match, from which the next match continues.
  uint8_t next[capacity + 1][256];

  void reset() { state = 0; }

  // Builds the table for a text (cut to `capacity` characters).
  void set(const char* text) {
    size_t n = std::strlen(text);
    length = static_cast<uint8_t>(n > capacity ? capacity : n);
    state = 0;
    if (!length) return;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    std::memset(next[0], 0, sizeof next[0]);
    next[0][p[0]] = 1;
    int restart = 0;  // the state the text's proper suffix so far leads to
    for (int j = 1; j <= length; ++j) {
      std::memcpy(next[j], next[restart], sizeof next[j]);
      if (j < length) {
        next[j][p[j]] = static_cast<uint8_t>(j + 1);
        restart = next[restart][p[j]];
      }
    }
  }

  // True when this byte completes the text.
  bool feed(uint8_t c) { return advance(state, c); }
  // The same for a position kept elsewhere: one table, built once, serves
  // whoever holds the position.
  bool advance(uint8_t& position, uint8_t c) const {
    if (!length) return false;
    position = next[position][c];
    return position == length;
  }
};
