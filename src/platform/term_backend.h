// The terminal backend: the virtual screen shown on a Unix terminal through
// ncursesw, keys and mouse read as raw bytes and decoded by key_decoder.
//
// One terminal is open at a time. While it is open, every signal that can
// be caught and would end the program (SIGTERM, SIGINT, SIGHUP, SIGUSR1, the
// crash signals, ...) first puts the terminal back as it was, then ends the
// program as the signal would have; so does normal exit. A terminal smaller
// than the screen shows a message instead and takes no keys until it is made
// large enough again. The terminal must show UTF-8; when the locale is not a
// UTF-8 one, C.UTF-8 is used for drawing.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

struct term_options {
  int in_fd = 0;               // keyboard and mouse
  int out_fd = 1;              // where the screen is drawn
  const char* term = nullptr;  // terminal type; null: $TERM
  int rows = 0;                // fixed size instead of asking the terminal
  int cols = 0;
  bool catch_signals = true;
};

// Opens the terminal; null, with the reason in *error, when it cannot.
std::unique_ptr<screen_backend> open_terminal_backend(const term_options& options, std::string* error);

// Breaks a message into lines of at most width characters at its blanks
// (a word longer than a line is cut), for a terminal too narrow for it.
std::vector<std::string> wrap_words(std::string_view text, int width);

// Opens the program's terminal and installs it as the screen's backend.
// Returns 1, or 0 after printing why on stderr.
int use_terminal_screen();

// How a PC attribute is drawn on a terminal with the given number of
// colours: curses colour numbers (-1 on a terminal without colours), bold
// for a bright foreground that the terminal cannot show as a colour, and
// reverse video for light backgrounds on a terminal without colours. The
// attribute's top bit is dropped, drawn as blink, or taken as a bright
// background (a terminal of 8 colours shows it as the dark one).
struct term_style {
  short fg = 7;
  short bg = 0;
  bool bold = false;
  bool reverse = false;
  bool invisible = false;
  bool blink = false;
};
term_style term_style_for(uint8_t attr, int colours, top_bit_mode top_bit = top_bit_mode::hidden);
