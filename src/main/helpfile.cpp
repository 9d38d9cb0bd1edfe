#include "main/helpfile.h"

#include <cstdlib>
#include <cstring>

#include "platform/dosfile.h"

namespace {
// Reads one line of at most 99 characters (the rest of a longer line is the
// next "line", as a fixed buffer read gives it). Returns false at the end.
bool read_line(FILE* f, std::string& line) {
  char buf[101];
  if (!fgets(buf, sizeof buf, f)) return false;
  line.assign(buf);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// An index line "%d,%d:%d": chapter, paragraph and topic. Empty lines,
// comments ("!") and lines out of range give false.
bool read_index_entry(const std::string& line, int& chapter, int& paragraph, int& topic) {
  if (line.empty() || line[0] == '!') return false;
  if (sscanf(line.c_str(), "%d,%d:%d", &chapter, &paragraph, &topic) != 3) return false;
  return chapter >= 0 && paragraph >= 0 && chapter <= 999 && paragraph <= 999 && topic <= 32767;
}

// A topic number line: "." followed by digits (".!" lines are comments).
bool parse_topic_line(const std::string& line, int& topic) {
  if (line.size() < 2 || line[0] != '.' || line[1] == '!') return false;
  char* end = nullptr;
  long n = strtol(line.c_str() + 1, &end, 10);
  if (end == line.c_str() + 1 || n <= 0 || n > 32767) return false;
  topic = static_cast<int>(n);
  return true;
}

// Skips to just after the next line starting with "%%"; false at the end.
bool skip_past_marker(FILE* f) {
  std::string line;
  while (read_line(f, line))
    if (starts_with(line, "%%")) return true;
  return false;
}
}  // namespace

const char* help_failure_text(help_load_result result) {
  switch (result) {
    case help_no_memory: return "Not enough memory!";
    case help_already_loaded: return "Bad argument!";
    case help_damaged: return "An error or unexpected end was found!";
    default: return "";
  }
}

help_load_result help_open(help_file& help, const std::string& name) {
  if (help.file) return help_already_loaded;
  std::string file_name = name.empty() ? "ORU.HLP" : name;
  FILE* f = dos_fopen(file_name, "rb");
  if (!f) return help_not_found;
  help = help_file{};

  // First pass over the index: the highest numbers.
  if (!skip_past_marker(f)) {
    fclose(f);
    return help_damaged;
  }
  long index_start = ftell(f);
  std::string line;
  bool closed = false;
  while (read_line(f, line)) {
    if (starts_with(line, "%%")) {
      closed = true;
      break;
    }
    int c, p, t;
    if (!read_index_entry(line, c, p, t)) continue;
    help.highest_chapter = std::max(help.highest_chapter, c);
    help.highest_paragraph = std::max(help.highest_paragraph, p);
    help.highest_topic = std::max(help.highest_topic, t);
  }
  if (!closed) {
    fclose(f);
    return help_damaged;
  }
  help.text_start = ftell(f);

  // Second pass: fill the table.
  help.table.assign(static_cast<size_t>(help.highest_chapter + 1) * (help.highest_paragraph + 1), 0);
  fseek(f, index_start, SEEK_SET);
  while (read_line(f, line)) {
    if (starts_with(line, "%%")) break;
    int c, p, t;
    if (!read_index_entry(line, c, p, t)) continue;
    help.table[static_cast<size_t>(c) * (help.highest_paragraph + 1) + p] = t;
  }

  // Text section: note where each topic starts.
  help.offsets.assign(static_cast<size_t>(help.highest_topic + 1), -1);
  fseek(f, help.text_start, SEEK_SET);
  for (;;) {
    long at = ftell(f);
    if (!read_line(f, line)) break;
    int topic;
    if (parse_topic_line(line, topic)) {
      // Only topics the index can name are noted; the rest are found by
      // searching forward from the last noted one.
      if (topic <= help.highest_topic && help.offsets[topic] < 0) {
        help.offsets[topic] = at;
        help.last_noted = std::max(help.last_noted, at);
      }
    }
  }
  help.file = f;
  return help_loaded;
}

void help_close(help_file& help) {
  if (help.file) fclose(help.file);
  help = help_file{};
}

int help_topic_for(const help_file& help, int chapter, int paragraph) {
  if (!help.file || chapter < 1 || chapter > help.highest_chapter) return 0;
  size_t row = static_cast<size_t>(chapter) * (help.highest_paragraph + 1);
  if (paragraph < 1 || paragraph > help.highest_paragraph || help.table[row + paragraph] == 0) paragraph = 0;
  int topic = help.table[row + paragraph];
  return topic > 0 ? topic : 0;
}

bool help_read_topic(help_file& help, int topic, help_topic& out) {
  if (!help.file || topic <= 0) return false;
  long start = topic < static_cast<int>(help.offsets.size()) ? help.offsets[topic] : -1;
  std::string line;
  if (start < 0) {
    // Not noted: search forward from the last noted topic.
    if (help.last_noted < 0) return false;
    fseek(help.file, help.last_noted, SEEK_SET);
    for (;;) {
      long at = ftell(help.file);
      if (!read_line(help.file, line)) return false;
      int n;
      if (parse_topic_line(line, n) && n == topic) {
        start = at;
        break;
      }
    }
  }
  fseek(help.file, start, SEEK_SET);
  if (!read_line(help.file, line)) return false;  // the number line
  out = help_topic{};
  // The title is the first line after the number line that is no comment.
  int next;
  while (read_line(help.file, line)) {
    if (starts_with(line, ".!")) continue;
    if (parse_topic_line(line, next)) return true;  // a topic of no lines
    out.title = line;
    break;
  }
  while (read_line(help.file, line)) {
    int n;
    if (parse_topic_line(line, n)) break;
    if (starts_with(line, ".!")) continue;
    std::string piece = line + "\n";
    if (out.text.size() + piece.size() > help_text_limit) {
      out.text.append(piece, 0, help_text_limit - out.text.size());
      break;
    }
    out.text += piece;
  }
  while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
  return true;
}

help_file& program_help() {
  static help_file help;
  return help;
}
