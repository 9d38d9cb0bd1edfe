// The current user slot. Up to nine people keep their mail, settings and
// macros in the directories USER1 to USER9; slot 1 is current at every start
// and the launcher switches it.
#pragma once
#include <string>

// The current slot, 1..9.
int current_user_slot();
// Slots outside 1..9 are ignored.
void set_current_user(int slot);
// "USER%X" for the current slot, the directory every per-user file lives in.
std::string user_dir();
