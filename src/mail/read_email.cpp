// Read Email: one received message, its header in protected fields and its
// text in a window of its own, with Next and Back through the list and the
// marks the list applies when it closes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mail/baskets.h"
#include "mail/composer.h"
#include "mail/message_text.h"
#include "mail/print.h"
#include "platform/blanks.h"
#include "platform/dosfile.h"
#include "session/mailfile_io.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

namespace {

// Fields of the dialog, in printing order.
enum {
  f_from_name,
  f_from_address,
  f_book,
  f_status,
  f_to_name,
  f_to_address,
  f_date,
  f_subject,
  f_item,
  f_number,
  f_count,
  f_text,
  f_next,
  f_back,
  f_reply,
  f_forward,
  f_id_add,
  f_archive,
  f_delete,
  f_print,
};

// The rule under a quote header and above the carbon-copy list.
constexpr const char* quote_rule = "\n---------------------------------------------------------------------\n";

// ---- the text window ----

// The text window holds the message as plain text and one field of no width
// that takes the keys; the field follows the view, so the toolkit, which
// keeps the current field in view, leaves the view where the keys put it.
void text_entered(window&, field& f) { f.wants_cursor = false; }

void scroll_text(window& w, field& f, int rows, int cols) {
  int last_row = std::max(0, static_cast<int>(w.frm->rows.size()) - w.rows);
  int last_col = std::max(0, w.frm->width() - w.cols);
  w.view_row = std::clamp(w.view_row + rows, 0, last_row);
  w.view_col = std::clamp(w.view_col + cols, 0, last_col);
  f.row = w.view_row;
  f.col = w.view_col;
}

// The keys that move in the text; false for any other.
bool text_move_key(window& w, field& f, key_word k) {
  constexpr int far = 1 << 20;
  switch (k) {
    case KEY_UP: scroll_text(w, f, -1, 0); return true;
    case KEY_DOWN: scroll_text(w, f, 1, 0); return true;
    case KEY_PGUP: scroll_text(w, f, -w.rows, 0); return true;
    case KEY_PGDN: scroll_text(w, f, w.rows, 0); return true;
    case KEY_HOME:
    case KEY_CTRL_HOME: scroll_text(w, f, -far, -far); return true;
    case KEY_END:
    case KEY_CTRL_END: scroll_text(w, f, far, -far); return true;
    case KEY_CTRL_LEFT: scroll_text(w, f, 0, -8); return true;
    case KEY_CTRL_RIGHT: scroll_text(w, f, 0, 8); return true;
    default: return false;
  }
}

void text_loop(window& w, field& f) {
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (!k || text_move_key(w, f, k)) continue;
    if (k == KEY_ESC) {
      window_exit(w, 0);
      continue;
    }
    // Everything else (the buttons' keys, Tab, Esc) is the dialog's.
    if (!field_pass_key_out(w, k)) field_common_key(w, f, k);
  }
}

const field_kind message_text_field{text_entered, nullptr, text_loop, nullptr, nullptr};

// Puts the message text into the text window's form, from row 0.
void fill_text(window* tw, const char* text) {
  form& f = *tw->frm;
  f.rows.assign(1, {});
  int col = 0;
  for (const char* p = text; *p; ++p) {
    unsigned char ch = static_cast<unsigned char>(*p);
    if (ch == '\n') {
      f.rows.emplace_back();
      col = 0;
      continue;
    }
    if (ch == '\r') continue;
    if (ch == '\t') {
      for (int to = (col / 8 + 1) * 8; col < to; ++col) f.rows.back().push_back(form_cell{' ', 0, true});
      continue;
    }
    // A line longer than anything one can read sideways is cut.
    if (col < 1024) f.rows.back().push_back(form_cell{ch ? ch : static_cast<uint8_t>(' '), 0, true});
    ++col;
  }
  tw->view_row = tw->view_col = 0;
  if (field* fl = form_field(tw->frm, 0)) fl->row = fl->col = 0;
}

window* make_text_window(const colour_record& c) {
  form* f = form_new();
  menu_Printf(f, "@f[]", nullptr, message_text_field);
  form_end(f);
  window* tw = window_open(f);
  set_up_framed_window(tw, 12, 70, single_scroll_frame, c, "");
  tw->help = c.help;
  tw->hide_cursor = true;
  return tw;
}

// ---- the dialog ----

// The header fields only show what the screen puts into them (a text field
// would empty them from its variable when the run starts).
const field_kind& shown_text = menu_item_field;

struct reader {
  std::span<basket_entry> entries;
  int count = 0;
  window* dialog = nullptr;
  window* text = nullptr;
};

// The keys that choose a button: the button's field.
int button_of_key(key_word k) {
  switch (k) {
    case KEY_ALT_N: return f_next;
    case KEY_ALT_B: return f_back;
    case KEY_ALT_R: return f_reply;
    case KEY_ALT_F: return f_forward;
    case KEY_ALT_I: return f_id_add;
    case KEY_ALT_A:
    case KEY_INSERT: return f_archive;
    case KEY_ALT_D:
    case KEY_DELETE: return f_delete;
    case KEY_ALT_P: return f_print;
    default: break;
  }
  switch (toupper(key_char(k))) {
    case 'N': return f_next;
    case 'B': return f_back;
    case 'R': return f_reply;
    case 'F': return f_forward;
    case 'I':
    case '+':
    case '=': return f_id_add;
    case 'A': return f_archive;
    case 'D': return f_delete;
    case 'P': return f_print;
    default: return -1;
  }
}

int reader_keys(window& w, key_word k) {
  if (int b = button_of_key(k); b >= 0) {
    window_goto_field(&w, b);
    window_exit(w, button_value(*form_field(w.frm, b)));
    return 1;
  }
  if (text_view_move_key(k) && w.current != f_text) {
    // The text takes the focus first, then the key.
    window_goto_field(&w, f_text);
    push_pending_key(k);
    return 1;
  }
  switch (k) {
    case KEY_TAB:
    case KEY_RIGHT: field_move_next(w, true); return 1;
    case KEY_SHIFT_TAB:
    case KEY_LEFT: field_move_previous(w, true); return 1;
    default: return dialog_key_routine(w, k);
  }
}

void set_field(window* d, int n, const char* text) { field_set_text(form_field(d->frm, n), text); }

void show_marks(reader& r, const basket_entry& e) {
  const char book[2] = {e.book, 0}, status[2] = {e.status, 0};
  set_field(r.dialog, f_book, book);
  set_field(r.dialog, f_status, status);
}

void show_message(reader& r, const message_view& v, int current) {
  window* d = r.dialog;
  set_field(d, f_from_name, v.from_name);
  set_field(d, f_from_address, v.from_address);
  set_field(d, f_to_name, v.to_name);
  set_field(d, f_to_address, v.to_address);
  set_field(d, f_date, v.date_text);
  set_field(d, f_subject, v.subject);
  set_field(d, f_item, v.item);
  char n[16];
  snprintf(n, sizeof n, "%3d", current);
  set_field(d, f_number, n);
  snprintf(n, sizeof n, "%3d", r.count);
  set_field(d, f_count, n);
  fill_text(r.text, v.text);
}

// Reads an entry; a message that cannot be read shows empty fields.
void load(reader& r, message_view& v, int current) {
  if (!read_received_message(entry_name(r.entries[current - 1]), v)) memset(&v, 0, sizeof v);
  show_message(r, v, current);
}

// The next entry from current in direction dir that is not going to Carbon
// Copy Mail; 0 when there is none.
int step_entry(const reader& r, int current, int dir) {
  for (int i = current + dir; i >= 1 && i <= r.count; i += dir)
    if (r.entries[i - 1].status != 'C') return i;
  return 0;
}

// Reply: the composer in mode 1, to the sender, with the quote header; the
// message file stays at hand for Review.
void reply_to_message(const message_view& v, const std::string& path) {
  std::string quote = std::string("Reply from your message of ") + record_text(v.date_text) + quote_rule;
  compose_message(record_text(v.from_address), record_text(v.from_name), record_text(v.subject), quote, path,
                  COMPOSE_REPLY);
}

// Forward: the composer in mode 2, no recipient, the quote header and the
// message's text.
void forward_message(const message_view& v) {
  std::string quote =
      std::string("Forward message from ") + record_text(v.from_name) + " of " + record_text(v.date_text) + quote_rule;
  compose_message("", "", record_text(v.subject), quote, record_text(v.text), COMPOSE_FORWARD);
}

}  // namespace

void read_message_screen(int& current, std::span<basket_entry> entries) {
  const int count = static_cast<int>(entries.size());
  if (current < 1 || current > count) return;
  std::unique_ptr<message_view> v(new (std::nothrow) message_view);
  if (!v) return;
  reader r;
  r.entries = entries;
  r.count = count;
  // Archived Mail has a reader colour and help of its own.
  const colour_record& c =
      screen_colours[name_has_extension(entry_name(entries[current - 1]), "STO") ? COLOURS_ARCHIVED_READER
                                                                                 : COLOURS_READER];
  r.text = make_text_window(c);
  r.dialog = open_framed_dialog("Read Email", 20, 74, c, reader_keys, nullptr);
  if (!r.dialog) {
    window_close(r.text);
    return;
  }
  window* d = r.dialog;
  d->user = &r;
  window_printf(d, "@p[0,5]From: @fp[ @[30,#] ] ", nullptr, shown_text);
  window_printf(d, "(@fp[@[12,#]])    ", nullptr, shown_text);
  window_printf(d, "[@fp[#]@]", nullptr, shown_text);
  window_printf(d, "    [@fp[#]@]", nullptr, shown_text);
  window_printf(d, "@p[1,7]To: @fp[ @[30,#] ] ", nullptr, shown_text);
  window_printf(d, "(@fp[@[12,#]]) ", nullptr, shown_text);
  window_printf(d, "@p[2,5]Date: @fp[ @[30,#] ]", nullptr, shown_text);
  window_printf(d, "@p[3,2]Subject: @fp[ @[30,#] ]", nullptr, shown_text);
  window_printf(d, "  @fp[@[7,#]]", nullptr, shown_text);
  window_printf(d, "@[10, ]@fp[###] of ", nullptr, shown_text);
  window_printf(d, "@fp[###]", nullptr, shown_text);
  window_printf(d, "@p[4,1]@fb[]", nullptr, window_field, r.text);
  window_printf(d, "@p[19,1]@fd2h2[  Next  ]", nullptr, button_field, nullptr, "4");
  window_printf(d, " @fd2h2[  Back  ]", nullptr, button_field, nullptr, "5");
  window_printf(d, " @fd2h1[ Reply  ]", nullptr, button_field, nullptr, "6");
  window_printf(d, " @fd2h1[ Forward]", nullptr, button_field, nullptr, "7");
  window_printf(d, " @fd2h1[ ID Add ]", nullptr, button_field, nullptr, "10");
  window_printf(d, " @fd2h1[ Archive]", nullptr, button_field, nullptr, "9");
  window_printf(d, " @fd2h1[ Delete ]", nullptr, button_field, nullptr, "18");
  window_printf(d, " @fd2h1[ Print  ]", nullptr, button_field, nullptr, "17");
  form_end(d->frm);
  window_centre(d);
  window_goto_field(d, f_next);
  load(r, *v, current);

  for (;;) {
    basket_entry& e = entries[current - 1];
    if (e.status == '*') e.status = 'R';  // it becomes read when the list closes
    show_marks(r, e);
    window_paint(d);
    int choice = window_run(d);
    if (choice == 0 || choice == UI_CANCEL) break;
    switch (choice) {
      case 4:
      case 5:
        if (int to = step_entry(r, current, choice == 4 ? 1 : -1)) {
          current = to;
          load(r, *v, current);
        } else {
          sound_error();
        }
        break;
      case 6: reply_to_message(*v, path_in_user_dir(entry_name(e))); break;
      case 7: forward_message(*v); break;
      case 9: toggle_mark(e.status, 'A'); break;
      case 10: toggle_mark(e.book, '+'); break;
      case 18: toggle_mark(e.status, 'D'); break;
      case 17:
        if (!print_message_file("PRN", path_in_user_dir(entry_name(e)))) sound_warning();
        break;
      default: break;
    }
  }
  window_close(d);
}

window* make_message_text_window(const colour_record& c) { return make_text_window(c); }
void fill_message_text(window* text_window, const char* text) { fill_text(text_window, text); }

int show_text_file(std::string_view path) {
  std::string text;
  if (!dos_read_file(path, text)) return 0;
  // 16 and 17: the right- and left-pointing triangles of the PC's set.
  view_text(text, "\x10 View Mail \x11", 18, 74, 0x17, 0);
  return 1;
}
