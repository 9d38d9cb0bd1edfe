// libFuzzer target: any bytes a board sends, in reads of any size, through
// the board screen; the cursor, the region and every queue stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "term/board_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<board_screen> s = std::make_unique<board_screen>();
  if (size == 0) return 0;
  // The first byte: the music setting, iCE by default, and the read size.
  board_screen_reset(*s, data[0] & 1, (data[0] >> 1) % 3);
  size_t piece = 1 + (data[0] >> 3);
  std::string replies;
  for (size_t i = 1; i < size; i += piece) {
    size_t n = size - i < piece ? size - i : piece;
    board_screen_feed(*s, data + i, n);
    if (s->row < 0 || s->row >= board_rows || s->col < 0 || s->col >= board_cols) abort();
    if (s->top < 0 || s->top >= s->bottom || s->bottom >= board_rows) abort();
    if (s->note_count < 0 || s->note_count > board_music_queue_max) abort();
    if (s->pending_length < 0 || s->pending_length > board_music_text_max) abort();
    if (s->history_count < 0 || s->history_count > board_history_lines) abort();
    if (s->replies.size() > 8192) abort();
    board_screen_take_replies(*s, replies);
    replies.clear();
    s->note_count = 0;
    s->bells = 0;
  }
  return 0;
}
