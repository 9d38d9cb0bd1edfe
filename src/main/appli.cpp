#include "main/appli.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dosfile.h"
#include "ui/fields.h"

namespace {
void copy_field(char* dest, size_t size, const std::string& line, size_t from, size_t count) {
  std::string part = from < line.size() ? line.substr(from, count) : std::string();
  size_t n = std::min(part.size(), size - 1);
  memcpy(dest, part.data(), n);
  dest[n] = 0;
}
}  // namespace

int read_application_file(application_table& apps, const std::string& path) {
  for (auto& app : apps) app = application_entry{};
  for (auto& app : apps) app.title[0] = 127;
  strcpy(apps[0].title, " System Error ");
  strcpy(apps[0].description, "System Error: can't find the APL file!!!");
  FILE* f = dos_fopen(path, "rb");
  if (!f) return 0;
  // Lines are read with room for 80 characters and the line end, as text.
  char buf[83];
  auto next_line = [&](std::string& line) {
    if (!fgets(buf, sizeof buf, f)) return false;
    line.assign(buf);
    // Text mode on DOS turned CR LF into LF; do the same.
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
    return true;
  };
  std::string line;
  int count = 0;
  if (next_line(line)) {
    while (count < application_count && next_line(line)) {
      if (!line.empty()) line.pop_back();  // the line end (or the last character of a cut line)
      application_entry& app = apps[count];
      copy_field(app.title, sizeof app.title, line, 2, 18);
      app.number = (line.size() > 20 && line[20] >= '0' && line[20] <= '9') ? static_cast<int16_t>(line[20] - '0') : 0;
      copy_field(app.batch_name, sizeof app.batch_name, line, 22, 8);
      trim_trailing_blanks(app.batch_name);
      copy_field(app.description, sizeof app.description, line, 31, 49);
      ++count;
    }
  }
  fclose(f);
  return count;
}

std::string application_batch_path(const application_entry& app) {
  return std::string("SYS\\") + app.batch_name + ".BAT";
}

bool plain_batch_name(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':' || *p == '.') return false;
  return true;
}

int copy_application_batch(const application_entry& app) {
  // The starting script runs whatever SYS\ORUTEMP.BAT holds: a failed copy
  // must not leave the previous application's batch file there.
  dos_remove("SYS\\ORUTEMP.BAT");
  // A batch file is one of SYS's own files, never a path elsewhere.
  if (!plain_batch_name(app.batch_name)) return 0;
  std::string data;
  if (!dos_read_file(application_batch_path(app), data)) return 0;
  // Written beside and put in place only when complete: a full disk leaves
  // no part of it either.
  return dos_replace_file("SYS\\ORUTEMP.BAT", data) ? 1 : 0;
}
