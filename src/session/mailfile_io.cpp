#include "session/mailfile_io.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/blanks.h"
#include "platform/dos_text.h"
#include "platform/ticks.h"
#include "platform/user_slot.h"
#include "platform/version.h"

int mailfile_gets(char* buf, int size, FILE* f) {
  if (size <= 0) return 0;
  int n = 0;
  while (n < size - 1) {
    int c = dos_text_getc(f);
    if (c == EOF) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = 0;
  return n;
}

bool mailfile_getline(FILE* f, std::string& line, size_t max) {
  line.clear();
  bool any = false;
  while (line.size() < max) {
    int c = dos_text_getc(f);
    if (c == EOF) break;
    any = true;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return any;
}

void drop_line_end(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
}

bool mailfile_read_line(char* buf, int size, FILE* f) {
  int n = mailfile_gets(buf, size, f);
  if (n == 0) return false;
  if (buf[n - 1] == '\n') buf[n - 1] = 0;
  else mailfile_skip_line(f);
  return true;
}

void mailfile_skip_line(FILE* f) {
  int c;
  while ((c = getc(f)) != EOF && c != '\n') {}
}

void mailfile_printf(FILE* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int len = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (len > 0) {
    std::string text(static_cast<size_t>(len) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(len));
    dos_text_puts(f, text);
  }
  va_end(args);
}

void take_columns(const char* line, int from, int width, char* out, size_t out_size) {
  if (out_size == 0) return;
  size_t len = strlen(line);
  size_t n = 0;
  if (from >= 0 && static_cast<size_t>(from) < len) {
    n = std::min(len - static_cast<size_t>(from), static_cast<size_t>(width));
    n = std::min(n, out_size - 1);
    memcpy(out, line + from, n);
  }
  out[n] = 0;
  trim_trailing_blanks(out);
}

int two_digit_value(const char* line, int from) {
  size_t len = strlen(line);
  if (from < 0 || static_cast<size_t>(from) >= len) return 0;
  char two[3] = {line[from], static_cast<size_t>(from) + 1 < len ? line[from + 1] : '\0', '\0'};
  const char* p = two;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return negative ? -value : value;
}

bool starts_with(const char* text, std::string_view prefix) { return strncmp(text, prefix.data(), prefix.size()) == 0; }

void put_file_header(FILE* f, std::string_view path) {
  time_t now = wall_time();
  char when[32];
  ctime_r(&now, when);
  mailfile_printf(f, "ORU Version %s - %.*s - %.24s\n", oru_version, int(path.size()), path.data(), when);
}

std::string path_in_user_dir(std::string_view name) { return user_dir() + "\\" + std::string(name); }

bool name_has_extension(std::string_view name, std::string_view ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 != ext.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i)
    if (toupper(static_cast<unsigned char>(name[dot + 1 + i])) != ext[i]) return false;
  return true;
}
