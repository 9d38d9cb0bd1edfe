// A text with blanks added up to n characters (a longer one as it is): the
// fixed-width fields of the mail files and the rows of a screen.
#pragma once
#include <cstddef>
#include <string>

inline std::string pad(const std::string& s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); }
