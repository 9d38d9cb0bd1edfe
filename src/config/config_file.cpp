#include "config/config_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/ticks.h"

namespace {

// Longest header and setting lines taken in one piece; the rest of a longer
// line is read as a line of its own.
constexpr int header_buffer = 90;
constexpr int line_buffer = 255;

bool is_number_type(uint8_t type) { return type >= CFG_NUMBER; }
bool is_text_type(uint8_t type) { return type == CFG_TEXT || type == CFG_UPPER || type == CFG_TEXT_PLAIN; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal number as the files hold it, kept to its low 16 bits: an optional
// sign, then digits up to the first other byte; no digits at all give 0.
uint16_t parse_number(const char* s) {
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = (value * 10 + static_cast<uint32_t>(*s - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<uint16_t>(value);
}

// An entry's default; an entry without one defaults to the empty text.
const char* default_of(const config_entry& e) { return e.default_text ? e.default_text : ""; }

// Copies at most size - 1 bytes of `value` into a text variable and fills the
// rest of it with zero bytes, so its last byte is always zero.
void store_text(const config_entry& e, std::string_view value) {
  if (e.size == 0) return;
  char* var = static_cast<char*>(e.variable);
  size_t n = std::min(value.size(), static_cast<size_t>(e.size - 1));
  memset(var, 0, e.size);
  if (n) memcpy(var, value.data(), n);
}

// The text a variable holds, never looking past its buffer.
std::string_view held_text(const config_entry& e) {
  const char* var = static_cast<const char*>(e.variable);
  return std::string_view(var, strnlen(var, e.size));
}

void apply_defaults(const config_entry* table, int count) {
  for (int i = 0; i < count; ++i) {
    const config_entry& e = table[i];
    if (is_number_type(e.type)) *static_cast<uint16_t*>(e.variable) = parse_number(default_of(e));
    else if (e.type == CFG_SCRAMBLED) store_text(e, "");
    else store_text(e, default_of(e));
  }
}

const config_entry* find_entry(const config_entry* table, int count, const char* key) {
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = config_key_compare(key, table[mid].name);
    if (c == 0) return &table[mid];
    if (c < 0) high = mid - 1;
    else low = mid + 1;
  }
  return nullptr;
}

// One setting line with every blank already taken out: "PHONE=5551234".
void take_line(char* line, const config_entry* table, int count) {
  char* eq = strchr(line, '=');
  if (!eq || eq == line) return;
  *eq = 0;
  for (char* k = line; *k; ++k) *k = ascii_upper(*k);
  const config_entry* e = find_entry(table, count, line);
  if (!e) return;
  std::string_view value(eq + 1);
  if (is_number_type(e->type)) {
    *static_cast<uint16_t*>(e->variable) = parse_number(eq + 1);
  } else if (e->type == CFG_SCRAMBLED) {
    store_text(*e, unscramble(default_of(*e), value));
  } else if (is_text_type(e->type)) {
    if (value == "...") value = {};
    store_text(*e, value);
    if (e->size == 0) return;
    for (char* c = static_cast<char*>(e->variable); *c; ++c)
      if (*c == '~') *c = ' ';
  }
  // A fixed tag keeps the value it was given from its default.
}

void remove_blanks(char* s) {
  char* out = s;
  for (char* in = s; *in; ++in)
    if (!is_blank_byte(*in)) *out++ = *in;
  *out = 0;
}

// The line an entry writes, or nothing when it keeps its default.
bool entry_line(const config_entry& e, std::string& out) {
  out.assign(e.name).push_back('=');
  if (is_number_type(e.type)) {
    uint16_t value = *static_cast<const uint16_t*>(e.variable);
    if (value == parse_number(default_of(e))) return false;
    out += std::to_string(value);
    return true;
  }
  if (e.type == CFG_TAG) {
    out += held_text(e);
    return true;
  }
  if (e.type == CFG_SCRAMBLED) {
    std::string_view plain = held_text(e);
    if (plain.empty()) return false;
    out += scramble(default_of(e), plain);
    return true;
  }
  if (e.type == CFG_UPPER) {
    char* var = static_cast<char*>(e.variable);
    for (size_t i = 0; i < e.size && var[i]; ++i) var[i] = ascii_upper(var[i]);
  }
  std::string_view value = held_text(e);
  if (value == default_of(e)) return false;
  if (value.empty()) {
    out += "...";
  } else {
    for (char c : value) out.push_back(c == ' ' ? '~' : c);
  }
  return true;
}

bool has_scrambled(const config_entry* table, int count) {
  for (int i = 0; i < count; ++i)
    if (table[i].type == CFG_SCRAMBLED) return true;
  return false;
}

}  // namespace

std::string config_time_text(time_t t) {
  char buf[32];  // ctime_r writes at most 26 bytes
  if (!ctime_r(&t, buf)) return {};
  return std::string(buf, std::min<size_t>(24, strcspn(buf, "\n")));
}

std::string scramble(std::string_view mask, std::string_view plain) {
  std::string s(plain);
  for (size_t i = 0; i < s.size() && i < mask.size(); ++i)
    s[i] = static_cast<char>(static_cast<unsigned char>(s[i]) + (mask[i] == '1' ? 1 : 255));
  return std::string(s.rbegin(), s.rend());
}

std::string unscramble(std::string_view mask, std::string_view stored) {
  std::string s(stored.rbegin(), stored.rend());
  for (size_t i = 0; i < s.size() && i < mask.size(); ++i)
    s[i] = static_cast<char>(static_cast<unsigned char>(s[i]) + (mask[i] == '1' ? 255 : 1));
  return s;
}

void read_config_lines(FILE* f, const config_entry* table, int count) {
  char line[line_buffer];
  char header[header_buffer];
  // The first line is always the header, whatever it holds.
  if (!fgets(header, sizeof header, f)) return;
  while (fgets(line, sizeof line, f)) {
    remove_blanks(line);
    take_line(line, table, count);
  }
}

int read_config(std::string_view path, const config_entry* table, int count, dos_stamp* stamp) {
  apply_defaults(table, count);
  if (stamp) *stamp = config_missing_stamp;
  FILE* f = dos_fopen(path, "rb");
  if (!f) return 0;
  if (stamp) get_file_stamp(path, stamp);
  read_config_lines(f, table, count);
  fclose(f);
  return 1;
}

int write_config(std::string_view path, const config_entry* table, int count) {
  dos_stamp kept;
  get_file_stamp(path, &kept);

  std::string text = "CFG=" + std::string(path) + " - " + config_time_text(wall_time()) + "\r\n";
  std::string line;
  for (int i = 0; i < count; ++i)
    if (entry_line(table[i], line)) text += line + "\r\n";

  // A failed write loses nothing; a file with scrambled passwords is the
  // owner's alone.
  if (!dos_replace_file(path, text, has_scrambled(table, count))) return 0;
  set_file_stamp(path, &kept);
  return 1;
}

int touch_config_stamp(std::string_view path) {
  dos_stamp s;
  get_file_stamp(path, &s);
  dos_stamp now = dos_stamp_from_time(wall_time());
  s.date = now.date;
  s.time = static_cast<uint16_t>((now.time & ~31) | (s.time & 31));
  return set_file_stamp(path, &s);
}

int get_file_stamp(std::string_view path, dos_stamp* stamp) {
  if (!stamp) return 0;
  if (dos_get_stamp(path, *stamp)) return 1;
  *stamp = config_missing_stamp;
  return 0;
}

int set_file_stamp(std::string_view path, const dos_stamp* stamp) {
  if (!stamp) return 0;
  return dos_set_stamp(path, *stamp) ? 1 : 0;
}
