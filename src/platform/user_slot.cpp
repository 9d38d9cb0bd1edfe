/*
 * Keeps one process-wide slot number and derives the user's directory name from it.
 */
#include "platform/user_slot.h"

namespace {
int slot = 1;
}

int current_user_slot() { return slot; }

void set_current_user(int s) {
  if (s >= 1 && s <= 9) slot = s;
}

std::string user_dir() { return "USER" + std::to_string(slot); }
