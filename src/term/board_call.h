// A call to a board of the directory: no logon of the service, no desk and
// no host triggers; straight into the board terminal with a status line on
// the bottom row (the board's name, time online, CAP while capturing, the
// line's state).
#pragma once
#include "config/board_directory.h"
#include "term/board_directory_screen.h"

board_call_result call_board(const board_entry& entry);
