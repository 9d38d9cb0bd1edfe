#include "main/launcher.h"

#include <cstring>

#include "config/settings.h"
#include "main/help.h"
#include "main/prefs.h"
#include "main/users.h"
#include "platform/cp437.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "ui/colours.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

launcher_link_table launcher_links;

namespace {

window* running_bar = nullptr;

// The screen of one of the links, or the "Warning" sound while it is not set.
template <int (*launcher_link_table::*link)()>
int run_link() {
  int (*screen_fn)() = launcher_links.*link;
  if (!screen_fn) {
    sound_warning();
    return 0;
  }
  return screen_fn();
}

// An item's action that opens a screen; the menu goes on with the item's code.
template <int (*screen_fn)()>
int act(void*, int16_t code) {
  screen_fn();
  return code;
}
int act_help(void*, int16_t code) {
  help_request(code, 0);
  return code;
}

}  // namespace

void build_launcher_menu(launcher_menu& m, const application_table& apps, bool with_applications) {
  m.entries.clear();
  m.texts.clear();
  m.texts.reserve(application_count + user_slot_count);
  auto add = [&](const char* text, menu_action action, int16_t code) { m.entries.push_back({text, action, code}); };
  // Texts of records are CP437; the builder reads UTF-8 and notation, which
  // a name or title must not form.
  auto add_text = [&](const std::string& cp437, int16_t code) {
    m.texts.push_back(cp437_to_utf8(notation_safe_text(cp437)));
    add(m.texts.back().c_str(), nullptr, code);
  };
  add("@Tools", nullptr, 5);
  add(" @Hardware Preferences...    ", act<hardware_preferences>, 16);
  add(" @Test Sound...              ", act<test_sound>, 17);
  add(" @Users Manager...           ", nullptr, MENU_USERS_MANAGER);
  add(" @PathName Setup...          ", act<path_setup>, 19);
  add(" General @Information...     ", act<view_documentation>, 20);
  add("────────────────────────────", nullptr, 1);
  add(" @Jump To Dos          Alt-J ", act<jump_to_dos>, 22);
  add(" E@xit                 Alt-X ", nullptr, MENU_EXIT);
  add(nullptr, nullptr, 0);
  if (with_applications) {
    add("@Applications", nullptr, 6);
    for (int i = 0; i < application_count; ++i)
      add_text(std::string(apps[i].title, strnlen(apps[i].title, sizeof apps[i].title)),
               static_cast<int16_t>(MENU_FIRST_APPLICATION + i));
    add(nullptr, nullptr, 0);
  }
  add("@Communications", nullptr, 7);
  add("  @Go Online...            ", nullptr, MENU_GO_ONLINE);
  add("  Call a @Board...         ", nullptr, MENU_CALL_BOARD);
  add("  @Setup & Preferences...  ", act<run_link<&launcher_link_table::setup_preferences>>, 50);
  add("  @User Setup...           ", act<run_link<&launcher_link_table::user_setup>>, 51);
  add(nullptr, nullptr, 0);
  add("@Users", nullptr, 8);
  for (int i = 0; i < user_slot_count; ++i) add_text(user_item_text(i), static_cast<int16_t>(MENU_FIRST_USER + i));
  add(nullptr, nullptr, 0);
  add("@Help", nullptr, 9);
  add(" @Help         ", act_help, 1);
  add(" @Contents     ", act_help, 2);
  add(" @Index        ", act_help, 4);
  add(" He@lp on Help ", act_help, 3);
  add("──────────────", nullptr, 1);
  add(" @About...     ", act<about_box>, 5);
  add(nullptr, nullptr, 0);
  add(nullptr, nullptr, 0);
}

window* build_launcher_bar(const launcher_menu& m) {
  return build_menu_bar(m.entries.data(), 0x70, 0x0F, 0x70, 0x74, 0x0C, launcher_keys);
}

void mark_launcher_menu(window* bar, const launcher_menu& m) {
  if (!bar) return;
  const std::vector<menu_entry>& def = m.entries;
  size_t i = 0;
  for (field* title : bar->frm->fields) {
    // The definition's entries of this title's pull-down.
    size_t first = i + 1, end = first;
    while (end < def.size() && def[end].text) ++end;
    i = end + 1;
    window* pull = title->box;
    if (!pull) continue;
    int k = 0;  // position among the shown items
    for (size_t e = first; e < end; ++e) {
      std::string text = utf8_to_cp437(def[e].text);
      uint8_t lead = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
      if (lead == 127) continue;
      field* f = form_field(pull->frm, k);
      if (!f) break;
      bool alone = false;
      if (k == 0 && e + 1 < end) {
        std::string next = utf8_to_cp437(def[e + 1].text);
        alone = !next.empty() && static_cast<uint8_t>(next[0]) == 127;
      }
      if (lead == 0xC4) {
        f->is_protected = true;
        window_set_field_colours(pull, k, 0x70, 0x70);
      } else if (lead == USER_MARK_CURRENT && !alone) {
        f->is_protected = true;
        window_set_field_colours(pull, k, 0x78, 0x78);
      } else {
        f->is_protected = false;
      }
      ++k;
    }
  }
}

int launcher_keys(window& w, key_word key) {
  switch (key) {
    case KEY_ALT_J: jump_to_dos(); return 1;
    case KEY_ALT_X:
    case KEY_F7:
      // Ends the whole menu run as Exit does, from the bar or a pull-down.
      if (running_bar && running_bar != &w) window_exit(*running_bar, MENU_EXIT);
      window_exit(w, running_bar && running_bar != &w ? 0 : MENU_EXIT);
      return 1;
    case KEY_F2: colour_setup(&w); return 1;
    case KEY_F3: show_free_memory(); return 1;
    default: return 0;
  }
}

int launcher() {
  make_user_directory(0);
  application_table apps;
  read_application_file(apps);

  text_screen& s = screen();
  form* bg = form_new();
  menu_Printf(bg, "@a[0x70]@[%d, ]\n@a[0x71]", s.cols);
  for (int r = 1; r <= s.rows - 2; ++r) menu_Printf(bg, "@[%d,░]\n", s.cols);
  menu_Printf(bg, "@a[0x74] F1 @a[0x70]Help │ @[68, ] ");
  window* background = window_open(bg);
  window_set_size(background, s.rows, s.cols);
  window_set_position(background, 0, 0);
  window_set_colours(background, 0x71, 0x71, 0x71, 0x71, 0x71);
  background->hide_cursor = true;
  window_paint(background);

  if (!dos_exists(system_config_path)) {
    view_documentation();
    if (launcher_links.first_time) launcher_links.first_time();
  }
  bool with_applications = dos_exists("SYS\\APPLI.DAT");

  int result = -1;
  while (result < 0) {
    if (launcher_links.load_macro_list) launcher_links.load_macro_list();
    launcher_menu menu;
    build_launcher_menu(menu, apps, with_applications);
    window* bar = build_launcher_bar(menu);
    if (!bar) break;
    mark_launcher_menu(bar, menu);
    running_bar = bar;
    window_paint(bar);
    int code = run_menu_bar(bar, 0);
    running_bar = nullptr;
    window_close(bar);
    if (code == MENU_USERS_MANAGER) {
      users_manager();
    } else if (code == MENU_EXIT) {
      result = 1;
    } else if (code >= MENU_FIRST_APPLICATION && code < MENU_FIRST_APPLICATION + application_count) {
      copy_application_batch(apps[code - MENU_FIRST_APPLICATION]);
      result = 0;
    } else if (code == MENU_GO_ONLINE || code == MENU_CALL_BOARD) {
      int (*screen_fn)() = code == MENU_GO_ONLINE ? launcher_links.online_desk : launcher_links.board_directory;
      if (!screen_fn) sound_warning();
      else if (ask_key_code()) screen_fn();
    } else if (code >= MENU_FIRST_USER && code < MENU_FIRST_USER + user_slot_count) {
      switch_user(code - MENU_FIRST_USER);
    }
  }
  window_close(background);
  return result < 0 ? 1 : result;
}
