// The board directory screen: the boards of SYS\BOARDS.LST by name, the
// first one highlighted, with Call, Add, Edit and Delete; Enter calls the
// highlighted board, Esc goes back. Calls are counted and dated in the file.
#pragma once
#include "config/board_directory.h"

// How a board call ended.
struct board_call_result {
  bool connected = false;    // the board answered (the call is counted)
  bool to_launcher = false;  // Alt-X: leave the directory too
};
using board_call_routine = board_call_result (*)(const board_entry& entry);

// Runs the screen until Esc (or a call that leaves to the launcher); `call`
// makes the calls. 0 when the directory file could not be used (encrypted
// or unreadable: a message said so), else 1.
int board_directory_screen(board_call_routine call);
