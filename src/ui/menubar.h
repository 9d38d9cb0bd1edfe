// The pull-down menu bar of the launcher: built from a menu definition, run
// once per pass and closed by the caller with window_close(), which takes
// the pull-downs and command objects with it.
#pragma once
#include <cstdint>

#include "ui/window.h"

// One entry of a menu definition. A pull-down is its title entry (code: the
// pull-down's help context) followed by its items and an entry with a null
// text; one more null entry ends the definition. The first entry's code is
// also the bar's help context. In a text, the character after "@" is the hot
// key; a text whose first byte is 127 is left out of its pull-down.
using menu_action = int (*)(void* ptr, int16_t code);
struct menu_entry {
  const char* text;  // UTF-8 source text (or CP437 data)
  menu_action action;
  int16_t code;
};

// What an item (or a title without items) does when chosen.
struct menu_command {
  menu_action action = nullptr;
  int16_t code = 0;
};

// The bar window (not yet painted), or nullptr.
window* build_menu_bar(const menu_entry* definition, uint8_t bar_colour, uint8_t current_colour, uint8_t border_colour,
                       uint8_t hot_colour, uint8_t current_hot_colour, key_routine key);
// Runs the bar. A first key that is not a blank opens the title whose hot
// key it is (none: 0 at once). Returns the chosen item's action result, or
// its menu code when it has no action; 0 for Esc.
int run_menu_bar(window* bar, key_word first_key, void* ptr = nullptr);
// The toolkit's menu mouse routine: a press outside a pull-down closes it
// and is handed to the bar.
int menu_mouse_routine(window& w, const input_event& ev);
