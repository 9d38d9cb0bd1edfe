// Blanks around texts that came from fixed-width fields and records.
#pragma once
#include <string>
#include <string_view>

// The text without its leading and trailing blanks.
std::string trimmed(std::string_view s);
// Cuts the blanks off the end of a NUL-terminated text, in place.
void trim_trailing_blanks(char* text);
