// A screen read back at a place: the characters and the attribute of a
// span of one row, and of a list of such rows, for the tests in which where
// a thing is drawn, or in which colour, is the behaviour (a list's rows in
// their order, a marks column, the one highlighted row, a page field).
#pragma once
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/screen.h"

// `len` cells of one row from `col`.
struct screen_span {
  int row = 0, col = 0, len = 1;

  // The characters as UTF-8; a cell off the screen counts as missing.
  std::string text(const text_screen& s) const {
    std::string bytes;
    for (int c = col; c < col + len; ++c)
      if (s.inside(row, c)) bytes += static_cast<char>(s.at(row, c).ch);
    return cp437_to_utf8(bytes);
  }
  // The attribute all the cells share; -1 when two differ or one is off
  // the screen.
  int attr(const text_screen& s) const {
    int a = -1;
    for (int c = col; c < col + len; ++c) {
      if (!s.inside(row, c)) return -1;
      int here = s.at(row, c).attr;
      if (a >= 0 && here != a) return -1;
      a = here;
    }
    return a;
  }
};

// `rows` rows of `width` cells from (row, col): the rows of a list window.
struct screen_list {
  int row = 0, col = 0, rows = 1, width = 1;

  screen_span at(int i) const { return {row + i, col, width}; }
  // Every row's text with its trailing blanks removed.
  std::vector<std::string> texts(const text_screen& s) const {
    std::vector<std::string> out;
    for (int i = 0; i < rows; ++i) {
      std::string t = at(i).text(s);
      t.erase(t.find_last_not_of(' ') + 1);
      out.push_back(t);
    }
    return out;
  }
  // The rows (0-based) whose every cell is in attribute a.
  std::vector<int> rows_in(const text_screen& s, int a) const {
    std::vector<int> out;
    for (int i = 0; i < rows; ++i)
      if (at(i).attr(s) == a) out.push_back(i);
    return out;
  }
  // All the rows' cells as one text, top row first: a narrow list reads
  // as a column (a marks column as "* D *").
  std::string column(const text_screen& s) const {
    std::string out;
    for (int i = 0; i < rows; ++i) out += at(i).text(s);
    return out;
  }
};
