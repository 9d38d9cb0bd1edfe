// The Address Book screen, the pick list, the Carbon Copy To dialog.
#include "mail/address_book.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/blanks.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

carbon_copy_table carbon_copies;

namespace {

// The record of the Address Book and Mailing List screens.
const colour_record& book_colours() { return screen_colours[COLOURS_ADDRESS_BOOK]; }

// Shows a field's variable again at the next paint (after the caller
// changed the variable behind the field's back).
void reload(window* w, int n) {
  if (field* f = field_of(w, n)) f->loaded = false;
}

// n horizontal lines.
std::string rule(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += "─";
  return line;
}

// The book's lists of entries: 12 rows, single frame with a title.
void set_up_list_window(window* w, int cols, const std::string& title) {
  set_up_framed_window(w, 12, cols, single_frame, book_colours(), title);
}

// Two rows of box lines around a one-row span of `inner` columns at (row,
// col) of the dialog: the top above it, the bottom below it.
void box_around(window* w, int row, int col, int inner) {
  const std::string line = rule(inner);
  window_printf(w, "@p[%d,%d]%s", row - 1, col, cp437_arg("┌" + line + "┐"));
  window_printf(w, "@p[%d,%d]%s", row + 1, col, cp437_arg("└" + line + "┘"));
}

// ---- the name and address dialog ----

// " Add  " or "Change": edits name and address (trailing blanks removed on
// entry); after Ok the address is upper case and text "%-30s %-12s".
int name_address_dialog(const char* title, const char* name_in, const char* address_in, char (&text)[44]) {
  window* w = open_framed_dialog(title, 12, 45, book_colours(), nullptr, nullptr);
  if (!w) return 0;
  char name[31], address[13];
  copy_cut(name, name_in);
  copy_cut(address, address_in);
  trim_trailing_blanks(name);
  trim_trailing_blanks(address);
  box_around(w, 3, 9, 32);
  window_printf(w, "@p[ 3,3]Name: │ @f[@[30,#]] │", name, text_field);
  box_around(w, 6, 27, 14);
  window_printf(w, "@p[ 6,13]Mail Address: │ @f[@[12,#]] │", address, text_field);
  box_around(w, 10, 16, 10);
  window_printf(w, "@p[10,16]│@fd2h4[    Ok    ]│", nullptr, button_field, nullptr, "1");
  window_centre(w);
  window_paint(w);
  int result = window_run(w);
  window_close(w);
  trim_trailing_blanks(name);
  trim_trailing_blanks(address);
  for (char* p = address; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  snprintf(text, sizeof text, "%-30s %-12s", name, address);
  return result;
}

// ---- the list names screen ----

void list_names_screen(std::span<mailing_list, LIST_COUNT> lists) {
  window* w = open_framed_dialog("Mailing List", 16, 53, book_colours(), nullptr, nullptr);
  if (!w) return;
  for (int i = 0; i < LIST_COUNT; ++i)
    window_printf(w, "@fh1[ %c.  %-12s @[30,#] %3d ]\n", lists[i].name, text_field, list_char(i),
                  notation_safe_text(lists[i].address), unsigned(lists[i].members));
  window_centre(w);
  window_paint(w);
  window_run(w);
  window_close(w);
  for (mailing_list& l : lists) trim_trailing_blanks(l.name);
}

// ---- the Address Book screen ----

// Each entry is three fields of the list window: its mark, its text and
// its membership display.
constexpr int FIELDS_PER_ENTRY = 3;
int text_field_of(int entry) { return entry * FIELDS_PER_ENTRY + 1; }
// Interior columns of the membership display in the list window.
constexpr int MEMBERSHIP_COLUMN = 44;

struct book_screen {
  std::vector<book_entry> book;
  std::array<mailing_list, LIST_COUNT> lists;
  window* dialog = nullptr;
  window* list = nullptr;
  int16_t count = 0;  // shown at the top left
  int current = 0;    // entry of the highlighted row
  bool book_changed = false;
  std::vector<std::string> rest;  // entry lines past the first 499, kept as they stand
  bool lists_changed = false;
};
book_screen* screen_now = nullptr;

void add_entry_fields(book_screen& s, book_entry& e) {
  window_printf(s.list, "@fp[#]", e.mark, text_field);
  window_printf(s.list, "@f[@[43,#]]", e.text, menu_item_field);
  window_printf(s.list, "@fp[@[32,#]]\n", &e.lists, membership_field);
}

// The highlighted row follows the current entry, whichever window has the
// keys.
void set_current_entry(book_screen& s, int entry) {
  int n = static_cast<int>(s.book.size());
  if (n == 0) return;
  entry = std::clamp(entry, 0, n - 1);
  const uint8_t normal = s.list->colour[colour_field], lit = s.list->colour[colour_current];
  for (int i : {s.current, entry})
    for (int k = 0; k < FIELDS_PER_ENTRY; ++k)
      window_set_field_colours(s.list, i * FIELDS_PER_ENTRY + k, i == entry ? lit : normal, lit);
  s.current = entry;
  if (s.list->running) window_goto_field(s.list, text_field_of(entry));
  else s.list->current = text_field_of(entry);
  // The view follows a row that is not the current field of a running list.
  if (!s.list->running) {
    if (entry < s.list->view_row) s.list->view_row = entry;
    if (entry >= s.list->view_row + s.list->rows) s.list->view_row = entry - s.list->rows + 1;
  }
}

void toggle_membership(book_screen& s, int entry, int list) {
  if (entry < 0 || entry >= static_cast<int>(s.book.size()) || list < 0) return;
  s.book[entry].lists ^= 1u << list;
  reload(s.list, entry * FIELDS_PER_ENTRY + 2);
}

// Whether a button of the dialog has c as its hot letter.
bool button_letter(window& dialog, char c) {
  for (field* x : dialog.frm->fields) {
    if (x->kind != &button_field || x->hot < 0) continue;
    std::string shown = x->shown();
    if (x->hot < static_cast<int>(shown.size()) && toupper(static_cast<unsigned char>(shown[x->hot])) == toupper(c))
      return true;
  }
  return false;
}

int book_key_routine(window& w, key_word key) {
  if (!screen_now) return 0;
  book_screen& s = *screen_now;
  const bool in_list = &w == s.list;
  const int page = s.list->rows;
  switch (key) {
    case KEY_F2:
    case KEY_F3: return dialog_key_routine(*s.dialog, key);
    case KEY_ALT_N: window_exit(w, 5); return 1;
    case KEY_ALT_B: window_exit(w, 6); return 1;
    case KEY_ALT_M: window_exit(w, 2); return 1;
    case KEY_ALT_I:
    case KEY_INSERT: window_exit(w, 3); return 1;
    case KEY_ALT_D:
    case KEY_DELETE: window_exit(w, 4); return 1;
    case KEY_ALT_L: window_exit(w, 8); return 1;
    case KEY_DOWN: set_current_entry(s, s.current + 1); return 1;
    case KEY_UP: set_current_entry(s, s.current - 1); return 1;
    case KEY_HOME: set_current_entry(s, 0); return 1;
    case KEY_END: set_current_entry(s, static_cast<int>(s.book.size()) - 1); return 1;
    case KEY_PGUP: set_current_entry(s, s.current - page); return 1;
    case KEY_PGDN: set_current_entry(s, s.current + page); return 1;
    case KEY_TAB:
    case KEY_SHIFT_TAB:
      if (!in_list) return 0;
      if (key == KEY_TAB) field_move_next(*s.dialog, true);
      else field_move_previous(*s.dialog, true);
      window_exit(w, UI_EXIT_MOVED);
      return 1;
    case KEY_ENTER:
      if (in_list) {
        window_exit(w, 2);
        return 1;
      }
      if (field* f = field_of(s.dialog, s.dialog->current); f && f->kind == &button_field) {
        int v = button_value(*f);
        if (v == 5 || v == 6) {
          set_current_entry(s, s.current + (v == 5 ? 1 : -1));
          return 1;
        }
      }
      return 0;
    default: break;
  }
  const char c = static_cast<char>(key_char(key));
  if (in_list && key_scan(key) != 0 && list_number(c) >= 0) {
    toggle_membership(s, s.current, list_number(c));
    window_exit(w, 7);
    return 1;
  }
  if (!in_list && (c == 'N' || c == 'n' || c == 'K' || c == 'k')) {
    set_current_entry(s, s.current + (toupper(c) == 'N' ? 1 : -1));
    return 1;
  }
  // On the buttons too a list character toggles the current entry, except
  // the letters the buttons answer to themselves (B, M, I, D, L).
  if (!in_list && key_scan(key) != 0 && list_number(c) >= 0 && !s.book.empty() && !button_letter(*s.dialog, c)) {
    toggle_membership(s, s.current, list_number(c));
    window_exit(w, 7);
    return 1;
  }
  return 0;
}

// A click on a membership column toggles that list's bit.
int book_list_mouse(window& w, const input_event& ev) {
  if (!screen_now || ev.kind != input_event::mouse_press) return 0;
  book_screen& s = *screen_now;
  int r = ev.row - w.row, c = ev.col - w.col - MEMBERSHIP_COLUMN;
  if (r < 0 || r >= w.rows || c < 0 || c >= LIST_COUNT) return 0;
  int entry = w.view_row + r;
  if (entry >= static_cast<int>(s.book.size())) return 0;
  set_current_entry(s, entry);
  toggle_membership(s, entry, c);
  window_exit(w, 7);
  return 1;
}

void book_insert(book_screen& s) {
  if (static_cast<int>(s.book.size()) >= BOOK_ENTRY_MAX) {
    sound_warning();
    message_ok("\n  The Address Book is full!  \n");
    return;
  }
  book_entry e;
  if (name_address_dialog(" Add  ", "", "", e.text) != 1) return;
  s.book.push_back(e);
  add_entry_fields(s, s.book.back());
  form_end(s.list->frm);
  s.count = static_cast<int16_t>(s.book.size());
  reload(s.dialog, 0);
  set_current_entry(s, static_cast<int>(s.book.size()) - 1);
  s.book_changed = true;
}

void book_modify(book_screen& s) {
  if (s.book.empty()) return;
  book_entry& e = s.book[s.current];
  char name[31], address[13];
  snprintf(name, sizeof name, "%.30s", e.text);
  snprintf(address, sizeof address, "%.12s", e.text + 31);
  char text[44];
  if (name_address_dialog("Change", name, address, text) != 1) return;
  copy_cut(e.text, text);
  reload(s.list, text_field_of(s.current));
  s.book_changed = true;
}

void book_delete(book_screen& s) {
  if (s.book.empty()) return;
  book_entry& e = s.book[s.current];
  e.mark[0] = e.mark[0] == '>' ? ' ' : '>';
  reload(s.list, s.current * FIELDS_PER_ENTRY);
  s.book_changed = true;
}

bool open_book_windows(book_screen& s) {
  form* f = form_new();
  window* list = window_open(f);
  if (!list) return false;
  s.list = list;
  for (book_entry& e : s.book) add_entry_fields(s, e);
  form_end(f);
  set_up_list_window(list, 76, " Name " + rule(25) + " Address " + rule(3) + " 0123456789ABCDEFGHIJKLMNOPQRSTUV ");
  const colour_record& c = book_colours();
  list->key_fn = book_key_routine;
  list->mouse_fn = book_list_mouse;

  window* w = open_framed_dialog("Address Book", 17, 78, c, book_key_routine, nullptr);
  if (!w) {
    window_close(list);
    s.list = nullptr;
    return false;
  }
  s.dialog = w;
  s.count = static_cast<int16_t>(s.book.size());
  window_printf(w, "@p[0,2]@fp[@[6,#]]", &s.count, decimal_field);
  window_printf(w, "@p[0,45]Mailing List");
  window_printf(w, "@p[1,0]@fb[]", nullptr, window_field, list);
  window_printf(w, "@p[16,1]@fd2h4[    Next    ]", nullptr, button_field, nullptr, "5");
  window_printf(w, " @fd2h4[    Back    ]", nullptr, button_field, nullptr, "6");
  window_printf(w, " @fd2h3[   Modify   ]", nullptr, button_field, nullptr, "2");
  window_printf(w, " @fd2h3[   Insert   ]", nullptr, button_field, nullptr, "3");
  window_printf(w, " @fd2h3[   Delete   ]", nullptr, button_field, nullptr, "4");
  window_printf(w, " @fd2h7[  Mail List ]", nullptr, button_field, nullptr, "8");
  form_end(w->frm);
  w->current = 2;  // Next
  set_current_entry(s, 0);
  window_centre(w);
  return true;
}

void save_book_screen(book_screen& s) {
  count_list_members(s.book, s.lists);
  if (s.book_changed) {
    window* m = show_message("\n  Saving Address Book...  ");
    int ok = save_address_book(s.book, s.lists, s.rest);
    window_close(m);
    if (!ok) report_save_failure("The Address Book");
  }
  if (s.lists_changed) {
    window* m = show_message("\n  Saving Mailing List...  ");
    int ok = save_member_files(s.book, s.lists) & save_list_directory(s.lists);
    window_close(m);
    if (!ok) report_save_failure("The Mailing Lists");
  }
}

}  // namespace

void address_book_screen() {
  book_screen s;
  s.book.reserve(BOOK_ENTRY_MAX);  // the fields point into the entries
  load_list_directory(s.lists);
  load_address_book(s.book, false, BOOK_ENTRY_MAX, &s.rest);
  // A duplicate alone rewrites the book, dropping it; not one that holds
  // more entries than are shown: that waits for a change of the user's,
  // and the entries past the shown ones are written back as they were.
  if (sort_address_book(s.book) > 0 && s.rest.empty()) s.book_changed = true;
  if (s.book.empty()) {
    seed_address_book(s.book);
    s.book_changed = s.lists_changed = true;
  }
  if (!open_book_windows(s)) return;
  book_screen* outer = screen_now;
  screen_now = &s;
  for (;;) {
    window_paint(s.dialog);
    int v = window_run(s.dialog);
    if (v == 0 || v == 1 || v == UI_CANCEL) break;
    switch (v) {
      case 2: book_modify(s); break;
      case 3: book_insert(s); break;
      case 4: book_delete(s); break;
      case 5: set_current_entry(s, s.current + 1); break;
      case 6: set_current_entry(s, s.current - 1); break;
      case 7: s.book_changed = s.lists_changed = true; break;
      case 8:
        count_list_members(s.book, s.lists);
        list_names_screen(s.lists);
        s.book_changed = s.lists_changed = true;
        break;
      default: break;
    }
  }
  screen_now = outer;
  save_book_screen(s);
  window_close(s.dialog);
}

// ---- the pick list ----

int pick_address(char* address, char* name) {
  std::vector<book_entry> rows;
  if (!load_address_book(rows, true, BOOK_ENTRY_MAX + LIST_COUNT)) {
    // No book yet (the Address Book screen starts one): the button is not
    // left without an answer.
    sound_warning();
    return 0;
  }
  form* f = form_new();
  for (const book_entry& e : rows) menu_Printf(f, "@f[  @[43,#]  ]\n", e.text, menu_item_field);
  form_end(f);
  window* w = window_open(f);
  if (!w) return 0;
  set_up_list_window(w, 47, rule(1) + " Name " + rule(25) + " Address " + rule(5));
  window_set_shadow(w, true);
  window_centre(w);
  window_paint(w);
  int v = window_run(w);
  window_close(w);
  int row = v - 1;
  if (row < 0 || row >= static_cast<int>(rows.size())) return 0;
  const char* text = rows[row].text;
  snprintf(name, 31, "%.30s", text);
  snprintf(address, 13, "%.12s", text + 31);
  trim_trailing_blanks(name);
  trim_trailing_blanks(address);
  return 1;
}

// ---- Carbon Copy To ----

namespace {

constexpr int CC_ROWS = 12;
constexpr int CC_FIELDS_PER_ROW = 3;
constexpr int CC_FIRST_BUTTON = CC_ROWS * CC_FIELDS_PER_ROW;

int carbon_copy_keys(window& w, key_word key) {
  switch (key) {
    case KEY_ALT_B: window_exit(w, 2); return 1;
    case KEY_ALT_D: window_exit(w, 3); return 1;
    case KEY_ALT_C: window_exit(w, 1); return 1;
    case KEY_HOME: window_goto_field(&w, field_edge(w, false)); return 1;
    case KEY_END: window_goto_field(&w, field_edge(w, true)); return 1;
    default: return dialog_key_routine(w, key);
  }
}

void reload_cc_row(window* w, int row) {
  for (int k = 0; k < CC_FIELDS_PER_ROW; ++k) reload(w, row * CC_FIELDS_PER_ROW + k);
}

void add_picked_copy(window* w) {
  char address[13], name[31];
  if (pick_address(address, name) != 1) return;
  // A list cannot take a carbon copy.
  if (address[0] == '*') {
    ui_beep();
    return;
  }
  int row = CC_ROWS - 1;
  for (int i = 0; i < CC_ROWS; ++i)
    if (!carbon_copies.address[i][0]) {
      row = i;
      break;
    }
  copy_cut(carbon_copies.address[row], address);
  copy_cut(carbon_copies.name[row], name);
  carbon_copies.hidden[row] = 0;
  reload_cc_row(w, row);
}

}  // namespace

int carbon_copy_dialog() {
  window* w =
      open_framed_dialog("Carbon Copy To", 16, 55, screen_colours[COLOURS_CARBON_COPY_TO], carbon_copy_keys, nullptr);
  if (!w) return 0;
  carbon_copy_table& t = carbon_copies;
  window_printf(w, "@p[0,6]Address      Name");
  window_printf(w, "@p[0,48]Hidden");
  for (int i = 0; i < CC_ROWS; ++i) {
    window_printf(w, "@p[ %d,2]CC: @f[@[12,#]]", i + 1, t.address[i], text_field);
    window_printf(w, " @fp[@[30,#]]", t.name[i], text_field);
    window_printf(w, " [@f[#]@]", &t.hidden[i], check_box);
  }
  box_around(w, 14, 1, 15);
  box_around(w, 14, 19, 15);
  box_around(w, 14, 37, 15);
  window_printf(w, "@p[14,1]│@fd2h9[ Address Book  ]│", nullptr, button_field, nullptr, "2");
  window_printf(w, " │@fd2h2[  Delete All   ]│", nullptr, button_field, nullptr, "3");
  window_printf(w, " │@fd2h3[   Complete    ]│", nullptr, button_field, nullptr, "1");
  form_end(w->frm);
  w->current = CC_FIRST_BUTTON;
  window_centre(w);
  int result = 0;
  for (;;) {
    window_paint(w);
    result = window_run(w);
    for (int i = 0; i < CC_ROWS; ++i) {
      trim_trailing_blanks(t.address[i]);
      trim_trailing_blanks(t.name[i]);
    }
    if (result == 0 || result == 1 || result == UI_CANCEL) break;
    if (result == 2) add_picked_copy(w);
    if (result == 3) {
      t = carbon_copy_table{};
      for (int i = 0; i < CC_ROWS; ++i) reload_cc_row(w, i);
    }
  }
  window_close(w);
  return result == 1 ? 1 : 0;
}
