// Helpers shared by the toolkit's tests.
#pragma once
#include <string>

#include "platform/cp437.h"
#include "ui/form.h"

// Row r of a form's text as UTF-8; unset cells as "~".
inline std::string form_row_text(const form* f, int r) {
  std::string out;
  if (r < 0 || r >= static_cast<int>(f->rows.size())) return out;
  for (const form_cell& c : f->rows[r]) out += c.set ? static_cast<char>(c.ch) : '~';
  return cp437_to_utf8(out);
}

// Records notation errors instead of ending the program.
struct notation_error_catcher {
  static inline int number = 0;
  static inline int where = -1;
  notation_error_handler old;
  notation_error_catcher() {
    number = 0;
    where = -1;
    old = set_notation_error_handler([](int n, int w) {
      number = n;
      where = w;
    });
  }
  ~notation_error_catcher() { set_notation_error_handler(old); }
};
