// Reading an indexed file's bytes back through the reader the browser uses,
// for the tests and the fuzz targets: every record the reader gives, whole
// and as the list reads it.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_file.h"

struct index_read_back {
  bool opened = false;
  int count = 0;                     // N as the reader took it
  std::vector<index_entry> records;  // read whole
  std::vector<index_entry> lines;    // the list's 55 bytes of each
};

inline index_read_back read_back_index(std::string_view bytes) {
  index_read_back out;
  std::string copy(bytes);
  // A stream on memory needs at least one byte; an empty file is a file.
  FILE* stream = copy.empty() ? tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
  index_file* f = open_index_stream(stream);
  if (!f) return out;
  out.opened = true;
  out.count = f->count;
  std::vector<char> whole(index_record_max);
  char line[index_list_bytes];
  for (int i = 0; i < f->count; ++i) {
    if (read_index_record(f, i, whole, 0)) out.records.push_back(decode_index_record(whole));
    if (read_index_record(f, i, line, sizeof line)) out.lines.push_back(decode_index_record(line));
  }
  close_index(f);
  return out;
}
