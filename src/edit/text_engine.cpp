#include "edit/text_engine.h"

#include <algorithm>
#include <cstring>

namespace {
bool is_wrap_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

text_engine::text_engine() { relayout_all(); }

void text_engine::set_width(int columns) {
  width_ = std::max(1, columns);
  relayout_all();
  set_cursor(cursor_, true);
}

void text_engine::set_limit(long max_chars) { limit_ = std::max(0L, max_chars); }

void text_engine::set_view(int rows, int cols) {
  view_rows_ = std::max(1, rows);
  view_cols_ = std::max(1, cols);
  follow();
}

void text_engine::clear() {
  text_.clear();
  relayout_all();
  cursor_ = 0;
  goal_col_ = -1;
  block_ = block_kind::none;
  anchor_ = 0;
  top_ = 0;
  left_ = 0;
}

// ---- layout ---------------------------------------------------------------

// The row that starts at `start`: the paragraph's rest when it fits in the
// width, else up to its last blank within the width plus one (that blank is
// the break), else the first `width` characters.
text_engine::row_info text_engine::lay_row(long start) const {
  const long n = char_count();
  const char* base = text_.data();
  if (!wraps()) {
    const void* nl = std::memchr(base + start, '\n', static_cast<size_t>(n - start));
    if (nl) return {int32_t(start), int32_t(static_cast<const char*>(nl) - (base + start)), brk_line};
    return {int32_t(start), int32_t(n - start), brk_end};
  }
  const long stop = std::min(n, start + width_);
  const void* nl = std::memchr(base + start, '\n', static_cast<size_t>(stop - start));
  if (nl) return {int32_t(start), int32_t(static_cast<const char*>(nl) - (base + start)), brk_line};
  if (stop == n) return {int32_t(start), int32_t(n - start), brk_end};
  const char next = base[stop];
  if (next == '\n') return {int32_t(start), int32_t(width_), brk_line};
  if (is_wrap_blank(next)) return {int32_t(start), int32_t(width_), brk_blank};
  for (long j = stop - 1; j > start; --j)
    if (is_wrap_blank(base[j])) return {int32_t(start), int32_t(j - start), brk_blank};
  return {int32_t(start), int32_t(width_), brk_cut};
}

long text_engine::next_start(const row_info& r) const {
  switch (r.brk) {
    case brk_end: return -1;
    case brk_cut: return r.start + r.len;
    default: return r.start + r.len + 1;
  }
}

// The last offset the row's layout looked at: a change there or before can
// change the row.
long text_engine::read_end(const row_info& r) const {
  if (r.brk == brk_line || r.brk == brk_end) return r.start + r.len;
  return r.start + width_;
}

void text_engine::relayout_all() {
  rows_.clear();
  long s = 0;
  for (;;) {
    row_info r = lay_row(s);
    rows_.push_back(r);
    s = next_start(r);
    if (s < 0) break;
  }
}

// The text changed at `at`: `removed` old characters became `inserted` new
// ones. Rows that ended looking before `at` keep their layout; from the
// first row that looked at it, rows are laid out anew until one starts where
// an old row started after the change, from where on the old rows only move.
void text_engine::relayout(long at, long removed, long inserted) {
  auto above =
      std::upper_bound(rows_.begin(), rows_.end(), at, [](long off, const row_info& r) { return off < r.start; });
  size_t k = static_cast<size_t>(above - rows_.begin()) - 1;
  while (k > 0 && read_end(rows_[k - 1]) >= at) --k;

  const long delta = inserted - removed;
  const long old_edit_end = at + removed;
  const long new_edit_end = at + inserted;
  std::vector<row_info> fresh;
  size_t j = k + 1;
  long s = rows_[k].start;
  for (;;) {
    row_info r = lay_row(s);
    fresh.push_back(r);
    long ns = next_start(r);
    if (ns < 0) {
      j = rows_.size();
      break;
    }
    if (ns >= new_edit_end) {
      long os = ns - delta;
      while (j < rows_.size() && rows_[j].start < os) ++j;
      if (j < rows_.size() && rows_[j].start == os && os >= old_edit_end) break;
    }
    s = ns;
  }
  for (size_t i = j; i < rows_.size(); ++i) rows_[i].start += int32_t(delta);
  const size_t old_count = j - k;
  if (fresh.size() == old_count) {
    std::copy(fresh.begin(), fresh.end(), rows_.begin() + long(k));
  } else {
    rows_.erase(rows_.begin() + long(k), rows_.begin() + long(j));
    rows_.insert(rows_.begin() + long(k), fresh.begin(), fresh.end());
  }
}

bool text_engine::replace(long at, long removed, std::string_view inserted) {
  const long n = char_count();
  at = std::clamp(at, 0L, n);
  removed = std::clamp(removed, 0L, n - at);
  const long added = static_cast<long>(inserted.size());
  if (limit_ > 0 && added > removed && n - removed + added > limit_) return false;
  if (removed == 0 && added == 0) return true;
  text_.replace(size_t(at), size_t(removed), inserted);
  relayout(at, removed, added);
  auto shift = [&](long& pos) {
    if (pos >= at + removed) pos += added - removed;
    else if (pos > at) pos = at;
  };
  shift(cursor_);
  shift(anchor_);
  return true;
}

// ---- rows -----------------------------------------------------------------

std::string_view text_engine::row_view(int row) const {
  if (row < 0 || row >= row_count()) return {};
  const row_info& r = rows_[size_t(row)];
  return std::string_view(text_.data() + r.start, size_t(r.len));
}

int text_engine::row_length(int row) const {
  if (row < 0 || row >= row_count()) return 0;
  return rows_[size_t(row)].len;
}

long text_engine::row_start(int row) const {
  if (row < 0) return 0;
  if (row >= row_count()) return char_count();
  return rows_[size_t(row)].start;
}

bool text_engine::row_ends_hard(int row) const {
  if (row < 0 || row >= row_count()) return false;
  return rows_[size_t(row)].brk == brk_line;
}

int text_engine::row_of(long offset) const {
  auto above =
      std::upper_bound(rows_.begin(), rows_.end(), offset, [](long off, const row_info& r) { return off < r.start; });
  return std::max(0, int(above - rows_.begin()) - 1);
}

// The last column the cursor may take in a row: after its last character,
// except in a row cut inside a long word, whose end is the next row's start.
int text_engine::max_col(int row) const {
  const row_info& r = rows_[size_t(row)];
  return r.brk == brk_cut ? r.len - 1 : r.len;
}

// ---- cursor ---------------------------------------------------------------

int text_engine::cursor_row() const { return row_of(cursor_); }

int text_engine::cursor_col() const { return int(cursor_ - rows_[size_t(cursor_row())].start); }

void text_engine::set_cursor(long offset, bool keep_goal) {
  cursor_ = std::clamp(offset, 0L, char_count());
  if (!keep_goal) goal_col_ = -1;
  follow();
}

void text_engine::follow() {
  const int row = cursor_row();
  const int col = cursor_col();
  if (row < top_) top_ = row;
  if (row >= top_ + view_rows_) top_ = row - view_rows_ + 1;
  if (col < left_) left_ = col;
  if (col >= left_ + view_cols_) left_ = col - view_cols_ + 1;
  top_ = std::max(0, std::min(top_, row_count() - 1));
  left_ = std::max(0, left_);
}

void text_engine::cursor_home() { set_cursor(0); }

void text_engine::move_to(int row, int col) {
  row = std::clamp(row, 0, row_count() - 1);
  col = std::clamp(col, 0, max_col(row));
  set_cursor(rows_[size_t(row)].start + col);
}

void text_engine::move_to_offset(long offset) { set_cursor(offset); }

// Up and down moves keep the column of the last sideways move (the cursor's
// own column when there was none since), so passing a short row does not
// pull the cursor to the left for good.
void text_engine::move_to_row_keeping_goal(int row) {
  const int goal = goal_col_ >= 0 ? goal_col_ : cursor_col();
  move_to(row, goal);
  goal_col_ = goal;
}

void text_engine::move_rows(int n) { move_to_row_keeping_goal(cursor_row() + n); }

void text_engine::move_cols(int n) { set_cursor(cursor_ + n); }

void text_engine::row_home() { set_cursor(rows_[size_t(cursor_row())].start); }

void text_engine::row_end() {
  const int row = cursor_row();
  set_cursor(rows_[size_t(row)].start + max_col(row));
}

void text_engine::next_row_start() {
  const int row = cursor_row();
  if (row + 1 < row_count()) set_cursor(rows_[size_t(row) + 1].start);
}

void text_engine::page_down() {
  const int target = std::min(cursor_row() + view_rows_, row_count() - 1);
  top_ = std::max(0, std::min(top_ + view_rows_, row_count() - view_rows_));
  move_to_row_keeping_goal(target);
}

void text_engine::page_up() {
  const int row = cursor_row();
  if (row < view_rows_) {
    top_ = 0;
    move_to_row_keeping_goal(0);
  } else {
    top_ = std::max(0, top_ - view_rows_);
    move_to_row_keeping_goal(row - view_rows_);
  }
}

// Past the rest of the cursor's word and the gap after it.
long text_engine::next_word_start() const {
  const long n = char_count();
  long o = cursor_;
  while (o < n && !is_word_gap(uint8_t(text_[size_t(o)]))) ++o;
  while (o < n && is_word_gap(uint8_t(text_[size_t(o)]))) ++o;
  return o;
}

void text_engine::word_right() { set_cursor(next_word_start()); }

void text_engine::word_left() {
  long o = cursor_;
  while (o > 0 && is_word_gap(uint8_t(text_[size_t(o) - 1]))) --o;
  while (o > 0 && !is_word_gap(uint8_t(text_[size_t(o) - 1]))) --o;
  set_cursor(o);
}

void text_engine::text_end() { set_cursor(char_count()); }

// ---- editing --------------------------------------------------------------

bool text_engine::insert(std::string_view cp437_text) {
  const long at = cursor_;
  if (!replace(at, 0, cp437_text)) return false;
  set_cursor(at + long(cp437_text.size()));
  return true;
}

bool text_engine::type_char(uint8_t ch) {
  const long at = cursor_;
  const char c = char(ch);
  const bool over = !insert_mode_ && at < char_count() && text_[size_t(at)] != '\n';
  if (!replace(at, over ? 1 : 0, std::string_view(&c, 1))) return false;
  set_cursor(at + 1);
  return true;
}

bool text_engine::erase(long from, long count) {
  from = std::clamp(from, 0L, char_count());
  count = std::clamp(count, 0L, char_count() - from);
  if (count == 0) return false;
  replace(from, count, {});
  set_cursor(cursor_);
  return true;
}

bool text_engine::replace_range(long at, long count, std::string_view text) {
  at = std::clamp(at, 0L, char_count());
  if (!replace(at, count, text)) return false;
  set_cursor(at + long(text.size()));
  return true;
}

bool text_engine::backspace() {
  if (cursor_ == 0) return false;
  return erase(cursor_ - 1, 1);
}

bool text_engine::delete_char() { return erase(cursor_, 1); }

bool text_engine::delete_word() { return erase(cursor_, next_word_start() - cursor_); }

bool text_engine::delete_row() {
  const row_info r = rows_[size_t(cursor_row())];
  return erase(r.start, r.len);
}

bool text_engine::delete_to_row_end() {
  const row_info r = rows_[size_t(cursor_row())];
  return erase(cursor_, r.start + r.len - cursor_);
}

// ---- blocks ---------------------------------------------------------------

void text_engine::start_block(block_kind kind) {
  block_ = kind;
  anchor_ = cursor_;
}

void text_engine::mark_range(long from, long count) {
  from = std::clamp(from, 0L, char_count());
  count = std::clamp(count, 1L, std::max(1L, char_count() - from));
  block_ = block_kind::stream;
  anchor_ = from;
  set_cursor(from + count - 1);
}

// The rows and columns of a column block, both ends included.
text_engine::block_rect text_engine::column_rect() const {
  const int ar = row_of(anchor_), cr = cursor_row();
  const int ac = int(anchor_ - rows_[size_t(ar)].start), cc = cursor_col();
  return {std::min(ar, cr), std::max(ar, cr), std::min(ac, cc), std::max(ac, cc)};
}

// The characters of a stream block, [lo, end): from the anchor to the
// cursor, both included; a block ending at the end of the text stops there.
void text_engine::stream_span(long& lo, long& end) const {
  lo = std::min(anchor_, cursor_);
  end = std::min(std::max(anchor_, cursor_) + 1, char_count());
}

bool text_engine::in_block(int row, int col) const {
  int from = 0, to = 0;
  return block_cols(row, from, to) && col >= from && col < to;
}

bool text_engine::block_cols(int row, int& from, int& to) const {
  if (block_ == block_kind::none || row < 0 || row >= row_count()) return false;
  if (block_ == block_kind::column) {
    const block_rect b = column_rect();
    if (row < b.r0 || row > b.r1) return false;
    from = b.c0;
    to = b.c1 + 1;
    return true;
  }
  const row_info& r = rows_[size_t(row)];
  const long shown = r.len + ((r.brk == brk_blank || r.brk == brk_line) ? 1 : 0);
  long lo = 0, end = 0;
  stream_span(lo, end);
  const long a = std::max(lo, long(r.start)), b = std::min(end, r.start + shown);
  if (a >= b) return false;
  from = int(a - r.start);
  to = int(b - r.start);
  return true;
}

bool text_engine::delete_block() {
  if (block_ == block_kind::none) return false;
  if (block_ == block_kind::stream) {
    long lo = 0, end = 0;
    stream_span(lo, end);
    block_ = block_kind::none;
    erase(lo, end - lo);
    set_cursor(lo);
    return true;
  }
  const block_rect b = column_rect();
  struct span {
    long from, count;
  };
  std::vector<span> spans;
  for (int row = b.r0; row <= b.r1; ++row) {
    const row_info& r = rows_[size_t(row)];
    const int a = std::min(b.c0, int(r.len)), e = std::min(b.c1 + 1, int(r.len));
    if (e > a) spans.push_back({r.start + a, e - a});
  }
  const long target = rows_[size_t(b.r0)].start + std::min(b.c0, int(rows_[size_t(b.r0)].len));
  block_ = block_kind::none;
  // From the bottom up, so the earlier spans keep their offsets.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) replace(it->from, it->count, {});
  set_cursor(target);
  return true;
}

bool text_engine::copy_block(text_clip& clip, bool cut) {
  if (block_ == block_kind::none) return false;
  if (block_ == block_kind::stream) {
    long lo = 0, end = 0;
    stream_span(lo, end);
    clip.text = text_.substr(size_t(lo), size_t(end - lo));
    clip.column = false;
  } else {
    const block_rect b = column_rect();
    clip.text.clear();
    clip.column = true;
    for (int row = b.r0; row <= b.r1; ++row) {
      std::string_view v = row_view(row);
      const size_t a = std::min(size_t(b.c0), v.size());
      const size_t e = std::min(size_t(b.c1) + 1, v.size());
      if (row > b.r0) clip.text += '\n';
      clip.text.append(v.substr(a, e - a));
    }
  }
  if (cut) delete_block();
  block_ = block_kind::none;
  return true;
}

bool text_engine::paste(const text_clip& clip) {
  if (clip.column) return paste_column(clip);
  return insert(clip.text);
}

// Each piece goes into its own row at the cursor's column, rows shorter than
// that column padded with blanks, new lines added below the text as needed.
// When the whole rectangle does not fit, the text is left as it was.
bool text_engine::paste_column(const text_clip& clip) {
  const std::string saved_text = text_;
  const std::vector<row_info> saved_rows = rows_;
  const long saved_cursor = cursor_, saved_anchor = anchor_;
  const int first_row = cursor_row(), col = cursor_col();
  size_t from = 0;
  for (int i = 0;; ++i) {
    size_t nl = clip.text.find('\n', from);
    std::string_view piece =
        std::string_view(clip.text).substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    bool ok = true;
    while (ok && first_row + i >= row_count()) ok = replace(char_count(), 0, "\n");
    std::string put;
    long at = 0;
    if (ok) {
      const row_info& r = rows_[size_t(first_row + i)];
      if (r.len < col) put.assign(size_t(col - r.len), ' ');
      put.append(piece);
      at = r.start + std::min(col, int(r.len));
      ok = replace(at, 0, put);
    }
    if (!ok) {
      text_ = saved_text;
      rows_ = saved_rows;
      cursor_ = saved_cursor;
      anchor_ = saved_anchor;
      follow();
      return false;
    }
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  set_cursor(saved_cursor);
  return true;
}

// ---- search ---------------------------------------------------------------

long text_engine::find(std::string_view pattern, long from) const {
  if (pattern.empty() || from < 0 || from > char_count()) return -1;
  size_t p = text_.find(pattern, size_t(from));
  return p == std::string::npos ? -1 : long(p);
}

bool text_engine::search(std::string_view pattern) {
  const long p = find(pattern, cursor_);
  if (p < 0) return false;
  set_cursor(p + long(pattern.size()));
  return true;
}
