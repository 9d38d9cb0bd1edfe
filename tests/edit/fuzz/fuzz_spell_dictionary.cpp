// libFuzzer target: the main dictionary reader on any bytes. Every group is
// decoded (a look-up and the suggestions of a word of each group), and no
// word read from the file may pass the 29 characters a word can have.
//
// An input of 5408 bytes or more is the whole file. A shorter one describes
// the tables and gives the stream, so that the fuzzer reaches the stream
// without growing inputs past its length limit: byte 0 says how many groups
// (at most 8) follow as four bytes each (two for the group's number, its
// start and its word count), and the rest is the word stream.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "edit/spell_dict.h"

namespace {

void put_le32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

std::string file_from(const uint8_t* data, size_t size) {
  if (size >= spell_tables_size) return std::string(reinterpret_cast<const char*>(data), size);
  std::string file(spell_tables_size, '\0');
  uint32_t start[676] = {}, total[676] = {};
  size_t at = 0;
  const size_t groups = size ? data[at++] % 9 : 0;
  for (size_t i = 0; i < groups && at + 4 <= size; ++i, at += 4) {
    const size_t g = (size_t(data[at]) << 8 | data[at + 1]) % 676;
    start[g] = data[at + 2];
    for (size_t h = g; h < 676; ++h) total[h] += data[at + 3];
  }
  for (size_t g = 0; g < 676; ++g) {
    put_le32(file, g * 4, start[g]);
    put_le32(file, 2704 + g * 4, total[g]);
  }
  file.append(reinterpret_cast<const char*>(data) + at, size - at);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!open_main_dictionary_bytes(file_from(data, size))) return 0;
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) {
      const std::string word = std::string{a, b} + "ES";
      is_known_word(word, "");
      suggest_words(word, "");
      for (const spell_suggestion& s : spell_suggestions())
        if (s.word.size() > spell_word_max) std::abort();
    }
  close_main_dictionary();
  return 0;
}
