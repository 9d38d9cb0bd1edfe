#include "main/users.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/online.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "platform/user_slot.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

user_record user_records[user_slot_count];
int16_t current_user = 0;

namespace {
void mark_defined_slots() {
  for (int i = 0; i < user_slot_count; ++i) {
    if (user_defined(i)) {
      user_records[i].marker = USER_MARK_OTHER;
      user_records[i].blank = ' ';
    } else {
      user_records[i].marker = USER_MARK_FREE;
    }
  }
}

// Makes a slot current for the launcher and for the per-user files of every
// module (mail, account), and gives it the check mark.
void make_current(int index) {
  current_user = static_cast<int16_t>(index);
  set_current_user(index + 1);
  user_records[index].marker = USER_MARK_CURRENT;
}
}  // namespace

int load_user_table() {
  for (auto& r : user_records) r = user_record{};
  if (!read_config(user_config_path, user_table, user_table_count)) {
    dos_mkdir("SYS");
    write_config(user_config_path, user_table, user_table_count);
  }
  mark_defined_slots();
  make_current(0);
  set_sound(static_cast<int16_t>(SOUND));
  return SCRSIZE;
}

std::string user_item_text(int index) {
  std::string s;
  const user_record& r = user_records[index];
  if (!r.marker) return s;
  s += static_cast<char>(r.marker);
  if (!r.blank) return s;
  s += static_cast<char>(r.blank);
  s += ID_N[index];
  return s;
}

bool user_defined(int index) { return ID_N[index][0] != 0; }

std::string user_directory(int index) {
  char name[8];
  snprintf(name, sizeof name, "USER%X", (index + 1) & 0xF);
  return name;
}

void make_user_directory(int index) {
  std::string dir = user_directory(index);
  if (!dos_is_dir(dir)) dos_mkdir(dir);
}

void switch_user(int index) {
  if (index < 0 || index >= user_slot_count) return;
  user_records[current_user].marker = USER_MARK_OTHER;
  make_current(index);
  make_user_directory(index);
}

bool key_code_matches(const char* typed, const char* stored) {
  for (;; ++typed, ++stored) {
    unsigned char a = static_cast<unsigned char>(*typed), b = static_cast<unsigned char>(*stored);
    if (toupper(a) != toupper(b)) return false;
    if (!a) return true;
  }
}

namespace {
// Asks the KeyCode of a slot when it has one. 1: the user may go on.
int ask_key_code_for(int slot) {
  if (!PW_N[slot][0]) return 1;
  window* w = open_framed_dialog("KeyCode Required", 4, 38, screen_colours[COLOURS_SIGN_ON], nullptr, nullptr);
  if (!w) return 0;
  char typed[11] = {};
  // Typed as stars: a KeyCode is not shown on the screen.
  window_printf(w, "@p[2,3]Enter your KeyCode: @f[@[10,#]]", typed, hidden_field);
  window_centre(w);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  if (r == 0) return 0;
  trim_trailing_blanks(typed);
  if (key_code_matches(typed, PW_N[slot])) return 1;
  sound_error();
  return 0;
}
}  // namespace

int ask_key_code() { return ask_key_code_for(current_user); }

int sign_on_another_user() {
  window* w = open_framed_dialog("Exit", 14, 36, screen_colours[COLOURS_SIGN_ON], nullptr, nullptr);
  if (!w) return SIGN_ON_CANCELLED;
  window_printf(w, "@p[1,2]Let Another User Sign On:");
  int shown = 0;
  for (; shown < user_slot_count && user_records[shown].marker != USER_MARK_FREE; ++shown) {
    // A name cannot form notation inside its field.
    std::string item = notation_safe_text(user_item_text(shown));
    if (user_records[shown].marker == USER_MARK_CURRENT)
      window_printf(w, "@p[%d,5]@fp[ %d. %s]", shown + 3, nullptr, text_field, shown + 1, item);
    else window_printf(w, "@p[%d,5]@fh1[ %d. %s]", shown + 3, nullptr, button_field, shown + 1, item);
  }
  // The slots are always fields 0 to 8.
  for (int row = shown; row < user_slot_count; ++row) window_printf(w, "@p[%d,6]@fp[  ]", row + 3, nullptr, text_field);
  window_printf(w, "@p[13,2]or @fh2[ Exit Now! ]", nullptr, button_field);
  window_centre(w);
  window_goto_field(w, 9);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  if (r == 0) return SIGN_ON_CANCELLED;
  if (r == 10) return SIGN_ON_EXIT_NOW;
  int slot = r - 1;
  if (slot < 0 || slot >= shown || slot == current_user) return SIGN_ON_CANCELLED;
  if (!ask_key_code_for(slot)) return SIGN_ON_CANCELLED;
  // As Go Online checks: an account without its ID or password would send
  // the service an empty logon line.
  read_config(account_config_path(slot + 1), account_table, account_table_count);
  if (!ID[0] || !PASSWD[0]) {
    read_config(account_config_path(current_user + 1), account_table, account_table_count);
    std::string who = ID_N[slot];
    while (!who.empty() && who.back() == ' ') who.pop_back();
    sound_warning();
    message_ok("\n  " + who +
               ": no account set up yet.  \n"
               "  User Setup asks for its ID and password.  \n");
    return 0;
  }
  touch_config_stamp(account_config_path(current_user + 1));
  switch_user(slot);
  read_config(account_config_path(slot + 1), account_table, account_table_count);
  return SIGN_ON_USER + slot;
}

void users_apply_save_rule() {
  int end = user_slot_count;
  for (int i = 0; i < user_slot_count; ++i)
    if (!user_defined(i)) {
      end = i;
      break;
    }
  for (int i = 0; i < end; ++i) {
    user_records[i].marker = USER_MARK_OTHER;
    user_records[i].blank = ' ';
    size_t n = strlen(ID_N[i]);
    memset(ID_N[i] + n, ' ', 20 - n);
    ID_N[i][20] = 0;
  }
  if (end < user_slot_count) user_records[end].marker = USER_MARK_NONE;
  for (int i = end; i < user_slot_count; ++i) {
    ID_N[i][0] = 0;
    PW_N[i][0] = 0;
  }
}

std::string users_dropped_by_save_rule() {
  std::string lines;
  int i = 0;
  while (i < user_slot_count && user_defined(i)) ++i;
  for (; i < user_slot_count; ++i)
    if (user_defined(i)) lines += " " + std::to_string(i + 1) + ". " + ID_N[i] + "\n";
  return lines;
}

void users_mark_after_manager() {
  mark_defined_slots();
  make_current(0);
}

int users_manager() {
  for (auto& r : user_records) r.marker = r.blank = ' ';
  int saved = 0;
  window* w = open_framed_dialog("Users Manager", 12, 42, screen_colours[COLOURS_USERS_MANAGER], nullptr, nullptr);
  if (w) {
    window_printf(w, "@p[1,6]User Name              KeyCode");
    for (int i = 0; i < user_slot_count; ++i) {
      window_printf(w, "@p[%d,3]%d. @f[@[20,#]]", i + 2, i + 1, ID_N[i], text_field);
      window_printf(w, "   @f[@[9,#]]", PW_N[i], hidden_field);
    }
    window_centre(w);
    window_paint(w);
    int r = window_run(w);
    // The fields give back their whole width; a name of blanks is no name.
    for (int i = 0; i < user_slot_count; ++i) {
      trim_trailing_blanks(ID_N[i]);
      trim_trailing_blanks(PW_N[i]);
    }
    bool save = r != UI_CANCEL && (r != 0 || ask_yes_no("Users Manager", " Do you want save your setup?  "));
    std::string dropped = save ? users_dropped_by_save_rule() : "";
    int written_errno = 0;
    if (save) {
      users_apply_save_rule();
      saved = write_config(user_config_path, user_table, user_table_count);
      written_errno = errno;
    }
    window_close(w);
    if (save && !saved) {
      errno = written_errno;
      report_not_saved("Users Manager");
    }
    // The first empty name ends the list; the user hears which names that lost.
    if (!dropped.empty()) message_ok(" These names came after an empty line and were not kept: \n" + dropped);
  }
  users_mark_after_manager();
  return saved;
}
