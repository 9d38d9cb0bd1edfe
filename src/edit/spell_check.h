// The Spell Checker window: it walks a text word by word, stops at each
// word that neither dictionary knows with up to nine suggestions, and lets
// the user take a suggestion, type a correction, skip the word, add it to
// the user dictionary, or leave. The dictionaries themselves are in
// edit/spell_dict.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct window;

struct spell_colours {
  uint8_t field, text, current, hot, current_hot;
};

// Checks `text` in place, the window's interior at (row, col). A correction
// that would make the text longer than max_chars is refused with a message
// and the text kept. Nonzero when the whole text was gone through; 0 when
// the user left early or the main dictionary is missing (the text may then
// hold corrections already made).
int spell_check_text(std::string_view main_path, std::string_view user_path, std::string& text, size_t max_chars,
                     int row, int col, const spell_colours& colours, int help);

// Checks the text of the editor field in editor_window: a copy with room
// for 100 more characters (never past the editor's size limit) goes
// through spell_check_text, and only a check that went through the whole
// text puts its result back, the cursor at the top. 1, or 0 when the
// window holds no editor field.
int spell_check_editor(std::string_view main_path, std::string_view user_path, window* editor_window, int row, int col,
                       const spell_colours& colours, int help);

// The message shown when a correction would not fit.
inline constexpr std::string_view spell_too_long_message = "\n  The corrected text would be too long!  \n ";
