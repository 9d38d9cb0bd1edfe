// oru-mkdict: packs a plain word list (one word a line, such as
// /usr/share/dict/american-english-large) into a main dictionary for the
// spell checker.
//
//   oru-mkdict WORDLIST DICTIONARY [SOURCE.cpp]
//
// Words of letters and apostrophes only are kept, folded to upper case,
// without apostrophes at their end, duplicates merged; words under three characters and words whose first
// two characters are not both letters are left out. With SOURCE.cpp the
// dictionary is also written as C++ arrays (built_spell_dictionary and its
// size) for the program to carry. Exit code 0, or 1 when a file cannot be
// read or written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "edit/spell_dict.h"

namespace {

bool read_all(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_all(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  return bool(out);
}

std::string as_cpp_source(const std::string& bytes) {
  std::string s = "// Made by oru-mkdict from the system's word list.\n#include <cstddef>\n\n";
  s += "extern const unsigned char built_spell_dictionary[];\nextern const size_t built_spell_dictionary_size;\n";
  s += "const unsigned char built_spell_dictionary[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) s += "\n";
    s += std::to_string(unsigned(uint8_t(bytes[i])));
    s += ',';
  }
  s += "\n0};\nconst size_t built_spell_dictionary_size = " + std::to_string(bytes.size()) + ";\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: oru-mkdict WORDLIST DICTIONARY [SOURCE.cpp]\n");
    return 2;
  }
  std::string list;
  if (!read_all(argv[1], list)) {
    std::fprintf(stderr, "oru-mkdict: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string packed = pack_main_dictionary(dictionary_words_from_list(list));
  if (!write_all(argv[2], packed)) {
    std::fprintf(stderr, "oru-mkdict: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc == 4 && !write_all(argv[3], as_cpp_source(packed))) {
    std::fprintf(stderr, "oru-mkdict: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
