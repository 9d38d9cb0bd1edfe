#include "term/board_call.h"

#include "ui/sounds.h"

board_call_result call_board(const board_entry&) {
  sound_warning();
  return {};
}
