// Helpers for the message store tests: files in DOS text form in a scratch
// installation, and host-style header lines with their fields at the columns
// the readers take them from.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/dosfile.h"
#include "platform/ticks.h"
#include "platform/user_slot.h"
#include "test_dir.h"

// Writes text into an open file with every LF as CR LF.
inline void put_dos_text(FILE* f, const std::string& text) {
  for (char c : text) {
    if (c == '\n') fputc('\r', f);
    fputc(c, f);
  }
}

// Writes a file of text with every LF as CR LF.
inline void write_dos_file(const std::string& dos_name, const std::string& text) {
  FILE* f = dos_fopen(dos_name, "wb");
  put_dos_text(f, text);
  fclose(f);
}

// The bytes on disk as they read in memory (CR LF as LF).
inline std::string read_text_file(const std::string& dos_name) {
  std::string raw = file_bytes(dos_name), out;
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out += raw[i];
  return out;
}

// Puts text at a column of a blank-filled line.
inline void put_at(std::string& line, size_t col, const std::string& text) {
  if (line.size() < col + text.size()) line.resize(col + text.size(), ' ');
  line.replace(col, text.size(), text);
}

// "Item    1234567 ..." with the date at columns 32..39 and the time at 48..52.
inline std::string item_line(const std::string& item, int yy, int mm, int dd, int hh, int mi) {
  char date[16], time[16];
  snprintf(date, sizeof date, "%02d/%02d/%02d", yy % 100, mm % 100, dd % 100);
  snprintf(time, sizeof time, "%02d:%02d", hh % 100, mi % 100);
  std::string line = "Item    ";
  put_at(line, 8, item);
  put_at(line, 22, "Mail");
  put_at(line, 32, date);
  put_at(line, 48, time);
  put_at(line, 54, "EDT");
  return line;
}

// "From:  ", "To:  " and "cc:  " lines: address at 8..19, name at 40..69.
inline std::string person_line(const std::string& start, const std::string& address, const std::string& name) {
  std::string line = start;
  put_at(line, 8, address);
  if (!name.empty()) put_at(line, 40, name);
  return line;
}

// Switches to the fake clock at a local date and time.
inline void set_local_time(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  clock_fake_on(mktime(&t));
}

// A scratch installation with the current user's directory made.
struct mail_world {
  scratch_dir dir;
  explicit mail_world(int user = 1) {
    set_current_user(user);
    dos_mkdir(user_dir());
  }
  ~mail_world() {
    clock_fake_off();
    set_current_user(1);
  }
};
