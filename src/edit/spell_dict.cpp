#include "edit/spell_dict.h"

#include <algorithm>
#include <cstring>

#include "platform/dosfile.h"

namespace {

constexpr int group_count = 26 * 26;
constexpr uint8_t code_word_end = 27;
constexpr uint8_t code_compressed = 28;
constexpr uint8_t code_apostrophe = 29;
constexpr size_t longest_shared_prefix = 25;  // a letter code holds it

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A group's words, decoded from the stream the first time the group is
// looked at. `sorted` says whether binary search gives what a scan that
// stops at the first greater word gives.
struct word_group {
  bool decoded = false;
  bool sorted = true;
  std::vector<std::string> words;
};

struct main_dictionary {
  bool open = false;
  std::string bytes;
  uint32_t start[group_count] = {};
  uint32_t total[group_count] = {};
  std::vector<word_group> groups;
};

struct user_dictionary {
  bool loaded = false;
  std::string path;
  bool sorted = true;
  std::vector<std::string> words;
};

main_dictionary dictionary;
user_dictionary user_words;
std::vector<std::string> skip_list;
std::array<spell_suggestion, spell_suggestion_slots> suggestion_table;

uint32_t read_le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// The stream's codes from a position; a code whose bits run past the end of
// the file is not there.
struct code_reader {
  std::string_view stream;
  uint64_t pos;
  bool at_end() const { return (pos + 1) * 6 > uint64_t(stream.size()) * 8; }
  uint8_t next() {
    const uint64_t bit = pos * 6;
    const size_t at = size_t(bit >> 3);
    const unsigned shift = unsigned(bit & 7);
    unsigned v = unsigned(uint8_t(stream[at])) << 8;
    if (shift > 2) v |= uint8_t(stream[at + 1]);
    ++pos;
    return uint8_t((v >> (10 - shift)) & 63);
  }
};

// One word from the stream into `word`, resolved against the previous word
// of its group. False when the stream ended before the word did, or the
// word claims more of the previous word than there is (a damaged file).
bool read_stream_word(code_reader& in, const std::string& previous, std::string& word) {
  word.clear();
  if (in.at_end()) return false;
  bool compressed = false, first = true;
  while (!in.at_end()) {
    const uint8_t c = in.next();
    if (c == code_word_end) {
      if (!compressed) return true;
      // The shared part was noted as the word's first character.
      const size_t shared = size_t(uint8_t(word[0]));
      if (shared > previous.size()) return false;
      word = previous.substr(0, shared) + word.substr(1);
      if (word.size() > spell_word_max) word.resize(spell_word_max);
      return true;
    }
    if (first && c == code_compressed) {
      compressed = true;
      first = false;
      if (in.at_end()) return false;
      const uint8_t n = in.next();
      if (n > 25) return false;
      word.push_back(char(n));
      continue;
    }
    first = false;
    char ch;
    if (c < 26) ch = char('A' + c);
    else if (c == code_apostrophe) ch = '\'';
    else continue;  // an unused code stands for nothing
    // The 29 characters a word can have (the shared part of a compressed
    // word, noted first, counts as one for now).
    if (word.size() < spell_word_max + (compressed ? 1 : 0)) word.push_back(ch);
  }
  return false;
}

void decode_group(int g) {
  word_group& grp = dictionary.groups[size_t(g)];
  grp.decoded = true;
  const uint32_t before = g == 0 ? 0 : dictionary.total[g - 1];
  const uint32_t count = dictionary.total[g] >= before ? dictionary.total[g] - before : 0;
  code_reader in{std::string_view(dictionary.bytes).substr(spell_tables_size), dictionary.start[g]};
  std::string previous, word;
  for (uint32_t i = 0; i < count; ++i) {
    if (!read_stream_word(in, previous, word)) break;
    if (!grp.words.empty() && word <= grp.words.back()) grp.sorted = false;
    grp.words.push_back(word);
    previous = word;
  }
}

const word_group* group_of(std::string_view normalised) {
  if (!dictionary.open) return nullptr;
  const int g = (upper(normalised[0]) - 'A') * 26 + (upper(normalised[1]) - 'A');
  if (!dictionary.groups[size_t(g)].decoded) decode_group(g);
  return &dictionary.groups[size_t(g)];
}

// A sorted list is searched; an unsorted one is scanned up to the first
// greater word, as a reader going down the file would.
bool list_holds(const std::vector<std::string>& words, bool sorted, std::string_view w) {
  if (sorted) return std::binary_search(words.begin(), words.end(), w);
  for (const std::string& x : words) {
    if (x == w) return true;
    if (std::string_view(x) > w) return false;
  }
  return false;
}

std::vector<std::string> user_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    if (end > i) {
      std::string line(text.substr(i, end - i));
      for (char& c : line) c = upper(c);
      lines.push_back(std::move(line));
    }
    i = end + 1;
  }
  return lines;
}

void set_user_words(std::string_view path, std::vector<std::string> words) {
  user_words.loaded = true;
  user_words.path = path;
  user_words.words = std::move(words);
  user_words.sorted = std::is_sorted(user_words.words.begin(), user_words.words.end());
}

const user_dictionary& user_dictionary_at(std::string_view path) {
  if (!user_words.loaded || user_words.path != path) {
    std::string text;
    if (path.empty() || !dos_read_file(path, text)) text.clear();
    set_user_words(path, user_lines(text));
  }
  return user_words;
}

// How many characters at the start of `word` make the word itself: its
// word characters, less the apostrophes that end them. A closing quote or a
// plural possessive's apostrophe ("parents'") is punctuation after the word.
size_t spell_word_length(std::string_view word) {
  size_t n = 0;
  while (n < word.size() && is_spell_word_char(uint8_t(word[n]))) ++n;
  while (n > 0 && word[n - 1] == '\'') --n;
  return n;
}

}  // namespace

std::string normalise_spell_word(std::string_view word) {
  std::string w(word.substr(0, std::min(spell_word_length(word), spell_word_max)));
  for (char& c : w) c = upper(c);
  return w;
}

bool spell_word_needs_no_lookup(std::string_view w) {
  return w.size() <= 2 || !is_letter(uint8_t(w[0])) || !is_letter(uint8_t(w[1]));
}

int open_main_dictionary_bytes(std::string bytes) {
  close_main_dictionary();
  skip_list.clear();
  user_words.loaded = false;  // read anew for this check
  if (bytes.size() < spell_tables_size) return 0;
  dictionary.bytes = std::move(bytes);
  for (int g = 0; g < group_count; ++g) {
    dictionary.start[g] = read_le32(dictionary.bytes, size_t(g) * 4);
    dictionary.total[g] = read_le32(dictionary.bytes, size_t(group_count + g) * 4);
  }
  dictionary.groups.assign(group_count, word_group{});
  dictionary.open = true;
  return 1;
}

int open_main_dictionary(std::string_view dos_path) {
  std::string bytes;
  if (!dos_read_file(dos_path, bytes)) {
    close_main_dictionary();
    skip_list.clear();
    return 0;
  }
  return open_main_dictionary_bytes(std::move(bytes));
}

void close_main_dictionary() {
  dictionary.open = false;
  dictionary.bytes.clear();
  dictionary.groups.clear();
}

int is_known_word(std::string_view word, std::string_view user_path) {
  const std::string w = normalise_spell_word(word);
  if (spell_word_needs_no_lookup(w)) return 1;
  if (const word_group* g = group_of(w); g && list_holds(g->words, g->sorted, w)) return 1;
  const user_dictionary& u = user_dictionary_at(user_path);
  if (list_holds(u.words, u.sorted, w)) return 1;
  return std::find(skip_list.begin(), skip_list.end(), w) != skip_list.end() ? 1 : 0;
}

namespace {

// Two neighbouring letters swapped, one letter more or less, or one changed.
bool one_edit_apart(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > 1) return false;
  size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (a.size() > b.size()) return a.substr(i + 1) == b.substr(i);  // one letter more
  if (i == a.size()) return false;                                 // the same word
  if (a.substr(i + 1) == b.substr(i + 1)) return true;             // one letter changed
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
}

// How alike a candidate is to the word when their endings are not asked
// about: the score's pairs and positions alone.
int likeness(std::string_view candidate, std::string_view word) {
  int in_candidate[256] = {};
  for (char c : candidate) ++in_candidate[uint8_t(c)];
  int n = 0;
  for (char c : word) n += in_candidate[uint8_t(c)];
  for (size_t i = 0; i < candidate.size() && i < word.size(); ++i) n += candidate[i] == word[i] ? 1 : 0;
  return n;
}

// The words of the word's group one edit away from it (two neighbouring
// letters swapped, one left out, one added, one changed), and the word
// with its first two letters swapped when the other group holds it: the
// most alike first, the group's order among equals. Fills the table.
void suggest_one_edit_away(const std::string& w, const word_group& own) {
  std::vector<spell_suggestion> found;
  for (const std::string& candidate : own.words)
    if (one_edit_apart(candidate, w)) found.push_back({candidate, int16_t(likeness(candidate, w))});
  std::string swapped = w;
  std::swap(swapped[0], swapped[1]);
  if (swapped != w && !spell_word_needs_no_lookup(swapped))
    if (const word_group* other = group_of(swapped); other && list_holds(other->words, other->sorted, swapped))
      found.push_back({swapped, int16_t(likeness(swapped, w))});
  std::stable_sort(found.begin(), found.end(),
                   [](const spell_suggestion& a, const spell_suggestion& b) { return a.score > b.score; });
  for (size_t i = 0; i < found.size() && i < suggestion_table.size(); ++i) suggestion_table[i] = found[i];
}

}  // namespace

int spell_score(std::string_view candidate, std::string_view word) {
  auto tail = [](std::string_view s) { return s.size() <= 2 ? std::string_view("SS") : s.substr(s.size() - 2); };
  return tail(candidate) != tail(word) ? 0 : likeness(candidate, word);
}

int suggest_words(std::string_view word, std::string_view user_path) {
  const std::string w = normalise_spell_word(word);
  if (w.size() <= 2) return 0;
  for (spell_suggestion& s : suggestion_table) s = spell_suggestion{};
  if (is_known_word(w, user_path)) return 0;
  const word_group* g = group_of(w);
  if (!g) return 1;
  for (const std::string& candidate : g->words) {
    const int score = spell_score(candidate, w);
    // The first slot that scores below the candidate takes it; the slot's
    // word is dropped and nothing moves.
    for (spell_suggestion& s : suggestion_table) {
      if (s.score < score) {
        s.word = candidate;
        s.score = int16_t(score);
        break;
      }
    }
  }
  // Nothing with the word's ending (a transposition at the end, "tonihgt",
  // has none): the words one edit away.
  if (suggestion_table[0].word.empty()) suggest_one_edit_away(w, *g);
  return 1;
}

const std::array<spell_suggestion, spell_suggestion_slots>& spell_suggestions() { return suggestion_table; }

int add_user_word(std::string_view word, std::string_view user_path) {
  const std::string w = normalise_spell_word(word);
  if (is_known_word(w, user_path)) return 0;
  std::vector<std::string> lines = user_dictionary_at(user_path).words;
  const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& x) { return x > w; });
  lines.insert(at, w);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!dos_replace_file(user_path, text)) return 0;
  set_user_words(user_path, std::move(lines));
  return 1;
}

int skip_word(std::string_view word) {
  if (int(skip_list.size()) >= spell_skip_max) return 0;
  skip_list.push_back(normalise_spell_word(word));
  return 1;
}

size_t next_word(std::string_view text, size_t pos, std::string& word, size_t* word_start) {
  const size_t n = text.size();
  pos = std::min(pos, n);
  for (;;) {
    while (pos < n && !is_spell_word_char(uint8_t(text[pos]))) ++pos;
    const size_t start = pos;
    const size_t length = spell_word_length(text.substr(start));
    while (pos < n && is_spell_word_char(uint8_t(text[pos]))) ++pos;
    word.assign(text.substr(start, length));
    if (word_start) *word_start = start;
    if (pos == n) return pos;
    while (pos < n && !is_spell_word_char(uint8_t(text[pos]))) ++pos;
    if (word.size() > 2) return pos;
  }
}

int count_words(std::string_view text) {
  int count = 0;
  std::string word;
  for (size_t pos = 0; pos < text.size(); ++count) pos = next_word(text, pos, word);
  return count;
}

std::vector<std::string> dictionary_words_from_list(std::string_view list) {
  std::vector<std::string> words;
  for (std::string& line : user_lines(list)) {
    while (!line.empty() && line.back() == '\'') line.pop_back();  // never looked up with it
    const bool plain = std::all_of(line.begin(), line.end(), [](char c) { return is_spell_word_char(uint8_t(c)); });
    if (plain && !spell_word_needs_no_lookup(line)) words.push_back(std::move(line));
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

namespace {

struct code_writer {
  std::string bytes;
  uint64_t pos = 0;
  void put(uint8_t code) {
    const uint64_t bit = pos * 6;
    const size_t at = size_t(bit >> 3);
    const unsigned shift = unsigned(bit & 7);
    if (bytes.size() < at + 2) bytes.resize(at + 2, '\0');
    const unsigned v = unsigned(code & 63) << (10 - shift);
    bytes[at] = char(uint8_t(bytes[at]) | (v >> 8));
    bytes[at + 1] = char(uint8_t(bytes[at + 1]) | (v & 0xFF));
    ++pos;
  }
  void put_char(char c) { put(c == '\'' ? code_apostrophe : uint8_t(c - 'A')); }
  std::string finish() {
    bytes.resize(size_t((pos * 6 + 7) / 8));
    return bytes;
  }
};

void put_le32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string pack_main_dictionary(const std::vector<std::string>& words) {
  std::vector<std::vector<const std::string*>> by_group(group_count);
  for (const std::string& w : words) {
    const bool packable = std::all_of(w.begin(), w.end(), [](char c) { return c == '\'' || (c >= 'A' && c <= 'Z'); });
    if (!packable || spell_word_needs_no_lookup(w)) continue;
    by_group[size_t((w[0] - 'A') * 26 + (w[1] - 'A'))].push_back(&w);
  }
  std::string out(spell_tables_size, '\0');
  code_writer stream;
  uint32_t total = 0;
  for (int g = 0; g < group_count; ++g) {
    put_le32(out, size_t(g) * 4, uint32_t(stream.pos));
    const std::string* previous = nullptr;
    for (const std::string* w : by_group[size_t(g)]) {
      size_t shared = 0;
      if (previous) {
        while (shared < previous->size() && shared < w->size() && (*previous)[shared] == (*w)[shared]) ++shared;
        shared = std::min(shared, longest_shared_prefix);
      }
      // Two codes say how much is shared: worth it from three characters.
      if (shared >= 3) {
        stream.put(code_compressed);
        stream.put(uint8_t(shared));
      } else {
        shared = 0;
      }
      for (size_t i = shared; i < w->size(); ++i) stream.put_char((*w)[i]);
      stream.put(code_word_end);
      previous = w;
      ++total;
    }
    put_le32(out, size_t(group_count + g) * 4, total);
  }
  return out + stream.finish();
}
