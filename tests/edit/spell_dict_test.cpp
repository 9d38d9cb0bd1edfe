#include "edit/spell_dict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

// A small fixed list: the system's list changes between versions.
const char* const word_list =
    "cat\ncats\ncatalog\ncatalogs\ncatch\nCAT\n"
    "define\ndefined\ndefinite\ndefinitely\ndefiance\ndeftly\ndelay\n"
    "hello\nhelp\nhelps\nhelped\nworld\nword\nwords\nthe\nthere\nother\n"
    "thank\nyou\ndon't\nzebra\nzzz\n"
    "I\nox\nI'm\nO'Brien\n'tis\ncafé\nx-ray\nco-op\n"
    "parent\nparents\nparent's\no'clock\ntonight\ntonights\ntoning\ntough\ntoxin\ncash\n";

struct dictionary_fixture : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    ASSERT_EQ(open_main_dictionary_bytes(pack_main_dictionary(dictionary_words_from_list(word_list))), 1);
  }
  void TearDown() override { close_main_dictionary(); }
};

// The words next_word takes from a text, each checked to stand in the text
// where it says.
std::vector<std::string> words_taken(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = 0;
    pos = next_word(text, pos, word, &start);
    EXPECT_EQ(text.substr(start, word.size()), word);
    words.push_back(word);
  }
  return words;
}

TEST(SpellWords, NormalisingAndWordsThatNeedNoLookUp) {
  struct word_case {
    const char* word;
    const char* normalised;
    bool no_lookup;
  };
  const word_case cases[] = {
      {"hello", "HELLO", false},
      {"HeLLo", "HELLO", false},
      {"don't", "DON'T", false},
      {"ab", "AB", true},  // two characters
      {"a", "A", true},
      {"I'm", "I'M", true},             // the second character an apostrophe: no group
      {"'tis", "'TIS", true},           // the first one
      {"hello-world", "HELLO", false},  // cut at the first other character
      {"abcdefghijklmnopqrstuvwxyzabcdefgh", "ABCDEFGHIJKLMNOPQRSTUVWXYZABC", false},  // 29 at most
      {"", "", true},
  };
  for (const word_case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(normalise_spell_word(c.word), c.normalised);
    EXPECT_EQ(spell_word_needs_no_lookup(normalise_spell_word(c.word)), c.no_lookup);
  }
}

TEST(SpellWords, NextWordAndCount) {
  struct count_case {
    const char* text;
    int count;
    std::vector<std::string> words;  // as next_word takes them
  };
  const count_case cases[] = {
      {"", 0, {}},
      {"a b c", 1, {"c"}},  // only short words: one call reaches the end
      {"to be or not to be", 2, {"not", "be"}},
      {"Hello, world!", 2, {"Hello", "world"}},
      {"  it's\n\nthe end.  ", 3, {"it's", "the", "end"}},
      {"one-two 42three", 3, {"one", "two", "three"}},
      {"ok", 1, {"ok"}},
  };
  for (const count_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_words(c.text), c.count);
    EXPECT_EQ(words_taken(c.text), c.words);
  }
  std::string word = "x";
  EXPECT_EQ(next_word("abc", 3, word), 3u);  // at the end: an empty word
  EXPECT_EQ(word, "");
}

// Apostrophes after a word's last letter are punctuation (a plural
// possessive, a closing quote); inside it and before it they stay.
TEST_F(dictionary_fixture, ApostrophesInsideAWordStayAndThoseAfterItAreNotPartOfIt) {
  struct apostrophe_case {
    const char* text;
    std::vector<std::string> words;    // as next_word takes them
    std::vector<std::string> flagged;  // of those, the ones not known
  };
  const apostrophe_case cases[] = {
      {"the parents' cats", {"the", "parents", "cats"}, {}},
      {"the parent's help", {"the", "parent's", "help"}, {}},
      {"the parent''s world", {"the", "parent''s", "world"}, {"parent''s"}},
      {"'hello world'", {"'hello", "world"}, {}},  // the opening quote: no group
      {"'world' thank'' you'", {"'world", "thank", "you"}, {}},
      {"at o'clock", {"o'clock"}, {}},
      {"don't dont' don'", {"don't", "dont", "don"}, {"dont", "don"}},
      {"ox' ox''' cat", {"cat"}, {}},  // two letters once the quote is off
      {"catts' ''' cat", {"catts", "cat"}, {"catts"}},
  };
  for (const apostrophe_case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> words = words_taken(c.text);
    std::vector<std::string> flagged;
    for (const std::string& w : words)
      if (!is_known_word(w, "")) flagged.push_back(w);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(flagged, c.flagged);
    EXPECT_EQ(count_words(c.text), int(c.words.size()));
  }
  // Given whole, a word is looked up without the apostrophes after it.
  EXPECT_EQ(normalise_spell_word("parents''"), "PARENTS");
  EXPECT_EQ(is_known_word("parents'", ""), 1);
  EXPECT_EQ(is_known_word("dont'", ""), 0);
}

TEST(SpellPacking, TheFileLayout) {
  // CAT whole, then CATS as "the first 3 of CAT" + S: codes 2 0 19 27 28 3
  // 18 27, four codes in three bytes.
  const std::string packed = pack_main_dictionary({"CAT", "CATS"});
  ASSERT_EQ(packed.size(), spell_tables_size + 6);
  const int ca = 2 * 26 + 0;
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, packed.data() + at, 4);
    return v;
  };
  EXPECT_EQ(le32(size_t(ca) * 4), 0u);
  EXPECT_EQ(le32(size_t(ca + 1) * 4), 8u);  // CB starts after both words
  EXPECT_EQ(le32(2704 + size_t(ca - 1) * 4), 0u);
  EXPECT_EQ(le32(2704 + size_t(ca) * 4), 2u);
  EXPECT_EQ(le32(2704 + 675 * 4), 2u);
  const unsigned char stream[] = {0x08, 0x04, 0xDB, 0x70, 0x34, 0x9B};
  EXPECT_EQ(packed.substr(spell_tables_size), std::string(reinterpret_cast<const char*>(stream), 6));
}

TEST(SpellPacking, TheBuildersWordsFromAList) {
  const std::vector<std::string> words =
      dictionary_words_from_list("Cat\r\ncat\nCATS\ncats'\n\nI'm\nab\ncafé\nx-ray\n'tis\ndon't\n");
  EXPECT_EQ(words, (std::vector<std::string>{"CAT", "CATS", "DON'T"}));
}

TEST_F(dictionary_fixture, EveryWordOfTheListIsFoundAndOthersAreNot) {
  for (const std::string& w : dictionary_words_from_list(word_list)) EXPECT_EQ(is_known_word(w, ""), 1) << w;
  struct lookup_case {
    const char* word;
    int known;
  };
  const lookup_case cases[] = {
      {"Definitely", 1}, {"DEFINITELY", 1}, {"definitely", 1},  // case does not matter
      {"definately", 0}, {"catt", 0},       {"ca", 1},          // two letters need no look-up
      {"don't", 1},      {"dont", 0},       {"I'm", 1},         // no group, so correct
      {"zzzz", 0},       {"cafe", 0},       {"cats!", 1},       // cut at the "!"
  };
  for (const lookup_case& c : cases) EXPECT_EQ(is_known_word(c.word, ""), c.known) << c.word;
}

TEST_F(dictionary_fixture, SuggestionsComeFromTheWordsGroupAndItsEnding) {
  ASSERT_EQ(suggest_words("definately", ""), 1);
  std::vector<std::string> offered;
  for (const spell_suggestion& s : spell_suggestions())
    if (!s.word.empty()) offered.push_back(s.word);
  // Only DE words ending in "LY" (not DELAY): DEFINITELY scores 12 + 9 and
  // takes the first slot; DEFTLY's 7 + 3 is not above that, so the next.
  EXPECT_EQ(offered, (std::vector<std::string>{"DEFINITELY", "DEFTLY"}));
  EXPECT_EQ(spell_suggestions()[0].score, 21);
  EXPECT_EQ(spell_suggestions()[1].score, 10);

  ASSERT_EQ(suggest_words("catts", ""), 1);
  EXPECT_EQ(spell_suggestions()[0].word, "CATS");
  EXPECT_EQ(spell_suggestions()[1].word, "");
  // Known words and words needing no look-up have none.
  EXPECT_EQ(suggest_words("Cats", ""), 0);
  EXPECT_EQ(suggest_words("xy", ""), 0);
  // DEFINITELY is near, but in another group.
  EXPECT_EQ(suggest_words("dafinitely", ""), 1);
  EXPECT_EQ(spell_suggestions()[0].word, "");
  EXPECT_EQ(suggest_words("don'", ""), 1);  // DO has no word ending like it
  EXPECT_EQ(spell_suggestions()[0].word, "");
}

// When no word of the group has the word's ending, the words one edit
// away are offered, the likest first.
TEST_F(dictionary_fixture, WordsOneEditAwayWhenNoneHasTheEnding) {
  struct edit_case {
    const char* word;
    const char* edit;
    std::vector<std::string> offered;
  };
  const edit_case cases[] = {
      {"tonihgt", "two letters swapped at the end", {"TONIGHT"}},
      {"tonigth", "two letters swapped", {"TONIGHT"}},
      {"tonigt", "a letter left out", {"TONIGHT"}},
      {"tonightt", "a letter added, or changed: alike, so in the group's order", {"TONIGHT", "TONIGHTS"}},
      {"tonighx", "a letter changed", {"TONIGHT"}},
      {"otnight", "the first two swapped: the TO group's word", {"TONIGHT"}},
      {"otxin", "the first two swapped", {"TOXIN"}},
      {"catc", "the likest first: CATCH shares both Cs", {"CATCH", "CAT", "CATS"}},
      {"tonxqz", "nothing one edit away", {}},
      // The group has a word with the ending: only those are offered,
      // though CATS and CATCH are one edit away.
      {"catsh", "the ending's rule gives one", {"CASH"}},
      {"tonigh", "the ending's rule gives one", {"TOUGH"}},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + ": " + c.edit);
    ASSERT_EQ(suggest_words(c.word, ""), 1);
    std::vector<std::string> offered;
    for (const spell_suggestion& s : spell_suggestions())
      if (!s.word.empty()) offered.push_back(s.word);
    EXPECT_EQ(offered, c.offered);
  }
}

TEST(SpellScore, PairsAndPositionsWhenTheEndingsMatch) {
  struct score_case {
    const char* candidate;
    const char* word;
    int score;
  };
  const score_case cases[] = {
      {"CATS", "CATS", 4 + 4},
      {"CATS", "CAST", 0},        // the endings differ
      {"AS", "CLASS", 3 + 0},     // a short candidate ends in "SS": pairs A-A, S-S, S-S
      {"HELPS", "HEEPS", 5 + 4},  // the candidate's E pairs with both of the word's
  };
  for (const score_case& c : cases) EXPECT_EQ(spell_score(c.candidate, c.word), c.score) << c.candidate;
}

TEST_F(dictionary_fixture, UserDictionaryStaysSortedAndTakesAWordOnce) {
  const char* user = "ORU_USER.DIC";
  EXPECT_EQ(is_known_word("oru", user), 0);
  EXPECT_EQ(add_user_word("oru", user), 1);  // a missing dictionary is made
  EXPECT_EQ(file_bytes(user), "ORU\n");
  EXPECT_EQ(is_known_word("Oru", user), 1);  // at once: the cache was renewed
  write_file(dir.path + "/ORU_USER.DIC", std::string("genie\r\n\r\nKEYCODE\0modem\n", 23));
  open_main_dictionary_bytes(pack_main_dictionary(dictionary_words_from_list(word_list)));
  EXPECT_EQ(is_known_word("GENIE", user), 1);   // read in upper case, any line end
  EXPECT_EQ(add_user_word("zmodem", user), 1);  // sorts after every line: the last line
  EXPECT_EQ(file_bytes(user), "GENIE\nKEYCODE\nMODEM\nZMODEM\n");
  EXPECT_EQ(add_user_word("ZModem", user), 0);  // already there
  EXPECT_EQ(add_user_word("cats", user), 0);    // in the main dictionary
  EXPECT_EQ(add_user_word("HOST", user), 1);
  EXPECT_EQ(file_bytes(user), "GENIE\nHOST\nKEYCODE\nMODEM\nZMODEM\n");
  {
    file_size_limit full(4);  // the new file cannot be written
    EXPECT_EQ(add_user_word("BAUD", user), 0);
  }
  EXPECT_EQ(file_bytes(user), "GENIE\nHOST\nKEYCODE\nMODEM\nZMODEM\n");
  EXPECT_EQ(is_known_word("BAUD", user), 0);
}

TEST_F(dictionary_fixture, SkipListHoldsTwentyWordsUntilTheNextOpening) {
  for (int i = 0; i < spell_skip_max; ++i) EXPECT_EQ(skip_word("skip" + std::string(1, char('a' + i))), 1);
  EXPECT_EQ(skip_word("skipz"), 0);
  EXPECT_EQ(is_known_word("SKIPA", ""), 1);
  EXPECT_EQ(is_known_word("skipt", ""), 1);
  EXPECT_EQ(is_known_word("skipz", ""), 0);
  open_main_dictionary_bytes(pack_main_dictionary({"CAT"}));
  EXPECT_EQ(is_known_word("skipa", ""), 0);
}

TEST(SpellDamaged, DamagedDictionariesFindNothingAndReadNothingOutside) {
  std::string good = pack_main_dictionary({"CAT", "CATALOG", "CATS"});
  auto set32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  const size_t ca = 2 * 26;
  struct damage_case {
    const char* what;
    std::string bytes;
    int opens;
    int finds_cats;
  };
  std::string past_end = good, huge_count = good, no_ends = good.substr(0, spell_tables_size), long_prefix = good,
              falling = good;
  set32(past_end, ca * 4, 0xFFFFFFF0u);
  set32(huge_count, 2704 + ca * 4, 0xFFFFFFFFu);
  no_ends += std::string(60, '\0');  // nothing but "A"s
  set32(no_ends, 2704 + ca * 4, 3);
  long_prefix[spell_tables_size + 3] = char(0x71);  // the second word: 28, then 19 ("T") shared of CAT
  set32(falling, 2704 + (ca - 1) * 4, 5);           // counts that go down
  const damage_case cases[] = {
      {"the whole file", good, 1, 1},
      {"shorter than its tables", good.substr(0, 100), 0, 0},
      {"a start past the end", past_end, 1, 0},
      {"a count past the stream's words", huge_count, 1, 1},
      {"a stream without word ends", no_ends, 1, 0},
      {"a prefix longer than the previous word", long_prefix, 1, 0},
      {"counts that go down", falling, 1, 0},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open_main_dictionary_bytes(c.bytes), c.opens);
    EXPECT_EQ(is_known_word("CATS", ""), c.finds_cats);
    suggest_words("CATZ", "");
    for (const spell_suggestion& s : spell_suggestions()) EXPECT_LE(s.word.size(), spell_word_max);
  }
  close_main_dictionary();
}

TEST(SpellDictionaryFile, OpenedByItsDosName) {
  scratch_dir dir;
  write_file(dir.path + "/ORUSPELL.DIC", pack_main_dictionary({"HELLO"}));
  EXPECT_EQ(open_main_dictionary("oruspell.dic"), 1);
  EXPECT_EQ(is_known_word("hello", ""), 1);
  EXPECT_EQ(open_main_dictionary("MISSING.DIC"), 0);
  EXPECT_EQ(is_known_word("hello", ""), 0);
  close_main_dictionary();
}

// The build packs its word list (wamerican-large); the two halves agree on
// all of it.
TEST(SpellSystemList, BuilderAndReaderAgreeOnTheWholeList) {
  const std::string path = ORU_BINARY_DIR "/src/main/ORUSPELL.DIC";
  const std::string list = read_file(ORU_DICTIONARY_LIST);
  if (list.empty()) GTEST_SKIP() << "no word list at " ORU_DICTIONARY_LIST;
  const std::vector<std::string> words = dictionary_words_from_list(list);
  ASSERT_GT(words.size(), 50000u);
  const std::string packed = pack_main_dictionary(words);
  EXPECT_EQ(read_file(path), packed);  // what the build made and installs
  ASSERT_EQ(open_main_dictionary_bytes(packed), 1);
  const std::set<std::string> listed(words.begin(), words.end());
  size_t missing = 0, false_hits = 0;
  for (const std::string& w : words) {
    missing += is_known_word(w, "") ? 0 : 1;
    // A letter changed in the middle, or two added (to a word short enough
    // to keep them): not a word, mostly.
    std::string changed = w;
    changed[w.size() / 2] = changed[w.size() / 2] == 'Q' ? 'X' : 'Q';
    for (const std::string& non_word : {changed, w + "QX"})
      if (non_word.size() <= spell_word_max && !listed.count(non_word) && is_known_word(non_word, "")) ++false_hits;
  }
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(false_hits, 0u);
  struct word_case {
    const char* word;
    int known;
  };
  const word_case cases[] = {
      // Words the small list lacked.
      {"runtime", 1},
      {"reboot", 1},
      {"raptor", 1},
      {"seagulls", 1},
      {"counterintuitive", 1},
      {"parents'", 1},  // a possessive: the word without its apostrophe
      // Misspellings stay misspelt.
      {"definately", 0},
      {"recieve", 0},
      {"seperate", 0},
      {"occured", 0},
      {"untill", 0},
      {"comittee", 0},
      {"tonihgt", 0},
      {"accomodate", 0},
      {"thier", 0},
  };
  for (const word_case& c : cases) EXPECT_EQ(is_known_word(c.word, ""), c.known) << c.word;
  ASSERT_EQ(suggest_words("definately", ""), 1);
  EXPECT_EQ(spell_suggestions()[0].word, "DEFINITELY");
  ASSERT_EQ(suggest_words("tonihgt", ""), 1);
  EXPECT_EQ(spell_suggestions()[0].word, "TONIGHT");
  close_main_dictionary();
}

}  // namespace
