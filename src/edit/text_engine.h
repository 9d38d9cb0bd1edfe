// The text of one editor field: CP437 bytes with "\n" for the line breaks
// the user typed, laid out in rows at a wrap width, with a cursor, an
// optional marked block, a size limit and the visible view.
//
// Layout: a row holds at most `width` characters. A paragraph (the text
// between two line breaks) that is longer wraps after its last blank or tab
// that fits; that blank ends the row and is not shown (the cursor may stand
// on it, at the row's end). A word longer than the width is cut at the
// width. A width above 31999 means no wrapping.
//
// The engine keeps an index of row starts. An edit relays out only from the
// first row whose layout could see the change, and stops as soon as a row
// starts where an old row started, so typing into a large text costs a few
// rows of work plus one move of the text's tail.
//
// Positions are byte offsets into the text (0 .. char_count()). Every
// operation keeps the cursor inside the text and the view on the cursor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class block_kind { none, stream, column };

// The internal clipboard: the text of a copied block. A column block is held
// as its row pieces separated by "\n" and pasted as a rectangle.
struct text_clip {
  std::string text;
  bool column = false;
};

struct text_engine {
  static constexpr int no_wrap_width = 31999;

  text_engine();

  // Settings.
  void set_width(int columns);  // wrap width; > 31999 means no wrapping
  int width() const { return width_; }
  void set_limit(long max_chars);  // 0 = no limit; an insertion that would pass it fails
  long limit() const { return limit_; }
  void set_view(int rows, int cols);  // the visible size, for page moves and scrolling
  int view_rows() const { return view_rows_; }
  int view_cols() const { return view_cols_; }
  void set_insert_mode(bool on) { insert_mode_ = on; }
  bool insert_mode() const { return insert_mode_; }

  // Contents.
  void clear();
  // At the cursor; "\n" is a line break; false (and nothing inserted) when
  // it does not fit under the limit. The cursor ends after the text.
  bool insert(std::string_view cp437_text);
  // A typed character: inserted, or in overwrite mode put over the
  // character at the cursor (a line break or the end of the text is never
  // overwritten). False when the text is full.
  bool type_char(uint8_t ch);
  std::string text() const { return text_; }
  const std::string& text_ref() const { return text_; }
  long char_count() const { return static_cast<long>(text_.size()); }

  // Layout.
  int row_count() const { return static_cast<int>(rows_.size()); }
  std::string row_text(int row) const { return std::string(row_view(row)); }
  std::string_view row_view(int row) const;  // one laid-out row without its line break
  int row_length(int row) const;
  long row_start(int row) const;
  bool row_ends_hard(int row) const;  // ends with a line break the user typed (not by wrap)
  int row_of(long offset) const;      // the row an offset is shown on

  // Cursor.
  long cursor() const { return cursor_; }
  int cursor_row() const;
  int cursor_col() const;
  void cursor_home();              // to 0,0 (the "reset cursor" after loading)
  void move_to(int row, int col);  // clamped to the text
  void move_to_offset(long offset);
  void move_rows(int n);  // up (n < 0) or down, keeping the column of the last sideways move
  void move_cols(int n);  // left (n < 0) or right, across row ends
  void row_home();
  void row_end();
  void next_row_start();  // to the start of the next row; nothing on the last row
  void page_up();
  void page_down();
  void word_left();
  void word_right();
  void text_end();

  // Deleting. Each answers whether anything changed.
  bool backspace();          // the character before the cursor
  bool delete_char();        // the character at the cursor
  bool delete_word();        // from the cursor to the start of the next word
  bool delete_row();         // the cursor's row, from its start to its end
  bool delete_to_row_end();  // from the cursor to the end of its row
  bool erase(long from, long count);
  // Puts text in place of [at, at + count), the cursor after it; false (and
  // nothing changed) when the result would pass the limit.
  bool replace_range(long at, long count, std::string_view text);

  // Blocks. The anchor is where the cursor stood when marking began; the
  // block follows the cursor. A stream block holds every character from
  // the anchor to the cursor, both included; a column block is the
  // rectangle of the anchor's and the cursor's rows and columns.
  void start_block(block_kind kind);
  void clear_block() { block_ = block_kind::none; }
  block_kind block() const { return block_; }
  long anchor() const { return anchor_; }
  // Marks [from, from + count) as a stream block, the cursor on its last character.
  void mark_range(long from, long count);
  bool in_block(int row, int col) const;
  // The columns [from, to) of a row that lie in the block, for painting;
  // false when none do.
  bool block_cols(int row, int& from, int& to) const;
  bool delete_block();  // and clears the mark
  // Copies the block into clip; with cut, also deletes it. Clears the mark.
  bool copy_block(text_clip& clip, bool cut);
  bool paste(const text_clip& clip);  // false (nothing changed) when it does not fit

  // Searching, exact characters.
  long find(std::string_view pattern, long from) const;  // -1 when absent
  bool search(std::string_view pattern);                 // from the cursor; the cursor goes after the match

  // View: the first visible row and column.
  int top_row() const { return top_; }
  int left_col() const { return left_; }

 private:
  enum : uint8_t { brk_end, brk_cut, brk_blank, brk_line };
  struct row_info {
    int32_t start;
    int32_t len;
    uint8_t brk;
  };

  bool replace(long at, long removed, std::string_view inserted);
  row_info lay_row(long start) const;
  long next_start(const row_info& r) const;
  long read_end(const row_info& r) const;
  void relayout_all();
  void relayout(long at, long removed, long inserted);
  int max_col(int row) const;
  void set_cursor(long offset, bool keep_goal = false);
  void move_to_row_keeping_goal(int row);
  long next_word_start() const;
  void follow();
  bool wraps() const { return width_ <= no_wrap_width; }
  bool paste_column(const text_clip& clip);
  struct block_rect {
    int r0, r1, c0, c1;
  };
  block_rect column_rect() const;
  void stream_span(long& lo, long& end) const;

  std::string text_;
  std::vector<row_info> rows_;
  int width_ = 69;
  long limit_ = 0;
  int view_rows_ = 12;
  int view_cols_ = 70;
  bool insert_mode_ = true;
  long cursor_ = 0;
  int goal_col_ = -1;
  block_kind block_ = block_kind::none;
  long anchor_ = 0;
  int top_ = 0;
  int left_ = 0;
};

// Blanks, tabs and line breaks separate words.
inline bool is_word_gap(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }
