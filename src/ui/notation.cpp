// Reading form descriptions. The printf conversions and the notation are
// read in one pass: a conversion's text is read next, as notation, before
// the description goes on, so arguments are taken in the order of the
// string, a field's own arguments at the field.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "ui/fields.h"
#include "ui/form.h"

namespace {

// Rows and columns a form may use; text beyond them is dropped.
constexpr int max_form_rows = 8192;
constexpr int max_form_cols = 1024;
constexpr size_t max_repeat = 1000;
constexpr size_t max_name = 30;

void standard_error_handler(int number, int where) {
  char msg[96];
  snprintf(msg, sizeof msg, "C-scape: Error Number %d in menu_Printf() %d.", number, where);
  screen().put_text(screen().rows - 1, 0, msg, 0x4F);
  screen_refresh();
  screen_suspend();
  fprintf(stderr, "%s\n", msg);
  exit(1);
}

notation_error_handler error_handler = standard_error_handler;

struct reader {
  std::string_view fmt;
  size_t pos = 0;
  std::span<const form_arg> args;
  size_t next_arg = 0;
  std::string pending;  // text of the last conversion, read before fmt goes on
  size_t pending_pos = 0;
  int error = 0;

  void fail(int e) {
    if (!error) error = e;
  }
  const form_arg* take() {
    if (next_arg >= args.size()) {
      fail(notation_missing_argument);
      return nullptr;
    }
    return &args[next_arg++];
  }

  // Expands the conversion that starts at fmt[pos] ("%"), into pending.
  void convert() {
    ++pos;
    std::string conv_text = "%";
    while (pos < fmt.size() && strchr("-+ #0", fmt[pos])) conv_text += fmt[pos++];
    // Width and precision, kept for "%s" (a number too long for the
    // conversion stops growing; the conversion then fails on its length).
    long long width = 0, prec = -1;
    auto add_digit = [](long long& n, char d) { n = std::min(n * 10 + (d - '0'), 1LL << 40); };
    bool star_width = false;
    while (pos < fmt.size() && (isdigit(static_cast<unsigned char>(fmt[pos])) || fmt[pos] == '*')) {
      if (fmt[pos] == '*') star_width = true;
      else add_digit(width, fmt[pos]);
      conv_text += fmt[pos++];
    }
    if (pos < fmt.size() && fmt[pos] == '.') {
      conv_text += fmt[pos++];
      prec = 0;
      while (pos < fmt.size() && isdigit(static_cast<unsigned char>(fmt[pos]))) {
        add_digit(prec, fmt[pos]);
        conv_text += fmt[pos++];
      }
    }
    while (pos < fmt.size() && strchr("lhz", fmt[pos])) pos++;
    if (pos >= fmt.size()) {
      fail(notation_bad_conversion);
      return;
    }
    char conv = fmt[pos++];
    if (conv == '%') {
      pending = "%";
      pending_pos = 0;
      return;
    }
    if (star_width) {
      fail(notation_bad_conversion);
      return;
    }
    if (!strchr("diuxXocs", conv)) {
      fail(notation_bad_conversion);
      return;
    }
    const form_arg* a = take();
    if (!a) return;
    char out[1100];
    out[0] = 0;
    // Width and precision are bounded so the buffer always holds the result.
    if (conv_text.size() > 12) {
      fail(notation_bad_conversion);
      return;
    }
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'c': {
        if (a->type != form_arg::integer && a->type != form_arg::null) {
          fail(notation_wrong_argument);
          return;
        }
        long long v = a->type == form_arg::integer ? a->number : 0;
        std::string s2 = conv_text + (conv == 'c' ? "c" : std::string("ll") + conv);
        if (conv == 'c') snprintf(out, sizeof out, s2.c_str(), static_cast<int>(static_cast<unsigned char>(v)));
        else snprintf(out, sizeof out, s2.c_str(), v);
        break;
      }
      case 's': {
        std::string_view s;
        if (a->type == form_arg::text || a->type == form_arg::buffer) s = a->str;
        else if (a->type != form_arg::null) {
          fail(notation_wrong_argument);
          return;
        }
        // Apply width, precision and "-" ourselves: the text may hold NULs
        // only through a buffer, and is cut at the first one.
        size_t nul = s.find('\0');
        if (nul != std::string_view::npos) s = s.substr(0, nul);
        bool left = conv_text.find('-') != std::string::npos;
        if (prec >= 0 && s.size() > static_cast<size_t>(prec)) s = s.substr(0, prec);
        std::string r(s);
        if (static_cast<long long>(r.size()) < width) {
          std::string pad(width - r.size(), ' ');
          r = left ? r + pad : pad + r;
        }
        pending = r;
        pending_pos = 0;
        return;
      }
      default: fail(notation_bad_conversion); return;
    }
    pending = out;
    pending_pos = 0;
  }

  // Steps back over the character last returned by next().
  void unread() {
    if (from_pending_) --pending_pos;
    else --pos;
  }
  bool from_pending_ = false;

  int where() const { return static_cast<int>(pos); }
};

// next() with a note of where the character came from, so unread() works.
struct source {
  reader& r;
  int get() {
    if (r.error) return -1;
    // Try pending first, then the format (expanding conversions).
    for (;;) {
      if (r.pending_pos < r.pending.size()) {
        r.from_pending_ = true;
        return static_cast<unsigned char>(r.pending[r.pending_pos++]);
      }
      if (r.pos >= r.fmt.size()) return -1;
      if (r.fmt[r.pos] == '%') {
        r.convert();
        if (r.error) return -1;
        continue;
      }
      r.from_pending_ = false;
      return static_cast<unsigned char>(r.fmt[r.pos++]);
    }
  }
  void unget() { r.unread(); }
  int peek() {
    int c = get();
    if (c >= 0) unget();
    return c;
  }
};

void skip_blanks(source& s) {
  while (s.peek() == ' ') s.get();
}

// A number: decimal or 0x hex, blanks around it allowed. -1 on error.
long read_number(source& s, reader& r, bool allow_hex) {
  skip_blanks(s);
  long v = 0;
  int digits = 0;
  int c = s.peek();
  if (allow_hex && c == '0') {
    s.get();
    int x = s.peek();
    if (x == 'x' || x == 'X') {
      s.get();
      while (isxdigit(s.peek())) {
        int d = s.get();
        v = v * 16 + (isdigit(d) ? d - '0' : (tolower(d) - 'a' + 10));
        if (v > 0xFFFF) {
          r.fail(notation_bad_number);
          return -1;
        }
        ++digits;
      }
      if (!digits) r.fail(notation_bad_number);
      skip_blanks(s);
      return r.error ? -1 : v;
    }
    digits = 1;
  }
  while (s.peek() >= 0 && isdigit(s.peek())) {
    v = v * 10 + (s.get() - '0');
    if (v > 100000) {
      r.fail(notation_bad_number);
      return -1;
    }
    ++digits;
  }
  if (!digits) {
    r.fail(notation_bad_number);
    return -1;
  }
  skip_blanks(s);
  return v;
}

bool expect(source& s, reader& r, int ch) {
  if (s.get() != ch) {
    r.fail(ch == ']' || ch == '}' ? notation_unclosed : notation_unknown_code);
    return false;
  }
  return true;
}

void read_repeat(source& s, reader& r, std::string& out);

// Text up to its closing "]": "@@" and "@]" stand for themselves and, in a
// picture, "@[n,s]" for n copies of s.
void read_bracketed(source& s, reader& r, std::string& out, bool picture) {
  for (;;) {
    int c = s.get();
    if (c < 0) {
      r.fail(notation_unclosed);
      return;
    }
    if (c == ']') return;
    if (c != '@') {
      out += static_cast<char>(c);
      if (picture && out.size() > 4 * max_repeat) {
        r.fail(notation_too_long);
        return;
      }
      continue;
    }
    int d = s.get();
    if (d == '@' || d == ']') {
      out += static_cast<char>(d);
    } else if (picture && d == '[') {
      read_repeat(s, r, out);
      if (r.error) return;
    } else {
      r.fail(notation_unknown_code);
      return;
    }
  }
}

// "@[n,s]" after its "@[": appends n copies of s.
void read_repeat(source& s, reader& r, std::string& out) {
  long n = read_number(s, r, false);
  if (r.error) return;
  if (!expect(s, r, ',')) return;
  std::string unit;
  read_bracketed(s, r, unit, false);
  if (r.error) return;
  if (unit.empty() && n > 0) {
    r.fail(notation_bad_number);
    return;
  }
  if (unit.size() * static_cast<size_t>(n) > max_repeat) {
    r.fail(notation_too_long);
    return;
  }
  for (long i = 0; i < n; ++i) out += unit;
}

void put_text(form& f, uint8_t ch) {
  if (f.row >= 0 && f.row < max_form_rows && f.col >= 0 && f.col < max_form_cols) {
    if (static_cast<int>(f.rows.size()) <= f.row) f.rows.resize(f.row + 1);
    auto& line = f.rows[f.row];
    if (static_cast<int>(line.size()) <= f.col) line.resize(f.col + 1);
    line[f.col] = form_cell{ch, f.attr, true};
  }
  ++f.col;
}

void read_field(source& s, reader& r, form& f) {
  auto* fld = new field();
  std::unique_ptr<field> owner(fld);
  const form_arg* var = r.take();
  const form_arg* kind = r.take();
  if (r.error) return;
  if (var->type == form_arg::kind || var->type == form_arg::win) {
    r.fail(notation_wrong_argument);
    return;
  }
  if (kind->type != form_arg::kind && kind->type != form_arg::null) {
    r.fail(notation_wrong_argument);
    return;
  }
  fld->var = *var;
  if (fld->var.type == form_arg::text) {
    // A text that is only shown may be a temporary: keep a copy.
    fld->var_copy = std::string(fld->var.str);
    fld->var.str = fld->var_copy;
  }
  fld->kind = kind->fkind;
  // Flags up to "[".
  for (;;) {
    int c = s.get();
    if (c < 0) {
      r.fail(notation_unclosed);
      return;
    }
    if (c == '[') break;
    switch (c) {
      case 'p': fld->is_protected = true; break;
      case 'w': {
        long n = read_number(s, r, false);
        if (r.error) return;
        fld->width = static_cast<int>(n);
        break;
      }
      case 'h': {
        long n = read_number(s, r, false);
        if (r.error) return;
        fld->hot = static_cast<int>(n);
        break;
      }
      case 'd': {
        long n = 1;
        int p = s.peek();
        if (p >= 0 && isdigit(p)) n = read_number(s, r, false);
        if (r.error) return;
        if (n > 16) {
          r.fail(notation_bad_number);
          return;
        }
        for (long i = 0; i < n; ++i) {
          const form_arg* a = r.take();
          if (!a) return;
          fld->data.push_back(*a);
          fld->data_text.emplace_back(a->type == form_arg::text || a->type == form_arg::buffer ? std::string(a->str)
                                                                                               : std::string());
        }
        break;
      }
      case 'b': {
        const form_arg* a = r.take();
        if (!a) return;
        if (a->type == form_arg::win) fld->box = a->w;
        else if (a->type == form_arg::object) fld->object = a->ptr;
        else if (a->type != form_arg::null) {
          r.fail(notation_wrong_argument);
          return;
        }
        break;
      }
      case '{': {
        std::string name;
        for (;;) {
          int d = s.get();
          if (d < 0) {
            r.fail(notation_unclosed);
            return;
          }
          if (d == '}') break;
          name += static_cast<char>(d);
        }
        if (name.size() > max_name) name.resize(max_name);
        fld->name = name;
        break;
      }
      case ' ': break;
      default: r.fail(notation_unknown_code); return;
    }
  }
  // Picture up to "]".
  std::string pic;
  read_bracketed(s, r, pic, true);
  if (r.error) return;
  fld->picture = pic;
  for (char ch : pic)
    if (ch == '#') fld->record += ' ';
  fld->box_inside = fld->box && pic.empty();
  if (!fld->kind && fld->box_inside) fld->kind = &window_field;
  if (fld->width <= 0 || fld->width > static_cast<int>(pic.size())) fld->width = static_cast<int>(pic.size());
  fld->row = f.row;
  fld->col = f.col;
  fld->number = static_cast<int>(f.fields.size());
  if (fld->box_inside) fld->box->parent = f.owner;
  f.fields.push_back(owner.release());
  f.col += fld->span();
}

int print(form* f, std::string_view fmt, std::span<const form_arg> args) {
  if (!f) return 0;
  reader r;
  r.fmt = fmt;
  r.args = args;
  source s{r};
  // A failed print takes back the fields it made, so no half-made field
  // stays; the text it placed and the print position stay as they are.
  size_t fields_before = f->fields.size();
  for (;;) {
    int c = s.get();
    if (c < 0) break;
    if (c == '\n') {
      ++f->row;
      f->col = 0;
      continue;
    }
    if (c != '@') {
      put_text(*f, static_cast<uint8_t>(c));
      continue;
    }
    int d = s.get();
    switch (d) {
      case '@':
      case ']': put_text(*f, static_cast<uint8_t>(d)); break;
      case 'p': {
        if (!expect(s, r, '[')) break;
        long rr = read_number(s, r, false);
        if (r.error || !expect(s, r, ',')) break;
        long cc = read_number(s, r, false);
        if (r.error || !expect(s, r, ']')) break;
        f->row = static_cast<int>(rr);
        f->col = static_cast<int>(cc);
        break;
      }
      case '[': {
        std::string out;
        read_repeat(s, r, out);
        if (r.error) break;
        for (char ch : out) put_text(*f, static_cast<uint8_t>(ch));
        break;
      }
      case 'a': {
        if (!expect(s, r, '[')) break;
        long v = read_number(s, r, true);
        if (r.error) break;
        if (v > 255) {
          r.fail(notation_bad_number);
          break;
        }
        if (!expect(s, r, ']')) break;
        f->attr = static_cast<uint8_t>(v);
        break;
      }
      case 'f': read_field(s, r, *f); break;
      default: r.fail(notation_unknown_code); break;
    }
    if (r.error) break;
  }
  if (r.error) {
    for (size_t i = fields_before; i < f->fields.size(); ++i) delete f->fields[i];
    f->fields.resize(fields_before);
    error_handler(r.error, r.where());
    return 0;
  }
  return 1;
}

}  // namespace

std::string cp437_arg(std::string_view utf8) { return utf8_to_cp437(utf8); }

field::~field() {
  if (free_state && kind_state) free_state(kind_state);
}

const char* field::data_at(size_t n) const {
  if (!has_data(n)) return nullptr;
  const form_arg& a = data[n];
  if (a.type != form_arg::text && a.type != form_arg::buffer) return nullptr;
  return data_text[n].c_str();
}

std::string field::shown() const {
  std::string out = picture;
  size_t k = 0;
  for (char& ch : out)
    if (ch == '#') {
      char v = k < record.size() ? record[k] : ' ';
      bool in_text = static_cast<int>(k) < text_length;
      ++k;
      ch = masked && (v != ' ' || in_text) ? '*' : v;
    }
  return out;
}

form::~form() {
  for (field* f : fields) delete f;
}

int form::height() const {
  int h = static_cast<int>(rows.size());
  for (const field* f : fields) h = std::max(h, f->row + f->height());
  return h;
}

int form::width() const {
  int w = 0;
  for (const auto& line : rows) w = std::max(w, static_cast<int>(line.size()));
  for (const field* f : fields) w = std::max(w, f->col + f->span());
  return w;
}

form* form_new() { return new form(); }

int form_print(form* f, std::string_view utf8_description, std::span<const form_arg> args) {
  return print(f, utf8_to_cp437(utf8_description), args);
}

int form_print_cp437(form* f, std::string_view description, std::span<const form_arg> args) {
  return print(f, description, args);
}

void form_end(form*) {}

void form_discard(form* f) { delete f; }

void form_clear(form* f) {
  if (!f) return;
  for (field* fl : f->fields) delete fl;
  f->fields.clear();
  f->rows.clear();
  f->row = f->col = 0;
  f->attr = 0;
}

field* form_field(form* f, int n) {
  if (!f || n < 0 || n >= static_cast<int>(f->fields.size())) return nullptr;
  return f->fields[n];
}

field* form_field_named(form* f, std::string_view name) {
  if (!f) return nullptr;
  for (field* fl : f->fields)
    if (fl->name == name) return fl;
  return nullptr;
}

int form_field_count(const form* f) { return f ? static_cast<int>(f->fields.size()) : 0; }

notation_error_handler set_notation_error_handler(notation_error_handler h) {
  notation_error_handler old = error_handler;
  error_handler = h ? h : standard_error_handler;
  return old;
}
