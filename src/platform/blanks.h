// Texts in fixed-width fields and records: the blanks around them, and
// copies into them cut to fit.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// The text of a fixed-size field that may lack its terminator.
template <size_t N>
std::string record_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Copies text into a fixed-size field, cut to its room and NUL-terminated.
template <size_t N>
void copy_cut(char (&out)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// The text without its leading and trailing blanks.
std::string trimmed(std::string_view s);
// Cuts the blanks off the end of a NUL-terminated text, in place.
void trim_trailing_blanks(char* text);
