// The help file ORU.HLP: its index of topics and the loading of one topic.
//
// The file stays open from load_help() to unload_help(). Its index section
// maps (chapter, paragraph) to a topic number; its text section holds the
// topics, each starting with a ".N" line followed by the title line.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct help_topic {
  std::string title;
  std::string text;  // at most help_text_limit bytes, CP437, form notation
};

inline constexpr size_t help_text_limit = 8000;
inline constexpr int help_history_size = 22;

struct help_file {
  FILE* file = nullptr;
  int highest_chapter = 0;
  int highest_paragraph = 0;
  int highest_topic = 0;
  std::vector<int> table;     // (highest_chapter + 1) x (highest_paragraph + 1), 0 = unset
  std::vector<long> offsets;  // file offset of each topic's number line, -1 unknown
  long text_start = 0;        // offset just after the second "%%" line
  long last_noted = -1;       // highest offset noted while scanning
};

enum help_load_result {
  help_loaded = 1,
  help_not_found = 0,        // no file: the system runs without help, silently
  help_no_memory = -1,       // "Not enough memory!"
  help_already_loaded = -2,  // "Bad argument!"
  help_damaged = -3,         // "An error or unexpected end was found!"
};

// Opens and indexes a help file (empty name: "ORU.HLP").
help_load_result help_open(help_file& help, const std::string& name);
void help_close(help_file& help);
// The message load_help prints for a failed load, or "" for none.
const char* help_failure_text(help_load_result result);
// The topic for a help request: 0 when nothing is to be shown. A paragraph
// below 1, beyond the table or unset falls back to the chapter's paragraph 0.
int help_topic_for(const help_file& help, int chapter, int paragraph);
// Reads a topic's title and text; false when the topic is not in the file.
bool help_read_topic(help_file& help, int topic, help_topic& out);

// The one help file of the program run.
help_file& program_help();
