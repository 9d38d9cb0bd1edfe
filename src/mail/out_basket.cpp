// The Out-Basket: the composed messages (".OUB"), marked for sending or
// deleting. The list itself takes no focus; the buttons and keys move its
// current row.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <new>

#include "comm/online.h"
#include "mail/baskets.h"
#include "mail/composer.h"
#include "session/mailfile_io.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

namespace {

constexpr int LIST_ROWS = 16;

// Fields of the dialog.
enum { f_list, f_next, f_back, f_edit, f_send_all, f_send_mark, f_mark, f_delete };

// State shared by the dialog loop and its helpers. `entries` is borrowed from open_out_basket,
// which keeps the array until the marked messages have been deleted. In the form of `list`,
// message i owns two fields: 2 * i for its row text and 2 * i + 1 for its mark. The helpers find
// fields by this arithmetic.
struct out_list {
  basket_entry* entries = nullptr;
  int count = 0;
  int current = 0;  // 0-based row
  window* dialog = nullptr;
  window* list = nullptr;
};

// Shows the current row in the current-field colour and keeps it in view.
void show_current(out_list& s) {
  window* l = s.list;
  for (int i = 0; i < s.count; ++i) {
    field* row = form_field(l->frm, 2 * i);
    // The highlight colour is set on each row, but own_colours turns it on for the current one
    // alone, so the row left behind needs no separate step.
    row->own_colours = i == s.current;
    row->attr_normal = row->attr_current = l->colour[colour_current];
  }
  if (s.current < l->view_row) l->view_row = s.current;
  // Scrolls just far enough: with current 20 and view_row 0 the view starts at 20 - 16 + 1 = 5 and
  // shows rows 5 to 20.
  if (s.current >= l->view_row + LIST_ROWS) l->view_row = s.current - LIST_ROWS + 1;
  window_paint(s.dialog);
}

// A status of 0 is shown as a blank, because a zero character would make the text empty.
void show_marks(out_list& s, int i) {
  const char mark[2] = {s.entries[i].status ? s.entries[i].status : ' ', 0};
  field_set_text(form_field(s.list->frm, 2 * i + 1), mark);
}

// The row of message number (1-based) as the list shows it, from the
// message's index line.
std::string row_text(int number, const std::string& index) {
  char row[80];
  // The index line is cut to 65 characters before notation_safe_text sees it, so the cut cannot
  // split what that call adds.
  snprintf(row, sizeof row, "%3d %-65s ", number, notation_safe_text(index.substr(0, 65)).c_str());
  return row;
}

// Rebuilds the form from nothing. Each message must add exactly two fields, text and then mark, or
// the 2 * i lookups elsewhere hit the wrong row.
void fill_rows(out_list& s) {
  form* f = s.list->frm;
  form_clear(f);
  for (int i = 0; i < s.count; ++i) {
    basket_entry& e = s.entries[i];
    e.book = 0;
    std::string index;
    e.status = static_cast<char>(read_outgoing_index_line(entry_name(e), index));
    menu_printf_cp437(f, "@f[%s]", nullptr, menu_item_field, row_text(i + 1, index));
    menu_printf_cp437(f, "@fp[##]\n", nullptr, menu_item_field);
    show_marks(s, i);
  }
  form_end(f);
}

// Turns keys into the same answers the buttons give (2 to 8), plus 17 to 20 for paging, which has
// no button. The answer ends window_run, and run_out_basket acts on it. A focus of -1 leaves the
// focus where it is; Mark and Delete move it to their button.
int out_keys(window& w, key_word k) {
  auto choose = [&](int value, int focus) {
    if (focus >= 0) window_goto_field(&w, focus);
    window_exit(w, value);
    return 1;
  };
  switch (k) {
    case KEY_ALT_N:
    case KEY_DOWN: return choose(2, -1);
    case KEY_ALT_B:
    case KEY_UP: return choose(3, -1);
    case KEY_ALT_E:
    case KEY_ALT_V: return choose(4, -1);
    case KEY_ALT_A: return choose(5, -1);
    case KEY_ALT_S: return choose(6, -1);
    case KEY_ALT_M:
    case KEY_INSERT: return choose(7, f_mark);
    case KEY_ALT_D:
    case KEY_DELETE: return choose(8, f_delete);
    case KEY_PGUP: return choose(17, -1);
    case KEY_PGDN: return choose(18, -1);
    case KEY_HOME: return choose(19, -1);
    case KEY_END: return choose(20, -1);
    case KEY_TAB:
    case KEY_RIGHT: field_move_next(w, true); return 1;
    case KEY_SHIFT_TAB:
    case KEY_LEFT: field_move_previous(w, true); return 1;
    default: break;
  }
  // Plain letters work without Alt. A click is kept out of this test and goes straight to
  // dialog_key_routine.
  if (k != UI_CLICK) switch (toupper(key_char(k))) {
      case 'N': return choose(2, -1);
      case 'B': return choose(3, -1);
      case 'E': return choose(4, -1);
      case 'A': return choose(5, -1);
      case 'S': return choose(6, -1);
      case 'M': return choose(7, f_mark);
      case 'D': return choose(8, f_delete);
      default: break;
    }
  return dialog_key_routine(w, k);
}

// Edit: the composer in mode 3 on the message, whose row then shows the
// index line it was written back with.
void edit_outgoing(out_list& s, int i) {
  const basket_entry& e = s.entries[i];
  compose_message(path_in_user_dir(entry_name(e)), "", "", "", "", COMPOSE_EDIT);
  std::string index;
  // The composer's result says nothing about success, so the index line is read again; if that
  // gives 0 the old row text stays.
  if (!read_outgoing_index_line(entry_name(e), index)) return;
  if (field* f = form_field(s.list->frm, 2 * i)) f->picture = row_text(i + 1, index);
}

// Runs the dialog until it is left or messages are queued, and returns what queue_marked_outgoing
// gave, or 0. Needs at least one message, since entries[current] is used for each answer. The list
// window is made first because the dialog takes it in as a field.
int run_out_basket(out_list& s) {
  const colour_record& c = screen_colours[COLOURS_OUT_BASKET];
  form* lf = form_new();
  window* l = window_open(lf);
  s.list = l;
  set_up_framed_window(l, LIST_ROWS, 72, single_scroll_frame, c,
                       "─── Subject ───────────────────── To ────────────────────────── Date ─────");
  l->hide_cursor = true;
  fill_rows(s);

  window* d = open_framed_dialog("Out-Basket", 20, 76, c, out_keys, nullptr);
  if (!d) {
    window_close(l);
    return 0;
  }
  s.dialog = d;
  window_printf(d, "@p[0,2]%3d Message%s", s.count, s.count > 1 ? "s" : "");
  window_printf(d, "@p[0,51]%5d Sent this Month", sent_counter_get());
  window_printf(d, "@p[1,1]@fpb[]", nullptr, window_field, l);
  window_printf(d, "@p[19,3]@fd2h2[  Next   ]", nullptr, button_field, nullptr, "2");
  window_printf(d, " @fd2h2[  Back   ]", nullptr, button_field, nullptr, "3");
  window_printf(d, " @fd2h2[  Edit   ]", nullptr, button_field, nullptr, "4");
  window_printf(d, " @fd2h6[ Send All]", nullptr, button_field, nullptr, "5");
  window_printf(d, " @fd2h1[Send Mark]", nullptr, button_field, nullptr, "6");
  window_printf(d, " @fd2h3[   Mark  ]", nullptr, button_field, nullptr, "7");
  window_printf(d, " @fd2h2[  Delete ]", nullptr, button_field, nullptr, "8");
  form_end(d->frm);
  window_centre(d);
  window_goto_field(d, f_mark);
  show_current(s);

  // A view of the same array, so marks set here are what open_out_basket later deletes by.
  std::span<basket_entry> listed(s.entries, s.count);
  int queued = 0;
  for (;;) {
    int r = window_run(d);
    if (r == 0 || r == 1 || r == UI_CANCEL) break;
    basket_entry& e = s.entries[s.current];
    switch (r) {
      case 2: s.current = std::min(s.current + 1, s.count - 1); break;
      case 3: s.current = std::max(s.current - 1, 0); break;
      case 4: edit_outgoing(s, s.current); break;
      case 5:
      case 6:
        // Offline, both send commands only sound a warning, and the marks stay as they were.
        if (!connected_flag) {
          sound_warning();
          break;
        }
        // Send All marks everything except messages marked for deletion, then shares the queueing
        // step with Send Mark.
        if (r == 5)
          for (basket_entry& x : listed)
            if (x.status != 'D') x.status = 'S';
        queued = queue_marked_outgoing(listed);
        break;
      case 7:
        toggle_mark(e.status, 'S');
        show_marks(s, s.current);
        break;
      case 8:
        toggle_mark(e.status, 'D');
        show_marks(s, s.current);
        break;
      case 17: s.current = std::max(s.current - LIST_ROWS, 0); break;
      // Paging stops at the ends: with 20 messages, PgDn from row 10 gives min(26, 19) = 19.
      case 18: s.current = std::min(s.current + LIST_ROWS, s.count - 1); break;
      case 19: s.current = 0; break;
      case 20: s.current = s.count - 1; break;
      default: break;
    }
    // Queueing ends the dialog; after an offline attempt it stays open.
    if ((r == 5 || r == 6) && connected_flag) break;
    show_current(s);
  }
  window_close(d);
  return queued;
}

}  // namespace

int open_out_basket() {
  sent_counter_get();
  std::unique_ptr<basket_entry[]> entries(new (std::nothrow) basket_entry[BASKET_ROOM]);
  if (!entries) return 0;
  int count = list_basket(std::span<basket_entry>(entries.get(), BASKET_ROOM), BASKET_OUT);
  if (count == 0) {
    no_message_notice(BASKET_OUT);
    return 0;
  }
  std::span<basket_entry> listed(entries.get(), count);
  // Sorting comes before any row is built, because row i and entries[i] must mean the same message
  // from here on.
  sort_basket(listed);
  out_list s;
  s.entries = entries.get();
  s.count = count;
  int queued = run_out_basket(s);
  // Whatever the way out, the messages marked "D" go.
  delete_marked_outgoing(listed);
  return queued;
}
