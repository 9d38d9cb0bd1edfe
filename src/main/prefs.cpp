#include "main/prefs.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/settings.h"
#include "main/users.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "platform/version.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

int path_setup() {
  window* w = open_framed_dialog("Path Setup", 7, 68, screen_colours[COLOURS_USERS_MANAGER], nullptr, nullptr);
  if (!w) return 0;
  window_printf(w, "@p[ 1,3]Path for XYZMODEM downloads: @fw34[@[60,#]]", POUT, text_field);
  window_printf(w, "@p[ 3,2]Pathname for Main dictionary: @fw34[@[60,#]]", DICMAIN, text_field);
  window_printf(w, "@p[ 5,2]Pathname for User dictionary: @fw34[@[60,#]]", DICUSER, text_field);
  window_centre(w);
  window_paint(w);
  window_run(w);
  window_close(w);
  trim_trailing_blanks(POUT);
  trim_trailing_blanks(DICMAIN);
  trim_trailing_blanks(DICUSER);
  // Written however the screen was left, Esc included.
  if (write_config(user_config_path, user_table, user_table_count)) return 1;
  report_not_saved("Path Setup");
  return 0;
}

int hardware_preferences() {
  window* w = open_framed_dialog("Hardware Preferences", 14, 40, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  if (!w) return 0;
  window_printf(w, "@p[ 2,14]Sound: @fd[###]", &SOUND, toggle_field, " Press Space to toggle ");
  window_printf(w, "@p[ 4, 2]Screen Size 43/50: @fd[###]", &SCRSIZE, toggle_field, " Press Space to toggle ");
  window_printf(w, "@p[ 5, 5](EGA/VGA only)");
  window_printf(w, "@p[11,14]┌──────────┐");
  window_printf(w, "@p[12,14]│@fd2h4[    Ok    ]│", nullptr, button_field, " Confirm your Entry ", "1");
  window_printf(w, "@p[13,14]└──────────┘");
  window_centre(w);
  window_paint(w);
  int r = window_run(w);
  if (r == 0 && ask_yes_no("Hardware Preferences", "  Do you want save your setup?   ")) r = 1;
  window_close(w);
  if (r != 1) return 0;
  set_sound(static_cast<int16_t>(SOUND));
  if (write_config(user_config_path, user_table, user_table_count)) return 1;
  report_not_saved("Hardware Preferences");
  return 0;
}

int test_sound() {
  window* w = open_framed_dialog("Test Sound", 8, 24, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  if (!w) return 0;
  for (int k = 0; k < 6; ++k)
    window_printf(w, "@p[%d,0]@fh%d[  %-21s ]", k + 1, nullptr, button_field, sound_table[k].hot, sound_table[k].name);
  window_centre(w);
  window_paint(w);
  for (;;) {
    int r = window_run(w);
    if (r < 1 || r > 6) break;
    sound_table[r - 1].play();
  }
  window_close(w);
  return 1;
}

int view_documentation() {
  std::string text;
  if (!dos_read_file("ORU.DOC", text)) {
    tone(1500, 55);  // one tick
    return 0;
  }
  view_text(text, "► View Documentation ◄", 20, 75, 0x17, 6);
  return 1;
}

int about_box() {
  window* w = open_framed_dialog("About", 11, 53, screen_colours[COLOURS_ABOUT], nullptr, nullptr);
  if (!w) return 0;
  window_printf(w, "@p[ 1,22]oRu  %s", oru_version);
  window_printf(w, "@p[ 3,2]A front end for the GEnie online service");
  window_printf(w, "@p[ 5,2]Mail desk, terminal and launcher for nine users");
  window_printf(w, "@p[ 6,2]rebuilt for Unix terminals");
  window_printf(w, "@p[ 8,20]┌────────────┐");
  window_printf(w, "@p[ 9,20]│@fh5[     OK     ]│", nullptr, button_field);
  window_printf(w, "@p[10,20]└────────────┘");
  window_centre(w);
  window_paint(w);
  window_run(w);
  window_close(w);
  return 1;
}
