// SYS\APPLI.DAT: the applications the launcher offers, in fixed columns.
//
//   columns 1-2 ignored, 3-20 the menu title (as read), 21 one digit,
//   22 ignored, 23-30 the batch name (trailing blanks removed), 31 ignored,
//   32 to the end the description. The first line is a header.
#pragma once
#include <array>
#include <string>

struct application_entry {
  char title[19] = {};  // up to 18 characters; first byte 127 = free entry
  int16_t number = 0;
  char batch_name[9] = {};    // up to 8 characters
  char description[50] = {};  // up to 49 characters
};

inline constexpr int application_count = 15;
using application_table = std::array<application_entry, application_count>;

// Reads the file into the table; entries past the file's lines stay free.
// Entry 0 holds " System Error " until a line replaces it. Returns the
// number of entries read.
int read_application_file(application_table& apps, const std::string& path = "SYS\\APPLI.DAT");
// "SYS\NAME.BAT" for an entry.
std::string application_batch_path(const application_entry& app);
// Whether a batch name names a file of SYS itself.
bool plain_batch_name(const char* name);
// Copies the entry's batch file byte for byte to SYS\ORUTEMP.BAT.
// Returns 1 when copied; the caller ends with code 2 whatever it gives.
// When nothing can be copied SYS\ORUTEMP.BAT is left absent, so the
// starting script runs nothing; a batch name holding "\", "/", ":" or "."
// is not taken.
int copy_application_batch(const application_entry& app);
