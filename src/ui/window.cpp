// Windows: the stack of shown windows, painting, the run loop, keys.
//
// Each shown window keeps an image of its box (border and shadow included)
// and a copy of what lies under it. A change to a window that lies below
// others updates the copies of the windows above instead of the screen, so
// windows may be repainted and closed in any order and the screen always
// comes back byte for byte.
#include "ui/window.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/cp437.h"
#include "platform/input_wake.h"
#include "platform/sound.h"
#include "platform/ticks.h"
#include "ui/fields.h"

namespace {

std::vector<window*> layers;  // bottom first
std::deque<input_event> pending;
key_wait_hook hook = nullptr;
bool hook_more = false;  // the hook's last answer was UI_NO_KEY_MORE
// No host bytes since a wait last ran its whole time: what the hook drew is
// shown at once. While bytes keep coming (the port emptied, and the bell
// rang again before the wait ran out) flushes come every interval instead.
bool line_quiet = true;
uint64_t last_show_ms = 0;  // when ui_show_changes last flushed
std::vector<window*> paint_later;
help_handler help = nullptr;

int index_of(const window* w) {
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i] == w) return static_cast<int>(i);
  return -1;
}

bool covers(const window& w, int r, int c) {
  if (!screen().inside(r, c)) return false;
  int rr = r - w.box_row, cc = c - w.box_col;
  if (rr < 0 || cc < 0 || rr >= w.box_h || cc >= w.box_w) return false;
  if (w.shadow) {
    if (rr == 0 && cc == w.box_w - 1) return false;
    if (rr == w.box_h - 1 && cc == 0) return false;
  }
  return true;
}

bool shadow_cell(const window& w, int r, int c) {
  if (!w.shadow) return false;
  int rr = r - w.box_row, cc = c - w.box_col;
  return rr == w.box_h - 1 || cc == w.box_w - 1;
}

cell& under_at(window& w, int r, int c) { return w.under[(r - w.box_row) * w.box_w + (c - w.box_col)]; }

cell visible(window& w, int r, int c) {
  if (shadow_cell(w, r, c)) return cell{under_at(w, r, c).ch, w.shadow_attr};
  return w.image[(r - w.box_row) * w.box_w + (c - w.box_col)];
}

// The thing shown at level z - 1 now shows v at (r, c): tell the windows
// above that cover the cell (a shadow passes the character on), or the screen.
void set_from_level(size_t z, int r, int c, cell v) {
  for (size_t i = z; i < layers.size(); ++i) {
    window& u = *layers[i];
    if (!covers(u, r, c)) continue;
    under_at(u, r, c) = v;
    if (!shadow_cell(u, r, c)) return;
    v = visible(u, r, c);
  }
  screen().put(r, c, v.ch, v.attr);
}

void place_box(window& w) {
  int b = window_border_size(w);
  w.box_row = w.row - b;
  w.box_col = w.col - b;
  w.box_h = w.rows + 2 * b + (w.shadow ? 1 : 0);
  w.box_w = w.cols + 2 * b + (w.shadow ? 1 : 0);
  w.image.assign(static_cast<size_t>(w.box_h) * w.box_w, cell{' ', w.colour[colour_text]});
}

void show_layer(window& w) {
  place_box(w);
  w.under.assign(w.image.size(), cell{});
  for (int r = 0; r < w.box_h; ++r)
    for (int c = 0; c < w.box_w; ++c)
      if (screen().inside(w.box_row + r, w.box_col + c))
        w.under[r * w.box_w + c] = screen().at(w.box_row + r, w.box_col + c);
  layers.push_back(&w);
  w.shown = true;
}

void hide_layer(window& w) {
  int z = index_of(&w);
  if (z < 0) return;
  for (int r = w.box_row; r < w.box_row + w.box_h; ++r)
    for (int c = w.box_col; c < w.box_col + w.box_w; ++c)
      if (covers(w, r, c)) set_from_level(z + 1, r, c, under_at(w, r, c));
  layers.erase(layers.begin() + z);
  w.shown = false;
}

void composite(window& w) {
  int z = index_of(&w);
  if (z < 0) return;
  for (int r = w.box_row; r < w.box_row + w.box_h; ++r)
    for (int c = w.box_col; c < w.box_col + w.box_w; ++c)
      if (covers(w, r, c)) set_from_level(z + 1, r, c, visible(w, r, c));
}

window* root_of(window* w) {
  while (w->parent) w = w->parent;
  return w;
}

uint8_t field_attr(const window& w, const field& f, bool current) {
  if (f.own_colours) return current ? f.attr_current : f.attr_normal;
  return current ? w.colour[colour_current] : w.colour[colour_field];
}

void render(window& w, window_canvas& cv, int origin_row, int origin_col);

// Keeps the current field inside the view. An inner window's shadow may lie
// past the outer window's edge (the file lists of the file dialog): it does
// not make the view scroll.
void follow_current(window& w) {
  field* f = form_field(w.frm, w.current);
  if (!f) return;
  const int shadow = f->box && f->box_inside && f->box->shadow ? 1 : 0;
  const int height = f->height() - shadow, span = f->span() - shadow;
  if (f->row < w.view_row) w.view_row = f->row;
  if (f->row + height > w.view_row + w.rows) w.view_row = std::max(0, f->row + height - w.rows);
  if (f->col < w.view_col) w.view_col = f->col;
  if (f->col + span > w.view_col + w.cols) w.view_col = std::max(0, f->col + span - w.cols);
}

// Draws w into a canvas whose top-left cell lies at screen (origin_row,
// origin_col); the canvas holds w's box without its shadow (a shown window's
// canvas is its image, one shadow column wider, which is never drawn into).
void render(window& w, window_canvas& cv, int origin_row, int origin_col) {
  int b = window_border_size(w);
  w.row = origin_row + b;
  w.col = origin_col + b;
  if (w.running) follow_current(w);
  for (int r = 0; r < w.rows; ++r)
    for (int c = 0; c < w.cols; ++c) cv.put(b + r, b + c, ' ', w.colour[colour_text]);
  form& f = *w.frm;
  int last = std::min(static_cast<int>(f.rows.size()), w.view_row + w.rows);
  for (int r = std::max(0, w.view_row); r < last; ++r) {
    const auto& line = f.rows[r];
    int end = std::min(static_cast<int>(line.size()), w.view_col + w.cols);
    for (int c = std::max(0, w.view_col); c < end; ++c)
      if (line[c].set)
        cv.put(b + r - w.view_row, b + c - w.view_col, line[c].ch, line[c].attr ? line[c].attr : w.colour[colour_text]);
  }
  for (field* fl : f.fields) {
    int fr = fl->row - w.view_row, fc = fl->col - w.view_col;
    if (fl->box && fl->box_inside) {
      window& in = *fl->box;
      int ib = window_border_size(in);
      int h = in.rows + 2 * ib, wd = in.cols + 2 * ib;
      if (fr + fl->height() <= 0 || fr >= w.rows || fc + fl->span() <= 0 || fc >= w.cols) continue;
      std::vector<cell> img(static_cast<size_t>(h) * wd);
      window_canvas sub{img.data(), h, wd};
      render(in, sub, origin_row + b + fr, origin_col + b + fc);
      auto inside = [&](int r, int c) { return r >= 0 && r < w.rows && c >= 0 && c < w.cols; };
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < wd; ++c)
          if (inside(fr + r, fc + c)) cv.put(b + fr + r, b + fc + c, img[r * wd + c].ch, img[r * wd + c].attr);
      if (in.shadow) {
        for (int r = 1; r <= h; ++r)
          if (inside(fr + r, fc + wd)) {
            cell& x = cv.cells[(b + fr + r) * cv.width + b + fc + wd];
            x.attr = in.shadow_attr;
          }
        for (int c = 1; c < wd; ++c)
          if (inside(fr + h, fc + c)) {
            cell& x = cv.cells[(b + fr + h) * cv.width + b + fc + c];
            x.attr = in.shadow_attr;
          }
      }
      continue;
    }
    if (fr < 0 || fr >= w.rows) continue;
    bool cur = w.running && fl->number == w.current;
    uint8_t a = field_attr(w, *fl, cur);
    std::string s = fl->shown();
    for (int i = 0; i < fl->width; ++i) {
      int pi = fl->offset + i;
      if (pi < 0 || pi >= static_cast<int>(s.size())) break;
      int c = fc + i;
      if (c < 0 || c >= w.cols) continue;
      uint8_t attr = a;
      // A field with colours of its own (a menu's separator, a greyed item)
      // shows them everywhere, its hot-key position too.
      if (pi == fl->hot && !fl->own_colours) attr = cur ? w.colour[colour_current_hot] : w.colour[colour_hot];
      cv.put(b + fr, b + c, static_cast<uint8_t>(s[pi]), attr);
    }
  }
  if (w.border && w.border->paint && b) w.border->paint(w, cv);
}

// The screen position of the current field's cursor, or false.
bool cursor_position(window& w, int& row, int& col) {
  field* f = form_field(w.frm, w.current);
  if (!f || !f->wants_cursor) return false;
  int k = 0, idx = -1;
  for (int i = 0; i < static_cast<int>(f->picture.size()); ++i)
    if (f->picture[i] == '#') {
      if (k == f->cursor) {
        idx = i;
        break;
      }
      ++k;
    }
  if (idx < 0) {
    // past the last writable position: after it
    idx = static_cast<int>(f->picture.size());
    for (int i = static_cast<int>(f->picture.size()) - 1; i >= 0; --i)
      if (f->picture[i] == '#') {
        idx = i + (f->cursor >= f->writable() ? 1 : 0);
        break;
      }
  }
  // Scroll the field so the cursor is visible.
  if (idx < f->offset) f->offset = idx;
  if (idx >= f->offset + f->width) f->offset = idx - f->width + 1;
  if (f->offset < 0) f->offset = 0;
  row = w.row + f->row - w.view_row;
  col = w.col + f->col - w.view_col + idx - f->offset;
  return true;
}

void load_fields(window& w) {
  for (field* f : w.frm->fields) {
    if (f->loaded) continue;
    f->loaded = true;
    if (f->kind && f->kind->opened) f->kind->opened(w, *f);
  }
}

}  // namespace

int field::height() const {
  if (box && box_inside) return box->rows + 2 * window_border_size(*box) + (box->shadow ? 1 : 0);
  return 1;
}

int field::span() const {
  if (box && box_inside) return box->cols + 2 * window_border_size(*box) + (box->shadow ? 1 : 0);
  return width;
}

// ---- borders ----

namespace {

void frame_edges(const window& w, window_canvas& c, std::string_view e) {
  int H = w.rows + 2, W = w.cols + 2;
  uint8_t a = w.border_attr;
  auto ch = [&](int i) { return static_cast<uint8_t>(e[i]); };
  for (int x = 1; x < W - 1; ++x) {
    c.put(0, x, ch(1), a);
    c.put(H - 1, x, ch(5), a);
  }
  for (int y = 1; y < H - 1; ++y) {
    c.put(y, 0, ch(7), a);
    c.put(y, W - 1, ch(3), a);
  }
  c.put(0, 0, ch(0), a);
  c.put(0, W - 1, ch(2), a);
  c.put(H - 1, W - 1, ch(4), a);
  c.put(H - 1, 0, ch(6), a);
}

// The title centred on the top edge; with marks, "► title ◄".
void frame_title(const window& w, window_canvas& c, bool title_marks) {
  if (w.title.empty()) return;
  int W = w.cols + 2;
  std::string t = title_marks ? std::string("\x10 ") + w.title + " \x11" : w.title;
  int room = title_marks ? W - 4 : W - 2;
  if (room < 0) room = 0;
  if (static_cast<int>(t.size()) > room) t.resize(room);
  c.text(0, (W - static_cast<int>(t.size())) / 2, t, w.border_attr);
}

void frame_prompt(const window& w, window_canvas& c) {
  if (w.prompt.empty()) return;
  int H = w.rows + 2, W = w.cols + 2;
  std::string p = w.prompt.substr(0, std::min<size_t>(80, std::max(0, W - 2)));
  c.text(H - 1, 1, p, w.border_attr);
}

}  // namespace

void paint_frame(const window& w, window_canvas& c, std::string_view e, bool title_marks) {
  frame_edges(w, c, e);
  frame_title(w, c, title_marks);
  frame_prompt(w, c);
}

namespace {

void paint_none(const window&, window_canvas&) {}
void paint_single(const window& w, window_canvas& c) { paint_frame(w, c, "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3", false); }
void paint_double(const window& w, window_canvas& c) { paint_frame(w, c, "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA", false); }

void paint_vertical_bar(const window& w, window_canvas& c) {
  int H = w.rows + 2, W = w.cols + 2;
  int total = w.extent_rows ? w.extent_rows : w.frm->height();
  int top = w.view_row;
  if (H < 4 || total <= w.rows) return;
  uint8_t a = w.border_attr;
  c.put(1, W - 1, 0x1E, a);
  c.put(H - 2, W - 1, 0x1F, a);
  int track = H - 4;
  if (track <= 0) return;
  for (int y = 0; y < track; ++y) c.put(2 + y, W - 1, 0xB0, a);
  int thumb = static_cast<int>(static_cast<long>(top) * (track - 1) / std::max(1, total - w.rows));
  c.put(2 + std::clamp(thumb, 0, track - 1), W - 1, 0xB2, a);
}

void paint_single_scroll(const window& w, window_canvas& c) {
  paint_single(w, c);
  paint_vertical_bar(w, c);
}

// The close mark, then the title over it when the title is that long.
void paint_dialog(const window& w, window_canvas& c) {
  frame_edges(w, c, "\xD5\xCD\xB8\xB3\xD9\xC4\xC0\xB3");
  frame_prompt(w, c);
  if (w.cols + 2 >= 5) {
    c.put(0, 1, '[', w.border_attr);
    c.put(0, 2, 0xFE, w.border_attr);
    c.put(0, 3, ']', w.border_attr);
  }
  frame_title(w, c, true);
}

void paint_scroll(const window& w, window_canvas& c) {
  paint_single_scroll(w, c);
  int H = w.rows + 2, W = w.cols + 2;
  if (W < 4) return;
  uint8_t a = w.border_attr;
  int total = w.frm->width();
  int left = w.view_col;
  bool hidden_left = left > 0;
  bool hidden_right = left + w.cols < total;
  // As the vertical bar: only a view that can move sideways shows one (the
  // bottom line keeps its prompt otherwise).
  if (!hidden_left && !hidden_right) return;
  c.put(H - 1, 1, hidden_left ? 0x11 : 0xC4, a);
  c.put(H - 1, W - 2, hidden_right ? 0x10 : 0xC4, a);
  int track = W - 4;
  if (track <= 0) return;
  int span = std::max(total, w.cols);
  int start = static_cast<int>(static_cast<long>(left) * track / span);
  int end = static_cast<int>(static_cast<long>(std::min(span, left + w.cols)) * track / span);
  if (end <= start) end = start + 1;
  for (int x = 0; x < track; ++x) c.put(H - 1, 2 + x, x >= start && x < end ? 0xB2 : 0xB0, a);
}

}  // namespace

namespace {

void scroll_by(window& w, int dr, int dc) {
  field* cur = form_field(w.frm, w.current);
  if (dr && w.running && cur) {
    int n = form_field_count(w.frm), to = w.current;
    for (int step_count = 0; step_count < std::abs(dr); ++step_count) {
      int i = to + (dr < 0 ? -1 : 1);
      while (i >= 0 && i < n && !field_enterable(*w.frm->fields[i])) i += dr < 0 ? -1 : 1;
      if (i < 0 || i >= n) break;
      to = i;
    }
    if (to != w.current) w.move = to;
  } else if (dr) {
    int total = w.extent_rows ? w.extent_rows : w.frm->height();
    w.view_row = std::clamp(w.view_row + dr, 0, std::max(0, total - w.rows));
  }
  if (dc) {
    int total = w.frm->width();
    w.view_col = std::clamp(w.view_col + dc, 0, std::max(0, total - w.cols));
  }
}

void show_now(window& w) {
  window_paint(&w);
  screen_refresh();
}

// Scrolls once, then again and again while the button stays down.
void repeat_scroll(window& w, int dr, int dc) {
  scroll_by(w, dr, dc);
  show_now(w);
  int wait = mouse_first_wait;
  for (int guard = 0; guard < 100000; ++guard) {
    input_event ev;
    if (screen_poll_input(ev, wait * 10)) {
      if (ev.kind == input_event::mouse_release) return;
      if (ev.kind == input_event::key_press || ev.kind == input_event::mouse_press) {
        push_pending_event(ev);
        return;
      }
      continue;
    }
    if (w.move >= 0) return;
    scroll_by(w, dr, dc);
    show_now(w);
    wait = mouse_repeat_wait;
  }
}

// Follows the pointer along a track: position within the track's length
// moves the view in proportion.
void drag_track(window& w, bool vertical, int first, int length, input_event ev) {
  for (int guard = 0; guard < 100000; ++guard) {
    int total = vertical ? (w.extent_rows ? w.extent_rows : w.frm->height()) : w.frm->width();
    int shown = vertical ? w.rows : w.cols;
    int at = (vertical ? ev.row : ev.col) - first;
    int target = length > 1 ? at * std::max(0, total - shown) / (length - 1) : 0;
    int now = vertical ? w.view_row : w.view_col;
    if (vertical && form_field(w.frm, w.current) && w.running) {
      // In a list the current field follows the pointer.
      now = w.frm->fields[w.current]->row;
      target = length > 1 ? at * std::max(0, w.frm->height() - 1) / (length - 1) : 0;
    }
    if (target != now) {
      scroll_by(w, vertical ? target - now : 0, vertical ? 0 : target - now);
      show_now(w);
    }
    if (w.move >= 0) return;
    for (;;) {
      if (!screen_poll_input(ev, 100)) continue;
      if (ev.kind == input_event::mouse_release) return;
      if (ev.kind == input_event::mouse_drag || ev.kind == input_event::mouse_press) break;
      if (ev.kind == input_event::key_press) {
        push_pending_event(ev);
        return;
      }
    }
  }
}

int scroll_bar_mouse(window& w, const input_event& ev) {
  int H = w.rows + 2, W = w.cols + 2;
  int r = ev.row - (w.row - 1), c = ev.col - (w.col - 1);
  if (c == W - 1 && r >= 1 && r <= H - 2 && H >= 4) {
    if (r == 1) repeat_scroll(w, -1, 0);
    else if (r == H - 2) repeat_scroll(w, 1, 0);
    else drag_track(w, true, w.row + 1, H - 4, ev);
    return 1;
  }
  if (w.border == &scroll_frame && r == H - 1 && c >= 1 && c <= W - 2 && W >= 5) {
    if (c == 1) repeat_scroll(w, 0, -1);
    else if (c == W - 2) repeat_scroll(w, 0, 1);
    else drag_track(w, false, w.col + 1, W - 4, ev);
    return 1;
  }
  return 0;
}

}  // namespace

const border_style no_border{0, paint_none, nullptr};
const border_style single_frame{1, paint_single, nullptr};
const border_style double_frame{1, paint_double, nullptr};
const border_style single_scroll_frame{1, paint_single_scroll, scroll_bar_mouse};
const border_style dialog_frame{1, paint_dialog, nullptr};
const border_style scroll_frame{1, paint_scroll, scroll_bar_mouse};

// ---- windows ----

window* window_open(form* f) {
  if (!f) return nullptr;
  auto* w = new window();
  w->frm = f;
  f->owner = w;
  for (field* fl : f->fields)
    if (fl->box && fl->box_inside) fl->box->parent = w;
  w->rows = std::max(1, f->height());
  w->cols = std::max(1, f->width());
  window_set_size(w, w->rows, w->cols);
  return w;
}

namespace {
// Makes a change that moves or resizes the box: a shown window leaves the
// screen first and comes back changed.
template <class Change>
void reshow(window* w, Change change) {
  bool was = w->shown && !w->parent;
  if (was) hide_layer(*w);
  change();
  if (was) window_paint(w);
}

// The interior size, kept so the box fits on the screen.
void fit_size(window& w, int rows, int cols) {
  int b = window_border_size(w);
  w.rows = std::clamp(rows, 1, std::max(1, screen().rows - 2 * b));
  w.cols = std::clamp(cols, 1, std::max(1, screen().cols - 2 * b));
}
}  // namespace

void window_set_size(window* w, int rows, int cols) {
  if (!w) return;
  reshow(w, [&] { fit_size(*w, rows, cols); });
}

void window_set_position(window* w, int row, int col) {
  if (!w) return;
  reshow(w, [&] {
    w->row = row;
    w->col = col;
  });
}

void window_centre(window* w) {
  if (!w) return;
  int b = window_border_size(*w);
  int r = (screen().rows - (w->rows + 2 * b)) / 2 + b;
  int c = (screen().cols - (w->cols + 2 * b)) / 2 + b;
  window_set_position(w, std::max(b, r), std::max(b, c));
}

void window_set_colours(window* w, uint8_t text, uint8_t fld, uint8_t current, uint8_t hot, uint8_t current_hot) {
  if (!w) return;
  w->colour[colour_text] = text;
  w->colour[colour_field] = fld;
  w->colour[colour_current] = current;
  w->colour[colour_hot] = hot;
  w->colour[colour_current_hot] = current_hot;
}

void window_set_border(window* w, const border_style& b, uint8_t attr) {
  if (!w) return;
  reshow(w, [&] {
    w->border = &b;
    w->border_attr = attr;
    // Keep the interior where it was; the border grows around it.
    fit_size(*w, w->rows, w->cols);
  });
}

void window_set_title(window* w, std::string_view text) {
  if (w) w->title = utf8_to_cp437(text);
}

namespace {
// The window whose border shows the prompt line: the nearest with a border.
window* prompt_owner(window* w) {
  window* x = w;
  while (x && window_border_size(*x) == 0 && x->parent) x = x->parent;
  return x;
}
void show_prompt(window* w, std::string_view cp437) {
  window* x = prompt_owner(w);
  if (x) x->prompt = std::string(cp437.substr(0, 80));
}
}  // namespace

void window_set_prompt(window* w, std::string_view text) {
  if (!w) return;
  w->base_prompt = utf8_to_cp437(text).substr(0, 80);
  show_prompt(w, w->base_prompt);
}

void window_set_shadow(window* w, bool on, uint8_t attr) {
  if (!w) return;
  reshow(w, [&] {
    w->shadow = on;
    w->shadow_attr = attr;
  });
}

void window_set_field_colours(window* w, int n, uint8_t normal, uint8_t current) {
  field* f = w ? form_field(w->frm, n) : nullptr;
  if (!f) return;
  f->attr_normal = normal;
  f->attr_current = current;
  f->own_colours = true;
}

int window_border_size(const window& w) { return w.border ? w.border->size : 0; }

bool window_frame_contains(const window& w, int row, int col) {
  int b = window_border_size(w);
  return row >= w.row - b && row < w.row + w.rows + b && col >= w.col - b && col < w.col + w.cols + b;
}

void window_paint(window* w) {
  if (!w) return;
  if (w->parent) {
    window* r = root_of(w);
    if (r->shown) window_paint(r);
    return;
  }
  load_fields(*w);
  for (field* fl : w->frm->fields)
    if (fl->box && fl->box_inside) load_fields(*fl->box);
  if (!w->shown) show_layer(*w);
  place_box(*w);
  // Straight into the image; its shadow cells are never read (they show
  // what lies under them).
  int b = window_border_size(*w);
  window_canvas cv{w->image.data(), w->rows + 2 * b, w->box_w};
  render(*w, cv, w->box_row, w->box_col);
  composite(*w);
}

void window_exit(window& w, int value) {
  w.ending = true;
  w.exit_value = value;
}

void window_goto_field(window* w, int n) {
  if (!w || !form_field(w->frm, n)) return;
  if (w->running) w->move = n;
  else w->current = n;
}

void window_reload_fields(window* w) {
  if (!w) return;
  for (field* f : w->frm->fields) {
    f->loaded = false;  // the next paint or run reads the variable
    if (f->box && f->box_inside) window_reload_fields(f->box);
  }
}

field* field_of(window* w, int n) { return w ? form_field(w->frm, n) : nullptr; }
field* field_named(window* w, std::string_view name) { return w ? form_field_named(w->frm, name) : nullptr; }

std::string field_text(const field* f) { return f ? f->record : std::string(); }
std::string field_exact_text(const field* f) {
  return f ? f->record.substr(0, static_cast<size_t>(std::clamp(f->text_length, 0, f->writable()))) : std::string();
}

void field_set_text(field* f, std::string_view s) {
  if (!f) return;
  for (size_t i = 0; i < f->record.size(); ++i) f->record[i] = i < s.size() ? s[i] : ' ';
  f->text_length = static_cast<int>(std::min(s.size(), f->record.size()));
}

void window_close(window* w) {
  if (!w) return;
  std::erase(paint_later, w);
  if (w->shown && !w->parent) hide_layer(*w);
  if (w->frm)
    for (field* fl : w->frm->fields)
      if (fl->box) {
        window* inner = fl->box;
        fl->box = nullptr;
        inner->parent = nullptr;
        window_close(inner);
      }
  delete w->frm;
  if (w->free_user) w->free_user(w->user);
  delete w;
}

void window_hide(window* w) {
  if (w && w->shown && !w->parent) hide_layer(*w);
}

window* window_top() { return layers.empty() ? nullptr : layers.back(); }

// ---- keys ----

key_wait_hook set_key_wait_hook(key_wait_hook h) {
  key_wait_hook old = hook;
  if (old) old(3);
  hook = h;
  hook_more = false;
  line_quiet = true;
  if (hook) hook(2);
  return old;
}

void window_paint_later(window* w) {
  if (w && std::find(paint_later.begin(), paint_later.end(), w) == paint_later.end()) paint_later.push_back(w);
}

namespace {
void paint_waiting_windows() {
  std::vector<window*> list;
  list.swap(paint_later);
  for (window* w : list)
    if (w->shown) window_paint(w);
}

// While the hook floods, a flush at most every interval; otherwise at once.
void show_changes(bool busy) {
  // While the hook has more waiting it is polled again at once, a host
  // line at a time: the clock is read at every eighth of those polls only.
  static unsigned more_polls = 0;
  if (busy && hook_more && ++more_polls % 8 != 0) return;
  uint64_t now = clock_ms();
  if (busy && now - last_show_ms < ui_flush_interval_ms && now >= last_show_ms) return;
  paint_waiting_windows();
  if (screen_refresh_if_changed()) last_show_ms = now;
}

bool useful(const input_event& ev) { return ev.kind == input_event::key_press || ev.kind == input_event::mouse_press; }
bool hook_key(int code, input_event& ev) {
  if (!hook) return false;
  int r = hook(code);
  hook_more = r == UI_NO_KEY_MORE;
  if (hook_more) line_quiet = false;
  if (r != 0 && r != UI_NO_KEY && r != UI_NO_KEY_MORE) {
    ev = input_event{input_event::key_press, static_cast<key_word>(r)};
    return true;
  }
  show_changes(hook_more || !line_quiet);
  return false;
}

// Waits for input while the hook has nothing more: the wait ends early when
// a port's bell rings. True with a useful event.
bool wait_between_polls(input_event& ev, int timeout_ms) {
  bool got = screen_poll_input(ev, timeout_ms);
  bool rang = input_wake_rang();
  if (!got && !rang && timeout_ms > 0) line_quiet = true;
  return got;
}
}  // namespace

void ui_show_changes() { show_changes(false); }

void ui_idle() {
  show_changes(hook_more || !line_quiet);
  if (hook_more || !pending.empty()) return;
  input_event ev;
  if (wait_between_polls(ev, 10)) {
    if (useful(ev)) pending.push_back(ev);
    else if (ev.kind == input_event::resize) screen_refresh();
  }
}

int key_ready() {
  if (!pending.empty()) return 1;
  input_event ev;
  if (hook_key(1, ev)) {
    pending.push_back(ev);
    return 1;
  }
  while (screen_poll_input(ev, 0)) {
    if (useful(ev)) {
      pending.push_back(ev);
      return 1;
    }
  }
  return 0;
}

input_event wait_event() {
  paint_waiting_windows();
  screen_refresh();
  last_show_ms = clock_ms();
  for (;;) {
    if (!pending.empty()) {
      input_event ev = pending.front();
      pending.pop_front();
      return ev;
    }
    input_event ev;
    if (hook_key(0, ev)) return ev;
    if (wait_between_polls(ev, !hook ? 100 : hook_more ? 0 : 10)) {
      if (useful(ev)) return ev;
      if (ev.kind == input_event::resize) screen_refresh();
    }
  }
}

key_word wait_key() {
  for (;;) {
    input_event ev = wait_event();
    if (ev.kind == input_event::key_press) return ev.key;
  }
}

key_word read_key() { return wait_key(); }

void push_pending_key(key_word k) { pending.push_front(input_event{input_event::key_press, k}); }
void push_pending_event(const input_event& ev) { pending.push_front(ev); }
void clear_pending_input() { pending.clear(); }

help_handler set_help_handler(help_handler h) {
  help_handler old = help;
  help = h;
  return old;
}

void request_help(int context, int paragraph) {
  if (help) help(context, paragraph);
}

void ui_beep() { tone(880, 60); }

// ---- the run ----

namespace {

void invalid_entry(window& w) {
  ui_beep();
  window* owner = prompt_owner(&w);
  std::string keep = owner ? owner->prompt : std::string();
  show_prompt(&w, "Invalid Entry");
  window_paint(&w);
  input_event ev = wait_event();
  push_pending_event(ev);
  if (owner) owner->prompt = keep;
}

// A run with no field to work: keys go to the key routine, Esc ends it.
void run_without_fields(window& w) {
  while (!w.ending) {
    window_paint(&w);
    screen().shape = cursor_shape::hidden;
    input_event ev = wait_event();
    if (ev.kind == input_event::mouse_press) {
      if (w.mouse_fn && w.mouse_fn(w, ev)) continue;
      if (w.border && w.border->mouse && w.border->mouse(w, ev)) continue;
      if (w.parent && !covers(*root_of(&w), ev.row, ev.col)) {
        push_pending_event(ev);
        window_exit(w, UI_MOUSE_ELSEWHERE);
      }
      continue;
    }
    if (w.key_fn && w.key_fn(w, ev.key)) continue;
    if (ev.key == KEY_ESC) window_exit(w, 0);
    else if (ev.key == KEY_F1) request_help(w.help, 0);
    else if (w.parent && (ev.key == KEY_UP || ev.key == KEY_SHIFT_TAB)) window_exit(w, UI_EXIT_UP);
    else if (w.parent && (ev.key == KEY_DOWN || ev.key == KEY_TAB || ev.key == KEY_ENTER)) window_exit(w, UI_EXIT_DOWN);
    else field_pass_key_out(w, ev.key);
  }
}

}  // namespace

int window_run(window* wp) {
  if (!wp) return 0;
  window& w = *wp;
  if (!w.parent && !w.shown) window_paint(&w);
  load_fields(w);
  bool outer_running = w.running;
  w.running = true;
  w.ending = false;
  w.exit_value = 0;
  w.move = -1;
  if (w.paint_fn) w.paint_fn(w, 0);
  int cur = w.current;
  field* cf = form_field(w.frm, cur);
  if (!cf || !field_enterable(*cf)) cur = field_edge(w, false);
  if (cur < 0) {
    run_without_fields(w);
  } else {
    int redirects = 0;
    while (!w.ending) {
      w.current = cur;
      field& f = *w.frm->fields[cur];
      if (w.field_fn && redirects < 8) {
        int to = w.field_fn(w, 0, f);
        if (to >= 0 && to != cur && form_field(w.frm, to) && field_enterable(*form_field(w.frm, to))) {
          cur = to;
          ++redirects;
          continue;
        }
      }
      redirects = 0;
      const char* p = f.data_at(0);
      show_prompt(&w, p ? std::string_view(p) : std::string_view(w.base_prompt));
      if (f.kind && f.kind->entered) f.kind->entered(w, f);
      w.move = -1;
      if (f.kind && f.kind->key_loop) f.kind->key_loop(w, f);
      else field_common_loop(w, f);
      bool esc = w.ending && w.exit_value == 0;
      if (!esc && f.kind && f.kind->left && !f.kind->left(w, f)) {
        w.ending = false;
        w.move = -1;
        invalid_entry(w);
        continue;
      }
      if (!esc && w.field_fn && !w.field_fn(w, 1, f)) {
        w.ending = false;
        w.move = -1;
        continue;
      }
      if (w.ending) break;
      if (w.move >= 0 && form_field(w.frm, w.move)) cur = w.move;
      w.move = -1;
    }
  }
  for (field* f : w.frm->fields)
    if (f->kind && f->kind->ended) f->kind->ended(w, *f);
  if (w.paint_fn) w.paint_fn(w, 1);
  w.running = outer_running;
  w.ending = false;
  w.move = -1;
  window_paint(&w);
  return w.exit_value;
}

// ---- helpers for field kinds ----

bool field_active(const window& w) { return !w.ending && w.move < 0; }

bool field_enterable(const field& f) {
  if (f.is_protected) return false;
  if (f.box && f.box_inside) {
    for (field* x : f.box->frm->fields)
      if (field_enterable(*x)) return true;
    return false;
  }
  return true;
}

key_word field_key(window& w, field& f) {
  window_paint(&w);
  field* cur = form_field(w.frm, w.current);
  int offset_before = cur ? cur->offset : 0;
  int r, c;
  if (!w.hide_cursor && cursor_position(w, r, c) && screen().inside(r, c)) {
    screen().cursor_row = r;
    screen().cursor_col = c;
    screen().shape = f.insert ? cursor_shape::block : cursor_shape::normal;
    if (cur->offset != offset_before) window_paint(&w);  // the field scrolled to show the cursor
  } else {
    screen().shape = cursor_shape::hidden;
  }
  input_event ev = wait_event();
  if (ev.kind == input_event::mouse_press) {
    if (w.mouse_fn && w.mouse_fn(w, ev)) return 0;
    if (!w.ending && w.move < 0) {
      // Inside this window's interior: the field under the pointer.
      int fr = ev.row - w.row + w.view_row, fc = ev.col - w.col + w.view_col;
      bool in = ev.row >= w.row && ev.row < w.row + w.rows && ev.col >= w.col && ev.col < w.col + w.cols;
      if (in) {
        if (!w.standard_mouse) return 0;
        for (field* x : w.frm->fields) {
          if (fr < x->row || fr >= x->row + x->height() || fc < x->col || fc >= x->col + x->span()) continue;
          if (!field_enterable(*x)) return 0;
          if (x->box && x->box_inside) {
            if (x->number != w.current) window_goto_field(&w, x->number);
            push_pending_event(ev);
            return 0;
          }
          if (x->number == w.current) {
            if (w.key_fn && w.key_fn(w, UI_CLICK)) return 0;
            return UI_CLICK;
          }
          window_goto_field(&w, x->number);
          push_pending_key(UI_CLICK);
          return 0;
        }
        return 0;
      }
      bool in_box = window_frame_contains(w, ev.row, ev.col);
      if (in_box && w.border && w.border->mouse) w.border->mouse(w, ev);
      if (!in_box && w.parent) {
        push_pending_event(ev);
        window_exit(w, UI_MOUSE_ELSEWHERE);
      }
    }
    return 0;
  }
  if (w.key_fn && w.key_fn(w, ev.key)) return 0;
  return ev.key;
}

int field_pass_key_out(window& w, key_word k) {
  for (window* p = w.parent; p; p = p->parent) {
    if (!p->key_fn || !p->key_fn(*p, k)) continue;
    if (p->ending || p->move >= 0)
      for (window* x = &w; x != p; x = x->parent) window_exit(*x, UI_EXIT_MOVED);
    return 1;
  }
  return 0;
}

namespace {

int step(const window& w, int from, int dir) {
  int n = form_field_count(w.frm);
  for (int i = from + dir; i >= 0 && i < n; i += dir)
    if (field_enterable(*w.frm->fields[i])) return i;
  return -1;
}

}  // namespace

int field_edge(const window& w, bool last, const field_kind* only) {
  int n = form_field_count(w.frm);
  for (int i = last ? n - 1 : 0; i >= 0 && i < n; i += last ? -1 : 1) {
    const field& x = *w.frm->fields[i];
    if ((!only || x.kind == only) && field_enterable(x)) return i;
  }
  return -1;
}

void field_common_loop(window& w, field& f) {
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (k && !field_common_key(w, f, k)) field_pass_key_out(w, k);
  }
}

void field_move_next(window& w, bool wrap) {
  int to = step(w, w.current, 1);
  if (to < 0 && w.parent && !wrap) return window_exit(w, UI_EXIT_DOWN);
  if (to < 0 && wrap) to = field_edge(w, false);
  if (to >= 0 && to != w.current) w.move = to;
}

void field_move_previous(window& w, bool wrap) {
  int to = step(w, w.current, -1);
  if (to < 0 && w.parent && !wrap) return window_exit(w, UI_EXIT_UP);
  if (to < 0 && wrap) to = field_edge(w, true);
  if (to >= 0 && to != w.current) w.move = to;
}

void field_move_up(window& w) { field_move_previous(w, false); }
void field_move_down(window& w) { field_move_next(w, false); }

namespace {
void move_sideways(window& w, int dir) {
  field* cur = form_field(w.frm, w.current);
  if (!cur) return;
  int best = -1, best_d = 1 << 30;
  for (field* x : w.frm->fields) {
    if (x == cur || !field_enterable(*x) || x->row != cur->row) continue;
    int d = (x->col - cur->col) * dir;
    if (d > 0 && d < best_d) {
      best = x->number;
      best_d = d;
    }
  }
  if (best >= 0) {
    w.move = best;
    return;
  }
  if (w.parent) return window_exit(w, dir < 0 ? UI_EXIT_LEFT : UI_EXIT_RIGHT);
  if (dir < 0) field_move_previous(w, false);
  else field_move_next(w, false);
}
}  // namespace

int tab_around_fields(window& w, key_word k) {
  if (k != KEY_TAB && k != KEY_SHIFT_TAB) return 0;
  window& dialog = w.parent ? *w.parent : w;
  if (k == KEY_TAB) field_move_next(dialog, true);
  else field_move_previous(dialog, true);
  if (&dialog != &w && (dialog.move >= 0 || dialog.ending)) window_exit(w, UI_EXIT_MOVED);
  return 1;
}

void field_move_left(window& w) { move_sideways(w, -1); }
void field_move_right(window& w) { move_sideways(w, 1); }

int field_common_key(window& w, field& f, key_word k, bool choose_on_enter) {
  switch (k) {
    case KEY_ESC: window_exit(w, 0); return 1;
    case KEY_ENTER:
      if (choose_on_enter) {
        field_choose(w, f);
        return 1;
      }
      if (step(w, f.number, 1) >= 0) field_move_next(w, false);
      else if (w.parent) window_exit(w, UI_EXIT_DOWN);  // on to the next field outside
      else window_exit(w, f.number + 1);
      return 1;
    case KEY_UP: field_move_up(w); return 1;
    case KEY_DOWN: field_move_down(w); return 1;
    case KEY_TAB:
      if (w.parent && step(w, f.number, 1) < 0) {
        window_exit(w, UI_EXIT_RIGHT);
        return 1;
      }
      field_move_next(w, true);
      return 1;
    case KEY_SHIFT_TAB:
      if (w.parent && step(w, f.number, -1) < 0) {
        window_exit(w, UI_EXIT_LEFT);
        return 1;
      }
      field_move_previous(w, true);
      return 1;
    case KEY_PGUP:
    case KEY_PGDN: {
      int target_row = f.row + (k == KEY_PGDN ? w.rows : -w.rows);
      int best = -1;
      for (field* x : w.frm->fields) {
        if (!field_enterable(*x)) continue;
        if (k == KEY_PGDN ? x->row <= target_row : x->row >= target_row) {
          if (k == KEY_PGDN || best < 0) best = x->number;
        }
      }
      if (best >= 0 && best != f.number) {
        if (k == KEY_PGDN) w.view_row = std::max(0, w.view_row + w.rows);
        else w.view_row = std::max(0, w.view_row - w.rows);
        w.move = best;
      }
      return 1;
    }
    case KEY_F1: {
      window* x = &w;
      while (x->parent && !x->help) x = x->parent;
      request_help(x->help, f.number + 1);
      return 1;
    }
    default: return 0;
  }
}

int field_hot_key(window& w, key_word k, bool choose) {
  uint8_t ch = key_char(k);
  if (ch < 32 || ch > 126) return 0;
  int up = toupper(ch);
  for (field* x : w.frm->fields) {
    if (x->hot < 0 || !field_enterable(*x)) continue;
    std::string s = x->shown();
    if (x->hot >= static_cast<int>(s.size())) continue;
    if (toupper(static_cast<unsigned char>(s[x->hot])) != up) continue;
    if (x->number != w.current) w.move = x->number;
    if (choose && (x->kind == &button_field || x->kind == &menu_bar_item)) {
      if (x->number == w.current && x->kind == &button_field) {
        field_choose(w, *x);
      } else {  // a menu item runs its command through its own loop
        push_pending_key(UI_CLICK);
      }
    }
    return 1;
  }
  return 0;
}

int button_value(const field& f) {
  const char* d = f.data_at(1);
  if (d) return atoi(d);
  return f.number + 1;
}

void field_choose(window& w, field& f) { window_exit(w, button_value(f)); }
