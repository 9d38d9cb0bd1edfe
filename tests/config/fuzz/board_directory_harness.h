// Feeds any bytes to the board directory reader and checks what every file
// must keep: writing what was read and reading it again gives the same
// boards and, written once more, the same text. Shared by the libFuzzer
// target and the random-input test.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/board_directory.h"

namespace board_fuzz {

inline bool same_boards(const board_directory& a, const board_directory& b) {
  if (a.boards.size() != b.boards.size()) return false;
  for (size_t i = 0; i < a.boards.size(); ++i) {
    const board_entry &x = a.boards[i], &y = b.boards[i];
    if (x.name != y.name || x.address != y.address || x.port != y.port || x.type != y.type ||
        x.password != y.password || x.total_calls != y.total_calls || x.added != y.added)
      return false;
  }
  return true;
}

inline bool feed_board_reader(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  board_directory first = parse_board_directory(text);
  if (first.boards.size() > static_cast<size_t>(BOARD_MAX)) return false;
  (void)board_order(first);
  std::string written = format_board_directory(first);
  board_directory second = parse_board_directory(written);
  if (!same_boards(first, second)) return false;
  // A changed board written out reads back as changed.
  if (!second.boards.empty()) {
    second.boards[0].total_calls += 1;
    second.boards[0].last_connected = 86400 * 365;
    board_directory third = parse_board_directory(format_board_directory(second));
    if (!same_boards(second, third) || third.boards[0].last_connected != 86400 * 365) return false;
  }
  return format_board_directory(parse_board_directory(written)) == written;
}

}  // namespace board_fuzz
