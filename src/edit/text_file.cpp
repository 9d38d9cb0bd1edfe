#include "edit/text_file.h"

#include <string>

#include "platform/dos_text.h"
#include "platform/dosfile.h"

namespace {

constexpr size_t BLOCK = 256;  // characters per insertion

// Reads up to BLOCK characters of a DOS text file (CR LF read as LF).
size_t read_block(FILE* f, std::string& block) {
  block.clear();
  while (block.size() < BLOCK) {
    int c = dos_text_getc(f);
    if (c == EOF) break;
    block.push_back(static_cast<char>(c));
  }
  return block.size();
}

}  // namespace

void write_editor_rows(FILE* f, const text_engine& text) {
  int rows = text.row_count();
  for (int r = 0; r < rows; ++r) {
    dos_text_puts(f, text.row_view(r));
    if (r + 1 < rows) fputs("\r\n", f);
  }
}

int load_text_file(text_engine& text, std::string_view path) {
  bool cut = false;
  return load_text_file_cut(text, path, cut);
}

int load_text_file_cut(text_engine& text, std::string_view path, bool& cut) {
  cut = false;
  FILE* f = dos_fopen(path, "rb");
  if (!f) return 0;
  text.clear();
  std::string block;
  while (read_block(f, block) > 0) {
    for (char& c : block)
      if (c == '\f') c = '\n';
    // Past the size limit the rest is not loaded, so the text never ends
    // with a piece of the file's tail.
    if (!text.insert(block)) {
      cut = true;
      break;
    }
  }
  fclose(f);
  text.cursor_home();
  return 1;
}

int load_text_file_raw(text_engine& text, std::string_view path) {
  text.clear();
  FILE* f = dos_fopen(path, "rb");
  if (!f) return 0;
  std::string block;
  bool held = false;  // a final line end is held back until more text follows
  while (read_block(f, block) > 0) {
    std::string piece;
    if (held) piece.push_back('\n');
    piece += block;
    held = piece.back() == '\n';
    if (held) piece.pop_back();
    if (!text.insert(piece)) break;
  }
  fclose(f);
  text.cursor_home();
  return 1;
}

int save_text_file(const text_engine& text, std::string_view path) {
  return dos_replace_file_with(path,
                               [&](FILE* f) {
                                 write_editor_rows(f, text);
                                 fputs("\r\n", f);
                               })
             ? 1
             : 0;
}

bool set_field_text(text_engine& text, std::string_view t) {
  text.clear();
  return text.insert(t);
}

bool append_field_text(text_engine& text, std::string_view t) { return text.insert(t); }
