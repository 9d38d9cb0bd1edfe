// The program entry: command line, screen, help, launcher and the closing
// texts.
#pragma once
#include <string>
#include <vector>

enum display_mode_t : int { DISPLAY_MONO = 0, DISPLAY_COLOUR = 1, DISPLAY_AUTO = 2 };

struct start_options {
  int display_mode = DISPLAY_AUTO;
  bool version = false;      // --version
  bool help = false;         // --help
  bool demo = false;         // --demo: COM1 on the virtual modem, demo settings when new
  std::string bad_argument;  // a malformed port mapping ("/COM5=x"), if any
};

// Each argument in order: a port mapping ("/COM1=/dev/ttyUSB0",
// "/COM2=VIRTUAL") goes into the port table; otherwise "/C" or "/M" in
// either case (only the first two characters count) sets the display mode,
// the last one winning; ORU's own "--" options are noted; everything else
// is ignored.
start_options scan_command_line(const std::vector<std::string>& args);

// The text --help prints.
std::string usage_text();

// The closing texts printed after the screen is closed.
std::string closing_text();

// Runs the program after the command line was read: critical-error handler,
// users, PROMPT, screen (the terminal, unless a backend is installed
// already), colours, help, launcher. Returns the exit code: 1 quit,
// 2 application chosen.
int run_program(const start_options& options);
