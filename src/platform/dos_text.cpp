#include "platform/dos_text.h"

int dos_text_getc(FILE* f) {
  int c = getc(f);
  if (c == '\r') {
    int next = getc(f);
    if (next == '\n') return '\n';
    if (next != EOF) ungetc(next, f);
  }
  return c;
}

void dos_text_puts(FILE* f, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    fwrite(text.data() + start, 1, i - start, f);
    fputs("\r\n", f);
    start = i + 1;
  }
  fwrite(text.data() + start, 1, text.size() - start, f);
}
