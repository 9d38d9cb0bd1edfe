// The colour setup: a grid of the 128 attributes (background across, 8
// columns; foreground down, 16 rows) edged by rulers that show a cross at
// the current cell, and a window of four radio buttons for the colour kind.
#include "ui/colours.h"

#include "ui/fields.h"

namespace {

// The grid's fields take their numbers from the order in which colour_setup prints them: top ruler
// 0 to 7, left ruler 8 to 23, right ruler 24 to 39, bottom ruler 40 to 47, then the cells. A field
// printed before the cells shifts these numbers and breaks cell_of and set_edges.
constexpr int first_cell = 48;
constexpr int cell_count = 128;

// Shared by the grid and the button window through their `user` pointer. It lives on
// colour_setup's stack, so neither window may use it after that call returns.
struct setup_state {
  window* target;
  int kind = 0;
};

setup_state* state_of(window& w) { return static_cast<setup_state*>(w.user); }

uint8_t* target_slot(setup_state& s) {
  window& t = *s.target;
  switch (s.kind) {
    case 0: return &t.colour[colour_text];
    case 1: return &t.colour[colour_field];
    case 2: return &t.colour[colour_current];
    default: return &t.border_attr;
  }
}

int cell_of(uint8_t attr) {
  // Attribute 0x1F has background 1 and foreground 15, so its cell is 48 + 16 + 15 = 79. Bit 7 has
  // no cell of its own: 0x9F gives 79 as well.
  attr &= 0x7F;
  return first_cell + 16 * (attr >> 4) + (attr & 0x0F);
}

void set_edges(window& g, int n, bool cross) {
  // For cell 79, i is 31, so column 1 and row 15: the ruler fields changed are 1, 41, 23 and 39.
  int i = n - first_cell;
  int b = i / 16, f = i % 16;
  field_set_text(form_field(g.frm, b), cross ? "\xC4\xC2\xC4" : "\xC4\xC4\xC4");
  field_set_text(form_field(g.frm, 40 + b), cross ? "\xC4\xC1\xC4" : "\xC4\xC4\xC4");
  field_set_text(form_field(g.frm, 8 + f), cross ? "\xC3\xC4" : "\xB3 ");
  field_set_text(form_field(g.frm, 24 + f), cross ? "\xC4\xB4" : " \xB3");
  field_set_text(form_field(g.frm, n), cross ? "\xC4\xC5\xC4" : " x ");
}

// Entering a cell is what changes the colour: the cell's offset from first_cell is the attribute
// itself, written to the target and painted at once.
void cell_entered(window& g, field& f) {
  f.wants_cursor = false;
  setup_state* s = state_of(g);
  set_edges(g, f.number, true);
  if (!s) return;
  *target_slot(*s) = static_cast<uint8_t>(f.number - first_cell);
  window_paint(s->target);
}

int cell_left(window& g, field& f) {
  set_edges(g, f.number, false);
  return 1;
}

void cell_loop(window& g, field& f) {
  while (field_active(g)) {
    key_word k = field_key(g, f);
    if (!k) continue;
    int i = f.number - first_cell;
    int to = -1;
    switch (k) {
      case KEY_ENTER:
      case UI_CLICK: window_exit(g, 1); continue;
      case KEY_ESC: window_exit(g, 0); continue;
      // Up and Down wrap inside a column of 16 cells; Left and Right keep the row and wrap over
      // the columns, so cell 5 goes left to (5 + 112) % 128 = 117.
      case KEY_UP: to = i % 16 ? i - 1 : i + 15; break;
      case KEY_DOWN: to = i % 16 != 15 ? i + 1 : i - 15; break;
      case KEY_LEFT: to = (i + cell_count - 16) % cell_count; break;
      case KEY_RIGHT: to = (i + 16) % cell_count; break;
      case KEY_HOME: to = 0; break;
      case KEY_END: to = cell_count - 1; break;
      case KEY_F1: request_help(g.help, f.number + 1); continue;
      default: continue;
    }
    if (to != i) g.move = first_cell + to;
  }
}

const field_kind colour_cell{cell_entered, cell_left, cell_loop, nullptr, nullptr};

int grid_keys(window& g, key_word k) {
  setup_state* s = state_of(g);
  if (!s) return 0;
  if (k == KEY_SHIFT_TAB || k == KEY_PGUP) {
    // Adding 3 modulo 4 steps back by one without going negative: 0 becomes 3.
    s->kind = (s->kind + 3) % 4;
  } else if (k == KEY_TAB || k == KEY_PGDN) {
    s->kind = (s->kind + 1) % 4;
  } else {
    return 0;
  }
  // The value 2 makes colour_setup go round again for the new kind; 0 and 1 end it.
  window_exit(g, 2);
  return 1;
}

int kind_keys(window& kw, key_word k) {
  setup_state* s = state_of(kw);
  if (!s || (k != KEY_ENTER && k != KEY_SPACE && k != UI_CLICK)) return 0;
  // The four buttons are the window's first fields, so the current field's number is the kind.
  if (kw.current >= 0 && kw.current < 4) s->kind = kw.current;
  window_exit(kw, 2);
  return 1;
}

}  // namespace

void colour_setup(window* target) {
  if (!target) return;
  // Noted before the grid runs, because the first cell entered already writes to the target.
  uint8_t noted[4] = {target->colour[colour_text], target->colour[colour_field], target->colour[colour_current],
                      target->border_attr};
  setup_state s{target, 0};

  form* kf = form_new();
  int16_t marks[4] = {1, 0, 0, 0};
  menu_Printf(kf, "@p[0,0] (@f[#]) Regular Text Color    ", &marks[0], radio_button);
  menu_Printf(kf, "@p[1,0] (@f[#]) Regular Field Color   ", &marks[1], radio_button);
  menu_Printf(kf, "@p[2,0] (@f[#]) Selected Field Color  ", &marks[2], radio_button);
  menu_Printf(kf, "@p[3,0] (@f[#]) Border Color          ", &marks[3], radio_button);
  window* kw = window_open(kf);
  window_set_colours(kw, 0x07, 0x0F, 0x70, 0x0F, 0x70);
  window_set_size(kw, 4, 27);
  kw->help = 26;
  kw->key_fn = kind_keys;
  kw->user = &s;

  form* gf = form_new();
  menu_Printf(gf, "@p[0,1]┌─");
  for (int b = 0; b < 8; ++b) menu_Printf(gf, "@fp[###]", nullptr, nullptr);
  menu_Printf(gf, "─┐");
  for (int r = 1; r <= 16; ++r) menu_Printf(gf, "@p[%d,1]@fp[##]", r, nullptr, nullptr);
  for (int r = 1; r <= 16; ++r) menu_Printf(gf, "@p[%d,27]@fp[##]", r, nullptr, nullptr);
  menu_Printf(gf, "@p[17,1]└─");
  for (int b = 0; b < 8; ++b) menu_Printf(gf, "@fp[###]", nullptr, nullptr);
  menu_Printf(gf, "─┘");
  // Cells are printed column by column, as cell_of counts them. Each is three wide after the
  // two-wide left ruler, so background 7 starts at column 24 and ends just before the right ruler.
  for (int b = 0; b < 8; ++b)
    for (int r = 1; r <= 16; ++r) menu_Printf(gf, "@p[%d,%d]@f[###]", r, 3 * b + 3, nullptr, colour_cell);
  menu_Printf(gf, "@p[18,2]@fb[]", nullptr, window_field, kw);
  window* g = window_open(gf);
  g->user = &s;
  for (int i = 0; i < cell_count; ++i) {
    set_edges(*g, first_cell + i, false);
    window_set_field_colours(g, first_cell + i, static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  }
  window_set_colours(g, 0x07, 0x07, 0x70, 0x0F, 0x70);
  window_set_border(g, single_frame, 0x0F);
  window_set_size(g, gf->height(), gf->width());
  window_set_position(g, 1, 1);
  g->help = 26;
  g->key_fn = grid_keys;
  g->hide_cursor = true;

  int r;
  do {
    // Only the chosen kind's button marked: the buttons read their variables
    // again at the paint.
    for (int k = 0; k < 4; ++k) {
      marks[k] = k == s.kind;
      form_field(kf, k)->loaded = false;
    }
    kw->current = s.kind;
    g->current = cell_of(*target_slot(s));
    window_paint(g);
    r = window_run(g);
  } while (r == 2);
  window_close(g);
  if (r == 0) {
    target->colour[colour_text] = noted[0];
    target->colour[colour_field] = noted[1];
    target->colour[colour_current] = noted[2];
    target->border_attr = noted[3];
  }
  window_paint(target);
}
