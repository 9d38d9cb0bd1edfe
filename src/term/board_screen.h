// The board screen: what a bulletin-board system draws with ANSI-BBS, kept
// as 80 x 24 cells of a CP437 byte and a PC attribute, the way boards expect
// a PC's screen to behave.
//
// The engine is pure: board_screen_feed() parses the bytes the board sent
// (an explicit state machine, byte by byte, reads may split a sequence
// anywhere, nothing is allocated per byte) and changes cells, the cursor and
// the colours. What the board asked back (cursor position, status, size,
// device attributes) is gathered in a reply buffer; the caller takes it with
// board_screen_take_replies() and writes it to the line once. Bells and ANSI
// music are queued the same way for the caller's loop to play
// (board_screen_play_sounds), so the screen never waits for a tone.
//
// board_screen_draw() puts the 24 rows on rows 0-23 of the program's screen
// and places the cursor there; row 24 is the caller's (the status line).
//
// What the board can do: printable bytes 0x20-0xFF, and the CP437 glyphs of
// 0x01-0x1F except NUL (ignored), BEL, BS, HT, LF, CR, FF (clear), ESC and SUB
// (never drawn, nor a SAUCE record or comment block right after it; other
// bytes after it are drawn). Writing column 80
// moves the cursor to the next line at once, so 80 characters and CR LF
// leave a blank line as ANSI art expects. CSI A B C D E F G H f d J K L M @ P
// X S T r s u m n c h l, ESC 7 8 D E M c; iCE colours (CSI ?33h); the cursor
// shown or hidden (CSI ?25h/l); autowrap (CSI ?7h/l); music by CSI | and
// CSI N (mode 1) and CSI M with no parameters (mode 2). Strings (DCS, OSC,
// APC, PM, SOS) and unknown sequences are read to their end and ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"

inline constexpr int board_rows = 24;
inline constexpr int board_cols = 80;
// Lines that scrolled off the top, kept with their colours.
inline constexpr int board_history_lines = 2000;
// A sequence keeps this many parameters; each is held at most board_param_max.
inline constexpr int board_max_params = 16;
inline constexpr int board_param_max = 9999;
// A music string longer than this is dropped, and what follows is drawn.
inline constexpr int board_music_text_max = 4096;
// Notes waiting to be played; more are dropped. A note or pause is held to
// board_note_max_ms (a whole note at the slowest tempo lasts 7.5 s), so the
// end of a call or of the program never waits long for one.
inline constexpr int board_music_queue_max = 1024;
inline constexpr int board_note_max_ms = 4000;
// A skipped string (DCS, OSC, ...) longer than this ends by itself.
inline constexpr int board_string_max = 65536;

// The directory's ANSIMusic setting.
enum class board_music_mode : int {
  off = 0,         // music sequences are read and ignored
  csi_pipe_n = 1,  // CSI | and CSI N start music
  also_csi_m = 2,  // CSI M without parameters too (otherwise Delete Line)
};
inline constexpr int board_music_default = 1;

// One note of a music string: frequency 0 is a pause.
struct board_note {
  int frequency_hz;
  int duration_ms;
};

enum class board_parse_state : uint8_t {
  ground,
  escape,         // after ESC
  csi,            // after CSI: parameters, intermediates, the final byte
  string,         // a DCS/OSC/APC/PM/SOS string, skipped
  string_escape,  // ESC inside a string: ST ends it
  music,          // the text of a music string, up to 0x0E
  after_sub,      // SUB seen: is a SAUCE record (or comment block) next?
  sauce,          // skipping a SAUCE record or its comment lines
};

// Colours as SGR set them: PC colours 0-7 and the flags.
struct board_sgr {
  uint8_t fg = 7, bg = 0;
  bool bright = false, blink = false, reverse = false, conceal = false;
};

struct board_screen {
  cell cells[board_rows * board_cols];
  int row = 0, col = 0;  // the cursor, always on the screen
  bool cursor_shown = true;
  bool autowrap = true;
  bool ice = false;  // iCE colours: the top bit is a bright background
  bool ice_default = false;
  board_music_mode music_mode = board_music_mode::csi_pipe_n;
  int top = 0, bottom = board_rows - 1;  // the scrolling region
  // CSI s / CSI u and ESC 7 / ESC 8 (which also keeps the colours): one each.
  int saved_row = 0, saved_col = 0;
  int dec_saved_row = 0, dec_saved_col = 0;
  board_sgr dec_saved_sgr;

  board_sgr sgr;
  // What new cells get: top bit (blink, or with iCE a bright background),
  // background, bright, foreground; reverse and concealed applied.
  uint8_t attr = 0x07;

  // The parser.
  board_parse_state state = board_parse_state::ground;
  uint16_t params[board_max_params] = {};
  int param_count = 0;    // parameters started (a digit or ';' seen)
  char priv = 0;          // '?', '<', '=' or '>' right after CSI, else 0
  char intermediate = 0;  // the last intermediate byte (0x20-0x2F), else 0
  bool csi_bad = false;   // a malformed sequence, read to its end and ignored
  int string_length = 0;
  // Music text so far, or the bytes after SUB being looked at.
  char pending[board_music_text_max];
  int pending_length = 0;
  int sauce_left = 0;         // bytes of a SAUCE record or comment line still to skip
  int sauce_comments = 0;     // comment lines skipped
  bool music_silent = false;  // music read but not played (ANSIMusic 0)

  // Lines that scrolled off the top: a ring of board_history_lines rows.
  std::vector<cell> history = std::vector<cell>(static_cast<size_t>(board_history_lines) * board_cols);
  int history_first = 0, history_count = 0;

  // What the caller hands on: replies for the line, bells, notes.
  std::string replies;
  int bells = 0;
  board_note notes[board_music_queue_max];
  int note_count = 0;

  // Music state kept from one string to the next, as BASIC's PLAY does.
  int music_octave = 4, music_length = 4, music_tempo = 120;
  int music_style = 7;  // eighths of a note that sound: 7 normal, 8 legato, 6 staccato
};

// A clear screen, home cursor, grey on black, iCE as the board's default,
// the music setting (0, 1, 2; anything else is the default) and no history.
void board_screen_reset(board_screen& s, bool ice_default, int music_mode);
// Parses bytes the board sent.
void board_screen_feed(board_screen& s, const uint8_t* bytes, size_t n);
// Moves the replies gathered so far into out (appended) and forgets them.
void board_screen_take_replies(board_screen& s, std::string& out);
// Rings the bells and plays the notes queued so far without waiting for
// them (the sound layer plays them in turn), and forgets them.
void board_screen_play_sounds(board_screen& s);

// The cell at a row and column of the board screen.
inline const cell& board_cell(const board_screen& s, int row, int col) { return s.cells[row * board_cols + col]; }
// A line of history: 0 is the oldest kept.
const cell* board_history_line(const board_screen& s, int index);

// Draws the board screen on rows 0-23 of the program's screen, from column
// 0, with the cursor; sets the screen's top-bit mode for blink or iCE.
void board_screen_draw(const board_screen& s);
// Puts the program's screen back to ORU's own colours (no blink, no bright
// backgrounds) and drops the board's music still queued; the board call
// does this when it ends.
void board_screen_release();

// The bytes a key sends to a board (0 to 7 of them) in out; 0 for ORU's own
// keys (Alt keys, function keys) and keys a board has no use for.
int board_key_bytes(uint16_t bios_key, char out[8]);

// The scroll-back: the history and the screen, shown over the board screen
// from the newest lines, moved with the arrows, PgUp/PgDn, Home/End; Esc
// closes it. The caller draws the board screen again afterwards, and does
// not draw it while the scroll-back is open (it may go on feeding it).
void run_board_scrollback(const board_screen& s);
