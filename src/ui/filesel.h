// The file selection dialog: a name or pattern, the matching files and the
// directories of the current directory. The chosen name lives for the whole
// program run.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The chosen name as a full path (directory, separator, file name) after Ok,
// or an empty text after Cancel or Esc. The current directory is the same
// after the call as before it.
std::string select_file(std::string_view pattern, int row, int col, uint8_t field_colour, uint8_t text_colour,
                        uint8_t current_colour, uint8_t hot_colour, uint8_t current_hot_colour, int help);
// The name chosen by the last call.
const std::string& last_chosen_file();
// The file name rule for names and patterns typed by the user.
bool valid_file_name(std::string_view name, bool pattern_allowed);
// The directory line: the directory itself, or when longer than 21
// characters its root, first name, "...", and last name.
std::string abbreviate_directory(std::string_view dir);
// The key code the directory list queues after a directory change.
enum : int { UI_REBUILD_LISTS = 0x4620 };
