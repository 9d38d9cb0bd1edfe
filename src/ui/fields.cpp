// The toolkit's field kinds and the system's own.
#include "ui/fields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- variables ----

std::string var_text(const field& f) {
  // The array need not end in a zero byte: reading stops at its size. Variables that hold no text
  // give an empty string.
  if (f.var.type == form_arg::buffer) {
    size_t n = 0;
    while (n < f.var.size && f.var.buf[n]) ++n;
    return std::string(f.var.buf, n);
  }
  if (f.var.type == form_arg::text) return std::string(f.var.str);
  return {};
}

// Copies the record back into a character array, never past its size.
void store_text(const field& f) {
  // Constant text is not written to, and a size of 0 must stop here because size - 1 would wrap
  // round. An array of 10 takes at most 9 characters and the closing zero.
  if (f.var.type != form_arg::buffer || f.var.size == 0) return;
  size_t n = std::min(f.record.size(), f.var.size - 1);
  memcpy(f.var.buf, f.record.data(), n);
  f.var.buf[n] = 0;
}

long long var_number(const field& f) {
  if (f.var.type == form_arg::int16_var) return *f.var.i16;
  if (f.var.type == form_arg::int32_var) return *f.var.i32;
  return 0;
}

void store_number(const field& f, long long v) {
  // Values out of range are held at the limit instead of wrapping: 40000 goes into a 16-bit
  // variable as 32767.
  if (f.var.type == form_arg::int16_var) *f.var.i16 = static_cast<int16_t>(std::clamp<long long>(v, -32768, 32767));
  if (f.var.type == form_arg::int32_var)
    *f.var.i32 = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void set_record(field& f, std::string_view s) { field_set_text(&f, s); }

// ---- text editing shared by the text, hidden and number kinds ----

enum text_flavour { plain, hidden, decimal, list_number, hex };

// A "-" is let in at any position of a number; decimal_left refuses a misplaced one when the field
// is left.
bool accepts(text_flavour fl, uint8_t ch) {
  switch (fl) {
    case plain:
    case hidden: return ch >= 32 && ch <= 126;
    case decimal:
    case list_number: return isdigit(ch) || ch == '-';
    case hex: return isxdigit(ch) != 0;
  }
  return false;
}

int last_used(const field& f) {
  // Gives the length up to the last character that is not a blank: "abc" padded to 8 positions
  // gives 3.
  int n = f.writable();
  while (n > 0 && f.record[n - 1] == ' ') --n;
  return n;
}

void text_entered(window&, field& f) {
  f.cursor = 0;
  // While `fresh` is set, the first character typed replaces the whole content; an editing or
  // cursor key clears it, and typing then changes the text that is there.
  f.fresh = true;
  f.wants_cursor = true;
  f.offset = 0;
}

// Keeps the record at exactly n positions, padded with blanks: what an erase takes out is made up
// at the end and what an insert pushes out is cut off. The list-number keys come first, then the
// keys common to all kinds, then editing; what is left over is passed out to the window.
void edit_loop(window& w, field& f, text_flavour fl) {
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (!k) continue;
    int n = f.writable();
    // In a list number Space sets 0 and "-" turns the sign of the whole number wherever the cursor
    // is: "12" becomes "-12" and then "12" again. This must come before the common keys and the
    // character test, which would treat both as ordinary keys.
    if (fl == list_number && (k == KEY_SPACE || key_char(k) == '-')) {
      long v = atol(trimmed(f.record).c_str());
      v = k == KEY_SPACE ? 0 : -v;
      set_record(f, std::to_string(v));
      f.fresh = false;
      continue;
    }
    if (field_common_key(w, f, k)) continue;
    uint8_t ch = key_char(k);
    // With no writable position, the code below would index an empty record and put the cursor at
    // -1.
    if (n == 0) {
      field_pass_key_out(w, k);
      continue;
    }
    switch (k) {
      case KEY_INSERT:
        f.insert = !f.insert;
        f.fresh = false;
        continue;
      case KEY_HOME:
        f.cursor = 0;
        f.fresh = false;
        continue;
      case KEY_END:
        // The cursor goes just behind the text, or onto the last position when the field is full:
        // 3 for "abc" in 8 positions, 7 for a text of 8.
        f.cursor = std::min(last_used(f), n - 1);
        f.fresh = false;
        continue;
      case KEY_LEFT:
        if (f.cursor > 0) --f.cursor;
        f.fresh = false;
        continue;
      case KEY_RIGHT:
        if (f.cursor < n - 1) ++f.cursor;
        f.fresh = false;
        continue;
      case KEY_BACKSPACE:
        f.fresh = false;
        if (f.cursor > 0) {
          --f.cursor;
          f.record.erase(f.cursor, 1);
          f.record += ' ';
          // The text gets shorter only when the erased position lay inside it, not among the
          // blanks behind it.
          if (f.cursor < f.text_length) --f.text_length;
        }
        continue;
      case KEY_DELETE:
        f.fresh = false;
        if (fl == hidden) {  // removes the character before the cursor
          if (f.cursor > 0) {
            --f.cursor;
            f.record.erase(f.cursor, 1);
            f.record += ' ';
            if (f.cursor < f.text_length) --f.text_length;
          }
        } else {
          f.record.erase(f.cursor, 1);
          f.record += ' ';
          if (f.cursor < f.text_length) --f.text_length;
        }
        continue;
      default: break;
    }
    // A click is no text, and it must not reach the test below, which could pass it out of the
    // field.
    if (k == UI_CLICK) continue;
    if (ch < 32 || ch > 126 || !accepts(fl, ch)) {
      field_pass_key_out(w, k);
      continue;
    }
    if (f.fresh) {
      f.record.assign(n, ' ');
      f.cursor = 0;
      f.text_length = 0;
      f.fresh = false;
    }
    if (f.insert) {
      // In 4 positions, "x" inserted at position 1 of "abcd" gives "axbcd", cut to "axbc": the
      // last character is lost.
      f.record.insert(f.record.begin() + f.cursor, static_cast<char>(ch));
      f.record.resize(n);
      f.text_length = std::min(n, std::max(f.text_length, f.cursor) + 1);
    } else {
      f.record[f.cursor] = static_cast<char>(ch);
      f.text_length = std::max(f.text_length, f.cursor + 1);
    }
    // On the last position the cursor stays, so further characters go in at that same place.
    if (f.cursor < n - 1) ++f.cursor;
  }
}

// text
void text_opened(window&, field& f) { set_record(f, var_text(f)); }
int text_left(window&, field& f) {
  // An option starting with "U" turns the text to capitals, but only on leaving the field; while
  // typing it stays as typed.
  const char* opt = f.data_at(2);
  if (opt && (opt[0] == 'U' || opt[0] == 'u'))
    for (char& c : f.record) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return 1;
}
void text_loop(window& w, field& f) { edit_loop(w, f, plain); }
void text_ended(window&, field& f) { store_text(f); }

// hidden text
void hidden_opened(window&, field& f) {
  // The record keeps the real text and only this flag marks it as masked, so text_ended can store
  // it like plain text.
  f.masked = true;
  set_record(f, var_text(f));
}
void hidden_loop(window& w, field& f) { edit_loop(w, f, hidden); }

// numbers
long long scan_number(const field& f, bool is_hex) {
  // An emptied field reads as 0, because strtoll finds no digits in it.
  std::string t = trimmed(f.record);
  return is_hex ? strtoll(t.c_str(), nullptr, 16) : strtoll(t.c_str(), nullptr, 10);
}
void decimal_opened(window&, field& f) {
  // Without a variable the record keeps what the form was printed with.
  if (f.var.type == form_arg::null) return;
  set_record(f, std::to_string(var_number(f)));
}
// A display-only count too long for its positions (a byte count of a file
// of tens of megabytes in 7) is shown in K, or M, rather than cut to its
// first digits, which would read as a tenth of the value.
void long_opened(window& w, field& f) {
  decimal_opened(w, f);
  if (f.var.type == form_arg::null || !f.is_protected) return;
  long long v = var_number(f);
  std::string text = std::to_string(v);
  // In 7 positions 52428800 becomes "51200K"; 2147483647 is still too long as "2097151K" and
  // becomes "2047M". The divisions round down.
  for (const char* unit : {"K", "M"}) {
    if (static_cast<int>(text.size()) <= f.writable()) break;
    v /= 1024;
    text = std::to_string(v) + unit;
  }
  set_record(f, text);
}
void hex_opened(window&, field& f) {
  if (f.var.type == form_arg::null) return;
  char buf[16];
  // Cut to 16 bits first, so that -1 shows as "ffff" and not as "ffffffff".
  snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(static_cast<uint16_t>(var_number(f))));
  set_record(f, buf);
}
int range_ok(const field& f, long long v) {
  const char* r = f.data_at(1);
  if (!r) return 1;
  long lo, hi;
  // The limits are read from text such as "(0,255)" and both belong to the range. A field with no
  // range, or one that cannot be read, takes any value.
  if (sscanf(r, " (%ld ,%ld )", &lo, &hi) != 2) return 1;
  return v >= lo && v <= hi;
}
int decimal_left(window&, field& f) {
  std::string t = trimmed(f.record);
  // An empty field skips the test for a proper number but is still checked as 0, so a range of
  // (1,5) refuses it. A lone "-" is refused, since strtoll stops before it.
  if (!t.empty()) {
    char* end = nullptr;
    strtoll(t.c_str(), &end, 10);
    if (*end) return 0;  // "1-2" is no number
  }
  return range_ok(f, scan_number(f, false));
}
void decimal_loop(window& w, field& f) { edit_loop(w, f, decimal); }
void list_number_loop(window& w, field& f) { edit_loop(w, f, list_number); }
void decimal_ended(window&, field& f) {
  if (f.var.type != form_arg::null) store_number(f, scan_number(f, false));
}
void hex_loop(window& w, field& f) { edit_loop(w, f, hex); }
int hex_left(window&, field& f) { return range_ok(f, scan_number(f, true)); }
void hex_ended(window&, field& f) {
  if (f.var.type == form_arg::null) return;
  long long v = scan_number(f, true);
  // Stored by its bits, the reverse of hex_opened: "ffff" goes back as -1, where store_number
  // would hold 65535 at 32767.
  if (f.var.type == form_arg::int16_var) *f.var.i16 = static_cast<int16_t>(static_cast<uint16_t>(v));
  else store_number(f, v);
}

// ---- buttons and menu items ----

void plain_entered(window&, field& f) { f.wants_cursor = false; }

// The trigger key or a click acts on the field (a button chooses itself,
// a cycle or a switch changes); Left and Right move in the row.
void choose_loop(window& w, field& f, key_word trigger, void (*act)(window&, field&)) {
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (!k) continue;
    // The trigger, clicks and the arrows are taken before the common keys, so those cannot claim
    // them. A key that nobody takes is tried as a hot key and then passed out.
    if (k == trigger || k == UI_CLICK) {
      act(w, f);
      continue;
    }
    if (k == KEY_LEFT) {
      field_move_left(w);
      continue;
    }
    if (k == KEY_RIGHT) {
      field_move_right(w);
      continue;
    }
    if (field_common_key(w, f, k)) continue;
    if (!field_hot_key(w, k, true)) field_pass_key_out(w, k);
  }
}
void button_loop(window& w, field& f) { choose_loop(w, f, KEY_ENTER, field_choose); }

void menu_item_opened(window&, field& f) {
  // Other variables leave the printed label of the item as it is.
  if (f.var.type == form_arg::text || f.var.type == form_arg::buffer) set_record(f, var_text(f));
}

// ---- cycling choice ----

int choice_count(const cycle_choice* c) {
  int n = 0;
  // The list of texts ends with a null pointer; a missing choice or list counts as 0.
  if (c && c->texts)
    while (c->texts[n]) ++n;
  return n;
}
cycle_choice* choice_of(const field& f) {
  // The tag is checked before the cast, since ptr can point to objects of other types.
  return f.var.type == form_arg::object && f.var.obj == form_arg::choice ? static_cast<cycle_choice*>(f.var.ptr)
                                                                         : nullptr;
}
void cycle_show(field& f) {
  cycle_choice* c = choice_of(f);
  int n = choice_count(c);
  if (!n) return;
  int i = static_cast<int>(f.kind_value);
  // An index outside the list falls back to the first text, and the corrected value is what
  // cycle_ended stores.
  if (i < 0 || i >= n) i = 0;
  f.kind_value = i;
  set_record(f, c->texts[i]);
}
void cycle_opened(window&, field& f) {
  cycle_choice* c = choice_of(f);
  f.kind_value = c ? c->index : 0;
  cycle_show(f);
}
void cycle_next(window&, field& f) {
  int n = choice_count(choice_of(f));
  // With three texts the index goes 0, 1, 2 and back to 0; an empty list must not reach the
  // modulo.
  if (n) f.kind_value = (f.kind_value + 1) % n;
  cycle_show(f);
}
void cycle_loop(window& w, field& f) { choose_loop(w, f, KEY_SPACE, cycle_next); }
void cycle_ended(window&, field& f) {
  if (cycle_choice* c = choice_of(f)) c->index = static_cast<int16_t>(f.kind_value);
}

// ---- window field ----

void box_loop(window& w, field& f) {
  // Runs the inner window as if it were one field. Its exit over an edge becomes a move in this
  // window, so the arrows pass from one to the other.
  if (!f.box) return field_common_loop(w, f);
  window& in = *f.box;
  // An exit off an edge with nowhere to go outside leaves this field
  // active, and the inner window runs again.
  while (field_active(w)) {
    int v = window_run(&in);
    switch (v) {
      case UI_EXIT_UP: field_move_up(w); break;
      case UI_EXIT_DOWN: field_move_down(w); break;
      case UI_EXIT_LEFT: field_move_left(w); break;
      case UI_EXIT_RIGHT: field_move_right(w); break;
      case UI_MOUSE_ELSEWHERE: {
        key_word k = field_key(w, f);  // the click, seen by this window
        if (k && k != UI_CLICK) field_common_key(w, f, k);
        break;
      }
      case UI_EXIT_MOVED: break;
      default:
        // Other exit values are offered to this window's key routine, and if it does not take them
        // they end this window too. That is how a 2 from kind_keys reaches the loop in
        // colour_setup.
        if (w.key_fn && w.key_fn(w, static_cast<key_word>(v))) break;
        window_exit(w, v);
        break;
    }
  }
}

// ---- system kinds ----

// Radio button: the group is the window holding the field.
void radio_show(field& f) { set_record(f, f.marked ? "\x07" : " "); }
void radio_opened(window&, field& f) {
  f.marked = var_number(f) != 0;
  radio_show(f);
}
void radio_choose(window& w, field& f) {
  // A marked button cannot be switched off by choosing it again, so a group with a mark keeps one.
  if (f.marked) return;
  for (field* x : w.frm->fields)
    if (x->kind == &radio_button && x->marked) {
      x->marked = false;
      radio_show(*x);
      break;
    }
  f.marked = true;
  radio_show(f);
}
void radio_loop(window& w, field& f) {
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (!k) continue;
    switch (k) {
      case KEY_SPACE:
      case KEY_ENTER:
      case UI_CLICK: radio_choose(w, f); continue;
      case KEY_UP: field_move_previous(w); continue;
      case KEY_DOWN: field_move_next(w); continue;
      case KEY_LEFT:
      case KEY_SHIFT_TAB:
        if (w.parent) {
          field_move_previous(w);
          // Stepping off the first button ends the inner window with an upward exit. It is turned
          // into a leftward one, so box_loop moves left from this field; Right and Tab do the same
          // at the other end.
          if (w.ending && w.exit_value == UI_EXIT_UP) w.exit_value = UI_EXIT_LEFT;
        } else field_move_previous(w, true);
        continue;
      case KEY_RIGHT:
      case KEY_TAB:
        if (w.parent) {
          field_move_next(w);
          if (w.ending && w.exit_value == UI_EXIT_DOWN) w.exit_value = UI_EXIT_RIGHT;
        } else field_move_next(w, true);
        continue;
      case KEY_HOME:
      case KEY_END: {
        int pick = field_edge(w, k == KEY_END, &radio_button);
        if (pick >= 0 && pick != f.number) w.move = pick;
        continue;
      }
      default: break;
    }
    if (field_common_key(w, f, k)) continue;
    if (!field_hot_key(w, k, false)) field_pass_key_out(w, k);
  }
}
// The group has no variable of its own: each button writes 1 or 0 to its own.
void radio_ended(window&, field& f) { store_number(f, f.marked ? 1 : 0); }

// ON/OFF toggle and check box.
void switch_show(field& f) {
  // "ON " is padded to the width of "OFF", so the texts cover each other completely.
  if (f.kind == &toggle_field) set_record(f, f.marked ? "ON " : "OFF");
  else set_record(f, f.marked ? "X" : " ");
}
void switch_opened(window&, field& f) {
  f.marked = var_number(f) != 0;
  switch_show(f);
}
void switch_flip(window&, field& f) {
  f.marked = !f.marked;
  switch_show(f);
}
void switch_loop(window& w, field& f) { choose_loop(w, f, KEY_SPACE, switch_flip); }
int switch_left(window&, field& f) {
  // Stored on leaving as well as at the end, so the variable is up to date while the window still
  // runs; text and number fields store only when they end.
  store_number(f, f.marked ? 1 : 0);
  switch_show(f);
  return 1;
}
void switch_ended(window& w, field& f) { switch_left(w, f); }

// Money: hundredths in five positions, "12.50".
void money_show(field& f) {
  long v = static_cast<long>(f.kind_value);
  char buf[48];
  // 1250 gives "12.50" and 5 gives " 0.05". labs keeps the minus sign out of the decimals, so -150
  // gives "-1.50".
  snprintf(buf, sizeof buf, "%2ld.%02ld", v / 100, labs(v % 100));
  std::string s = buf;
  int n = f.writable();
  if (static_cast<int>(s.size()) < n) s = std::string(n - s.size(), ' ') + s;
  // Too long a text loses its left end, so the hundredths stay in view.
  if (static_cast<int>(s.size()) > n) s = s.substr(s.size() - n);
  f.record = s;
}
void money_opened(window&, field& f) {
  // The limits are the widest values that fit five positions, "-9.99" and "99.99".
  f.kind_value = std::clamp<long long>(var_number(f), -999, 9999);
  money_show(f);
}
void money_entered(window&, field& f) {
  f.wants_cursor = true;
  f.fresh = true;
  // Digits come in from the right, as on a cash register, so the cursor stands on the last
  // position.
  f.cursor = std::max(0, f.writable() - 1);
}
void money_loop(window& w, field& f) {
  while (field_active(w)) {
    key_word k = field_key(w, f);
    if (!k) continue;
    if (field_common_key(w, f, k)) continue;
    uint8_t ch = key_char(k);
    if (k == KEY_BACKSPACE) {
      // Drops the last digit: 12.50 becomes 1.25.
      f.kind_value /= 10;
      f.fresh = false;
    } else if (k == KEY_SPACE) {
      f.kind_value = 0;
      f.fresh = false;
    } else if (isdigit(ch) && k != UI_CLICK) {
      if (f.fresh) {
        f.kind_value = 0;
        money_show(f);  // the room for the digit is that of the cleared value
      }
      f.fresh = false;
      char lead = f.record.empty() ? ' ' : f.record[0];
      // A further digit is taken only while the first position is free: " 1.25" and a 0 give
      // "12.50", after which more digits are ignored.
      if (lead == ' ' || lead == '-') f.kind_value = f.kind_value * 10 + (ch - '0');
    } else {
      field_pass_key_out(w, k);
      continue;
    }
    money_show(f);
  }
}
int money_left(window&, field& f) {
  std::string digits;
  for (char c : f.record)
    if (c != '.' && c != ' ') digits += c;
  // Dropping the point turns "12.50" into 1250, so the field's range has to be given in
  // hundredths.
  return range_ok(f, atol(digits.c_str()));
}
void money_ended(window&, field& f) { store_number(f, f.kind_value); }

// List membership: 32 characters, "0".."9", "A".."V" or ".".
void membership_opened(window&, field& f) {
  // Taken as unsigned so that bit 31, the sign of a 32-bit variable, can be tested like the
  // others. A value of 0x403 has bits 0, 1 and 10 and shows "01", eight dots, "A" and dots to the
  // end.
  uint32_t set = static_cast<uint32_t>(var_number(f));
  std::string s(32, '.');
  for (int i = 0; i < 32; ++i)
    if (set & (1u << i)) s[i] = static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10);
  set_record(f, s);
}

}  // namespace

std::string notation_safe_text(std::string text) {
  // Replaces the characters that have a meaning in form notation, one for one, so the length stays
  // the same: "a#1@b]" becomes "a$1*b}".
  for (char& c : text) c = c == ']' ? '}' : c == '#' ? '$' : c == '@' ? '*' : c;
  return text;
}

// Each kind lists its routines in the order entered, left, loop, opened, ended; a null one means
// the kind adds nothing at that step.
const field_kind text_field{text_entered, text_left, text_loop, text_opened, text_ended};
const field_kind hidden_field{text_entered, nullptr, hidden_loop, hidden_opened, text_ended};
const field_kind decimal_field{text_entered, decimal_left, decimal_loop, decimal_opened, decimal_ended};
// Differs from decimal_field only in how the value is shown on opening.
const field_kind long_field{text_entered, decimal_left, decimal_loop, long_opened, decimal_ended};
const field_kind list_number_field{text_entered, decimal_left, list_number_loop, decimal_opened, decimal_ended};
const field_kind hex_field{text_entered, hex_left, hex_loop, hex_opened, hex_ended};
const field_kind button_field{plain_entered, nullptr, button_loop, nullptr, nullptr};
const field_kind menu_item_field{plain_entered, nullptr, button_loop, menu_item_opened, nullptr};
const field_kind cycle_field{plain_entered, nullptr, cycle_loop, cycle_opened, cycle_ended};
const field_kind window_field{plain_entered, nullptr, box_loop, nullptr, nullptr};
const field_kind radio_button{plain_entered, nullptr, radio_loop, radio_opened, radio_ended};
const field_kind toggle_field{plain_entered, switch_left, switch_loop, switch_opened, switch_ended};
// Has the same routines as toggle_field but must stay an object of its own, since switch_show
// tells the two apart by address.
const field_kind check_box{plain_entered, switch_left, switch_loop, switch_opened, switch_ended};
const field_kind money_field{money_entered, money_left, money_loop, money_opened, money_ended};
// With no routine at the end, the set is only shown and not written back; Enter or a click chooses
// the field like a button.
const field_kind membership_field{plain_entered, nullptr, button_loop, membership_opened, nullptr};

// Plain Left and Right are not among these keys, so a caller has to deal with them itself.
bool text_view_move_key(key_word k) {
  switch (k) {
    case KEY_UP:
    case KEY_DOWN:
    case KEY_PGUP:
    case KEY_PGDN:
    case KEY_HOME:
    case KEY_END:
    case KEY_CTRL_HOME:
    case KEY_CTRL_END:
    case KEY_CTRL_LEFT:
    case KEY_CTRL_RIGHT: return true;
    default: return false;
  }
}
