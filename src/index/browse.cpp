#include "index/browse.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "edit/editor_field.h"
#include "platform/dosfile.h"
#include "session/feature_links.h"  // INDEX_LEFT, INDEX_GO, INDEX_FETCH
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

constexpr int index_colours = COLOURS_INDEX;
constexpr int list_help = 28;

// The detail screen's fields, in printing order.
enum { f_product, f_keyword, f_category, f_page, f_mail, f_surcharge, f_basic, f_description, f_next, f_back, f_go };
enum { exit_next = 4, exit_back = 5, exit_go = 6 };

// ---- the list ----

int list_keys(window& w, key_word k) {
  int last = form_field_count(w.frm) - 1;
  if (k == KEY_ENTER || k == UI_CLICK) {
    if (last >= 0) window_exit(w, 2);
    return 1;
  }
  if ((k == KEY_HOME || k == KEY_END) && last >= 0) {
    window_goto_field(&w, k == KEY_HOME ? 0 : last);
    return 1;
  }
  return 0;
}

// One line per record whose list bytes can be read, in record order, so
// that line i stands for record i.
void fill_list(form* f, index_file* file) {
  char bytes[index_list_bytes];
  for (int i = 0; read_index_record(file, i, bytes, index_list_bytes); ++i) {
    std::span<const char> b(bytes, sizeof bytes);
    char line[80];
    snprintf(line, sizeof line, "  %4s  %-36s  %-12s  ", index_field_text(b, index_page).c_str(),
             index_field_text(b, index_product).c_str(), index_field_text(b, index_keyword).c_str());
    menu_printf_cp437(f, "@f[%s]\n", nullptr, menu_item_field, notation_safe_text(line));
  }
  form_end(f);
}

window* open_list(index_file* file) {
  form* f = form_new();
  if (!f) return nullptr;
  fill_list(f, file);
  window* w = window_open(f);
  if (!w) {
    form_discard(f);
    return nullptr;
  }
  window_set_size(w, 11, 60);
  window_set_colours(w, 0x0F, 0x0F, 0x70, 0x0F, 0x70);
  window_set_border(w, single_scroll_frame, 0x1F);
  window_set_title(w, "─ Page ──────────── Description ───────────── Keyword ──────────");
  window_set_shadow(w, true, 0x07);
  w->help = list_help;
  w->key_fn = list_keys;
  w->hide_cursor = true;
  window_centre(w);
  return w;
}

// The detail screen's answers to N, B and G (with or without Alt).
int button_key(key_word k) {
  if (k == KEY_ALT_N) return f_next;
  if (k == KEY_ALT_B) return f_back;
  if (k == KEY_ALT_G) return f_go;
  switch (key_char(k)) {
    case 'N':
    case 'n': return f_next;
    case 'B':
    case 'b': return f_back;
    case 'G':
    case 'g': return f_go;
    default: return -1;
  }
}

int detail_keys(window& w, key_word k) {
  if (dialog_key_routine(w, k)) return 1;
  if (int b = button_key(k); b >= 0) {
    window_goto_field(&w, b);
    window_exit(w, b == f_next ? exit_next : b == f_back ? exit_back : exit_go);
    return 1;
  }
  switch (k) {
    case KEY_TAB:
    case KEY_RIGHT: field_move_next(w, true); return 1;
    case KEY_SHIFT_TAB:
    case KEY_LEFT: field_move_previous(w, true); return 1;
    case KEY_ESC: window_exit(w, 0); return 1;
    default: break;
  }
  if (text_view_move_key(k) && w.current != f_description) {
    // Into the description first, which then moves.
    window_goto_field(&w, f_description);
    push_pending_key(k);
    return 1;
  }
  return 0;
}

// The description is only read: its window moves with the cursor keys and
// hands every other key to the dialog, so no key changes the text.
int description_keys(window& w, key_word k) {
  if (text_view_move_key(k) || k == KEY_F1) return 0;
  field_pass_key_out(w, k);
  return 1;
}

void show_record(window* w, window* description, std::span<const char> bytes) {
  index_entry e = decode_index_record(bytes);
  const std::string* texts[] = {&e.product, &e.keyword, &e.category, &e.page, &e.mail, &e.surcharge, &e.basic};
  for (int n = f_product; n <= f_basic; ++n) field_set_text(form_field(w->frm, n), *texts[n]);
  if (text_engine* t = editor_text(description)) {
    t->clear();
    t->insert(e.description);
    t->cursor_home();
  }
  editor_show(description);
  window_paint(w);
}

window* open_description() {
  editor_window_setup s;
  s.rows = 9;
  s.cols = 56;
  s.line_width = 55;
  s.size_limit = index_record_max - static_cast<size_t>(index_description.offset);  // 907
  s.field_colour = 0x1F;
  s.text_colour = 0x0F;
  s.current_colour = 0x70;
  s.border_colour = 0x17;
  s.help = screen_colours[index_colours].help;
  window* d = open_editor_window(s);
  if (!d) return nullptr;
  window_set_title(d, " Description ");
  d->key_fn = description_keys;
  return d;
}

window* open_detail(window* description) {
  window* w = open_framed_dialog("Index of Services", 19, 60, screen_colours[index_colours], detail_keys, nullptr);
  if (!w) return nullptr;
  window_printf(w, "@p[0,8]Product: @fp[@[36,#]]", nullptr, text_field);
  window_printf(w, "@p[1,8]Keyword: @fp[@[12,#]]", nullptr, text_field);
  window_printf(w, "@p[2,7]Category: @fp[@[23,#]]", nullptr, text_field);
  window_printf(w, "@p[3,9]Page #: @fp[@[ 4,#]]", nullptr, text_field);
  window_printf(w, "@p[4,8]GE Mail: @fp[@[12,#]]", nullptr, text_field);
  window_printf(w, "@p[5,7]Surchage: @fp[@[ 3,#]]", nullptr, text_field);
  window_printf(w, "@p[6,2]Basic*Service: @fp[@[19,#]]", nullptr, text_field);
  window_printf(w, "@p[7,1]@fb[]", nullptr, window_field, description);
  window_printf(w, "@p[18,2]@fd2h6[      Next       ]", nullptr, button_field, nullptr, "4");
  window_printf(w, "  @fd2h6[      Back       ]", nullptr, button_field, nullptr, "5");
  window_printf(w, "  @fd2h7[       Go        ]", nullptr, button_field, nullptr, "6");
  form_end(w->frm);
  window_centre(w);
  return w;
}

void say_products_left(long left) {
  char text[160];
  snprintf(text, sizeof text, " The index keeps the first %ld products of the listing; \n %ld more could not be kept. ",
           index_max_records, left);
  message_ok(text);
}

}  // namespace

bool index_page_usable(std::string_view page) {
  if (page.empty() || page.size() > static_cast<size_t>(index_page.width)) return false;
  for (char c : page)
    if (c < '0' || c > '9') return false;
  return true;
}

int index_detail_screen(index_file* file, int i, int n, char* page) {
  std::vector<char> bytes(index_record_max);
  read_index_record(file, i, bytes, 0);
  window* description = open_description();
  if (!description) return 1;
  window* w = open_detail(description);
  if (!w) {
    window_close(description);
    return 1;
  }
  window_paint(w);  // the fields take their texts once they are loaded
  show_record(w, description, bytes);
  w->current = f_next;
  int result = 1;
  for (;;) {
    int r = window_run(w);
    if (r == exit_next || r == exit_back) {
      w->current = r == exit_next ? f_next : f_back;
      int to = r == exit_next ? i + 1 : i - 1;
      if (to < 0 || to >= n || !read_index_record(file, to, bytes, 0)) {
        sound_error();
        continue;
      }
      i = to;
      show_record(w, description, bytes);
      continue;
    }
    if (r == exit_go) {
      w->current = f_go;
      std::string p = index_field_text(bytes, index_page);
      if (!index_page_usable(p)) {
        sound_error();
        continue;
      }
      snprintf(page, static_cast<size_t>(index_page.width) + 1, "%s", p.c_str());
      result = 2;
    }
    break;
  }
  window_close(w);
  return result;
}

int browse_index(char* page) {
  index_file* file = open_index();
  if (!file) {
    if (!dos_exists(index_text_name))
      return ask_yes_no("Index of Services", "Do you want to download the Index file?") ? INDEX_FETCH : INDEX_LEFT;
    show_status_window("@p[2,2]Creating Database and Indexing file...", 5, 43, 0x4F);
    long left = 0;
    convert_index(&left);
    show_status_window(nullptr, 0, 0, 0);
    if (left > 0) say_products_left(left);
    file = open_index();
    if (!file) return INDEX_LEFT;
  }
  show_status_window("\n   One Moment Please...", 3, 26, 0x4F);
  window* list = open_list(file);
  show_status_window(nullptr, 0, 0, 0);
  if (!list) {
    close_index(file);
    return INDEX_LEFT;
  }
  window_paint(list);
  int lines = form_field_count(list->frm);
  int result = INDEX_LEFT;
  while (window_run(list) == 2) {
    if (index_detail_screen(file, list->current, lines, page) == 2) {
      result = INDEX_GO;
      break;
    }
  }
  window_close(list);
  close_index(file);
  return result;
}
