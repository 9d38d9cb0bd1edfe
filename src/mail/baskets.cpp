// The lists of the three received baskets: 16 index lines a page, each row
// chosen by its hexadecimal digit, and the notice for an empty basket.
#include "mail/baskets.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "config/settings.h"
#include "platform/keys.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

namespace {

constexpr int PAGE_ROWS = 16;

// Indexed by basket number. The fourth title serves no_message_notice; the received lists use the
// first three, which is why list_colours has only three entries.
const char* const basket_titles[] = {"In-Basket", "Archived Mail", "Carbon Copy Mail", "Out-Basket"};
// Colour records of the lists, by basket.
const int list_colours[] = {COLOURS_IN_BASKET_LIST, COLOURS_ARCHIVED_LIST, COLOURS_CARBON_COPY_LIST};

// Fields of the dialog.
enum { f_page = 0, f_list = 1, f_next_page = 2, f_previous_page = 3 };

// State shared by the dialog, the list inside it and their key routines, reached through each
// window's user pointer. It does not own entries; open_received_basket keeps the array alive until
// the marks have been applied.
struct received_list {
  int basket = BASKET_IN;
  basket_entry* entries = nullptr;
  int count = 0;
  int page = 1;
  int pages = 1;
  // The page field edits this copy. page itself changes only when Enter is pressed on that field,
  // and show_page then sets both equal again.
  int16_t page_number = 1;
  window* dialog = nullptr;
  window* list = nullptr;
};

received_list* list_of(window& w) { return static_cast<received_list*>(w.user); }

// Rounds up for one or more entries: 16 give (15 / 16) + 1 = 1 page, 17 give (16 / 16) + 1 = 2.
int page_count(int entries) { return (entries - 1) / PAGE_ROWS + 1; }

// The two mark bytes of row i (0..15) of the page, which holds an entry.
void show_marks(received_list& s, int i) {
  // Pages count from 1 and rows from 0, so row 2 of page 3 is entries[34].
  const basket_entry& e = s.entries[(s.page - 1) * PAGE_ROWS + i];
  const char mark_text[3] = {e.status, e.book, 0};
  field_set_text(form_field(s.list->frm, 2 * i + 1), mark_text);
}

// Row i (0..15) of the page: "  %X %65s " and the two mark bytes.
void show_page(received_list& s) {
  form* rows = s.list->frm;
  for (int i = 0; i < PAGE_ROWS; ++i) {
    field* row = form_field(rows, 2 * i);
    field* marks = form_field(rows, 2 * i + 1);
    int at = (s.page - 1) * PAGE_ROWS + i;
    if (at >= s.count) {
      // Protecting an empty row makes entry_of_row refuse it. The flag is cleared again for filled
      // rows, because the same fields serve every page.
      row->is_protected = true;
      field_set_text(row, "");
      field_set_text(marks, "");
      continue;
    }
    basket_entry& e = s.entries[at];
    row->is_protected = false;
    std::string index;
    received_list_line(e, index);
    index = notation_safe_text(index);
    // Two blanks, the digit, a blank, 65 columns and a last blank make 70, the width of the row's
    // field, plus the terminator. A longer index line is cut here.
    char text[71];
    snprintf(text, sizeof text, "  %X %65s ", i, index.c_str());
    field_set_text(row, text);
    // A copy to oneself goes to Carbon Copy Mail and cannot be read here.
    if (s.basket == BASKET_IN && sender_is_mailname(index, MAILNAME)) {
      // The status is set before show_marks so that the "C" appears at once. It is set only when
      // the entry's page is shown, and it replaces the status the entry had.
      e.status = 'C';
      row->is_protected = true;
    }
    show_marks(s, i);
  }
  char page[8];
  snprintf(page, sizeof page, "%d", s.page);
  s.page_number = static_cast<int16_t>(s.page);
  field_set_text(form_field(s.dialog->frm, f_page), page);
  window_paint(s.dialog);
}

void turn_page(received_list& s, int by) {
  int to = s.page + by;
  if (to < 1 || to > s.pages) {
    sound_warning();
    return;
  }
  s.page = to;
  show_page(s);
}

// Keys of the dialog; the list hands on those it has no use for.
int dialog_keys(window& w, key_word k) {
  switch (k) {
    case KEY_ENTER: window_exit(w, 2); return 1;
    // 4 and 5 are also the values of the Next Page and Previous Page buttons, so run_received_list
    // handles key and button in one branch.
    case KEY_PGDN: window_exit(w, 4); return 1;
    case KEY_PGUP: window_exit(w, 5); return 1;
    case KEY_DELETE: window_exit(w, 6); return 1;
    case KEY_UP:
    case KEY_LEFT:
    case KEY_SHIFT_TAB: field_move_previous(w, true); return 1;
    case KEY_DOWN:
    case KEY_RIGHT:
    case KEY_TAB: field_move_next(w, true); return 1;
    default: break;
  }
  // Alt and a row's digit: Alt-0 .. Alt-9 are 50 .. 59, Alt-A .. Alt-F 60 .. 65.
  if (k == KEY_ALT_0) return window_exit(w, 50), 1;
  // Scan code 0x78 is Alt-1 and gives 51, so 0x7A, Alt-3, gives 53. Zero has a scan code after
  // nine and needs its own test above.
  if (k >= KEY_ALT_1 && k < KEY_ALT_0 && key_char(k) == 0) return window_exit(w, 51 + (key_scan(k) - 0x78)), 1;
  const key_word alt_hex[] = {KEY_ALT_A, KEY_ALT_B, KEY_ALT_C, KEY_ALT_D, KEY_ALT_E, KEY_ALT_F};
  for (int i = 0; i < 6; ++i)
    if (k == alt_hex[i]) return window_exit(w, 60 + i), 1;
  return dialog_key_routine(w, k);
}

// The list moves between its rows; Tab and Shift-Tab leave it.
int list_keys(window& l, key_word k) {
  received_list& s = *list_of(l);
  switch (k) {
    case KEY_UP:
    case KEY_LEFT: field_move_previous(l, true); return 1;
    case KEY_DOWN:
    case KEY_RIGHT: field_move_next(l, true); return 1;
    case KEY_TAB:
    case KEY_SHIFT_TAB:
      // The target field is stored in the dialog before the list exits, since the exit value says
      // only that the focus moves and not where to.
      s.dialog->move = k == KEY_TAB ? f_next_page : f_page;
      window_exit(l, UI_EXIT_MOVED);
      return 1;
    case KEY_ENTER:
    case UI_CLICK: window_exit(l, 2); return 1;
    // Handed out to dialog_keys, which turns them into the values 4, 5 and 6 that the main loop
    // acts on.
    case KEY_PGDN:
    case KEY_PGUP:
    case KEY_DELETE: return field_pass_key_out(l, k);
    default: return 0;
  }
}

window* make_list_window(received_list& s, const colour_record& c) {
  form* f = form_new();
  for (int i = 0; i < PAGE_ROWS; ++i) {
    // Each row adds exactly two fields, the line and then its marks. The other functions rely on
    // this when they address row i as fields 2 * i and 2 * i + 1.
    menu_Printf(f, "@fh2[@[70,#]]", nullptr, menu_item_field);
    // The marks only show what show_page puts there.
    menu_Printf(f, "@fp[##]\n", nullptr, menu_item_field);
  }
  form_end(f);
  window* l = window_open(f);
  set_up_framed_window(l, PAGE_ROWS, 72, single_frame, c,
                       "─── Subject ───────────────────── From ──────────────────────── Date ───");
  l->key_fn = list_keys;
  l->user = &s;
  l->hide_cursor = true;
  l->help = c.help;
  return l;
}

// The entry of row `row` of the current page, 1-based; 0 when the row holds
// none or cannot be chosen.
int entry_of_row(const received_list& s, int row) {
  if (row < 0 || row >= PAGE_ROWS) return 0;
  const field* f = form_field(s.list->frm, 2 * row);
  int at = (s.page - 1) * PAGE_ROWS + row;
  // The protected flag covers the In-Basket's own copies marked "C" as well as empty rows, so
  // neither can be opened or marked for deletion.
  if (at >= s.count || !f || f->is_protected) return 0;
  return at + 1;
}

void read_entry(received_list& s, int number) {
  // number is passed by reference and comes back as the entry last read. The list then follows it:
  // entry 35 is on page (34 / 16) + 1 = 3, row 2, field 4.
  read_message_screen(number, std::span<basket_entry>(s.entries, s.count));
  s.page = (number - 1) / PAGE_ROWS + 1;
  show_page(s);
  window_goto_field(s.list, 2 * ((number - 1) % PAGE_ROWS));
  window_goto_field(s.dialog, f_list);
}

void run_received_list(received_list& s) {
  const colour_record& c = screen_colours[list_colours[s.basket]];
  s.list = make_list_window(s, c);
  s.dialog = open_framed_dialog(basket_titles[s.basket], 20, 76, c, dialog_keys, nullptr);
  // The list is not yet part of a dialog at this point, so it has to be closed on its own.
  if (!s.dialog) {
    window_close(s.list);
    return;
  }
  window* d = s.dialog;
  d->user = &s;
  window_printf(d, "@p[0,2]%3d Message%s", s.count, s.count > 1 ? "s" : "");
  // The fields must be printed in the order of the f_ values, because the loop below compares
  // d->current with them.
  window_printf(d, "@p[0,65]@f[###]", &s.page_number, list_number_field);
  window_printf(d, " of %d", s.pages);
  window_printf(d, "@p[1,1]@fb[]", nullptr, window_field, s.list);
  window_printf(d, "@p[19,13]@fd2h6[      Next Page      ]", nullptr, button_field, nullptr, "4");
  window_printf(d, "     @fd2h4[    Previous Page    ]", nullptr, button_field, nullptr, "5");
  form_end(d->frm);
  window_centre(d);
  window_goto_field(d, f_next_page);
  show_page(s);

  for (;;) {
    int r = window_run(d);
    if (r == 0 || r == 1 || r == UI_CANCEL) break;
    if (r == 2) {
      if (d->current == f_page) {
        // A typed number outside the range goes to the nearest page: with 5 pages, 0 shows page 1
        // and 99 shows page 5.
        s.page = std::clamp<int>(s.page_number, 1, s.pages);
        show_page(s);
      } else if (d->current == f_list) {
        if (int n = entry_of_row(s, s.list->current / 2)) read_entry(s, n);
      } else if (d->current == f_next_page) {
        turn_page(s, 1);
      } else if (d->current == f_previous_page) {
        turn_page(s, -1);
      } else {
        sound_confirm();
      }
    } else if (r == 4 || r == 5) {
      turn_page(s, r == 4 ? 1 : -1);
    } else if (r == 6) {
      int n = entry_of_row(s, s.list->current / 2);
      if (n) {
        // An unread "*" becomes "D"; toggling back leaves a blank. Only the
        // row's marks change: the page's index lines are not read again.
        basket_entry& e = s.entries[n - 1];
        toggle_mark(e.status, 'D');
        show_marks(s, (n - 1) % PAGE_ROWS);
        window_paint(s.dialog);
      }
    } else if (r >= 50 && r <= 65) {
      // 50 to 65 are the Alt keys of rows 0 to 15, so 57 reads row 7 whichever field has the
      // focus.
      if (int n = entry_of_row(s, r - 50)) read_entry(s, n);
      else sound_warning();
    } else {
      sound_warning();
    }
  }
  window_close(d);
}

}  // namespace

void sort_basket(std::span<basket_entry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const basket_entry& a, const basket_entry& b) { return memcmp(a.name, b.name, sizeof a.name) > 0; });
}

bool sender_is_mailname(const std::string& index_line, const char* name) {
  size_t n = strlen(name);
  // The line must reach to the end of the name: a name of 5 letters needs at least 35 columns.
  // Only the beginning is compared, so "ANN" also matches a sender "ANNA".
  if (n == 0 || index_line.size() < 30 + n) return false;
  return strncasecmp(index_line.c_str() + 30, name, n) == 0;
}

void no_message_notice(int basket) {
  sound_error();
  window* w = open_framed_dialog(basket_titles[std::clamp(basket, 0, 3)], 7, 36, screen_colours[COLOURS_NO_MESSAGE],
                                 nullptr, nullptr);
  if (!w) return;
  window_printf(w, "@p[ 2,3]You have NO message available!");
  window_printf(w, "@p[ 4,11]┌──────────┐");
  window_printf(w, "@p[ 5,11]│@fh4[    Ok    ]│", nullptr, button_field);
  window_printf(w, "@p[ 6,11]└──────────┘");
  window_centre(w);
  window_paint(w);
  window_run(w);
  window_close(w);
}

void open_received_basket(int basket) {
  if (basket < BASKET_IN || basket > BASKET_CARBON) return;
  // The array is freed on every way out. A failed allocation gives null instead of an exception,
  // and the function then returns without showing anything.
  std::unique_ptr<basket_entry[]> entries(new (std::nothrow) basket_entry[BASKET_ROOM]);
  if (!entries) return;
  show_status_window("\n   One Moment Please...", 3, 26, 0x70);
  int count = list_basket(std::span<basket_entry>(entries.get(), BASKET_ROOM), basket);
  show_status_window(nullptr, 0, 0, 0);
  if (count == 0) {
    no_message_notice(basket);
    return;
  }
  std::span<basket_entry> listed(entries.get(), count);
  // Sorting has to come before the list opens, since rows and the reader name entries by their
  // position in this array.
  sort_basket(listed);
  received_list s;
  s.basket = basket;
  s.entries = entries.get();
  s.count = count;
  s.pages = page_count(count);
  run_received_list(s);
  // Runs after the list has closed, over the same array the list and the reader marked.
  apply_received_marks(listed);
}
