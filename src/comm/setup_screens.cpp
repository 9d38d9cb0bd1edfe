#include "comm/setup_screens.h"

#include <cstring>
#include <string>

#include "comm/online.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/user_slot.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/window.h"

namespace {

const char* const modem_choices[8] = {
    modem_type_names[0], modem_type_names[1], modem_type_names[2], modem_type_names[3],
    modem_type_names[4], modem_type_names[5], modem_type_names[6], nullptr};

// A radio group window: one button per text, the flag of `chosen` set.
window* radio_group(int16_t* flags, const char* const* texts, int count, int cols) {
  form* f = form_new();
  for (int i = 0; i < count; ++i) menu_Printf(f, "@p[%d,0] (@f[#])%s", i, &flags[i], radio_button, texts[i]);
  window* w = window_open(f);
  window_set_size(w, count, cols);
  window_set_colours(w, 0x1F, 0x17, 0x0F, 0x1F, 0x0F);
  return w;
}

void set_flags(int16_t* flags, int count, int chosen) {
  for (int i = 0; i < count; ++i) flags[i] = i == chosen ? 1 : 0;
}

// The first marked button of a group, or the old value when none is.
uint16_t chosen_of(window* group, int count, uint16_t old) {
  for (int i = 0; i < count; ++i) {
    field* f = form_field(group->frm, i);
    if (f && f->marked) return static_cast<uint16_t>(i);
  }
  return old;
}

void button_frames(window* w, int row, int col, int count, int gap) {
  std::string top, bottom;
  for (int i = 0; i < count; ++i) {
    if (i) top += std::string(static_cast<size_t>(gap), ' '), bottom += std::string(static_cast<size_t>(gap), ' ');
    top += "┌──────────┐";
    bottom += "└──────────┘";
  }
  window_printf(w, "@p[%d,%d]%s", row, col, cp437_arg(top));
  window_printf(w, "@p[%d,%d]%s", row + 2, col, cp437_arg(bottom));
}

}  // namespace

int setup_key_routine(window& w, key_word key) {
  switch (key) {
    case KEY_UP:
    case KEY_SHIFT_TAB:
    case UI_EXIT_UP:
    case UI_EXIT_LEFT: field_move_previous(w, true); return 1;
    case KEY_DOWN:
    case KEY_TAB:
    case UI_EXIT_DOWN:
    case UI_EXIT_RIGHT: field_move_next(w, true); return 1;
    case KEY_ALT_O: window_exit(w, 1); return 1;
    case KEY_ALT_T:
    case KEY_ALT_A:
    case KEY_ALT_I:
    case KEY_ALT_B: window_exit(w, 2); return 1;
    case KEY_ALT_M: window_exit(w, 3); return 1;
    case KEY_F2:
    case KEY_F3: return dialog_key_routine(w, key);
    default: return 0;
  }
}

void modem_test() {
  window* w =
      open_framed_dialog("Setup & Preferences", 5, 37, screen_colours[COLOURS_SETUP], setup_key_routine, nullptr);
  if (w) {
    window_printf(w, "@p[ 2,4 ]Testing your configuration...");
    window_centre(w);
    window_paint(w);
    ui_show_changes();  // the probe takes seconds without a key wait
  }
  int port = 0, type = 0;
  probe_modem(&port, &type);
  PORT = static_cast<uint16_t>(port);
  apply_modem_type(static_cast<uint16_t>(type));
  if (w) window_close(w);
}

int advanced_screen() {
  window* w = open_framed_dialog("Advanced", 17, 40, screen_colours[COLOURS_ADVANCED], setup_key_routine, nullptr);
  if (!w) return 0;
  window_printf(w, "@p[ 1,8]Always Download Email: @f[###]", &EMAIL, toggle_field);
  window_printf(w, "@p[ 2,2]Hang Up After Download Mail: @f[###]", &EMAILHU, toggle_field);
  window_printf(w, "@p[ 4,7]Transfer File Protocol: @f[###]", &XFER, toggle_field);
  window_printf(w, "@p[ 6,2]XON/XOFF Soft. Flow Control: @f[###]", &XON, toggle_field);
  window_printf(w, "@p[ 7,2]RTS/CTS  Hard. Flow Control: @f[###]", &RTS, toggle_field);
  window_printf(w, "@p[ 9,2]COM3:     IRQ number (8259): @fd2[@[8,#]]", &COM3IRQ, decimal_field, "", "(1,8)");
  window_printf(w, "@p[10,7]Address of UART (8250): @f[####]", &COM3ADD, hex_field);
  window_printf(w, "@p[11,2]COM4:     IRQ number (8259): @fd2[@[8,#]]", &COM4IRQ, decimal_field, "", "(1,8)");
  window_printf(w, "@p[12,7]Address of UART (8250): @f[####]", &COM4ADD, hex_field);
  button_frames(w, 14, 14, 1, 0);
  window_printf(w, "@p[15,14]│@fd2h4[    Ok    ]│", nullptr, button_field, " Confirm your Entry ", "1");
  window_centre(w);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  return r;
}

int more_screen() {
  window* w = open_framed_dialog("More", 19, 44, screen_colours[COLOURS_MODEM_SETTINGS], setup_key_routine, nullptr);
  if (!w) return 0;
  window_printf(w, "@p[ 1,4]1. Prompt Character            @fd2[@[6,#]]", &PROMPT, decimal_field,
                " Enter a number between 1 and 126 ", "(1,126)");
  window_printf(w, "@p[ 2,4]2. Break Character             @fd2[@[6,#]]", &BREAK, decimal_field,
                " Enter a number between 1 and 126 ", "(1,126)");
  window_printf(w, "@p[ 3,4]3. Character Delete Character  8");
  window_printf(w, "@p[ 4,4]4. Line Delete Character       24");
  window_printf(w, "@p[ 5,4]5. Terminal Type               6");
  window_printf(w, "@p[ 6,4]6. Host echo On/Off            OFF");
  window_printf(w, "@p[ 7,4]7. Page Width (# of chars)     80");
  window_printf(w, "@p[ 8,4]8. Page Length (# of lines)    0");
  window_printf(w, "@p[11,2]┌@[38,─]┐");
  window_printf(w, "@p[12,2]│ In GEnie, type M 905;2, and check    │");
  window_printf(w, "@p[13,2]│ your settings, it must be equivalent │");
  window_printf(w, "@p[14,2]└@[38,─]┘");
  button_frames(w, 16, 8, 2, 4);
  window_printf(w, "@p[17,8]│@fd2h4[    Ok    ]│", nullptr, button_field, " Confirm your Entry ", "1");
  window_printf(w, "    │@fd2h1[ Advanced ]│", nullptr, button_field, " Get some Info ", "2");
  window_centre(w);
  window_paint(w);
  int r;
  while ((r = window_run(w)) == 2) {
    advanced_screen();
    window_paint(w);
  }
  window_close(w);
  return r;
}

int setup_preferences() {
  if (!read_config(system_config_path, system_table, system_table_count))
    write_config(system_config_path, system_table, system_table_count);
  cycle_choice modem{static_cast<int16_t>(MODEM < 7 ? MODEM : 0), modem_choices};
  int16_t ports[4], bauds[4], dials[2];
  set_flags(ports, 4, PORT);
  set_flags(bauds, 4, BAUD);
  set_flags(dials, 2, DIAL);
  static const char* const port_texts[4] = {" COM1 ", " COM2 ", " COM3 ", " COM4 "};
  static const char* const baud_texts[4] = {"  300 ", " 1200 ", " 2400 ", " 9600 "};
  static const char* const dial_texts[2] = {" Tone   ", " Pulse  "};
  window* pw = radio_group(ports, port_texts, 4, 10);
  window* bw = radio_group(bauds, baud_texts, 4, 10);
  window* dw = radio_group(dials, dial_texts, 2, 12);
  window* w =
      open_framed_dialog("Setup & Preferences", 21, 48, screen_colours[COLOURS_SETUP], setup_key_routine, nullptr);
  if (!w) {
    window_close(pw);
    window_close(bw);
    window_close(dw);
    return 0;
  }
  window_printf(w, "@p[ 1,3 ]┌Comm Port─┐");
  for (int row = 2; row <= 5; ++row) window_printf(w, "@p[%d,3 ]│          │", row);
  window_printf(w, "@p[ 6,3 ]└──────────┘");
  window_printf(w, "@p[ 2,4 ]@fb[]", nullptr, window_field, pw);
  window_printf(w, "@p[ 1,17]┌Baud Rate─┐");
  for (int row = 2; row <= 5; ++row) window_printf(w, "@p[%d,17]│          │", row);
  window_printf(w, "@p[ 6,17]└──────────┘");
  window_printf(w, "@p[ 2,18]@fb[]", nullptr, window_field, bw);
  window_printf(w, "@p[ 1,31]┌─Dial Type──┐");
  for (int row = 2; row <= 3; ++row) window_printf(w, "@p[%d,31]│            │", row);
  window_printf(w, "@p[ 4,31]└────────────┘");
  window_printf(w, "@p[ 2,32]@fb[]", nullptr, window_field, dw);
  window_printf(w, "@p[ 8,10]Type of Modem: @f[@[12,#]] ", &modem, cycle_field);
  window_printf(w, "@p[10,5]Modem Init. String: @f[@[20,#]] ", INIT, text_field);
  window_printf(w, "@p[12,4]Access Phone Number: @f[@[20,#]]", PHONE, text_field);
  window_printf(w, "@p[14,9]Star Rate/Hour: @f[$#####]", &RATESTAR, money_field);
  window_printf(w, "@p[15,4]Non-Prime Rate/Hour: @f[$#####]", &RATE, money_field);
  window_printf(w, "@p[16,8]Prime Rate/Hour: @f[$#####]", &RATEPRIM, money_field);
  button_frames(w, 18, 4, 3, 2);
  window_printf(w, "@p[19,4]│@fd2h4[    Ok    ]│", nullptr, button_field, nullptr, "1");
  window_printf(w, "  │@fd2h6[Modem Test]│", nullptr, button_field, nullptr, "2");
  window_printf(w, "  │@fd2h3[   More   ]│", nullptr, button_field, nullptr, "3");
  window_centre(w);
  window_goto_field(w, 3);
  window_paint(w);
  // Modem Test and More open over the screen, which keeps every choice and
  // its cursor; the test then shows what it set itself (port, speed, modem
  // type and its init string).
  int r;
  for (;;) {
    r = window_run(w);
    if (r != 2 && r != 3) break;
    int at = w->current;
    if (r == 2) {
      modem_test();
      set_flags(ports, 4, PORT);
      set_flags(bauds, 4, BAUD);
      modem.index = static_cast<int16_t>(MODEM < 7 ? MODEM : 0);
      window_reload_fields(w);
    } else {
      more_screen();
    }
    window_goto_field(w, at);
    window_paint(w);
  }
  // The fields hand their values back as the run ends; the groups are read
  // from their buttons.
  uint16_t port = chosen_of(pw, 4, PORT), baud = chosen_of(bw, 4, BAUD), dial = chosen_of(dw, 2, DIAL);
  trim_trailing_blanks(INIT);
  trim_trailing_blanks(PHONE);
  window_close(w);  // and the group windows inside it
  if (r != 1) r = ask_yes_no("Setup & Preferences", " Do you want save your setup?  ");
  if (r != 1) return 0;
  MODEM = static_cast<uint16_t>(modem.index);
  PORT = port, BAUD = baud, DIAL = dial;
  if (write_config(system_config_path, system_table, system_table_count)) return 1;
  report_not_saved("Setup & Preferences");
  return 0;
}

int user_setup() {
  const online_screens& s = current_online_screens();
  if (s.ask_key_code && !s.ask_key_code()) return 0;
  std::string path = account_config_path(current_user_slot());
  dos_stamp stamp;
  if (!read_config(path, account_table, account_table_count, &stamp))
    write_config(path, account_table, account_table_count);
  char name[sizeof ID_N[0]];
  int slot = current_user_slot();
  std::strcpy(name, slot >= 1 && slot <= 9 ? ID_N[slot - 1] : "");
  trim_trailing_blanks(name);
  std::string title = std::string("Setup of ") + name + " ";
  window* w = open_framed_dialog(title, 16, 48, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  if (!w) return 0;
  window_printf(w, "@p[1,10]GEnie User ID: @f[@[8,#]]", ID, text_field);
  window_printf(w, "@p[3,9]GEnie Password: @f[@[9,#]]", PASSWD, hidden_field);
  window_printf(w, "@p[5,6]GEnie Page Access: @f[@[8,#]]", PAGE, text_field);
  window_printf(w, "@p[7,5]GEnie Mail Address: @f[@[12,#]]", MAIL, text_field);
  window_printf(w, "@p[9,8]GEnie Mail Name: @fw20[@[30,#]]", MAILNAME, text_field);
  window_printf(w, "@p[11,2]Automatic Email Carbon Copy: @f[###]", &EMAILCP, toggle_field);
  button_frames(w, 13, 18, 1, 0);
  window_printf(w, "@p[14,18]│@fd2h4[    Ok    ]│", nullptr, button_field, nullptr, "1");
  window_centre(w);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  for (char* text : {ID, PASSWD, PAGE, MAIL, MAILNAME}) trim_trailing_blanks(text);
  if (r == 0) r = ask_yes_no("User Setup", " Do you want save your setup?  ");
  if (r != 1) return 0;
  if (write_config(path, account_table, account_table_count)) return 1;
  report_not_saved("User Setup");
  return 0;
}

int first_time() {
  if (ask_yes_no("First Time", " Do you have a GEnie User Account and ID?  ")) {
    user_setup();
  } else {
    if (!read_config(system_config_path, system_table, system_table_count)) {
      std::strcpy(PHONE, signup_phone);
      write_config(system_config_path, system_table, system_table_count);
    }
    std::string path = account_config_path(current_user_slot());
    if (!read_config(path, account_table, account_table_count)) {
      std::strcpy(ID, signup_offer_code);
      std::strcpy(PASSWD, signup_password);
      write_config(path, account_table, account_table_count);
    }
  }
  setup_preferences();
  return 1;
}

void install_setup_screens(int (*ask_key_code)()) {
  online_screens s = current_online_screens();
  s.setup_preferences = setup_preferences;
  s.user_setup = user_setup;
  s.ask_key_code = ask_key_code;
  set_online_screens(s);
}
