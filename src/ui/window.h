// Windows on forms: size, place, colours, border, title and prompt line,
// shadow, painting, the run loop and closing. A window owns its form from
// window_open() until window_close(), which also restores exactly what lay
// under it on the screen. Windows stack: a window opened while another runs
// (a pull-down, a message, one opened from the key-wait hook) lies on top and
// may be closed in any order.
//
// Every key the program reads goes through read_key()/wait_key(), which call
// the installed key-wait hook: code 2 when installed, 1 at every check for a
// waiting key, 0 repeatedly while waiting, 3 when removed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/screen.h"
#include "ui/form.h"

// The toolkit's own codes. Exit values of the run that are not buttons'.
enum : int {
  UI_NO_KEY = 0x4600,  // the key-wait hook's "no key" answer
  UI_CLICK = 0x4601,   // pseudo-key: a mouse click on the current field
  // Cancels a run: no key or click makes it (a click outside the running
  // window is ignored); a routine ends a run with it (window_exit) when what
  // the run was for is gone, and screens take it as "cancel": the Users
  // Manager saves nothing and asks nothing, the editor field keeps its
  // variable as it was.
  UI_CANCEL = 0x460C,
  UI_EXIT_UP = 0x460D,          // moved off the top of an inner window
  UI_EXIT_DOWN = 0x460E,        // moved off its bottom
  UI_EXIT_RIGHT = 0x460F,       // off its right side, or past its last field
  UI_EXIT_LEFT = 0x4610,        // off its left side, or before its first field
  UI_CLOSE_REQUEST = 0x4611,    // the window was asked to close
  UI_MOUSE_ELSEWHERE = 0x4612,  // a click outside an inner window, handed back out
  UI_EXIT_MOVED = 0x4613,       // an inner window's routine told the outer window where to go
  // The key-wait hook's answer "no key, and more input of its own is
  // waiting" (host bytes still in the port): the wait polls again at once
  // instead of sleeping.
  UI_NO_KEY_MORE = 0x4614,
};

// Colour slots of a window.
enum colour_slot { colour_text = 0, colour_field = 1, colour_current = 2, colour_hot = 3, colour_current_hot = 4 };

struct window;

// A border routine: its width on every side and the routine that draws it
// into the window's image (the outer box, origin at the top-left corner).
struct window_canvas {
  cell* cells;
  int height, width;
  void put(int r, int c, uint8_t ch, uint8_t attr) {
    if (r >= 0 && r < height && c >= 0 && c < width) cells[r * width + c] = cell{ch, attr};
  }
  void text(int r, int c, std::string_view s, uint8_t attr) {
    for (unsigned char ch : s) put(r, c++, ch, attr);
  }
};
struct border_style {
  int size;  // 0 or 1
  void (*paint)(const window& w, window_canvas& canvas);
  // A press on the border (scroll bars); 1 when it was handled.
  int (*mouse)(window& w, const input_event& ev);
};

// The toolkit's frames and the system's two.
extern const border_style no_border;
extern const border_style single_frame;         // "┌─┐│┘─└│"
extern const border_style double_frame;         // "╔═╗║╝═╚║"
extern const border_style single_scroll_frame;  // single line, vertical scroll bar on the right
extern const border_style dialog_frame;         // "╒═╕│┘─└│", close mark, title, prompt
extern const border_style scroll_frame;         // scroll bar plus the horizontal indicator
// How long a held mouse button waits before the arrows repeat: a first wait
// and then each further one, in units of 10 ms.
enum : int { mouse_first_wait = 30, mouse_repeat_wait = 5 };
// Draws an eight-character frame (top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left), with title and prompt.
void paint_frame(const window& w, window_canvas& c, std::string_view eight_cp437, bool title_marks);

// Key routine: sees each key first; nonzero: handled. Mouse routine: sees
// each mouse event (row and column on the screen); nonzero: handled.
using key_routine = int (*)(window& w, key_word key);
using mouse_routine = int (*)(window& w, const input_event& ev);
// Called as a run starts (event 0) and ends (event 1).
using paint_routine = void (*)(window& w, int event);
// Field event routine: a field is about to become current (event 0, may
// return another field number to go to instead, or -1), has been left
// (event 1, return 0 to keep the field current).
using field_event_routine = int (*)(window& w, int event, field& f);

struct window {
  form* frm = nullptr;
  int row = 0, col = 0;    // top-left of the interior on the screen
  int rows = 1, cols = 1;  // interior size
  uint8_t colour[5] = {0x07, 0x07, 0x70, 0x0F, 0x7F};
  uint8_t border_attr = 0x07;
  const border_style* border = &no_border;
  std::string title;        // CP437, the border's own copy
  std::string prompt;       // CP437, at most 80 characters
  std::string base_prompt;  // the window's own prompt, shown when a field has none
  bool shadow = false;
  uint8_t shadow_attr = 0x07;
  key_routine key_fn = nullptr;
  mouse_routine mouse_fn = nullptr;
  bool standard_mouse = true;
  paint_routine paint_fn = nullptr;
  field_event_routine field_fn = nullptr;
  int help = 0;
  bool hide_cursor = false;
  void* user = nullptr;                // the owner's record
  void (*free_user)(void*) = nullptr;  // frees it at close, when set

  // Scroll state: the view's first form row and column, and the rows the
  // vertical bar shows (set by whoever owns the content; 0: the form's height).
  // The scroll bars move the view over the form (in a list of fields, the
  // current field).
  int view_row = 0, view_col = 0;
  int extent_rows = 0;

  // Run state.
  int current = -1;
  bool running = false;
  bool ending = false;
  int exit_value = 0;
  int move = -1;             // requested next field, or -1
  window* parent = nullptr;  // the window whose field holds this one

  // On the screen.
  bool shown = false;
  std::vector<cell> image;  // outer box including the shadow
  std::vector<cell> under;  // what lies under that box
  int box_row = 0, box_col = 0, box_h = 0, box_w = 0;
};

// Opens a window on a form (taking it over). Size: the form's, until set.
window* window_open(form* f);
void window_set_size(window* w, int rows, int cols);
void window_set_position(window* w, int row, int col);
void window_centre(window* w);
void window_set_colours(window* w, uint8_t text, uint8_t field, uint8_t current, uint8_t hot, uint8_t current_hot);
void window_set_border(window* w, const border_style& b, uint8_t attr);
void window_set_title(window* w, std::string_view utf8_or_cp437);
void window_set_prompt(window* w, std::string_view utf8_or_cp437);
void window_set_shadow(window* w, bool on, uint8_t attr = 0x07);
void window_set_field_colours(window* w, int field_number, uint8_t normal, uint8_t current);
// The border's width on every side (0 without one).
int window_border_size(const window& w);
// Whether a screen position lies in the window's interior or on its border.
bool window_frame_contains(const window& w, int row, int col);
// Paints the window (showing it on first call) and the windows inside it.
void window_paint(window* w);
// Runs it until a field or routine ends the run; returns the exit value.
int window_run(window* w);
// Ends the running window's run with a value.
void window_exit(window& w, int value);
// Go to field n (during a run: when the current field is left).
void window_goto_field(window* w, int n);
field* field_of(window* w, int n);
field* field_named(window* w, std::string_view name);
// A field's text (the writable characters) and setting it (CP437).
// field_exact_text: only what was set and typed, its blanks at the end kept
// (field_text pads to the field's width).
std::string field_text(const field* f);
std::string field_exact_text(const field* f);
void field_set_text(field* f, std::string_view cp437);
// Has every field read its variable again at the next paint or run, in the
// window and the windows inside its fields: for variables changed under a
// window that stays open.
void window_reload_fields(window* w);
// Takes a shown window off the screen (restoring what lay under it),
// keeping it for a later paint.
void window_hide(window* w);
// Removes the window, restores the screen under it, frees window and form.
void window_close(window* w);
// The topmost shown window.
window* window_top();

// Prints into a window's form.
template <class... A>
int window_printf(window* w, std::string_view description, A&&... args) {
  return menu_Printf(w->frm, description, std::forward<A>(args)...);
}

// Keys. Pending keys (put back by the toolkit or a routine) come first.
//
// The hook answers UI_NO_KEY (or 0), UI_NO_KEY_MORE, or a key. Between its
// polls the wait sleeps on the keyboard and the input wake bell together
// (platform/input_wake.h), so bytes a port's pump hands over end the sleep
// at once. What the hook drew reaches the terminal at once when the line is
// quiet (a sleep ran its whole time), and at most every ui_flush_interval_ms
// while host bytes keep coming, so a flood of host text shows as it comes
// without a flush per line.
using key_wait_hook = int (*)(int code);
key_wait_hook set_key_wait_hook(key_wait_hook h);
enum : int { ui_flush_interval_ms = 25 };
// Paints a shown window at the next flush of the key wait instead of now
// (a window whose contents change many times between two flushes).
void window_paint_later(window* w);
// Shows what changed on the screen: the windows waiting for a paint are
// painted and the screen flushed when anything changed. Long operations
// call it at each step; the key waits call it themselves.
void ui_show_changes();
// For a loop that polls key_ready() until something else ends it (a script
// step, a transfer): shows the changes and waits up to 10 ms for input,
// not at all while the hook said more is waiting.
void ui_idle();
// 1 when a key or mouse event is waiting (calls the hook with 1).
int key_ready();
// Waits for the next key or mouse event (calls the hook with 0 meanwhile).
input_event wait_event();
// Waits for a key, dropping mouse events.
key_word wait_key();
key_word read_key();
// Puts a key or event in front of the queue of waiting input.
void push_pending_key(key_word k);
void push_pending_event(const input_event& ev);
void clear_pending_input();

// Help: F1 calls the handler with the help context and the current field's
// number + 1 (0 from a menu bar title).
using help_handler = void (*)(int context, int paragraph);
help_handler set_help_handler(help_handler h);
void request_help(int context, int paragraph);

// A short beep through the toolkit (the "Invalid Entry" beep).
void ui_beep();
