// Printing a message file as it is stored: index line, empty line, host
// header lines and text. "PRN" is the system's print queue (the text is
// piped to `lp`); any other name is a file, which an existing one is
// appended to or replaced by, as the user answers.
#pragma once
#include <string>
#include <string_view>

// Asks "Is your Printer (device) Ready?" with the name editable, then
// prints: 1, or 0 when the dialog could not be opened. A print that fails
// (no print queue, a queue that refuses the job, a message or target that
// cannot be opened) prints nothing and says so in a message.
int print_message_file(std::string_view device, std::string_view path);

// Hands text to the print queue: `lp -s` with the text on its standard
// input, no shell between. Empty when the queue took it, else what went
// wrong, as the message shows it.
std::string send_to_print_queue(std::string_view text);
