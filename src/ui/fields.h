// Field kinds: each a table of five routines handed to the toolkit as a
// field's second argument. This header owns the toolkit's standard kinds,
// the system's own kinds, and the helpers other modules use to write kinds
// of their own (the editor field is one).
//
// A key loop reads keys with field_key(), offers them to its own rules and
// to field_common_key(), and returns once the window's run has been told
// where to go (window_exit, field_move_*): field_active() is then false.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/blanks.h"  // a field hands back its whole picture, blanks included
#include "ui/form.h"
#include "ui/window.h"

struct field_kind {
  void (*entered)(window& w, field& f);   // the field becomes current
  int (*left)(window& w, field& f);       // may the field be left? 1 yes, 0 "Invalid Entry"
  void (*key_loop)(window& w, field& f);  // works keys until a move is asked
  void (*opened)(window& w, field& f);    // the variable into the field
  void (*ended)(window& w, field& f);     // the field into the variable
};

// The toolkit's kinds.
extern const field_kind text_field;         // char array one longer than the '#' count
extern const field_kind hidden_field;       // the same, shown as "*"
extern const field_kind decimal_field;      // int16_t, range "(lo,hi)" in data 1
extern const field_kind long_field;         // int32_t
extern const field_kind list_number_field;  // int16_t of the message lists: Space 0, "-" sign
extern const field_kind hex_field;          // int16_t, "%x"
extern const field_kind button_field;       // ends the run with data 1, or number + 1
extern const field_kind menu_item_field;    // like a button; its hot key only moves to it
extern const field_kind cycle_field;        // cycle_choice*
extern const field_kind menu_bar_item;      // "b" pull-down window or menu_command
extern const field_kind window_field;       // "@fb[]": runs the window inside it
// The system's own kinds.
extern const field_kind radio_button;      // int16_t, picture "(@f[#])" in a window of one group
extern const field_kind toggle_field;      // int16_t, "ON "/"OFF"
extern const field_kind check_box;         // int16_t, "X" or blank
extern const field_kind money_field;       // int16_t hundredths, "$#####"
extern const field_kind membership_field;  // int32_t set of lists, 32 characters

// Variable of a cycling choice: the index and a nullptr-ended list of texts.
struct cycle_choice {
  int16_t index = 0;
  const char* const* texts = nullptr;
};

// Helpers for key loops.
// True while the field should go on taking keys.
bool field_active(const window& w);
// Paints, waits, and hands back the next key after the window's key routine
// and mouse routine had it; 0 when they handled it (or ended the run).
key_word field_key(window& w, field& f);
// The key loop of a kind that has none of its own: the common keys below,
// every other key passed out.
void field_common_loop(window& w, field& f);
// The keys common to every kind: Esc, Enter (when choose_on_enter is
// false), Up, Down, PgUp, PgDn, Tab, Shift-Tab, F1. Returns 1 when handled.
int field_common_key(window& w, field& f, key_word k, bool choose_on_enter = false);
// Moves the run to the next or previous enterable field (leaving an inner
// window past its ends), or to the field on the left or right in the row.
void field_move_next(window& w, bool wrap = false);
void field_move_previous(window& w, bool wrap = false);
void field_move_up(window& w);
void field_move_down(window& w);
void field_move_left(window& w);
void field_move_right(window& w);
// A key the field's kind has no use for: offered to the key routines of the
// windows that hold this one, innermost first, so that an inner window of a
// framed dialog still answers F2 and F3. When the routine that takes it ends
// its run or picks another field, the windows in between leave their runs.
// Returns 1 when a routine took the key.
int field_pass_key_out(window& w, key_word k);
// Tab to the next field and Shift-Tab to the previous one, wrapping around
// the window's fields; from a window inside a field (an editor), around the
// fields of the window holding it. 1 when the key was one of the two.
int tab_around_fields(window& w, key_word k);
// The keys that move a text shown for reading (a letter, an index page's
// description): a screen whose focus is on another field hands them to the
// text. Up, Down, PgUp, PgDn, Home, End, Ctrl-Home, Ctrl-End, Ctrl-Left and
// Ctrl-Right.
bool text_view_move_key(key_word k);
// Goes to the field whose hot key is the key's letter; with choose, and when
// that field is a button, chooses it. Returns 1 when a field had it.
int field_hot_key(window& w, key_word k, bool choose);
// The exit value a button stands for: data 1 as a number, else number + 1.
int button_value(const field& f);
// Whether a field can become current.
bool field_enterable(const field& f);
// The window's first enterable field (with last, its last one), of the kind
// only when one is given; -1 when there is none.
int field_edge(const window& w, bool last, const field_kind* only = nullptr);
// Ends the run as a chosen button does.
void field_choose(window& w, field& f);

// A CP437 name, title or index line as menu and dialog texts take it: "]"
// would end its field, "#" would be a writable position and "@" a hot-key
// mark, so they are shown as "}", "$" and "*".
std::string notation_safe_text(std::string text);
