#include "platform/screen.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"

void text_screen::resize(int new_rows, int new_cols) {
  rows = new_rows;
  cols = new_cols;
  cells.assign(static_cast<size_t>(rows) * cols, cell{});
  cursor_row = cursor_col = 0;
  ++version;
}

void text_screen::put(int row, int col, uint8_t ch, uint8_t attr) {
  if (inside(row, col)) at(row, col) = cell{ch, attr};
  ++version;
}

void text_screen::put_text(int row, int col, std::string_view cp437, uint8_t attr) {
  for (unsigned char c : cp437) put(row, col++, c, attr);
  ++version;
}

void text_screen::fill(int row, int col, int height, int width, uint8_t ch, uint8_t attr) {
  for (int r = row; r < row + height; ++r)
    for (int c = col; c < col + width; ++c) put(r, c, ch, attr);
  ++version;
}

namespace {
text_screen the_screen;
std::unique_ptr<screen_backend> the_backend;
}  // namespace

text_screen& screen() { return the_screen; }

namespace {
// What the last flush showed: the screen's version and its cursor.
struct flushed_state {
  uint64_t version = ~0ull;
  int row = -1, col = -1;
  cursor_shape shape = cursor_shape::normal;
  bool mono = false;
  top_bit_mode top_bit = top_bit_mode::hidden;
} last_flushed;
}  // namespace

void screen_install_backend(std::unique_ptr<screen_backend> backend) {
  the_backend = std::move(backend);
  last_flushed = flushed_state{};
}

screen_backend* screen_backend_now() { return the_backend.get(); }

int screen_set_mode(int mode) {
  int have = the_backend ? the_backend->display_rows() : 25;
  int want = mode == 0x203 ? 50 : mode == 0x103 ? 43 : 25;
  if (want > have) return 0;
  bool mono = the_screen.mono;
  top_bit_mode top_bit = the_screen.top_bit;
  the_screen.resize(want, 80);
  the_screen.mono = mono;
  the_screen.top_bit = top_bit;
  if (the_backend) the_backend->invalidate();
  return 1;
}

void screen_refresh() {
  last_flushed = {the_screen.version, the_screen.cursor_row, the_screen.cursor_col,
                  the_screen.shape,   the_screen.mono,       the_screen.top_bit};
  if (the_backend) the_backend->flush(the_screen);
}

int screen_refresh_if_changed() {
  const text_screen& s = the_screen;
  if (s.version == last_flushed.version && s.cursor_row == last_flushed.row && s.cursor_col == last_flushed.col &&
      s.shape == last_flushed.shape && s.mono == last_flushed.mono && s.top_bit == last_flushed.top_bit)
    return 0;
  screen_refresh();
  return 1;
}

bool screen_poll_input(input_event& ev, int timeout_ms) {
  return the_backend && the_backend->poll_input(ev, timeout_ms);
}

void screen_suspend() {
  if (the_backend) the_backend->suspend();
}

void screen_resume() {
  if (the_backend) {
    the_backend->resume();
    the_backend->invalidate();
    the_backend->flush(the_screen);
  }
}

uint8_t mono_attribute(uint8_t attr) {
  // Backgrounds become black or grey; foregrounds black, grey or white, the
  // bright ones white, so text, fields and the current field stay apart
  // (0x17 text, 0x1F field, 0x0F current: black on grey, white on grey, white).
  int fg = attr & 0x07;
  bool bright = (attr & 0x08) != 0;
  int bg = (attr >> 4) & 0x07;
  if (bg == 0) {
    if (fg == 0 && !bright) return 0x00;
    return bright && fg != 0 ? 0x0F : 0x07;
  }
  if (bright) return fg == 0 ? 0x78 : 0x7F;
  return 0x70;
}

void headless_backend::flush(const text_screen& s) {
  shown = s;
  ++flushes;
}

bool headless_backend::poll_input(input_event& ev, int) {
  if (script.empty()) {
    if (++empty_reads > 10000) {
      fprintf(stderr, "headless screen: the test's key script ran out and the screen kept waiting\n");
      abort();
    }
    ev = input_event{input_event::key_press, KEY_ESC};
    return true;
  }
  empty_reads = 0;
  ev = script.front();
  script.pop_front();
  return true;
}

void headless_backend::push_key(key_word k) { script.push_back(input_event{input_event::key_press, k}); }

void headless_backend::push_keys(std::initializer_list<key_word> keys) {
  for (key_word k : keys) push_key(k);
}

void headless_backend::push_text(std::string_view text) {
  for (unsigned char c : text) push_key(key_for_char(c));
}

void headless_backend::push_mouse(int row, int col, int button) {
  input_event press{input_event::mouse_press, 0, row, col, button};
  input_event release{input_event::mouse_release, 0, row, col, button};
  script.push_back(press);
  script.push_back(release);
}

headless_backend& use_headless_screen(int rows, int cols) {
  auto backend = std::make_unique<headless_backend>();
  backend->rows = rows;
  backend->cols = cols;
  headless_backend& ref = *backend;
  screen_install_backend(std::move(backend));
  the_screen = text_screen{};
  the_screen.resize(25, cols);
  return ref;
}

std::string screen_text(int row, int col, int len) {
  const text_screen& s = the_screen;
  if (row < 0 || row >= s.rows) return {};
  int end = len < 0 ? s.cols : std::min(s.cols, col + len);
  std::string bytes;
  for (int c = std::max(col, 0); c < end; ++c) bytes += static_cast<char>(s.at(row, c).ch);
  return cp437_to_utf8(bytes);
}

std::string screen_attrs(int row, int col, int len) {
  const text_screen& s = the_screen;
  if (row < 0 || row >= s.rows) return {};
  int end = len < 0 ? s.cols : std::min(s.cols, col + len);
  std::string out;
  char buf[4];
  for (int c = std::max(col, 0); c < end; ++c) {
    snprintf(buf, sizeof buf, "%02X", s.at(row, c).attr);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

namespace {
// The rows of a rectangle as `line` gives them, each ended by "\n".
std::string rect_lines(std::string (*line)(int, int, int), int row, int col, int height, int width) {
  std::string out;
  for (int r = row; r < row + height; ++r) {
    out += line(r, col, width);
    out += '\n';
  }
  return out;
}
}  // namespace

std::string screen_dump() { return screen_rect_text(0, 0, the_screen.rows, -1); }

std::string screen_rect_text(int row, int col, int height, int width) {
  return rect_lines(screen_text, row, col, height, width);
}

std::string screen_rect_attrs(int row, int col, int height, int width) {
  return rect_lines(screen_attrs, row, col, height, width);
}
