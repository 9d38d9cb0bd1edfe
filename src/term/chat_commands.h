// The Chat/RTC command list: the service's real-time conference commands,
// from which terminal mode takes the command text to send.
#pragma once
#include <string>

inline constexpr int chat_command_count = 34;

struct chat_command {
  int hot;           // index of the hot-key character in the list line, -1 none
  const char* text;  // abbreviation in the first three characters; at 11 how it ends
};
extern const chat_command chat_commands[chat_command_count];

// The text a chosen entry sends: "/" and the abbreviation, then a carriage
// return for a complete command ("-"), " *" and a carriage return for the
// fixed argument ("*"), or a blank where the user types the argument ("+").
std::string chat_command_text(const chat_command& c);

// The list: the chosen entry number + 1 with out holding its text, or 0
// (Esc) with out empty.
int run_chat_commands(std::string& out);
