// The nine user slots: their menu markers, the current user, KeyCodes and
// the Users Manager.
//
// A slot's name and KeyCode are the settings ID_N / PW_N of SYS\ORU_USER.CFG
// (config/settings.h); this module adds the marker byte and the blank that,
// with the name, make the slot's item text in the Users pull-down and in the
// dialog that signs on another user.
#pragma once
#include <cstdint>
#include <string>

inline constexpr int user_slot_count = 9;

enum : uint8_t {
  USER_MARK_NONE = 0,       // not yet set
  USER_MARK_OTHER = 32,     // a defined user who is not current
  USER_MARK_FREE = 127,     // no user: the item is left out of its menu
  USER_MARK_CURRENT = 251,  // the check mark of the current user
};

struct user_record {
  uint8_t marker = USER_MARK_NONE;
  uint8_t blank = 0;  // 32 once the slot is defined
};

extern user_record user_records[user_slot_count];
// Index 0..8 of the current user; 0 at every start, never stored.
extern int16_t current_user;

// Reads SYS\ORU_USER.CFG (written with defaults when it cannot be read),
// marks the slots, makes slot 1 current and applies SOUND. Returns SCRSIZE.
int load_user_table();
// Marker, blank and name up to the first zero byte, as the menus show them
// (CP437).
std::string user_item_text(int index);
// Whether a slot has a name.
bool user_defined(int index);
// "USER1" .. "USER9" for index 0..8.
std::string user_directory(int index);
// Creates the user's directory when it is missing (a failure is not reported).
void make_user_directory(int index);
// Makes another slot current: markers moved, directory created.
void switch_user(int index);

// The KeyCode test: equal when the texts match with letters compared
// without regard to case.
bool key_code_matches(const char* typed, const char* stored);
// Asks the current user's KeyCode when there is one. 1: the user may go on.
int ask_key_code();

// The save rule of the Users Manager: the first slot without a name ends
// the list; it and every later slot lose name and KeyCode; the names
// before it are padded with blanks to 20 characters.
void users_apply_save_rule();
// The names the save rule would drop, one "n. name" line each (empty when
// it drops none).
std::string users_dropped_by_save_rule();
// After the Users Manager: free slots 127, others 32, slot 1 current.
void users_mark_after_manager();
// The "Exit" dialog that signs another user on in the same call:
// SIGN_ON_CANCELLED (Esc or the KeyCode refused), SIGN_ON_EXIT_NOW, or
// SIGN_ON_USER + s when slot s is now current (the old user's account file
// stamped, the new user's account read); comm/online.h names them.
int sign_on_another_user();
// The Users Manager screen. 1 when saved.
int users_manager();
