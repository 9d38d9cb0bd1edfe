#include "edit/spell_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/editor_field.h"
#include "edit/spell_dict.h"
#include "key_wait_record.h"
#include "platform/screen.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

const char* const word_list =
    "agree\ncat\ncats\ncatch\ninternationally\ndefine\ndefinite\ndefinitely\ndeftly\nhelps\nthe\nthere\nother\nthank\ny"
    "ou\nworld\n"
    "parents\ntonight\nsay\n";

// The composer's colours: field, text, current, hot key, current hot key.
constexpr spell_colours colours{0x1F, 0x17, 0x0F, 0x1C, 0x0C};

// The window's interior starts at row 6, column 2: the context line is
// screen row 7 from column 5, the word field row 10 from column 10, the
// suggestions rows 13 to 15 at columns 4, 28 and 52, the buttons row 18.
struct spell_screen : ::testing::Test {
  scratch_dir dir;
  headless_backend* keys = nullptr;
  // The screen as it stood at each wait for a key.
  key_wait_record record;
  static inline std::vector<text_screen>& waits = key_wait_record::screens;

  void SetUp() override {
    write_file(dir.path + "/ORUSPELL.DIC", pack_main_dictionary(dictionary_words_from_list(word_list)));
    keys = &use_headless_screen();
  }
  int check(std::string& text, size_t room = 0) {
    return spell_check_text("ORUSPELL.DIC", "ORU_USER.DIC", text, room ? room : text.size() + 100, 6, 2, colours, 0);
  }
  // What the screen showed at a wait (the live screen is taken over: the
  // check has ended). The last wait for a negative index.
  static text_screen& at_wait(int i) {
    if (waits.empty()) return screen();
    return screen() = waits[size_t(i < 0 ? int(waits.size()) + i : i)];
  }
  static std::string first_wait(int r, int c, int n) { return at_wait(0), screen_text(r, c, n); }
  static bool shown_at_some_wait(std::string_view text) {
    for (size_t i = 0; i < waits.size(); ++i)
      if (at_wait(int(i)), screen_dump().find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(spell_screen, ChoosingASuggestionCorrectsTheText) {
  std::string text = "The cat definately helps.";
  keys->push_text("1");
  EXPECT_NE(check(text), 0);
  EXPECT_EQ(text, "The cat definitely helps.");
  // The stop: the context from the last correct word's scan, the word in
  // its field, the count, the suggestions numbered and shaped like the word.
  EXPECT_EQ(first_wait(7, 5, 30), "cat definately helps.         ");
  EXPECT_EQ(first_wait(10, 10, 12), "definately  ");
  EXPECT_EQ(first_wait(10, 57, 18), "   3 of    4   75%");
  EXPECT_EQ(first_wait(13, 4, 15), "1. definitely  ");
  EXPECT_EQ(first_wait(13, 28, 10), "2. deftly ");
  EXPECT_EQ(first_wait(13, 52, 10), "          ");
  EXPECT_EQ(first_wait(18, 3, 72), "    Skip this word      Add to User Dictionary     Exit Spell Checker   ");
  EXPECT_NE(first_wait(5, 1, 76).find(" Spell Checker "), std::string::npos);
}

// A word's closing apostrophe is not part of it: the correction goes in
// before it. A word swapped at the end gets the word one edit away.
TEST_F(spell_screen, CorrectionsKeepTheApostropheAfterTheWord) {
  struct correction_case {
    const char* text;
    const char* word_shown;
    const char* first;
    const char* after;
  };
  const correction_case cases[] = {
      {"the parentz' cats", "parentz ", "1. parents", "the parents' cats"},
      {"say 'the definately'", "definately ", "1. definitely", "say 'the definitely'"},
      {"the definately'' cats", "definately ", "1. definitely", "the definitely'' cats"},
      {"Tonihgt", "Tonihgt ", "1. Tonight", "Tonight"},
  };
  for (const correction_case& c : cases) {
    SCOPED_TRACE(c.text);
    key_wait_record::clear();
    std::string text = c.text;
    keys->script.clear();
    keys->push_text("1");
    EXPECT_EQ(check(text), 1);
    EXPECT_EQ(text, c.after);
    EXPECT_EQ(first_wait(10, 10, int(std::string_view(c.word_shown).size())), c.word_shown);
    EXPECT_EQ(first_wait(13, 4, int(std::string_view(c.first).size()) + 1), std::string(c.first) + " ");
  }
}

TEST_F(spell_screen, TheContextMarksTheWordNearItsStart) {
  std::string text = "The cat definately helps.";
  keys->push_key(KEY_ESC);
  check(text);
  ASSERT_FALSE(waits.empty());
  // The "d" of the word, four columns into the context line (screen column
  // 9), in the hot-key colour; the rest of the line in the field colour.
  at_wait(0);
  EXPECT_EQ(screen_attrs(7, 5, 6), "1F 1F 1F 1F 1C 1F");
  // Further in, the word is not marked.
  key_wait_record::clear();
  text = "The internationally definately";
  keys->push_key(KEY_ESC);
  check(text);
  ASSERT_FALSE(waits.empty());
  at_wait(0);
  EXPECT_EQ(screen_attrs(7, 5, 68).find("1C"), std::string::npos);
}

TEST_F(spell_screen, SuggestionsFollowTheWordsCapitals) {
  struct shape_case {
    const char* text;
    const char* first;
  };
  const shape_case cases[] = {
      {"Definately", "1. Definitely"},
      {"DEFINATELY", "1. DEFINITELY"},
      {"definately", "1. definitely"},
      {"dEFINATELY", "1. DEFINITELY"},  // the second letter decides capitals
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.text);
    key_wait_record::clear();
    std::string text = c.text;
    keys->push_key(KEY_ESC);
    EXPECT_EQ(check(text), 0);
    EXPECT_EQ(first_wait(13, 4, 13), c.first);
  }
}

TEST_F(spell_screen, SkipAddExitAndEsc) {
  struct flow_case {
    const char* what;
    const char* text;
    std::string keys;
    int result;
    const char* after;
    const char* user_dictionary;
  };
  const flow_case cases[] = {
      {"skipping passes every later copy too", "catt the catt cats", "\r", 1, "catt the catt cats", ""},
      {"adding writes the user dictionary", "zorbo the zorbo", "a", 1, "zorbo the zorbo", "ZORBO\n"},
      {"Exit leaves early", "definately catt", "1x", 0, "definitely catt", ""},
      {"Esc leaves early", "catt", "\x1b", 0, "catt", ""},
      {"only short words: nothing to stop at", "a b c", "", 1, "a b c", ""},
      {"an empty text", "", "", 1, "", ""},
  };
  for (const flow_case& c : cases) {
    SCOPED_TRACE(c.what);
    dos_remove("ORU_USER.DIC");
    std::string text = c.text;
    keys->script.clear();
    keys->push_text(c.keys);
    keys->empty_reads = 0;
    EXPECT_EQ(check(text), c.result);
    EXPECT_EQ(keys->empty_reads, 0);  // the keys given did it all
    EXPECT_EQ(text, c.after);
    EXPECT_EQ(file_bytes("ORU_USER.DIC"), c.user_dictionary);
  }
}

TEST_F(spell_screen, ATypedCorrectionIsCheckedAndTheWordsAfterItToo) {
  // "thank you" is two words where there was one: the count takes it, and
  // the last word is still looked at.
  std::string text = "thankyou wrld";
  keys->push_key(KEY_SHIFT_TAB);  // from Skip back to the word
  keys->push_text("thank you\r");
  keys->push_text("x");  // eXit
  EXPECT_EQ(check(text), 0);
  EXPECT_EQ(text, "thank you wrld");
  ASSERT_GE(waits.size(), 1u);
  at_wait(-1);
  EXPECT_EQ(screen_text(10, 10, 4), "wrld");
  EXPECT_EQ(screen_text(10, 57, 19), "   3 of    3   100%");
}

TEST_F(spell_screen, EnterOnALongWordLeftAsShownKeepsTheWholeWord) {
  // The word field holds 29 characters of the 40-letter word.
  const std::string long_word(40, 'q');
  std::string text = "the " + long_word + " cat";
  keys->push_key(KEY_SHIFT_TAB);
  keys->push_key(KEY_ENTER);
  keys->push_text("x");
  EXPECT_EQ(check(text), 0);
  EXPECT_EQ(text, "the " + long_word + " cat");
}

TEST_F(spell_screen, ACorrectionGoesWhereTheWordIsNotToAnEarlierCopy) {
  // "ther" also stands inside "other", before it. THERE is the likest of
  // the words one edit away.
  std::string text = "other ther";
  keys->push_text("1");
  EXPECT_EQ(check(text), 1);
  EXPECT_EQ(text, "other there");
}

TEST_F(spell_screen, ACorrectionThatDoesNotFitIsRefused) {
  std::string text = "cxtt";  // no suggestion: Shift-Tab reaches the word
  keys->push_key(KEY_SHIFT_TAB);
  keys->push_text("catastrophe\r");
  keys->push_key(KEY_SPACE);  // the message
  keys->push_key(KEY_ESC);
  EXPECT_EQ(check(text, 8), 0);
  EXPECT_EQ(text, "cxtt");
  EXPECT_TRUE(shown_at_some_wait("The corrected text would be too long!"));
}

TEST_F(spell_screen, NoDictionaryIsShownAndTheTextKept) {
  dos_remove("ORUSPELL.DIC");
  std::string text = "definately";
  keys->push_key(KEY_SPACE);
  EXPECT_EQ(check(text), 0);
  EXPECT_EQ(text, "definately");
  EXPECT_TRUE(shown_at_some_wait("ERROR: No dictionary!"));
}

TEST_F(spell_screen, TheEditorGetsTheTextBackOnlyFromAWholeCheck) {
  window* w = open_editor_window(composer_editor_setup());
  ASSERT_NE(w, nullptr);
  window_set_position(w, 2, 4);
  window_paint(w);
  text_engine* t = editor_text(w);
  t->insert("I definately agree.");
  keys->push_text("1");
  EXPECT_EQ(spell_check_editor("ORUSPELL.DIC", "ORU_USER.DIC", w, 6, 2, colours, 0), 1);
  EXPECT_EQ(t->text(), "I definitely agree.");
  EXPECT_EQ(t->cursor(), 0);
  EXPECT_EQ(screen_text(2, 4, 20), "I definitely agree. ");  // shown at once

  t->clear();
  t->insert("definately catt");
  keys->push_text("1x");  // corrected, then left with eXit: nothing comes back
  EXPECT_EQ(spell_check_editor("ORUSPELL.DIC", "ORU_USER.DIC", w, 6, 2, colours, 0), 1);
  EXPECT_EQ(t->text(), "definately catt");

  // The editor's size limit bounds the room.
  t->clear();
  t->set_limit(6);
  t->insert("catt");
  keys->push_key(KEY_SHIFT_TAB);
  keys->push_text("catches\r");
  keys->push_key(KEY_SPACE);
  keys->push_key(KEY_ESC);
  spell_check_editor("ORUSPELL.DIC", "ORU_USER.DIC", w, 6, 2, colours, 0);
  EXPECT_EQ(t->text(), "catt");
  window_close(w);
}

}  // namespace
