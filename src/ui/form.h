// Forms and their printf-like notation. A form owns its text cells and its
// fields from form_new() until the window on it is closed (or form_discard()
// for a form that was never opened).
//
// menu_Printf(f, description, args...) expands printf conversions first, in
// the order of the string, and reads the result as notation:
//   "\n"            next row, column 0
//   "@p[r,c]"       position (from 0)
//   "@[n,s]"        n copies of s (at most 1000 characters); also in pictures
//   "@a[v]"         attribute of the text that follows (decimal or 0x hex)
//   "@@", "@]"      a literal "@" or "]"
//   "@f" flags "[" picture "]"   a field; "#" is a writable position
// Each field takes its variable (or nullptr) and its kind, then the data
// arguments of "d n" and the window of "b", in the order the flags stand.
// Flags: p protected, w n shown width, h n hot-key index, d n data count
// ("d" alone: one), b window argument, {name}.
//
// Source code writes descriptions as UTF-8 literals; they are turned into
// CP437 before reading. Text that arrives through "%s" is already CP437 and
// is read as notation as it stands (use cp437_arg() for a UTF-8 literal).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct window;
struct field_kind;
struct menu_command;
struct cycle_choice;

// One argument of menu_Printf: a number, a text, or a field's variable,
// kind, window or object. Built implicitly from the argument's C++ type.
struct form_arg {
  enum type_t : uint8_t { null, integer, text, buffer, int16_var, int32_var, kind, win, object };
  type_t type = null;
  long long number = 0;
  std::string_view str;  // text, or a buffer's current contents
  char* buf = nullptr;   // buffer variable
  size_t size = 0;       // its size in bytes, terminating NUL included
  int16_t* i16 = nullptr;
  int32_t* i32 = nullptr;
  const field_kind* fkind = nullptr;
  window* w = nullptr;
  void* ptr = nullptr;  // menu_command*, cycle_choice*, text list, or a kind's own record
  enum object_t : uint8_t { none, command, choice, text_list, other } obj = none;

  form_arg() = default;
  form_arg(std::nullptr_t) {}
  form_arg(int v) : type(integer), number(v) {}
  form_arg(long v) : type(integer), number(v) {}
  form_arg(long long v) : type(integer), number(v) {}
  form_arg(unsigned v) : type(integer), number(v) {}
  form_arg(unsigned long v) : type(integer), number(static_cast<long long>(v)) {}
  form_arg(short v) : type(integer), number(v) {}
  form_arg(unsigned short v) : type(integer), number(v) {}
  form_arg(char v) : type(integer), number(static_cast<unsigned char>(v)) {}
  form_arg(unsigned char v) : type(integer), number(v) {}
  form_arg(const char* s) : type(s ? text : null), str(s ? std::string_view(s) : std::string_view()) {}
  form_arg(std::string_view s) : type(text), str(s) {}
  form_arg(const std::string& s) : type(text), str(s) {}
  template <size_t N>
  form_arg(char (&a)[N]) : type(buffer), str(a, strnlen_(a, N)), buf(a), size(N) {}
  form_arg(std::span<char> a)
      : type(buffer), str(a.data(), strnlen_(a.data(), a.size())), buf(a.data()), size(a.size()) {}
  form_arg(int16_t* v) : type(v ? int16_var : null), i16(v) {}
  form_arg(uint16_t* v) : type(v ? int16_var : null), i16(reinterpret_cast<int16_t*>(v)) {}
  form_arg(int32_t* v) : type(v ? int32_var : null), i32(v) {}
  form_arg(uint32_t* v) : type(v ? int32_var : null), i32(reinterpret_cast<int32_t*>(v)) {}
  form_arg(const field_kind& k) : type(kind), fkind(&k) {}
  form_arg(const field_kind* k) : type(k ? kind : null), fkind(k) {}
  form_arg(window* v) : type(v ? win : null), w(v) {}
  form_arg(menu_command* c) : type(c ? object : null), ptr(c), obj(command) {}
  form_arg(cycle_choice* c) : type(c ? object : null), ptr(c), obj(choice) {}
  form_arg(const char** list) : type(list ? object : null), ptr(list), obj(text_list) {}
  form_arg(const char* const* list) : type(list ? object : null), ptr(const_cast<const char**>(list)), obj(text_list) {}

 private:
  static size_t strnlen_(const char* s, size_t n) {
    size_t i = 0;
    while (i < n && s[i]) ++i;
    return i;
  }
};

// Any other pointer a field kind of another module wants as its variable.
inline form_arg object_arg(void* p) {
  form_arg a;
  a.type = p ? form_arg::object : form_arg::null;
  a.ptr = p;
  a.obj = form_arg::other;
  return a;
}

// A UTF-8 literal handed to "%s": converted to CP437 and kept alive by the
// returned string, e.g. menu_Printf(f, "%s", cp437_arg("──")).
std::string cp437_arg(std::string_view utf8);

// One character of a form's text.
struct form_cell {
  uint8_t ch = ' ';
  uint8_t attr = 0;  // 0: the window's text colour
  bool set = false;
};

struct field {
  int number = 0;
  int row = 0, col = 0;
  std::string picture;  // CP437; '#' marks a writable position
  std::string record;   // the writable characters, one per '#'
  std::string name;
  int width = 0;   // columns shown ("w n"), else the picture's length
  int offset = 0;  // first picture position shown when scrolled
  int hot = -1;    // index of the hot-key character in the shown text
  bool is_protected = false;
  bool loaded = false;  // the kind's "window opened" routine has run
  const field_kind* kind = nullptr;
  form_arg var;                               // the variable
  std::string var_copy;                       // a read-only text variable, kept by the field
  std::vector<form_arg> data;                 // data arguments as given
  std::vector<std::string> data_text;         // copies of text data (empty for null)
  window* box = nullptr;                      // "b" window
  void* object = nullptr;                     // "b" object that is not a window (menu command)
  bool box_inside = false;                    // the window lies inside the field ("@fb[]")
  uint8_t attr_normal = 0, attr_current = 0;  // per-field colours, when own_colours
  bool own_colours = false;
  int cursor = 0;     // writable position of the cursor
  bool fresh = true;  // the first character typed clears the field
  bool insert = false;
  bool wants_cursor = false;
  bool masked = false;         // shown with "*" for every character of the text
  int text_length = 0;         // the record's first positions that hold the text
                               // as set and typed, blanks among them; the rest pads
  bool marked = false;         // a kind's own flag (radio mark, changed, ...)
  long long kind_value = 0;    // a kind's own number
  void* kind_state = nullptr;  // a kind's own record
  void (*free_state)(void*) = nullptr;

  ~field();
  field() = default;
  field(const field&) = delete;
  field& operator=(const field&) = delete;

  // Data n as text, nullptr when absent or null.
  const char* data_at(size_t n) const;
  bool has_data(size_t n) const { return n < data.size() && data[n].type != form_arg::null; }
  // Count of writable positions.
  int writable() const { return static_cast<int>(record.size()); }
  // The shown text: the picture with its writable positions filled.
  std::string shown() const;
  // Height and width the field takes in the form (a window inside: its size).
  int height() const;
  int span() const;
};

struct form {
  std::vector<std::vector<form_cell>> rows;
  std::vector<field*> fields;
  int row = 0, col = 0;  // where printing goes on
  uint8_t attr = 0;      // attribute of printed text (0: the window's)
  window* owner = nullptr;

  form() = default;
  ~form();
  form(const form&) = delete;
  form& operator=(const form&) = delete;

  int height() const;  // rows holding text or fields
  int width() const;
};

form* form_new();
// Prints a UTF-8 description (see above). Returns 1, or 0 after a notation
// error (when the error handler returns instead of ending the program).
int form_print(form* f, std::string_view utf8_description, std::span<const form_arg> args);
// The same for a description that is already CP437.
int form_print_cp437(form* f, std::string_view description, std::span<const form_arg> args);

// Arguments are taken by forwarding so a char array stays a writable buffer.
template <class... A>
int menu_Printf(form* f, std::string_view description, A&&... args) {
  const form_arg list[sizeof...(A) + 1] = {form_arg(std::forward<A>(args))..., form_arg()};
  return form_print(f, description, std::span<const form_arg>(list, sizeof...(A)));
}
template <class... A>
int menu_printf_cp437(form* f, std::string_view description, A&&... args) {
  const form_arg list[sizeof...(A) + 1] = {form_arg(std::forward<A>(args))..., form_arg()};
  return form_print_cp437(f, description, std::span<const form_arg>(list, sizeof...(A)));
}

// End printing: nothing to give back, and later prints still work (lists
// are rebuilt that way).
void form_end(form* f);
// Frees a form that no window was opened on.
void form_discard(form* f);
// Removes every field and all text (a list about to be rebuilt).
void form_clear(form* f);

// Fields, from 0 in printing order; nullptr when there is none.
field* form_field(form* f, int n);
field* form_field_named(form* f, std::string_view name);
int form_field_count(const form* f);

// Malformed notation: the handler gets the error number and the offset in
// the description. The standard handler shows
// "C-scape: Error Number %d in menu_Printf() %d." and ends the program;
// tests install one that returns, and the print then fails with 0.
enum notation_error : int {
  notation_unknown_code = 1,      // "@" followed by something unknown
  notation_unclosed = 2,          // "[" without its "]", or "{" without "}"
  notation_bad_number = 3,        // a number that is missing or out of range
  notation_too_long = 4,          // "@[n,s]" giving more than 1000 characters
  notation_missing_argument = 5,  // fewer arguments than the description takes
  notation_wrong_argument = 6,    // an argument of the wrong type
  notation_bad_conversion = 7,    // a "%" conversion that is not understood
};
using notation_error_handler = void (*)(int error_number, int where);
notation_error_handler set_notation_error_handler(notation_error_handler h);
