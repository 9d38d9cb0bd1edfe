// The menu bar: a one-row window of titles, each a field whose "b"
// argument is its pull-down window (or, for a title without items, its
// command); the pull-downs' items are fields holding their commands.
#include "ui/menubar.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "ui/fields.h"

namespace {

// Shared by the bar and its pull-downs for one run.
struct menu_state {
  window* bar = nullptr;
  void* ptr = nullptr;
  int result = 0;
  bool chosen = false;
};

menu_state* state_of(window& w) { return static_cast<menu_state*>(w.user); }

void free_command(void* p) { delete static_cast<menu_command*>(p); }

// The field just printed with the command owns it from now on; a print that
// failed leaves no field, and the command goes.
void keep_command(form* f, menu_command* cmd) {
  field* made = form_field(f, form_field_count(f) - 1);
  if (made && made->object == cmd) {
    made->kind_state = cmd;
    made->free_state = free_command;
  } else {
    delete cmd;
  }
}

// Strips the "@" marks; returns the position of the character after the
// last one (0 when there is none).
std::string strip_marks(std::string_view text, int& hot) {
  std::string out;
  hot = 0;
  for (size_t i = 0; i < text.size() && out.size() < 80; ++i) {
    if (text[i] == '@') {
      hot = static_cast<int>(out.size());
      continue;
    }
    out += text[i];
  }
  return out;
}

int run_command(window& w, const menu_command& c) {
  menu_state* s = state_of(w);
  void* ptr = s ? s->ptr : nullptr;
  return c.action ? c.action(ptr, c.code) : c.code;
}

void choose(window& w, field& f) {
  menu_state* s = state_of(w);
  int r = f.object ? run_command(w, *static_cast<menu_command*>(f.object)) : 0;
  if (s) {
    s->result = r;
    s->chosen = true;
  }
  window_exit(w, 1);  // not 0, which is Esc: what was chosen is in the state
}

int title_count(window& bar) { return form_field_count(bar.frm); }

void goto_title(window& bar, int n, bool open) {
  int count = title_count(bar);
  if (!count) return;
  n = (n % count + count) % count;
  field* t = form_field(bar.frm, n);
  // A title without items is not chosen by moving onto it.
  t->kind_value = open && t->box ? 1 : 0;
  open = open && t->box;
  if (n != bar.current) bar.move = n;
  else if (open) push_pending_key(UI_CLICK);
}

void item_loop(window& w, field& f) {
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (!k) continue;
    switch (k) {
      case KEY_UP: field_move_previous(w, true); continue;
      case KEY_DOWN: field_move_next(w, true); continue;
      case KEY_HOME:
      case KEY_END: {
        int pick = field_edge(w, k == KEY_END);
        if (pick >= 0 && pick != f.number) w.move = pick;
        continue;
      }
      case KEY_ENTER:
      case UI_CLICK: choose(w, f); continue;
      case KEY_LEFT: window_exit(w, UI_EXIT_LEFT); continue;
      case KEY_RIGHT: window_exit(w, UI_EXIT_RIGHT); continue;
      case KEY_ESC: window_exit(w, 0); continue;
      case KEY_F1: request_help(w.help, f.number + 1); continue;
      default: break;
    }
    field_hot_key(w, k, true);
  }
}

// A title on the bar: opens its pull-down or acts as an item.
void open_title(window& bar, field& t) {
  if (t.object) {
    choose(bar, t);
    if (menu_state* s = state_of(bar)) window_exit(bar, s->result);
    return;
  }
  if (!t.box) return;
  window& pd = *t.box;
  pd.current = -1;
  // The bar shows the title as current before its pull-down takes the keys.
  window_paint(&bar);
  int r = window_run(&pd);
  // The pull-down leaves the screen; it lives as long as its bar.
  window_hide(&pd);
  menu_state* s = state_of(bar);
  if (s && s->chosen) {
    window_exit(bar, s->result);
    return;
  }
  if (r == UI_EXIT_LEFT) goto_title(bar, t.number - 1, true);
  if (r == UI_EXIT_RIGHT) goto_title(bar, t.number + 1, true);
}

void title_entered(window&, field& f) { f.wants_cursor = false; }

void title_loop(window& w, field& f) {
  if (state_of(w) && state_of(w)->bar != &w) {
    item_loop(w, f);  // an item of a pull-down
    return;
  }
  if (f.kind_value) {
    f.kind_value = 0;
    open_title(w, f);
  }
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (!k) continue;
    switch (k) {
      case KEY_LEFT: goto_title(w, f.number - 1, false); continue;
      case KEY_RIGHT: goto_title(w, f.number + 1, false); continue;
      case KEY_HOME: goto_title(w, 0, false); continue;
      case KEY_END: goto_title(w, title_count(w) - 1, false); continue;
      case KEY_ENTER:
      case KEY_DOWN:
      case UI_CLICK: open_title(w, f); continue;
      case KEY_ESC: window_exit(w, 0); continue;
      case KEY_F1:
        request_help(f.box ? f.box->help : f.object ? static_cast<menu_command*>(f.object)->code : w.help, 0);
        continue;
      default: break;
    }
    // A title's hot-key letter goes to that title and opens it.
    uint8_t ch = key_char(k);
    if (ch > 32 && ch < 127) {
      for (field* x : w.frm->fields) {
        std::string s = x->shown();
        if (x->hot < 0 || x->hot >= static_cast<int>(s.size()) || s[x->hot] == ' ') continue;
        if (toupper(static_cast<unsigned char>(s[x->hot])) == toupper(ch)) {
          goto_title(w, x->number, true);
          break;
        }
      }
    }
  }
}

void pad_items(form* f) {
  int wide = 0;
  for (field* x : f->fields) wide = std::max(wide, static_cast<int>(x->picture.size()));
  for (field* x : f->fields) {
    x->picture.resize(wide, ' ');
    x->width = wide;
  }
}

}  // namespace

const field_kind menu_bar_item{title_entered, nullptr, title_loop, nullptr, nullptr};

int menu_mouse_routine(window& w, const input_event& ev) {
  menu_state* s = state_of(w);
  if (!window_frame_contains(w, ev.row, ev.col) && s && s->bar != &w) {
    push_pending_event(ev);
    window_exit(w, UI_MOUSE_ELSEWHERE);
    return 1;
  }
  return 0;
}

window* build_menu_bar(const menu_entry* def, uint8_t bar_colour, uint8_t current_colour, uint8_t border_colour,
                       uint8_t hot_colour, uint8_t current_hot_colour, key_routine key) {
  if (!def || !def[0].text) return nullptr;
  auto* state = new menu_state();
  form* bar_form = form_new();
  std::vector<window*> pulls;
  std::vector<int> pull_title;
  size_t i = 0;
  for (;;) {
    const menu_entry& title = def[i];
    if (!title.text) break;
    ++i;
    form* pull = nullptr;
    while (def[i].text) {
      const menu_entry& item = def[i++];
      std::string text = utf8_to_cp437(item.text);
      if (!text.empty() && static_cast<uint8_t>(text[0]) == 127) continue;
      if (!pull) pull = form_new();
      else menu_Printf(pull, "\n");
      auto* cmd = new menu_command{item.action, item.code};
      int hot;
      std::string stripped = strip_marks(text, hot);
      menu_printf_cp437(pull, "@fbh%d[%s]", nullptr, menu_bar_item, cmd, hot, stripped);
      keep_command(pull, cmd);
    }
    ++i;  // the null entry closing the pull-down
    int hot;
    std::string stripped = strip_marks(utf8_to_cp437(title.text), hot);
    int title_hot = std::string_view(title.text).find('@') == std::string_view::npos ? 0 : hot + 1;
    if (pull) {
      pad_items(pull);
      form_end(pull);
      window* pw = window_open(pull);
      window_set_shadow(pw, true, 0x07);
      window_set_colours(pw, bar_colour, bar_colour, current_colour, hot_colour, current_hot_colour);
      window_set_border(pw, single_frame, border_colour);
      pw->help = title.code;
      pw->mouse_fn = menu_mouse_routine;
      pw->key_fn = key;
      pw->user = state;
      pw->hide_cursor = true;
      menu_printf_cp437(bar_form, " @fbh%d[ %s ]", nullptr, menu_bar_item, pw, title_hot, stripped);
      pulls.push_back(pw);
      pull_title.push_back(form_field_count(bar_form) - 1);
    } else {
      auto* cmd = new menu_command{title.action, title.code};
      menu_printf_cp437(bar_form, " @fbh%d[ %s ]", nullptr, menu_bar_item, cmd, title_hot, stripped);
      keep_command(bar_form, cmd);
    }
    if (!def[i].text) break;
  }
  form_end(bar_form);
  window* bar = window_open(bar_form);
  window_set_size(bar, 1, screen().cols);
  window_set_position(bar, 0, 0);
  window_set_colours(bar, bar_colour, bar_colour, current_colour, hot_colour, current_hot_colour);
  bar->help = def[0].code;
  bar->mouse_fn = menu_mouse_routine;
  bar->key_fn = key;
  bar->hide_cursor = true;
  state->bar = bar;
  bar->user = state;
  bar->free_user = [](void* p) { delete static_cast<menu_state*>(p); };
  for (size_t k = 0; k < pulls.size(); ++k) {
    field* t = form_field(bar_form, pull_title[k]);
    window_set_position(pulls[k], 2, t->col + 1);
  }
  return bar;
}

int run_menu_bar(window* bar, key_word first_key, void* ptr) {
  if (!bar) return 0;
  menu_state* s = state_of(*bar);
  if (s) {
    s->ptr = ptr;
    s->chosen = false;
    s->result = 0;
  }
  uint8_t ch = key_char(first_key);
  if (first_key && ch != ' ') {
    int letter = ch > 32 && ch < 127 ? toupper(ch) : 0;
    if (!letter)
      for (char c = 'A'; c <= 'Z'; ++c)
        if (alt_key_for_letter(c) == first_key) letter = c;
    int found = -1;
    for (field* x : bar->frm->fields) {
      std::string t = x->shown();
      if (x->hot > 0 && x->hot < static_cast<int>(t.size()) && toupper(static_cast<unsigned char>(t[x->hot])) == letter)
        found = x->number;
    }
    if (found < 0) return 0;
    bar->current = found;
    form_field(bar->frm, found)->kind_value = 1;
  }
  return window_run(bar);
}
