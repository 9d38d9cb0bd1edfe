// The launcher: the background, the menu bar with its five pull-downs
// (Tools, Applications, Communications, Users, Help) and the action of each
// menu code. It is the only place from which the program ends normally.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "main/appli.h"
#include "platform/keys.h"
#include "ui/menubar.h"

// Screens of the modules that come on top of the launcher, reached from its
// items and from the first start. While one is not set, its item gives the
// "Warning" sound (the first start then shows the documentation only);
// load_macro_list has no item and is simply skipped while it is not set.
struct launcher_link_table {
  int (*online_desk)() = nullptr;        // after the KeyCode of Go Online...
  int (*board_directory)() = nullptr;    // after the KeyCode of Call a Board...
  int (*setup_preferences)() = nullptr;  // Setup & Preferences...
  int (*user_setup)() = nullptr;         // User Setup...
  int (*first_time)() = nullptr;         // the first start, after the documentation
  int (*load_macro_list)() = nullptr;    // the current user's keyboard macros
};
extern launcher_link_table launcher_links;

enum : int16_t {
  MENU_USERS_MANAGER = 18,
  MENU_EXIT = 23,
  MENU_FIRST_APPLICATION = 33,
  MENU_GO_ONLINE = 49,
  MENU_CALL_BOARD = 52,
  MENU_FIRST_USER = 129,
};

// The launcher's menu definition for this pass: with the Applications
// pull-down or without it. Item texts point into `texts`, which must live
// as long as the definition.
struct launcher_menu {
  std::vector<menu_entry> entries;
  std::vector<std::string> texts;
};
void build_launcher_menu(launcher_menu& menu, const application_table& apps, bool with_applications);
// The launcher's bar for a built definition, in its colours and with its
// key routine (launcher_keys); nullptr when it cannot be made.
window* build_launcher_bar(const launcher_menu& menu);
// The marking pass over a built bar: separators and the current user made
// unselectable, everything else selectable.
void mark_launcher_menu(window* bar, const launcher_menu& menu);

// The launcher's key routine: Alt-J, Alt-X, F7, F2, F3.
int launcher_keys(window& w, key_word key);

// Runs the launcher: 0 when an application was chosen (SYS\ORUTEMP.BAT
// written), 1 when the user quit.
int launcher();
