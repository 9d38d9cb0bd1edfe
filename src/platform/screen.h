// The virtual text screen: rows x columns of cells, each a CP437 byte and a
// PC attribute (background * 16 + foreground), plus the cursor.
//
// The program draws only into this screen; screen_refresh() hands it to the
// installed backend, which shows what changed (a terminal through ncursesw,
// or a headless recorder in tests). Input events come from the same backend.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

struct cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const cell&) const = default;
};

enum class cursor_shape { normal, block, hidden };

// What the top bit of an attribute (0x80) means when a screen is drawn.
// ORU's own screens never show it (hidden); a board's screen shows it as
// blinking text, or with iCE colours as a bright background (background 8-15).
enum class top_bit_mode { hidden, blink, bright_background };

struct text_screen {
  int rows = 25;
  int cols = 80;
  std::vector<cell> cells = std::vector<cell>(25 * 80);
  int cursor_row = 0;
  int cursor_col = 0;
  cursor_shape shape = cursor_shape::normal;
  bool mono = false;  // show every attribute as black, grey or white
  top_bit_mode top_bit = top_bit_mode::hidden;
  // Counts writes through put, put_text, fill and resize, so a caller can
  // tell whether anything was drawn since the last flush.
  uint64_t version = 0;

  void resize(int new_rows, int new_cols);
  bool inside(int row, int col) const { return row >= 0 && row < rows && col >= 0 && col < cols; }
  cell& at(int row, int col) { return cells[static_cast<size_t>(row) * cols + col]; }
  const cell& at(int row, int col) const { return cells[static_cast<size_t>(row) * cols + col]; }
  // Writes clipped to the screen.
  void put(int row, int col, uint8_t ch, uint8_t attr);
  void put_text(int row, int col, std::string_view cp437, uint8_t attr);
  void fill(int row, int col, int height, int width, uint8_t ch, uint8_t attr);
};

// Input from the keyboard, the mouse and the terminal.
struct input_event {
  enum kind_t { none, key_press, mouse_press, mouse_release, mouse_drag, resize } kind = none;
  key_word key = 0;
  int row = 0;
  int col = 0;
  int button = 0;  // 1 left, 2 middle, 3 right
};

struct screen_backend {
  virtual ~screen_backend() = default;
  // Shows the screen; a backend draws only what changed since its last flush.
  virtual void flush(const text_screen& s) = 0;
  // Next input event within timeout_ms (0: do not wait); false when none,
  // also early when the input wake bell rang (platform/input_wake.h).
  virtual bool poll_input(input_event& ev, int timeout_ms) = 0;
  // Number of colours the display reports (2 for a monochrome one).
  virtual int colours() const = 0;
  // Rows and columns the display offers.
  virtual int display_rows() const = 0;
  virtual int display_cols() const = 0;
  // Hands the terminal back for a nested program, and takes it again.
  virtual void suspend() {}
  virtual void resume() {}
  // Forgets what is shown so the next flush redraws everything.
  virtual void invalidate() {}
};

// The program's one screen and its backend.
text_screen& screen();
void screen_install_backend(std::unique_ptr<screen_backend> backend);
screen_backend* screen_backend_now();
// Sets a text mode: 0x203 (50 rows) and 0x103 (43 rows) succeed only when the
// display has that many rows; anything else is 80 x 25. Returns 1 or 0.
int screen_set_mode(int mode);
void screen_refresh();
// Flushes only when cells or the cursor changed since the last flush;
// 1 when it flushed.
int screen_refresh_if_changed();
bool screen_poll_input(input_event& ev, int timeout_ms);
void screen_suspend();
void screen_resume();
// The monochrome mapping of an attribute: black, grey or white combinations
// (0x00, 0x07, 0x0F, 0x70, 0x78, 0x7F). The terminal backend applies it to
// every cell while text_screen::mono is set.
uint8_t mono_attribute(uint8_t attr);

// Headless backend for tests: records flushes, plays scripted input. When the
// script is empty it answers Esc, and gives up loudly after many such
// answers in a row, so a screen that never ends fails instead of hanging.
struct headless_backend : screen_backend {
  int rows = 25;
  int cols = 80;
  int colour_count = 16;
  std::deque<input_event> script;
  int flushes = 0;
  int empty_reads = 0;
  text_screen shown;

  void flush(const text_screen& s) override;
  bool poll_input(input_event& ev, int timeout_ms) override;
  int colours() const override { return colour_count; }
  int display_rows() const override { return rows; }
  int display_cols() const override { return cols; }

  void push_key(key_word k);
  void push_keys(std::initializer_list<key_word> keys);
  // Types text: each byte as the key the keyboard gives for it.
  void push_text(std::string_view text);
  void push_mouse(int row, int col, int button = 1);
};

// Installs a fresh headless backend on a fresh 80 x 25 screen and returns it.
headless_backend& use_headless_screen(int rows = 25, int cols = 80);

// Reading the screen back, for tests and for the capture of screen text.
// Characters of a row span as UTF-8 (len < 0: to the end of the row).
std::string screen_text(int row, int col = 0, int len = -1);
// Attributes of a row span as two hex digits each, blank-separated.
std::string screen_attrs(int row, int col = 0, int len = -1);
// The whole screen, one UTF-8 line per row, trailing blanks kept.
std::string screen_dump();
// A rectangle's characters (UTF-8) and attributes, one line per row.
std::string screen_rect_text(int row, int col, int height, int width);
std::string screen_rect_attrs(int row, int col, int height, int width);
