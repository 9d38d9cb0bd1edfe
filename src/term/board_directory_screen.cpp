#include "term/board_directory_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/blanks.h"
#include "platform/cp437.h"
#include "platform/ticks.h"
#include "session/feature_links.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

// Exit values of the buttons; the list's rows exit with their row + 1.
enum : int { exit_call = 1001, exit_add = 1002, exit_edit = 1003, exit_delete = 1004, exit_mail = 1005 };
constexpr int list_rows = 12;

const colour_record& directory_colours() { return screen_colours[COLOURS_ADDRESS_BOOK]; }

// "Jan 01 2027" of a date, "Never" for none.
std::string short_date(time_t t) { return board_date_text(t).substr(0, 11); }

std::string type_text(const board_entry& e) {
  return e.type == BOARD_UNKNOWN ? e.type_name : board_connection_name(e.type);
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// One row of the list: name, address, type, last call, calls.
std::string board_row(const board_entry& e) {
  char line[96];
  std::snprintf(line, sizeof line, " %-24s %-22s %-7s %-11s %5ld ", cut(e.name, 24).c_str(), cut(e.address, 22).c_str(),
                cut(type_text(e), 7).c_str(), short_date(e.last_connected).c_str(), e.total_calls);
  return line;
}

// The dialog's and the list's keys: the buttons' letters (with or without
// Alt), Insert and Delete; Home and End go to the list's first and last
// board, Tab leaves the list for the buttons.
int directory_keys(window& w, key_word key) {
  switch (key) {
    case KEY_ALT_C: window_exit(w, exit_call); return 1;
    case KEY_ALT_A:
    case KEY_INSERT: window_exit(w, exit_add); return 1;
    case KEY_ALT_E: window_exit(w, exit_edit); return 1;
    case KEY_ALT_D:
    case KEY_DELETE: window_exit(w, exit_delete); return 1;
    case KEY_ALT_M: window_exit(w, exit_mail); return 1;
    case KEY_HOME:
    case KEY_END:
      // In the list: its first or last board.
      if (!w.parent || w.frm->fields.empty()) return 0;
      window_goto_field(&w, key == KEY_HOME ? 0 : static_cast<int>(w.frm->fields.size()) - 1);
      return 1;
    case KEY_TAB:
    case KEY_SHIFT_TAB:
      if (!w.parent) return 0;
      if (key == KEY_TAB) field_move_next(*w.parent, true);
      else field_move_previous(*w.parent, true);
      window_exit(w, UI_EXIT_MOVED);
      return 1;
    default: break;
  }
  switch (toupper(key_char(key))) {
    case 'C': window_exit(w, exit_call); return 1;
    case 'A': window_exit(w, exit_add); return 1;
    case 'E': window_exit(w, exit_edit); return 1;
    case 'D': window_exit(w, exit_delete); return 1;
    case 'M': window_exit(w, exit_mail); return 1;
    default: return dialog_key_routine(w, key);
  }
}

// ---- the Add/Edit form ----

// A field's text: the buffer holds what fits; a value longer than its field
// is kept whole unless the user changed what was shown of it.
template <size_t N>
struct text_buffer {
  char buf[N] = {};
  std::string shown;
  explicit text_buffer(const std::string& value) {
    shown = cut(value, N - 1);
    copy_cut(buf, shown.c_str());
  }
  void take(std::string& value) {
    trim_trailing_blanks(buf);
    std::string now = buf;
    size_t lead = now.find_first_not_of(' ');
    now = lead == std::string::npos ? "" : now.substr(lead);
    if (now != shown) value = now;
  }
};

const char* const type_choices[] = {"Telnet", "Raw", "SSH", "Modem", nullptr};
const char* const no_yes[] = {"No ", "Yes", nullptr};
// The prompt lines of the ssh fields.
const char old_ciphers_prompt[] = "Yes for old boards: CBC, SHA-1 kex, ssh-rsa keys (weaker crypto)";
const char key_file_prompt[] = "ssh: a private key to log on with (~/.ssh/id_ed25519); blank: none";
const board_connection type_values[] = {BOARD_TELNET, BOARD_RAW, BOARD_SSH, BOARD_MODEM};

// 1 when the form was left with Ok and the entry changed as typed.
int board_form(const char* title, board_entry& e, const board_directory& dir, int self) {
  for (;;) {
    text_buffer<41> name(e.name);
    text_buffer<51> address(e.address);
    char port[6] = {};
    if (e.port) std::snprintf(port, sizeof port, "%d", e.port);
    // An unknown type is a fifth choice, kept until another is picked.
    const char* choices[6] = {type_choices[0], type_choices[1], type_choices[2], type_choices[3], nullptr, nullptr};
    if (e.type == BOARD_UNKNOWN) choices[4] = e.type_name.c_str();
    cycle_choice type{4, choices};
    for (int i = 0; i < 4; ++i)
      if (type_values[i] == e.type) type.index = static_cast<int16_t>(i);
    text_buffer<31> user(e.user_name), password(e.password), system_password(e.system_password);
    text_buffer<21> terminal(e.terminal_type);
    text_buffer<51> download(e.download_path), upload(e.upload_path), comment(e.comment);
    text_buffer<51> key_file(e.ssh_key_file);
    cycle_choice old_ciphers{static_cast<int16_t>(e.ssh_old_ciphers ? 1 : 0), no_yes};
    text_buffer<13> packet_command(e.packet_command), reply_command(e.reply_command);
    char added[21], last[21], calls[12];
    copy_cut(added, board_date_text(e.added).c_str());
    copy_cut(last, board_date_text(e.last_connected).c_str());
    std::snprintf(calls, sizeof calls, "%ld", e.total_calls);

    window* w = open_framed_dialog(title, 19, 70, directory_colours(), nullptr, nullptr);
    if (!w) return 0;
    window_printf(w, "@p[ 1, 2]          Name: @f[@[40,#]]", name.buf, text_field);
    window_printf(w, "@p[ 2, 2]       Address: @f[@[50,#]]", address.buf, text_field);
    window_printf(w, "@p[ 3, 2]          Port: @f[@[5,#]]", port, text_field);
    window_printf(w, "@p[ 3,36]Type: @f[@[10,#]]", &type, cycle_field);
    window_printf(w, "@p[ 4,36]Allow old ciphers: @fd[@[3,#]]", &old_ciphers, cycle_field, old_ciphers_prompt);
    window_printf(w, "@p[ 5, 2]     User Name: @f[@[30,#]]", user.buf, text_field);
    window_printf(w, "@p[ 6, 2]      Password: @f[@[30,#]]", password.buf, hidden_field);
    window_printf(w, "@p[ 7, 2]System Password: @f[@[30,#]]", system_password.buf, hidden_field);
    window_printf(w, "@p[ 8, 2] Terminal Type: @f[@[20,#]]", terminal.buf, text_field);
    window_printf(w, "@p[ 9, 2]  SSH Key File: @fd[@[50,#]]", key_file.buf, text_field, key_file_prompt);
    window_printf(w, "@p[10, 2] Download Path: @f[@[50,#]]", download.buf, text_field);
    window_printf(w, "@p[11, 2]   Upload Path: @f[@[50,#]]", upload.buf, text_field);
    window_printf(w, "@p[12, 2]       Comment: @f[@[50,#]]", comment.buf, text_field);
    window_printf(w, "@p[13, 2]Packet Command: @f[@[12,#]]", packet_command.buf, text_field);
    window_printf(w, "@p[13,36]Reply Command: @f[@[12,#]]", reply_command.buf, text_field);
    window_printf(w, "@p[14, 2]    Date Added: @fp[@[20,#]]", added, text_field);
    window_printf(w, "@p[15, 2]     Last Call: @fp[@[20,#]]", last, text_field);
    window_printf(w, "@p[15,46]Calls: @fp[@[10,#]]", calls, text_field);
    window_printf(w, "@p[17,20]@fd2h4[    Ok    ]", nullptr, button_field, nullptr, "1");
    window_printf(w, "   @fd2h2[  Cancel  ]", nullptr, button_field, nullptr, "0");
    form_end(w->frm);
    window_centre(w);
    window_paint(w);
    int r = window_run(w);
    window_close(w);
    if (r != 1) return 0;

    board_entry changed = e;
    name.take(changed.name);
    address.take(changed.address);
    user.take(changed.user_name);
    password.take(changed.password);
    system_password.take(changed.system_password);
    terminal.take(changed.terminal_type);
    download.take(changed.download_path);
    upload.take(changed.upload_path);
    comment.take(changed.comment);
    key_file.take(changed.ssh_key_file);
    changed.ssh_old_ciphers = old_ciphers.index == 1;
    packet_command.take(changed.packet_command);
    reply_command.take(changed.reply_command);
    trim_trailing_blanks(port);
    long p = 0;
    bool port_ok = true;
    for (const char* c = port; *c; ++c) {
      if (*c == ' ') continue;
      if (*c < '0' || *c > '9') port_ok = false;
      else p = p * 10 + (*c - '0');
    }
    if (type.index < 4 && type_values[type.index] != e.type) {
      changed.type = type_values[type.index];
      changed.type_name = type_choices[type.index];
    }
    if (changed.name.empty()) {
      sound_warning();
      message_ok("\n  A board needs a name.  \n");
      continue;
    }
    if (changed.name.find_first_of("[]") != std::string::npos) {
      sound_warning();
      message_ok("\n  A board's name cannot hold [ or ].  \n");
      continue;
    }
    if (!port_ok || p > 65535) {
      sound_warning();
      message_ok("\n  The port is a number from 1 to 65535.  \n");
      continue;
    }
    if (find_board(dir, changed.name, self) >= 0) {
      sound_warning();
      message_ok("\n  A board of that name is listed already.  \n");
      continue;
    }
    changed.port = static_cast<int>(p);
    e = changed;
    return 1;
  }
}

// ---- the list ----

struct directory_screen {
  board_directory dir;
  std::vector<int> order;  // boards by name: list row -> index in dir.boards
  int row = 0;             // the highlighted row
};

// The dialog with the list of boards and the buttons; nullptr when it
// cannot be made.
window* open_directory(directory_screen& s, window*& list) {
  list = nullptr;
  window* w = open_framed_dialog("Board Directory", 18, 76, directory_colours(), directory_keys, nullptr);
  if (!w) return nullptr;
  const int n = static_cast<int>(s.order.size());
  char heading[96];
  std::snprintf(heading, sizeof heading, "%-24s %-22s %-7s %-11s %5s", "Name", "Address", "Type", "Last Call", "Calls");
  window_printf(w, "@p[0,2]%s", heading);
  if (n > 0) {
    form* f = form_new();
    list = window_open(f);
    if (!list) {
      window_close(w);
      return nullptr;
    }
    for (int i = 0; i < n; ++i)
      window_printf(list, "@f[%s]\n", nullptr, menu_item_field,
                    notation_safe_text(board_row(s.dir.boards[s.order[i]])));
    form_end(f);
    set_up_framed_window(list, list_rows, 74, single_frame, directory_colours(), "");
    list->key_fn = directory_keys;
    s.row = std::clamp(s.row, 0, n - 1);
    list->current = s.row;
    if (s.row >= list_rows) list->view_row = s.row - list_rows + 1;
    window_printf(w, "@p[1,0]@fb[]", nullptr, window_field, list);
  } else {
    window_printf(w, "@p[6,16]No boards yet: Add puts one in the directory.");
  }
  window_printf(w, "@p[15,3]@fd2h3[   Call   ]", nullptr, button_field, nullptr, std::to_string(exit_call));
  window_printf(w, "   @fd2h3[   Add    ]", nullptr, button_field, nullptr, std::to_string(exit_add));
  window_printf(w, "   @fd2h3[   Edit   ]", nullptr, button_field, nullptr, std::to_string(exit_edit));
  window_printf(w, "   @fd2h2[  Delete  ]", nullptr, button_field, nullptr, std::to_string(exit_delete));
  window_printf(w, "   @fd2h3[   Mail   ]", nullptr, button_field, nullptr, std::to_string(exit_mail));
  window_printf(w, "@p[16,20]Enter calls the board, Esc goes back.");
  form_end(w->frm);
  w->current = n > 0 ? 0 : 1;  // the list, or Add
  window_centre(w);
  return w;
}

void save(directory_screen& s) {
  if (!write_board_directory(board_directory_file, s.dir) && !report_not_saved("The board directory")) {
    sound_error();
    message_ok("\n  The board directory could not be saved!  \n");
  }
}

// Keeps the highlight on the board just added or edited.
void highlight(directory_screen& s, int index) {
  s.order = board_order(s.dir);
  for (size_t r = 0; r < s.order.size(); ++r)
    if (s.order[r] == index) s.row = static_cast<int>(r);
}

// 1 when the screen goes on, 0 when it leaves to the launcher.
int call(directory_screen& s, board_call_routine routine) {
  board_entry& e = s.dir.boards[s.order[s.row]];
  if (e.type == BOARD_UNKNOWN) {
    sound_warning();
    message_ok("\n  ORU cannot call a board of the connection type \"" + cut(e.type_name, 20) + "\".  \n");
    return 1;
  }
  if (e.address.empty()) {
    sound_warning();
    message_ok("\n  This board has no address to call.  \n");
    return 1;
  }
  board_call_result r = routine(e);
  if (r.connected) {
    e.last_connected = wall_time();
    ++e.total_calls;
    save(s);
  }
  return r.to_launcher ? 0 : 1;
}

}  // namespace

int board_directory_screen(board_call_routine routine) {
  directory_screen s;
  switch (read_board_directory(board_directory_file, s.dir)) {
    case BOARDS_ENCRYPTED:
      sound_error();
      message_ok("\n  SYS\\BOARDS.LST is encrypted: ORU cannot read it and leaves it as it is.  \n");
      return 0;
    case BOARDS_UNREADABLE:
      sound_error();
      message_ok("\n  SYS\\BOARDS.LST cannot be read.  \n");
      return 0;
    case BOARDS_READ:
    case BOARDS_MISSING: break;
  }
  s.order = board_order(s.dir);
  for (;;) {
    window* list = nullptr;
    window* w = open_directory(s, list);
    if (!w) return 1;
    window_paint(w);
    int v = window_run(w);
    if (list) s.row = list->current;
    window_close(w);
    const int n = static_cast<int>(s.order.size());
    if (v >= 1 && v <= n) {
      s.row = v - 1;
      v = exit_call;
    }
    if (v == 0 || v == UI_CANCEL) return 1;
    if (v == exit_add) {
      if (n >= BOARD_MAX) {
        sound_warning();
        message_ok("\n  The board directory is full.  \n");
        continue;
      }
      board_entry e;
      e.type = BOARD_TELNET;
      e.type_name = "Telnet";
      if (!board_form("Add a Board", e, s.dir, -1)) continue;
      e.added = wall_time();
      s.dir.boards.push_back(e);
      highlight(s, static_cast<int>(s.dir.boards.size()) - 1);
      save(s);
    } else if (n == 0) {
      sound_warning();  // Call, Edit and Delete need a board
    } else if (v == exit_call) {
      if (!call(s, routine)) return 1;
    } else if (v == exit_edit) {
      int index = s.order[s.row];
      if (!board_form("Edit a Board", s.dir.boards[index], s.dir, index)) continue;
      highlight(s, index);
      save(s);
    } else if (v == exit_mail) {
      if (feature_links.run_board_mail) feature_links.run_board_mail(s.dir.boards[s.order[s.row]].name);
      else sound_warning();
    } else if (v == exit_delete) {
      int index = s.order[s.row];
      std::string q = "Delete " + cut(s.dir.boards[index].name, 30) + "?";
      if (q.size() < 27) q.resize(27, ' ');
      if (!ask_yes_no("Delete a Board", q)) continue;
      s.dir.boards.erase(s.dir.boards.begin() + index);
      s.order = board_order(s.dir);
      save(s);
    }
  }
}
