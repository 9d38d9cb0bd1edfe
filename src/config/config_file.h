// Keyed configuration files: a header line, then KEY=value lines for the
// settings that differ from their defaults.
//
//   CFG=SYS\ORUGENIE.CFG - Tue Dec 22 13:45:16 2026
//   -#-=1.12
//   PHONE=555-1234
//
// A configuration table describes one file: its keys in ascending byte order,
// the type and size of each setting, the program variable holding it and its
// default. read_config fills the variables from a file, write_config writes
// them back. A rewrite keeps the file's old date and time stamp, so the stamp
// of a user's account file can stand for the last connection.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/dosfile.h"

enum config_type : uint8_t {
  CFG_TEXT = 0,        // zero-terminated text; blanks stored as "~", empty as "..."
  CFG_UPPER = 1,       // as CFG_TEXT, upper-cased in place before writing
  CFG_TEXT_PLAIN = 2,  // as CFG_TEXT
  CFG_TAG = 3,         // fixed tag: always written, never read back
  CFG_SCRAMBLED = 4,   // text stored scrambled; the default field holds the mask
  CFG_NUMBER = 5,      // 16-bit number (this and any higher type)
};

struct config_entry {
  const char* name;          // upper case, without "="
  uint8_t type;              // config_type
  uint16_t size;             // buffer size with the zero byte; 2 for numbers
  void* variable;            // char[size] or uint16_t
  const char* default_text;  // decimal digits for numbers; the mask for CFG_SCRAMBLED
};

// Entry makers that take the buffer size from the variable itself.
template <size_t N>
constexpr config_entry config_text(const char* name, uint8_t type, char (&variable)[N], const char* default_text) {
  static_assert(N >= 1 && N <= 0xFFFF);
  return {name, type, static_cast<uint16_t>(N), variable, default_text};
}
constexpr config_entry config_number(const char* name, uint16_t& variable, const char* default_text) {
  return {name, CFG_NUMBER, 2, &variable, default_text};
}

// Byte-wise order of keys, as the lookup needs it; usable in static_assert.
constexpr int config_key_compare(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
constexpr bool config_table_sorted(const config_entry* table, int count) {
  for (int i = 1; i < count; ++i)
    if (config_key_compare(table[i - 1].name, table[i].name) >= 0) return false;
  return true;
}

// The stamp a file that does not exist has: 1 January 1981, 01:01:00.
inline constexpr dos_stamp config_missing_stamp = {(1981 - 1980) * 512 + 1 * 32 + 1, 1 * 2048 + 1 * 32 + 0};

// Sets every variable to its default, then reads the file if it exists.
// Returns 1 when it was read, 0 when it could not be opened. `stamp`, when
// given, receives the file's stamp (config_missing_stamp without a file).
int read_config(std::string_view path, const config_entry* table, int count, dos_stamp* stamp = nullptr);
// The reading half of read_config on an open stream (defaults not applied):
// skips the header line and takes every KEY=value line.
void read_config_lines(FILE* f, const config_entry* table, int count);
// Writes the whole file anew from the variables and gives it back its old
// stamp. Returns 1, or 0 when it cannot be written (the old file then stays
// as it was). Files of tables with scrambled entries are readable by their
// owner only.
int write_config(std::string_view path, const config_entry* table, int count);
// Sets an existing file's stamp to today and the current hour and minute,
// keeping the two-second field. Returns 0 when the file cannot be stamped.
int touch_config_stamp(std::string_view path);

// The file's stamp into `stamp`: 1, or 0 with config_missing_stamp when the
// file does not exist (or `stamp` is null).
int get_file_stamp(std::string_view path, dos_stamp* stamp);
// Returns 0 when no stamp is given or the file cannot be stamped.
int set_file_stamp(std::string_view path, const dos_stamp* stamp);

// The conversion of scrambled values. The mask is ten "0"/"1" characters:
// scrambling takes one from a byte under "0" and adds one under "1", then
// reverses the text; unscrambling undoes it. Bytes past the mask stay as they are.
std::string scramble(std::string_view mask, std::string_view plain);
std::string unscramble(std::string_view mask, std::string_view stored);

// The text that a file header carries for a time: the 24 characters of
// ctime, "Tue Dec 22 13:45:16 2026", in local time.
std::string config_time_text(time_t t);
