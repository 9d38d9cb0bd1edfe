// The spell checker's dictionaries and word rules, with no screen.
//
// The main dictionary is a packed, read-only file (ORUSPELL.DIC), numbers
// little-endian:
//   0     start table: 26 x 26 unsigned 32-bit values; entry 26 * i + j is
//         the position, in 6-bit codes from the start of the word stream, of
//         the first word whose first two letters are letter i and letter j
//         (A = 0 ... Z = 25): that word's group
//   2704  count table: the number of words in all groups up to and
//         including this one, in the same order
//   5408  word stream: 6-bit codes packed most significant bit first, four
//         codes in three bytes. 0-25 "A"-"Z", 27 ends a word, 29 is an
//         apostrophe, 28 starts a compressed word: the letter code n after
//         it says how many leading characters it shares with the previous
//         word of its group, and the rest follows. Each group's first word
//         is whole; a group's words ascend in byte order.
// Words whose first two characters are not both letters have no group.
//
// The user dictionary (ORU_USER.DIC) is a text file of upper-case words,
// one a line, ascending; carriage returns, line feeds and NULs all end a
// line and empty lines are passed over.
//
// The open main dictionary, its decoded groups, the skip list, the
// suggestion table and the last user dictionary read belong to this module
// from open_main_dictionary() to close_main_dictionary() (the user
// dictionary until another is named or a word is added to it).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The longest word looked up; longer words are cut.
inline constexpr size_t spell_word_max = 29;
inline constexpr int spell_suggestion_slots = 10;
inline constexpr int spell_suggestions_shown = 9;
inline constexpr int spell_skip_max = 20;
inline constexpr size_t spell_tables_size = 5408;

// Letters (A-Z, a-z) and the apostrophe make words.
inline bool is_spell_word_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'';
}

// A word as it is looked up: upper case, cut at the first character that is
// not a word character, without its trailing apostrophes, and cut after 29
// characters.
std::string normalise_spell_word(std::string_view word);
// Counts as correct without a look-up: two characters or fewer, or its
// first two characters not both letters (no group holds it). Takes a
// normalised word.
bool spell_word_needs_no_lookup(std::string_view normalised);

// Reads the main dictionary (a DOS name); 1, or 0 when it cannot be read or
// is too short to hold its tables. Empties the skip list.
int open_main_dictionary(std::string_view dos_path);
// The same for a dictionary's bytes already in memory.
int open_main_dictionary_bytes(std::string bytes);
void close_main_dictionary();

// 1 when the word is in the main dictionary, the user dictionary (a DOS
// name; a missing file holds nothing) or the skip list, or needs no look-up.
int is_known_word(std::string_view word, std::string_view user_path);

struct spell_suggestion {
  std::string word;  // upper case; empty: an empty slot
  int16_t score = 0;
};
// 0 when the word is known; otherwise 1 with the suggestion table filled
// from the word's own group: its words with the same last two characters,
// by score; when it has none, its words one edit away (two neighbouring
// letters swapped, one left out, added or changed) and the word with its
// first two letters swapped if the other group holds it, the likest first.
int suggest_words(std::string_view word, std::string_view user_path);
const std::array<spell_suggestion, spell_suggestion_slots>& spell_suggestions();
// How well a candidate matches a word (both normalised): 0 when their last
// two characters differ, else the equal (candidate, word) character pairs
// plus the positions holding the same character.
int spell_score(std::string_view candidate, std::string_view word);

// Puts a word that is not known yet into the user dictionary in its sorted
// place; the file is replaced only once the new one is complete. 1 when it
// was added.
int add_user_word(std::string_view word, std::string_view user_path);
// 1, or 0 when the skip list already holds 20 words.
int skip_word(std::string_view word);

// From text position pos: passes over separators, takes the next word into
// `word` (its start in *word_start; apostrophes after its last letter stay
// in the text, as separators), passes over the separators after it,
// and goes on to the next word while the one taken has two characters or
// fewer, unless the text ended. Returns the position reached.
size_t next_word(std::string_view text, size_t pos, std::string& word, size_t* word_start = nullptr);
// How many calls of next_word reach the end of the text.
int count_words(std::string_view text);

// The builder's half: the dictionary's words from a plain word list (one
// word a line): only letters and apostrophes, folded to upper case,
// without apostrophes at the end (a look-up never has them), three
// characters or more, the first two letters, duplicates merged, sorted.
std::vector<std::string> dictionary_words_from_list(std::string_view list);
// Packs sorted, distinct dictionary words into the file format above.
std::string pack_main_dictionary(const std::vector<std::string>& words);
