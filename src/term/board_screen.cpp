#include "term/board_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sound.h"

namespace {

constexpr uint8_t ESC = 0x1B, SUB = 0x1A, CAN = 0x18, SO = 0x0E, BEL = 0x07;
constexpr int cells_count = board_rows * board_cols;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the PC's (black, blue, green, cyan, red, magenta, brown, grey).
constexpr uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

cell* row_at(board_screen& s, int row) { return s.cells + row * board_cols; }

cell blank(const board_screen& s) { return cell{' ', s.attr}; }

void fill_cells(cell* from, int count, cell c) { std::fill(from, from + count, c); }

// The attribute new cells get, from what SGR set: reverse swaps the two
// colours (brightness and blink stay where they were), concealed text has
// its background's colour.
void update_attr(board_screen& s) {
  const board_sgr& g = s.sgr;
  int fg = g.fg, bg = g.bg;
  if (g.reverse) std::swap(fg, bg);
  bool bright = g.bright;
  if (g.conceal) fg = bg, bright = false;
  s.attr = static_cast<uint8_t>((g.blink ? 0x80 : 0) | (bg << 4) | (bright ? 0x08 : 0) | fg);
}

void add_history(board_screen& s, const cell* line) {
  int slot;
  if (s.history_count < board_history_lines) {
    slot = (s.history_first + s.history_count) % board_history_lines;
    ++s.history_count;
  } else {
    slot = s.history_first;
    s.history_first = (s.history_first + 1) % board_history_lines;
  }
  std::copy(line, line + board_cols, s.history.begin() + static_cast<ptrdiff_t>(slot) * board_cols);
}

// Moves rows top..bottom up by n, blank rows coming in at the bottom; rows
// leaving the top of the screen go to the history.
void scroll_up(board_screen& s, int top, int bottom, int n) {
  int height = bottom - top + 1;
  n = std::clamp(n, 0, height);
  if (top == 0)
    for (int i = 0; i < n; ++i) add_history(s, row_at(s, i));
  std::memmove(row_at(s, top), row_at(s, top + n), sizeof(cell) * board_cols * (height - n));
  fill_cells(row_at(s, bottom - n + 1), board_cols * n, blank(s));
}

void scroll_down(board_screen& s, int top, int bottom, int n) {
  int height = bottom - top + 1;
  n = std::clamp(n, 0, height);
  std::memmove(row_at(s, top + n), row_at(s, top), sizeof(cell) * board_cols * (height - n));
  fill_cells(row_at(s, top), board_cols * n, blank(s));
}

void line_feed(board_screen& s) {
  if (s.row == s.bottom) scroll_up(s, s.top, s.bottom, 1);
  else if (s.row < board_rows - 1) ++s.row;
}

void reverse_index(board_screen& s) {
  if (s.row == s.top) scroll_down(s, s.top, s.bottom, 1);
  else if (s.row > 0) --s.row;
}

void clear_all(board_screen& s) { fill_cells(s.cells, cells_count, blank(s)); }

// A printable byte: drawn at the cursor, which moves on; past column 80 it
// goes to the start of the next line at once.
inline void put_glyph(board_screen& s, uint8_t ch) {
  s.cells[s.row * board_cols + s.col] = cell{ch, s.attr};
  if (++s.col < board_cols) return;
  if (!s.autowrap) {
    s.col = board_cols - 1;
    return;
  }
  s.col = 0;
  line_feed(s);
}

int param(const board_screen& s, int i, int fallback) {
  if (i >= s.param_count || i >= board_max_params || s.params[i] == 0) return fallback;
  return s.params[i];
}
// A parameter that may be 0 (ED, EL, SGR, DSR).
int param0(const board_screen& s, int i) {
  if (i >= s.param_count || i >= board_max_params) return 0;
  return s.params[i];
}

void move_to(board_screen& s, int row, int col) {
  s.row = std::clamp(row, 0, board_rows - 1);
  s.col = std::clamp(col, 0, board_cols - 1);
}

void reply(board_screen& s, const char* text) {
  // Bounded: a board that asks without reading the answers gets the last ones.
  if (s.replies.size() > 4096) s.replies.clear();
  s.replies += text;
}

void select_graphic_rendition(board_screen& s) {
  board_sgr& g = s.sgr;
  int n = std::max(1, std::min(s.param_count, board_max_params));
  for (int i = 0; i < n; ++i) {
    int p = param0(s, i);
    switch (p) {
      case 0: g = board_sgr{}; break;
      case 1: g.bright = true; break;
      case 2:
      case 22: g.bright = false; break;
      case 5:
      case 6: g.blink = true; break;
      case 25: g.blink = false; break;
      case 7: g.reverse = true; break;
      case 27: g.reverse = false; break;
      case 8: g.conceal = true; break;
      case 28: g.conceal = false; break;
      case 39: g.fg = 7; break;
      case 49: g.bg = 0; break;
      default:
        if (p >= 30 && p <= 37) g.fg = pc_colour[p - 30];
        else if (p >= 40 && p <= 47) g.bg = pc_colour[p - 40];
        break;
    }
  }
  update_attr(s);
}

void set_mode(board_screen& s, bool on) {
  int n = std::max(1, std::min(s.param_count, board_max_params));
  for (int i = 0; i < n; ++i) {
    switch (param0(s, i)) {
      case 25: s.cursor_shown = on; break;
      case 33: s.ice = on; break;
      case 7: s.autowrap = on; break;
      default: break;
    }
  }
}

void erase_display(board_screen& s, int how) {
  cell* at = s.cells + s.row * board_cols + s.col;
  switch (how) {
    case 0: fill_cells(at, static_cast<int>(s.cells + cells_count - at), blank(s)); break;
    case 1: fill_cells(s.cells, static_cast<int>(at - s.cells) + 1, blank(s)); break;
    case 2:
      clear_all(s);
      s.row = s.col = 0;  // as ANSI.SYS does, and boards count on
      break;
    default: break;
  }
}

void erase_line(board_screen& s, int how) {
  cell* line = row_at(s, s.row);
  switch (how) {
    case 0: fill_cells(line + s.col, board_cols - s.col, blank(s)); break;
    case 1: fill_cells(line, s.col + 1, blank(s)); break;
    case 2: fill_cells(line, board_cols, blank(s)); break;
    default: break;
  }
}

// Insert and delete lines work inside the scrolling region, from the
// cursor's row; outside it they do nothing.
void insert_lines(board_screen& s, int n) {
  if (s.row < s.top || s.row > s.bottom) return;
  scroll_down(s, s.row, s.bottom, n);
  s.col = 0;
}

void delete_lines(board_screen& s, int n) {
  if (s.row < s.top || s.row > s.bottom) return;
  int height = s.bottom - s.row + 1;
  n = std::clamp(n, 0, height);
  std::memmove(row_at(s, s.row), row_at(s, s.row + n), sizeof(cell) * board_cols * (height - n));
  fill_cells(row_at(s, s.bottom - n + 1), board_cols * n, blank(s));
  s.col = 0;
}

void insert_chars(board_screen& s, int n) {
  cell* line = row_at(s, s.row);
  n = std::clamp(n, 0, board_cols - s.col);
  std::memmove(line + s.col + n, line + s.col, sizeof(cell) * (board_cols - s.col - n));
  fill_cells(line + s.col, n, blank(s));
}

void delete_chars(board_screen& s, int n) {
  cell* line = row_at(s, s.row);
  n = std::clamp(n, 0, board_cols - s.col);
  std::memmove(line + s.col, line + s.col + n, sizeof(cell) * (board_cols - s.col - n));
  fill_cells(line + board_cols - n, n, blank(s));
}

void erase_chars(board_screen& s, int n) {
  n = std::clamp(n, 0, board_cols - s.col);
  fill_cells(row_at(s, s.row) + s.col, n, blank(s));
}

void device_status(board_screen& s) {
  char buf[32];
  switch (param0(s, 0)) {
    case 5: reply(s, "\x1b[0n"); break;
    case 6:
      snprintf(buf, sizeof buf, "\x1b[%d;%dR", s.row + 1, s.col + 1);
      reply(s, buf);
      break;
    case 255:
      snprintf(buf, sizeof buf, "\x1b[%d;%dR", board_rows, board_cols);
      reply(s, buf);
      break;
    default: break;
  }
}

void save_cursor(board_screen& s) {
  s.saved_row = s.row;
  s.saved_col = s.col;
}
void restore_cursor(board_screen& s) { move_to(s, s.saved_row, s.saved_col); }

void dec_save(board_screen& s) {
  s.dec_saved_row = s.row;
  s.dec_saved_col = s.col;
  s.dec_saved_sgr = s.sgr;
}
void dec_restore(board_screen& s) {
  move_to(s, s.dec_saved_row, s.dec_saved_col);
  s.sgr = s.dec_saved_sgr;
  update_attr(s);
}

void start_music(board_screen& s) {
  s.state = board_parse_state::music;
  s.pending_length = 0;
}

bool music_allowed(const board_screen& s, uint8_t final) {
  if (s.music_mode == board_music_mode::off) return false;
  if (final == '|' || final == 'N') return true;
  return final == 'M' && s.music_mode == board_music_mode::also_csi_m && s.param_count == 0;
}

void music_sequence(board_screen& s, uint8_t final) {
  // With music off the sequence and its text are still read to the 0x0E, so
  // the notes are not drawn as text; CSI M stays Delete Line unless mode 2.
  if (final == 'M' && !music_allowed(s, final)) {
    delete_lines(s, param(s, 0, 1));
    return;
  }
  start_music(s);
  s.music_silent = !music_allowed(s, final);
}

void csi_dispatch(board_screen& s, uint8_t final) {
  if (s.priv == '?') {
    if (final == 'h') set_mode(s, true);
    else if (final == 'l') set_mode(s, false);
    return;
  }
  if (s.priv || s.intermediate) return;  // nothing ORU knows
  switch (final) {
    case 'A': move_to(s, s.row - param(s, 0, 1), s.col); break;
    case 'B': move_to(s, s.row + param(s, 0, 1), s.col); break;
    case 'C': move_to(s, s.row, s.col + param(s, 0, 1)); break;
    case 'D': move_to(s, s.row, s.col - param(s, 0, 1)); break;
    case 'E': move_to(s, s.row + param(s, 0, 1), 0); break;
    case 'F': move_to(s, s.row - param(s, 0, 1), 0); break;
    case 'G': move_to(s, s.row, param(s, 0, 1) - 1); break;
    case 'd': move_to(s, param(s, 0, 1) - 1, s.col); break;
    case 'H':
    case 'f': move_to(s, param(s, 0, 1) - 1, param(s, 1, 1) - 1); break;
    case 'J': erase_display(s, param0(s, 0)); break;
    case 'K': erase_line(s, param0(s, 0)); break;
    case 'L': insert_lines(s, param(s, 0, 1)); break;
    case 'M':
    case 'N':
    case '|': music_sequence(s, final); break;
    case '@': insert_chars(s, param(s, 0, 1)); break;
    case 'P': delete_chars(s, param(s, 0, 1)); break;
    case 'X': erase_chars(s, param(s, 0, 1)); break;
    case 'S': scroll_up(s, s.top, s.bottom, param(s, 0, 1)); break;
    case 'T': scroll_down(s, s.top, s.bottom, param(s, 0, 1)); break;
    case 'r': {
      int top = param(s, 0, 1) - 1, bottom = param(s, 1, board_rows) - 1;
      bottom = std::min(bottom, board_rows - 1);
      if (top < bottom) {
        s.top = top;
        s.bottom = bottom;
      } else {
        s.top = 0;
        s.bottom = board_rows - 1;
      }
      s.row = s.col = 0;
      break;
    }
    case 's': save_cursor(s); break;
    case 'u': restore_cursor(s); break;
    case 'm': select_graphic_rendition(s); break;
    case 'n': device_status(s); break;
    case 'c':
      // A VT101 without options: ORU claims no extension it lacks.
      if (param0(s, 0) == 0) reply(s, "\x1b[?1;0c");
      break;
    default: break;  // unknown: the sequence has been read whole
  }
}

void start_csi(board_screen& s) {
  s.state = board_parse_state::csi;
  s.param_count = 0;
  std::fill(std::begin(s.params), std::end(s.params), 0);
  s.priv = 0;
  s.intermediate = 0;
  s.csi_bad = false;
}

void start_string(board_screen& s) {
  s.state = board_parse_state::string;
  s.string_length = 0;
}

void full_reset(board_screen& s) {
  bool ice_default = s.ice_default;
  board_music_mode mode = s.music_mode;
  s.sgr = board_sgr{};
  update_attr(s);
  clear_all(s);
  s.row = s.col = 0;
  s.cursor_shown = s.autowrap = true;
  s.ice = ice_default;
  s.top = 0;
  s.bottom = board_rows - 1;
  s.saved_row = s.saved_col = s.dec_saved_row = s.dec_saved_col = 0;
  s.dec_saved_sgr = board_sgr{};
  s.music_mode = mode;
  s.music_octave = 4;
  s.music_length = 4;
  s.music_tempo = 120;
  s.music_style = 7;
  s.state = board_parse_state::ground;
}

void escape_final(board_screen& s, uint8_t b) {
  s.state = board_parse_state::ground;
  if (s.intermediate) return;  // ESC ( B and the like: character sets, ignored
  switch (b) {
    case '[': start_csi(s); break;
    case 'P':
    case ']':
    case 'X':
    case '^':
    case '_': start_string(s); break;
    case '7': dec_save(s); break;
    case '8': dec_restore(s); break;
    case 'D': line_feed(s); break;
    case 'E':
      s.col = 0;
      line_feed(s);
      break;
    case 'M': reverse_index(s); break;
    case 'c': full_reset(s); break;
    default: break;
  }
}

// A control byte in the text (or inside a sequence, where it acts at once).
void control(board_screen& s, uint8_t b) {
  switch (b) {
    case 0: break;
    case BEL:
      if (s.bells < 8) ++s.bells;
      break;
    case 0x08:
      if (s.col > 0) --s.col;
      break;
    case 0x09: s.col = std::min(board_cols - 1, (s.col / 8 + 1) * 8); break;
    case 0x0A: line_feed(s); break;
    case 0x0C:
      clear_all(s);
      s.row = s.col = 0;
      break;
    case 0x0D: s.col = 0; break;
    case ESC:
      s.state = board_parse_state::escape;
      s.intermediate = 0;
      break;
    case SUB:
      s.state = board_parse_state::after_sub;
      s.pending_length = 0;
      s.sauce_comments = 0;
      break;
    default: put_glyph(s, b); break;  // a CP437 glyph: faces, suits, arrows
  }
}

// Controls that a byte in a sequence carries out, rather than drawing it.
bool is_control(uint8_t b) {
  return b == 0 || b == BEL || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == ESC || b == SUB;
}

void csi_byte(board_screen& s, uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (s.intermediate) s.csi_bad = true;
    if (s.param_count == 0) s.param_count = 1;
    if (s.param_count <= board_max_params) {
      uint16_t& p = s.params[s.param_count - 1];
      p = static_cast<uint16_t>(std::min(p * 10 + (b - '0'), board_param_max));
    }
    return;
  }
  if (b == ';') {
    if (s.intermediate) s.csi_bad = true;
    if (s.param_count == 0) s.param_count = 1;
    if (s.param_count <= board_max_params) ++s.param_count;
    return;
  }
  if (b >= 0x3A && b <= 0x3F) {  // ':' and the private markers
    if (b != ':' && s.param_count == 0 && !s.priv && !s.intermediate) s.priv = static_cast<char>(b);
    else s.csi_bad = true;
    return;
  }
  if (b >= 0x20 && b <= 0x2F) {
    s.intermediate = static_cast<char>(b);
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    s.state = board_parse_state::ground;
    if (!s.csi_bad) csi_dispatch(s, b);
    return;
  }
  if (b == CAN) {
    s.state = board_parse_state::ground;
    return;
  }
  if (is_control(b)) {
    control(s, b);
    return;
  }
  s.csi_bad = true;  // 0x7F, high bytes and other controls: the sequence is spoiled
}

void parse_music(board_screen& s);

void music_byte(board_screen& s, uint8_t b) {
  if (b == SO) {
    s.state = board_parse_state::ground;
    if (!s.music_silent) parse_music(s);
    return;
  }
  if (b == ESC || b == CAN) {
    // A music string broken off by a new sequence: the notes are dropped.
    s.state = board_parse_state::ground;
    if (b == ESC) control(s, b);
    return;
  }
  if (s.pending_length >= board_music_text_max) {
    s.state = board_parse_state::ground;
    put_glyph(s, b);
    return;
  }
  s.pending[s.pending_length++] = static_cast<char>(b);
}

void feed_byte(board_screen& s, uint8_t b);

// After SUB: a SAUCE record ("SAUCE" and 123 bytes more) or a comment block
// ("COMNT" and lines of 64 bytes, then the record) is skipped; anything else
// is drawn as it comes.
void after_sub_byte(board_screen& s, uint8_t b) {
  static const char sauce[] = "SAUCE", comnt[] = "COMNT";
  s.pending[s.pending_length++] = static_cast<char>(b);
  int n = s.pending_length;
  bool maybe_sauce = std::memcmp(s.pending, sauce, n) == 0;
  bool maybe_comment = s.sauce_comments == 0 && std::memcmp(s.pending, comnt, n) == 0;
  if (n == 5 && (maybe_sauce || maybe_comment)) {
    s.state = board_parse_state::sauce;
    s.sauce_left = maybe_sauce ? 128 - 5 : 64;
    if (maybe_comment) s.sauce_comments = 1;
    else s.sauce_comments = -1;  // the record itself: nothing follows
    return;
  }
  if (maybe_sauce || maybe_comment) return;
  if (s.sauce_comments > 0) {
    // Inside a comment block, a line that is not the record is one more line.
    if (s.sauce_comments > 255) {
      s.state = board_parse_state::ground;
      return;
    }
    s.state = board_parse_state::sauce;
    s.sauce_left = 64 - n;
    return;
  }
  char again[8];
  std::memcpy(again, s.pending, n);
  s.state = board_parse_state::ground;
  for (int i = 0; i < n; ++i) feed_byte(s, static_cast<uint8_t>(again[i]));
}

void sauce_byte(board_screen& s) {
  if (--s.sauce_left > 0) return;
  if (s.sauce_comments > 0) {
    ++s.sauce_comments;
    s.state = board_parse_state::after_sub;
    s.pending_length = 0;
    return;
  }
  s.state = board_parse_state::ground;
}

void feed_byte(board_screen& s, uint8_t b) {
  switch (s.state) {
    case board_parse_state::ground:
      if (b >= 0x20 || !is_control(b)) put_glyph(s, b);
      else control(s, b);
      return;
    case board_parse_state::escape:
      if (b == ESC) return;
      if (b == CAN || b == SUB) {
        s.state = board_parse_state::ground;
        return;
      }
      if (b >= 0x20 && b <= 0x2F) {
        s.intermediate = static_cast<char>(b);
        return;
      }
      if (b < 0x20) {
        control(s, b);
        return;
      }
      escape_final(s, b);
      return;
    case board_parse_state::csi: csi_byte(s, b); return;
    case board_parse_state::string:
      if (b == ESC) s.state = board_parse_state::string_escape;
      else if (b == BEL || b == CAN || ++s.string_length >= board_string_max) s.state = board_parse_state::ground;
      return;
    case board_parse_state::string_escape:
      if (b == '\\') {
        s.state = board_parse_state::ground;
        return;
      }
      s.state = board_parse_state::escape;
      s.intermediate = 0;
      feed_byte(s, b);
      return;
    case board_parse_state::music: music_byte(s, b); return;
    case board_parse_state::after_sub: after_sub_byte(s, b); return;
    case board_parse_state::sauce: sauce_byte(s); return;
  }
}

// ---- ANSI music: BASIC's PLAY notation ----

struct music_reader {
  const char* p;
  const char* end;
  bool more() const { return p < end; }
  char peek() const { return p < end ? static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p) : 0; }
  // A number after a command, or -1 when there is none; held to 99999.
  int number() {
    if (!(p < end && *p >= '0' && *p <= '9')) return -1;
    int n = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      n = std::min(n * 10 + (*p - '0'), 99999);
      ++p;
    }
    return n;
  }
  int dots() {
    int n = 0;
    while (p < end && *p == '.') ++p, ++n;
    return n;
  }
};

void queue_note(board_screen& s, int frequency, int ms) {
  if (ms <= 0 || s.note_count >= board_music_queue_max) return;
  ms = std::min(ms, board_note_max_ms);
  // A pause after a pause is one longer pause.
  if (frequency == 0 && s.note_count > 0 && s.notes[s.note_count - 1].frequency_hz == 0) {
    s.notes[s.note_count - 1].duration_ms = std::min(s.notes[s.note_count - 1].duration_ms + ms, board_note_max_ms);
    return;
  }
  s.notes[s.note_count++] = board_note{frequency, ms};
}

// Milliseconds of a note of 1/length at the tempo (quarter notes a minute),
// each dot adding half of what the last one added.
int note_ms(int tempo, int length, int dots) {
  double ms = 240000.0 / (tempo * length);
  double add = ms;
  for (int i = 0; i < dots && i < 4; ++i) {
    add /= 2;
    ms += add;
  }
  return static_cast<int>(ms + 0.5);
}

// Semitone index from C of octave 0; middle C starts octave 3 and the A
// above it (index 45) is 440 Hz.
int frequency_of(int index) { return static_cast<int>(440.0 * std::pow(2.0, (index - 45) / 12.0) + 0.5); }

void play_note(board_screen& s, int index, int length, int dots) {
  int ms = note_ms(s.music_tempo, length, dots);
  if (index < 0) {
    queue_note(s, 0, ms);
    return;
  }
  int sound_ms = ms * s.music_style / 8;
  queue_note(s, frequency_of(std::clamp(index, 0, 83)), sound_ms);
  queue_note(s, 0, ms - sound_ms);
}

void parse_music(board_screen& s) {
  static const int semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  music_reader r{s.pending, s.pending + s.pending_length};
  while (r.more()) {
    char c = r.peek();
    ++r.p;
    if (c >= 'A' && c <= 'G') {
      int index = s.music_octave * 12 + semitone[c - 'A'];
      char accidental = r.peek();
      if (accidental == '#' || accidental == '+') ++index, ++r.p;
      else if (accidental == '-') --index, ++r.p;
      int length = r.number();
      if (length < 1 || length > 64) length = s.music_length;
      play_note(s, index, length, r.dots());
    } else if (c == 'O') {
      int n = r.number();
      if (n >= 0) s.music_octave = std::min(n, 6);
    } else if (c == '>') {
      s.music_octave = std::min(s.music_octave + 1, 6);
    } else if (c == '<') {
      s.music_octave = std::max(s.music_octave - 1, 0);
    } else if (c == 'L') {
      int n = r.number();
      if (n >= 1 && n <= 64) s.music_length = n;
    } else if (c == 'T') {
      int n = r.number();
      if (n >= 32 && n <= 255) s.music_tempo = n;
    } else if (c == 'P') {
      int n = r.number();
      if (n < 1 || n > 64) n = s.music_length;
      play_note(s, -1, n, r.dots());
    } else if (c == 'N') {
      int n = r.number();
      int dots = r.dots();
      if (n == 0) play_note(s, -1, s.music_length, dots);
      else if (n > 0 && n <= 84) play_note(s, n - 1, s.music_length, dots);
    } else if (c == 'M') {
      char m = r.peek();
      if (m == 'N') s.music_style = 7;
      else if (m == 'L') s.music_style = 8;
      else if (m == 'S') s.music_style = 6;
      // MF and MB (wait for the music or not): the screen never waits.
      if (m == 'N' || m == 'L' || m == 'S' || m == 'F' || m == 'B') ++r.p;
    }
    // Anything else (blanks, ';') is passed over.
  }
  s.pending_length = 0;
}

}  // namespace

void board_screen_reset(board_screen& s, bool ice_default, int music_mode) {
  s.ice_default = ice_default;
  s.music_mode = music_mode >= 0 && music_mode <= 2 ? static_cast<board_music_mode>(music_mode)
                                                    : static_cast<board_music_mode>(board_music_default);
  full_reset(s);
  s.history_first = s.history_count = 0;
  s.replies.clear();
  s.bells = 0;
  s.note_count = 0;
  s.pending_length = 0;
}

void board_screen_feed(board_screen& s, const uint8_t* bytes, size_t n) {
  const uint8_t* end = bytes + n;
  while (bytes < end) {
    // Text runs are the bulk of what boards send: drawn without the switch.
    if (s.state == board_parse_state::ground) {
      while (bytes < end && *bytes >= 0x20) put_glyph(s, *bytes++);
      if (bytes == end) break;
    }
    feed_byte(s, *bytes++);
  }
}

void board_screen_take_replies(board_screen& s, std::string& out) {
  out += s.replies;
  s.replies.clear();
}

void board_screen_play_sounds(board_screen& s) {
  if (s.bells) ring_bell();
  s.bells = 0;
  for (int i = 0; i < s.note_count; ++i) tone_later(s.notes[i].frequency_hz, s.notes[i].duration_ms);
  s.note_count = 0;
}

const cell* board_history_line(const board_screen& s, int index) {
  if (index < 0 || index >= s.history_count) return nullptr;
  return s.history.data() + static_cast<ptrdiff_t>((s.history_first + index) % board_history_lines) * board_cols;
}
