// Code page 437: the PC's character set. Cells and files hold CP437 bytes;
// Unicode appears only at the terminal and in source-code literals.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character a CP437 byte is drawn as (0 as a blank).
char32_t cp437_to_unicode(uint8_t byte);
// The CP437 byte for a Unicode character, or -1 when it has none.
int unicode_to_cp437(char32_t ch);
// CP437 bytes as UTF-8 text.
std::string cp437_to_utf8(std::string_view bytes);
// UTF-8 text as CP437 bytes: each well-formed sequence with a CP437
// counterpart becomes that byte; every other byte passes through unchanged,
// so text that is already CP437 survives.
std::string utf8_to_cp437(std::string_view text);
