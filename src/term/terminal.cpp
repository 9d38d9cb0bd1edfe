#include "term/terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/online.h"
#include "config/settings.h"
#include "platform/dosfile.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "session/mail_scripts.h"
#include "session/mailfile.h"
#include "session/session_script.h"
#include "term/bulletin_reply.h"
#include "term/chat_commands.h"
#include "term/favorites.h"
#include "term/macros.h"
#include "term/online_helpers.h"
#include "ui/dialog.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

constexpr uint8_t text_attr = 0x17;
constexpr uint8_t highlight_attr = 0x1E;
constexpr uint8_t banner_line_attr = 0x0E;
constexpr uint8_t chat_attr = 0x07;

// One text window: its cells live in the window's form, one row per
// interior row, and are painted at the next flush of the key wait.
struct text_pane {
  window* w = nullptr;
  int row = 0, col = 0;
  bool wrap_pending = false;  // the last column was written: wrap at the next character
};
text_pane term_pane, chat_pane;
bool chat_layout = false;

void fill_rows(window* w, uint8_t attr) {
  form& f = *w->frm;
  f.rows.assign(static_cast<size_t>(w->rows),
                std::vector<form_cell>(static_cast<size_t>(w->cols), form_cell{' ', attr, true}));
}

window* make_pane(int top, int bottom, uint8_t attr, bool framed) {
  form* f = form_new();
  window* w = window_open(f);
  int b = framed ? 1 : 0;
  if (framed) window_set_border(w, single_frame, attr);
  window_set_size(w, bottom - top + 1 - 2 * b, screen().cols - 2 * b);
  window_set_position(w, top + b, b);
  window_set_colours(w, attr, attr, attr, attr, attr);
  w->hide_cursor = true;
  fill_rows(w, attr);
  return w;
}

void close_pane(text_pane& p) {
  if (p.w) window_close(p.w);
  p = text_pane{};
}

void scroll_pane(text_pane& p, uint8_t attr) {
  // Each row moves up once (a rotation swaps); the new last row is blanked
  // by doubling copies of its first cell.
  auto& rows = p.w->frm->rows;
  std::vector<form_cell> top = std::move(rows.front());
  std::move(rows.begin() + 1, rows.end(), rows.begin());
  rows.back() = std::move(top);
  std::vector<form_cell>& last = rows.back();
  if (last.empty()) return;
  last[0] = form_cell{' ', attr, true};
  for (size_t done = 1; done < last.size(); done *= 2)
    std::memcpy(last.data() + done, last.data(), std::min(done, last.size() - done) * sizeof(form_cell));
}

void new_row(text_pane& p, uint8_t& attr, uint8_t base) {
  p.col = 0;
  p.wrap_pending = false;
  if (++p.row >= p.w->rows) {
    attr = base;
    scroll_pane(p, base);
    p.row = p.w->rows - 1;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool menu_gap(char c) { return c == ' ' || c == '['; }

// A menu number starts here: "1. ", "12. " (or with "[" after the stop).
bool menu_number_at(std::string_view t, size_t i) {
  auto at = [&](size_t k) { return k < t.size() ? t[k] : '\0'; };
  if (!is_digit(at(i))) return false;
  if (at(i + 1) == '.' && menu_gap(at(i + 2))) return true;
  return is_digit(at(i + 1)) && at(i + 2) == '.' && menu_gap(at(i + 3));
}

// The pane's cursor on the screen.
void place_cursor(const text_pane& p) {
  if (!p.w || !p.w->shown) return;
  text_screen& s = screen();
  s.cursor_row = p.w->row + p.row;
  s.cursor_col = p.w->col + std::min(p.col, p.w->cols - 1);
  s.shape = cursor_shape::normal;
}

void write_pane(text_pane& p, const char* text, bool highlight) {
  if (!p.w || !text) return;
  const uint8_t base = highlight ? text_attr : chat_attr;
  std::string_view t = text;
  uint8_t attr = base;
  std::string title;  // only the title line is rewritten; other lines are drawn as they came
  if (highlight && t.size() == 79 && t.substr(0, 5) == "GEnie") {
    // The service's title line: its last character gives way to blanks up
    // to the window's width (80 columns on a frameless screen).
    attr = banner_line_attr;
    title = t.substr(0, 78);
    if (static_cast<int>(title.size()) > p.w->cols) title.resize(static_cast<size_t>(p.w->cols));
    title.append(static_cast<size_t>(std::max(0, p.w->cols - static_cast<int>(title.size()))), ' ');
    title += "\n";
    t = title;
  }
  const bool marker_line = highlight && !t.empty() && t.back() == '>';
  // The row, column and wrap are kept here while the line is drawn (the
  // cells written would otherwise make the compiler read the pane again).
  auto& rows = p.w->frm->rows;
  const int cols = p.w->cols;
  form_cell* row = rows[static_cast<size_t>(p.row)].data();
  int col = p.col;
  bool wrap = p.wrap_pending;
  auto next_row = [&] {
    new_row(p, attr, base);
    row = rows[static_cast<size_t>(p.row)].data();
    col = 0;
    wrap = false;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    char ch = t[i];
    if (highlight) {
      if (ch == '<' && marker_line) attr = highlight_attr;
      else if (menu_number_at(t, i)) attr = highlight_attr;
      else if (menu_gap(ch) && i >= 2 && t[i - 1] == '.' && is_digit(t[i - 2])) attr = text_attr;
    }
    if (ch == '\n' || ch == '\r') {
      next_row();
      continue;
    }
    if (ch == 8) {
      if (wrap) wrap = false;
      else if (col > 0) --col;
      row[col] = form_cell{' ', attr, true};
      continue;
    }
    if (wrap) next_row();
    row[col] = form_cell{static_cast<uint8_t>(ch), attr, true};
    if (col + 1 >= cols) wrap = true;
    else ++col;
  }
  p.col = col;
  p.wrap_pending = wrap;
  if (p.w->shown) window_paint_later(p.w);
  place_cursor(p);
}

void echo_byte(uint8_t c) { receive_char(c, 1); }

// A key that typed nothing: the blank and backspace put the partly received
// host line on the screen and leave the cursor where it was.
void show_partial_line() {
  receive_char(' ', 1);
  receive_char(8, 1);
}

// ---- keys whose screens other parts of ORU bring ----

// Down: a command of the list is sent in the chat layout only, where it
// shows in the chat window.
void chat_commands_key() {
  std::string command;
  if (!run_chat_commands(command) || !chat_layout) return;
  send_text(command.c_str());
  write_pane(chat_pane, command.c_str(), false);
}

// Alt-, Ctrl-, Shift-F1..F12: the macro's first line; Alt-F1's also shows
// where the user types.
void macro_key(int index) {
  char line[80];
  if (!read_macro_line(index, line)) return;
  send_text(line);
  if (index == 0) terminal_write(chat_layout ? CHAT_WINDOW : TERMINAL_WINDOW, line);
}
void browse_index_key() {  // Right: the index of services
  if (!connected_flag || !feature_links.browse_index) {
    sound_warning();
    return;
  }
  char page[5] = "";
  int r = feature_links.browse_index(page);
  // Yes to fetching the missing index: the listing comes in this call, which
  // goes on (terminal mode stays), and the index opens on it.
  if (r == INDEX_FETCH && download_service_index()) r = feature_links.browse_index(page);
  if (r == INDEX_GO) send_page_move(page);
}

void typed(uint8_t c) {
  if (chat_layout) {
    send_char(c);
    char one[2] = {static_cast<char>(c == 13 ? '\n' : c), 0};
    write_pane(chat_pane, one, false);
    return;
  }
  host_session_state& s = host_session();
  if (s.type_ahead_state == TYPE_AHEAD_ARMED) {
    if (s.type_ahead_length >= type_ahead_size) {
      sound_warning();
      return;
    }
    s.type_ahead_buffer[s.type_ahead_length++] = static_cast<char>(c);
    s.type_ahead_buffer[s.type_ahead_length] = 0;
    refresh_type_ahead_indicator();
    return;
  }
  send_char(c);
  if (c == 13) {
    c = '\n';
    if (s.type_ahead_state == TYPE_AHEAD_RELEASED) {
      s.type_ahead_state = TYPE_AHEAD_ARMED;
      refresh_type_ahead_indicator();
    }
  }
  echo_byte(c);
}

void upload_key() {
  char name[81] = "";
  if (!ask_file_name("Upload XMODEM (CRC) File", name, sizeof name, NAME_OF_EXISTING_FILE)) return;
  if (!feature_links.start_upload) {
    sound_warning();
    return;
  }
  feature_links.start_upload(TRANSFER_XMODEM, name, nullptr, PORT, XON);
  check_call_after_transfer();
}

// F9 with another user taking over the call.
enum class leave { stay, go };
leave another_user_key() {
  int answer = let_another_user_sign_on();
  if (answer == SIGN_ON_CANCELLED) return leave::stay;
  if (answer == SIGN_ON_EXIT_NOW) {
    hang_up();
    connection_changed();
    return leave::go;
  }
  // The new user's macros: the Keyboard Macro screen writes its table into
  // the current user's list file.
  load_macro_list();
  session_text_clear();
  restart_billing();
  log_on_other_user();
  wait_for_logon_script();
  return leave::stay;
}

void switch_layout(int& entry) {
  if (chat_layout) {
    set_terminal_layout(LAYOUT_NORMAL);
    entry = TERMINAL_PLAIN;
  } else {
    set_terminal_layout(LAYOUT_CHAT);
    entry = TERMINAL_CHAT;
  }
  refill_terminal();
}

// The character a key types (Enter 13, Backspace 8; those above 127 come
// through the keyboard's compose keys with no scan code), or -1.
int typed_character(key_word k) {
  uint8_t ch = key_char(k);
  if (k == KEY_ENTER) return 13;
  if (k == KEY_BACKSPACE) return 8;
  if (ch >= 128 || (ch >= 32 && ch != 127 && key_scan(k) != 0)) return ch;
  return -1;
}

// One key of the loop that types nothing; leave::go ends terminal mode.
leave terminal_key(key_word k, int& entry) {
  switch (k) {
    case KEY_ESC:
    case KEY_ALT_X: return leave::go;
    case 0x1011: send_char(17); break;  // Ctrl-Q
    case 0x1F13: send_char(19); break;  // Ctrl-S
    case 0x2D18: send_char(24); break;  // Ctrl-X
    case 0x2E03:
    case 0x3002:  // Ctrl-C, Ctrl-B
      send_break();
      receive_char('\n', 0);
      for (const char* p = "<BREAK>"; *p; ++p) receive_char(static_cast<uint8_t>(*p), 0);
      receive_char('\n', 1);
      break;
    case 0x1414: {  // Ctrl-T
      release_type_ahead();
      int16_t& state = host_session().type_ahead_state;
      state = state == TYPE_AHEAD_RELEASED ? TYPE_AHEAD_OFF : TYPE_AHEAD_RELEASED;
      refresh_type_ahead_indicator();
      break;
    }
    case 0x1E01: release_type_ahead(); break;  // Ctrl-A
    case KEY_ALT_C: switch_layout(entry); break;
    case KEY_DOWN: chat_commands_key(); break;
    case KEY_ALT_W: open_screen_in_desk(feature_links.write_new_message); break;
    case KEY_ALT_R: run_bulletin_reply(); break;
    case KEY_ALT_U: upload_key(); break;
    case KEY_ALT_I: open_basket(BASKET_IN); break;
    case KEY_ALT_A: open_basket(BASKET_ARCHIVE); break;
    case KEY_ALT_F: open_basket(BASKET_CARBON); break;
    case KEY_ALT_O: open_out_basket_and_send(); break;
    case KEY_ALT_B:
      if (feature_links.address_book_screen) feature_links.address_book_screen();
      else sound_warning();
      break;
    case KEY_ALT_P: go_to_favorite_place(); break;
    case KEY_ALT_D:
      if (connected_flag) send_text("M200;12\r");
      else sound_warning();
      break;
    case KEY_ALT_J: jump_to_dos(); break;
    case KEY_ALT_K: run_macro_list(); break;
    case KEY_ALT_L:
      if (!connected_flag) terminal_log_on();
      break;
    case KEY_ALT_N:
    case KEY_ALT_M:
      if (connected_flag) fetch_new_mail(k == KEY_ALT_N ? GET_MAIL_HERE : GET_MAIL_AT_MAIL_PAGE);
      else sound_warning();
      break;
    case KEY_F1: request_help(21, 0); break;
    case KEY_F2: break;
    case KEY_F3: show_free_memory(); break;
    case KEY_F4: send_text("M1\r"); break;
    case KEY_F5:
    case KEY_F6:
    case KEY_F8: send_text("P\r"); break;
    case KEY_F7: send_text("\r"); break;
    case KEY_F9: return another_user_key();
    case KEY_F10: send_text("HEL\r"); break;
    case KEY_HOME:
    case KEY_UP:
    case KEY_PGUP: show_session_text(); break;
    case KEY_LEFT:
      if (run_banner_list() == BANNER_NONE) sound_warning();
      break;
    case KEY_RIGHT: browse_index_key(); break;
    case KEY_END:
    case KEY_PGDN: toggle_capture(); break;
    default: {
      int m = macro_index_of_key(k);
      if (m >= 0) macro_key(m);
      else sound_warning();
    }
  }
  return leave::stay;
}

// The screen with the in-desk flag set; its answer, or -1 when it is missing.
int in_desk(int (*screen_fn)()) {
  if (!screen_fn) {
    sound_warning();
    return -1;
  }
  int16_t keep = host_session().in_desk_flag;
  host_session().in_desk_flag = 1;
  int r = screen_fn();
  host_session().in_desk_flag = keep;
  return r;
}

int basket_to_open = 0;
int open_chosen_basket() {
  feature_links.open_received_basket(basket_to_open);
  return 1;
}

}  // namespace

void open_basket(int basket) {
  basket_to_open = basket;
  in_desk(feature_links.open_received_basket ? open_chosen_basket : nullptr);
}

void open_screen_in_desk(int (*screen_fn)()) { in_desk(screen_fn); }

void open_out_basket_and_send() {
  if (in_desk(feature_links.open_out_basket) <= 0) return;
  // Letters were queued: they go up now when the line is there.
  if (connected_flag) send_queued_mail();
  else sound_warning();
}

window* terminal_window() { return term_pane.w; }

void terminal_write(int target, const char* text) {
  if (target == CHAT_WINDOW) write_pane(chat_pane, text, false);
  else write_pane(term_pane, text, true);
}

void set_terminal_layout(int mode) {
  close_pane(term_pane);
  close_pane(chat_pane);
  const text_screen& s = screen();
  chat_layout = mode == LAYOUT_CHAT;
  term_pane.w = make_pane(1, chat_layout ? s.rows - 5 : s.rows - 2, text_attr, true);
  if (mode != LAYOUT_NORMAL_HIDDEN) window_paint(term_pane.w);
  if (chat_layout) {
    chat_pane.w = make_pane(s.rows - 4, s.rows - 2, chat_attr, false);
    window_paint(chat_pane.w);
    write_pane(chat_pane, "Hit [Arrow Down] key to access to the Chat/RTC Command\n", false);
  }
}

void show_terminal() {
  if (term_pane.w) window_paint(term_pane.w);
  if (chat_pane.w) window_paint(chat_pane.w);
  place_cursor(term_pane);
}

void hide_terminal() {
  if (chat_pane.w) window_hide(chat_pane.w);
  if (term_pane.w) window_hide(term_pane.w);
}

void close_terminal() {
  close_pane(chat_pane);
  close_pane(term_pane);
  chat_layout = false;
}

void refill_terminal() {
  const session_text_buffer& text = host_session().session_text;
  if (!text.bytes || text.length <= 1460) return;
  terminal_write(TERMINAL_WINDOW, reinterpret_cast<const char*>(text.bytes) + text.length - 1450);
}

void toggle_capture() {
  host_session_state& s = host_session();
  if (s.capture_file) {
    std::fclose(s.capture_file);
    s.capture_file = nullptr;
    s.capture_count = 0;
    s.capture_marker[0] = 0;
  } else {
    char name[81] = "CAPTURE.TXT";
    int answer = ask_file_name("Capture into file", name, sizeof name, NAME_TO_WRITE);
    if (answer != NAME_CANCELLED) {
      s.capture_file = dos_fopen_target(name, answer == NAME_APPEND ? "ab" : "w+b");
      if (s.capture_file) {
        std::strcpy(s.capture_marker, "CAP");
      } else {
        std::string why = dos_open_failure_text(errno);
        sound_error();
        message_ok("\n  The capture file could not be opened:  \n  " + why + ".  \n");
      }
    }
  }
  show_capture_status();
}

int send_page_move(const char* page) {
  if (!wait_for_prompt(STAGE_NONE)) return 0;
  std::string move = std::string("M") + page + "\r";
  send_text(move.c_str());
  return 1;
}

void fetch_new_mail(int variant) {
  show_terminal();
  if (get_new_mail(variant) == SCRIPT_DONE) open_basket(BASKET_IN);
}

void wait_for_logon_script() {
  bool began_connected = connected_flag != 0;
  // The service asking for the logon line again has refused it: the script
  // will not go on, and typed keys must reach the service.
  const session_text_buffer& session_text = host_session().session_text;
  size_t from = session_text.length;
  while (host_session().terminal_state == TERMINAL_STATE_ACTIVE) {
    if (session_text.length < from) from = 0;  // the session text was cleared
    if (session_text.view().substr(from).find("U#=") != std::string_view::npos) {
      disarm_slots();
      sound_error();
      message_ok(" The service refused the logon: \n check the ID and password in User Setup. ", 0x4F);
      // The service waits at "U#=", with no line end to release what is typed.
      release_type_ahead();
      refresh_type_ahead_indicator();
      break;
    }
    if (key_ready()) {
      if (read_key() == KEY_ESC) break;
      continue;
    }
    // A lost carrier ends the wait as Esc does: the logon will not go on.
    if (const char* why = line_trouble(began_connected, false)) {
      report_line_trouble(why);
      break;
    }
    ui_idle();
  }
  if (host_session().terminal_state == TERMINAL_STATE_BANNERS) run_banner_list();
  else if (host_session().terminal_state == TERMINAL_STATE_NEW_MAIL) fetch_new_mail(GET_MAIL_AT_MAIL_PAGE);
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
}

int terminal_log_on() {
  if (!open_session(nullptr)) return 0;
  show_terminal();
  wait_for_logon_script();
  return 1;
}

void run_terminal(int entry) {
  if (entry == TERMINAL_CHAT) {
    host_session().terminal_state = TERMINAL_STATE_ACTIVE;
    set_terminal_layout(LAYOUT_CHAT);
    refill_terminal();
  } else if (host_session().terminal_state != TERMINAL_STATE_NONE) {
    show_terminal();
  } else {
    host_session().terminal_state = TERMINAL_STATE_ACTIVE;
    set_terminal_layout(LAYOUT_NORMAL);
  }
  if (entry == TERMINAL_AFTER_LOGON) wait_for_logon_script();
  show_terminal();
  for (;;) {
    place_cursor(term_pane);
    input_event ev = wait_event();
    if (ev.kind == input_event::mouse_press) break;
    if (ev.kind != input_event::key_press) continue;
    int c = typed_character(ev.key);
    if (c >= 0) {
      typed(static_cast<uint8_t>(c));
      continue;
    }
    if (terminal_key(ev.key, entry) == leave::go) break;
    show_partial_line();
  }
  if (chat_layout) {
    set_terminal_layout(LAYOUT_NORMAL_HIDDEN);
    refill_terminal();
  }
  hide_terminal();
}
