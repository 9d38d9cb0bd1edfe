#include "edit/editor_field.h"

#include <algorithm>
#include <cstring>

#include "edit/desktop_clipboard.h"
#include "edit/text_view.h"
#include "platform/screen.h"
#include "ui/fields.h"
#include "ui/form.h"
#include "ui/window.h"

namespace {

struct editor_record {
  editor_state ed;
  bool redraw = true;
};

editor_record& record_of(field& f) {
  if (!f.kind_state) {
    f.kind_state = new editor_record;
    f.free_state = [](void* p) { delete static_cast<editor_record*>(p); };
  }
  return *static_cast<editor_record*>(f.kind_state);
}

field* first_editor_field(window* w) {
  if (!w || !w->frm) return nullptr;
  for (field* f : w->frm->fields)
    if (f->kind == &editor_field) return f;
  return nullptr;
}

bool has_variable(const field& f) { return f.var.type == form_arg::buffer && f.var.buf && f.var.size > 0; }

// The visible rows go into the form's cells at their own row numbers, and
// the window's view and scroll extent follow the text's view, so the
// toolkit paints the text and the scroll bar shows where the view lies. The
// field (which shows nothing itself) moves along with the view, so the
// toolkit's keeping of the current field in view leaves the view alone.
void lay_into_form(window& w, field& f, editor_state& ed) {
  text_engine& t = ed.text;
  if (t.view_rows() != w.rows || t.view_cols() != w.cols) t.set_view(w.rows, w.cols);
  const int top = t.top_row(), left = t.left_col();
  form& fm = *w.frm;
  if (int(fm.rows.size()) < top + w.rows) fm.rows.resize(size_t(top + w.rows));
  const uint8_t text_attr = w.colour[colour_field], block_attr = w.colour[colour_current];
  for (int i = 0; i < w.rows; ++i) {
    auto& line = fm.rows[size_t(top + i)];
    if (int(line.size()) < left + w.cols) line.resize(size_t(left + w.cols));
  }
  for_each_view_cell(t, w.rows, w.cols, [&](int i, int j, uint8_t ch, bool marked) {
    fm.rows[size_t(top + i)][size_t(left + j)] = form_cell{ch, marked ? block_attr : text_attr, true};
  });
  w.view_row = top;
  w.view_col = left;
  w.extent_rows = std::max(t.row_count(), w.rows);
  f.row = top;
  f.col = left;
}

void paint(window& w, field& f, editor_record& rec) {
  lay_into_form(w, f, rec.ed);
  window_paint(&w);
  const text_engine& t = rec.ed.text;
  const int r = w.row + t.cursor_row() - t.top_row();
  const int c = w.col + t.cursor_col() - t.left_col();
  if (screen().inside(r, c)) {
    screen().cursor_row = r;
    screen().cursor_col = c;
    screen().shape = t.insert_mode() ? cursor_shape::normal : cursor_shape::block;
  } else {
    screen().shape = cursor_shape::hidden;
  }
}

// The frame's scroll bar: its column right of the text, the arrows on the
// first and last text rows, the track between them.
bool on_scroll_bar(const window& w, const input_event& ev) {
  return w.border == &single_scroll_frame && ev.col == w.col + w.cols && ev.row >= w.row && ev.row < w.row + w.rows &&
         w.extent_rows > w.rows;
}

// An arrow moves the cursor a row, the track a page towards the click.
void scroll_bar_click(const window& w, editor_state& ed, const input_event& ev) {
  text_engine& t = ed.text;
  if (ev.row == w.row) {
    t.move_rows(-1);
  } else if (ev.row == w.row + w.rows - 1) {
    t.move_rows(1);
  } else {
    const int track = w.rows - 2;
    const int thumb = track > 1 ? t.top_row() * (track - 1) / std::max(1, w.extent_rows - w.rows) : 0;
    if (ev.row - w.row - 1 < thumb) t.page_up();
    else if (ev.row - w.row - 1 > thumb) t.page_down();
  }
}

void show_status(window& w, const editor_state& ed) { window_set_prompt(&w, editor_status_line(ed)); }

// What the keys need from the field's window.
struct field_host : editor_host {
  window& w;
  field& f;
  editor_record& rec;
  field_host(window& win, field& fl, editor_record& r) : w(win), f(fl), rec(r) {}

  key_word next_key() override { return wait_key(); }
  void show_prompt(std::string_view cp437) override {
    window_set_prompt(&w, cp437);
    if (rec.redraw) {
      paint(w, f, rec);
      screen_refresh();
    }
  }
  void beep() override { ui_beep(); }
  int search_prompt(bool replacement) override {
    char pattern[51] = {}, repl[51] = {};
    std::strncpy(pattern, editor_search_pattern().c_str(), editor_pattern_max);
    std::strncpy(repl, editor_replacement().c_str(), editor_pattern_max);
    const int r = editor_search_prompt(replacement, pattern, repl);
    if (r == 0) return 0;
    editor_search_pattern() = pattern;
    if (replacement) editor_replacement() = repl;
    return r;
  }
  int paste_desktop(text_engine& text) override { return paste_windows_clipboard(text); }
  void set_redraw(bool on) override { rec.redraw = on; }
  void set_insert_cursor(bool) override {}  // the shape follows the mode at every paint
};

void editor_entered(window& w, field& f) {
  f.wants_cursor = false;
  show_status(w, record_of(f).ed);
}

int editor_left(window&, field&) { return 1; }

void editor_opened(window& w, field& f) {
  editor_record& rec = record_of(f);
  text_engine& t = rec.ed.text;
  t.set_view(w.rows, w.cols);
  if (has_variable(f) && t.limit() > 0) {
    t.clear();
    // A variable longer than the limit brings what fits, rather than an
    // empty text that the end of the run would then copy back over it.
    std::string_view v(f.var.buf, strnlen(f.var.buf, f.var.size));
    t.insert(v.substr(0, size_t(t.limit())));
  }
  t.text_end();
  t.set_insert_mode(true);
}

void editor_ended(window& w, field& f) {
  editor_record& rec = record_of(f);
  const text_engine& t = rec.ed.text;
  if (w.exit_value != UI_CANCEL && has_variable(f) && t.limit() > 0) {
    const size_t n = std::min({size_t(t.char_count()), size_t(t.limit()), f.var.size - 1});
    std::memcpy(f.var.buf, t.text_ref().data(), n);
    f.var.buf[n] = '\0';
  }
  rec.ed.clip.reset();
  rec.redraw = true;
}

void editor_key_loop(window& w, field& f) {
  editor_record& rec = record_of(f);
  field_host host(w, f, rec);
  while (field_active(w)) {
    paint(w, f, rec);
    const input_event ev = wait_event();
    if (ev.kind == input_event::mouse_press) {
      if (w.mouse_fn && w.mouse_fn(w, ev)) continue;
      const bool inside = ev.row >= w.row && ev.row < w.row + w.rows && ev.col >= w.col && ev.col < w.col + w.cols;
      if (inside && w.standard_mouse) {
        // A click in the text puts the cursor there.
        text_engine& t = rec.ed.text;
        t.move_to(t.top_row() + ev.row - w.row, t.left_col() + ev.col - w.col);
        show_status(w, rec.ed);
      } else if (on_scroll_bar(w, ev)) {
        scroll_bar_click(w, rec.ed, ev);
        show_status(w, rec.ed);
      } else if (!inside && w.parent) {
        // Outside an inner editor window: the outer window takes the click.
        if (!window_frame_contains(w, ev.row, ev.col)) {
          push_pending_event(ev);
          window_exit(w, UI_MOUSE_ELSEWHERE);
        }
      }
      continue;
    }
    if (ev.kind != input_event::key_press) continue;
    const key_word k = ev.key;
    if (w.key_fn && w.key_fn(w, k)) continue;
    if (!field_active(w)) break;
    if (k == KEY_F1 || (k >= KEY_PSEUDO_BASE && k < KEY_HOME)) {
      field_common_key(w, f, k);
      continue;
    }
    bool keep_prompt = false;
    const int exit = editor_key(rec.ed, k, host, keep_prompt);
    if (exit != editor_go_on) {
      window_exit(w, exit);
      break;
    }
    if (!keep_prompt) show_status(w, rec.ed);
  }
}

}  // namespace

const field_kind editor_field = {editor_entered, editor_left, editor_key_loop, editor_opened, editor_ended};

text_engine* editor_text(window* w) {
  field* f = first_editor_field(w);
  return f ? &record_of(*f).ed.text : nullptr;
}

void editor_show(window* w) {
  field* f = first_editor_field(w);
  if (!f) return;
  editor_record& rec = record_of(*f);
  lay_into_form(*w, *f, rec.ed);
  show_status(*w, rec.ed);
  if (w->shown || w->parent) window_paint(w);
}

void editor_set_limits(window* w, int line_width, long size_limit) {
  field* f = first_editor_field(w);
  if (!f) return;
  text_engine& t = record_of(*f).ed.text;
  t.set_width(line_width);
  t.set_limit(size_limit);
}

window* open_editor_window(const editor_window_setup& s) {
  form* fm = form_new();
  if (!fm) return nullptr;
  int ok = s.variable.empty() ? menu_Printf(fm, "@p[0,0]@fd2[]", nullptr, editor_field, nullptr, nullptr)
                              : menu_Printf(fm, "@p[0,0]@fd2[]", s.variable, editor_field, nullptr, nullptr);
  if (!ok) {
    form_discard(fm);
    return nullptr;
  }
  form_end(fm);
  window* w = window_open(fm);
  if (!w) return nullptr;
  window_set_size(w, s.rows, s.cols);
  window_set_colours(w, s.text_colour, s.field_colour, s.current_colour, s.text_colour, s.text_colour);
  window_set_border(w, single_scroll_frame, s.border_colour);
  w->help = s.help;
  editor_set_limits(w, s.line_width, s.size_limit);
  return w;
}

int editor_search_prompt(bool replace, std::span<char, 51> pattern, std::span<char, 51> replacement) {
  form* fm = form_new();
  if (!fm) return 0;
  std::span<char> p(pattern.data(), pattern.size()), r(replacement.data(), replacement.size());
  menu_Printf(fm, "%s  : @fw20[@[50,#]]", "Search", p, text_field);
  if (replace) menu_Printf(fm, "\n%s : @fw20[@[50,#]]", " Replace ", r, text_field);
  form_end(fm);
  window* w = window_open(fm);
  if (!w) return 0;
  window_set_position(w, 10, 20);
  window_set_border(w, single_frame, w->colour[colour_text]);
  w->standard_mouse = true;
  window_paint(w);
  const int result = window_run(w);
  // The characters as typed: a pattern or replacement may end in blanks.
  auto exact = [&](int n, std::span<char> into) {
    std::string text = field_exact_text(field_of(w, n));
    std::memcpy(into.data(), text.data(), text.size());
    into[text.size()] = 0;
  };
  if (result != 0) {
    exact(0, p);
    if (replace) exact(1, r);
  }
  window_close(w);
  return result;
}

int paste_windows_clipboard(window* editor_window) {
  text_engine* t = editor_text(editor_window);
  return t ? paste_windows_clipboard(*t) : 0;
}
