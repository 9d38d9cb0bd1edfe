#include "edit/editor_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "platform/cp437.h"

namespace {

struct scripted_host : editor_host {
  std::deque<key_word> answers;  // keys the questions read
  std::vector<std::string> prompts;
  int beeps = 0;
  int questions_unanswered = 0;
  int search_answer = 1;
  std::string pattern, replacement;
  std::string desktop;  // empty: no desktop clipboard
  bool redraw = true;

  key_word next_key() override {
    if (answers.empty()) {
      ++questions_unanswered;
      return KEY_ESC;
    }
    key_word k = answers.front();
    answers.pop_front();
    return k;
  }
  void show_prompt(std::string_view p) override { prompts.emplace_back(p); }
  void beep() override { ++beeps; }
  int search_prompt(bool with_replacement) override {
    editor_search_pattern() = pattern;
    if (with_replacement) editor_replacement() = replacement;
    return search_answer;
  }
  int paste_desktop(text_engine& t) override { return !desktop.empty() && t.insert(desktop); }
  void set_redraw(bool on) override { redraw = on; }
  void set_insert_cursor(bool) override {}
};

key_word ch(char c) { return key_for_char(uint8_t(c)); }

struct key_case {
  const char* name;
  const char* text;  // the text as the window opened (cursor at its end)
  std::vector<key_word> keys;
  const char* want_text;
  const char* want_status;  // the prompt line at the end (UTF-8)
  std::vector<key_word> answers = {};
  const char* pattern = "";
  const char* replacement = "";
  int want_beeps = 0;
  long limit = 50000;
};

const std::vector<key_case>& key_cases() {
  static const std::vector<key_case> cases = {
      {"empty editor", "", {}, "", "─ 1:1 ─ 0 characters ─ 1 of 1 "},
      {"typing", "", {ch('h'), ch('i'), KEY_ENTER, ch('x')}, "hi\nx", "─ 2:2 ─ 4 characters ─ 1 of 1 "},
      {"character above 127", "", {key_word(0x0082), key_word(0x00E1)}, "\x82\xE1", "─ 1:3 ─ 2 characters ─ 1 of 1 "},
      {"other keys are ignored",
       "ab",
       {KEY_TAB, KEY_F5, KEY_ALT_Q, KEY_CTRL_BACKSPACE},
       "ab",
       "─ 1:3 ─ 2 characters ─ 1 of 1 "},
      {"backspace at 0,0", "abc", {KEY_CTRL_HOME, KEY_BACKSPACE}, "abc", "─ 1:1 ─ 3 characters ─ 1 of 1 "},
      {"backspace joins lines",
       "ab\ncd",
       {KEY_UP, KEY_DOWN, KEY_HOME, KEY_BACKSPACE},
       "abcd",
       "─ 1:3 ─ 4 characters ─ 1 of 1 "},
      {"delete at the cursor", "abc", {KEY_HOME, KEY_DELETE}, "bc", "─ 1:1 ─ 2 characters ─ 1 of 1 "},
      {"overwrite mode",
       "abc",
       {KEY_HOME, KEY_INSERT, ch('X'), ch('Y'), ch('Z'), ch('!')},
       "XYZ!",
       "─ 1:5 ─ 4 characters ─ 1 of 1 "},
      {"enter in overwrite mode moves to the next line",
       "ab\ncd",
       {KEY_CTRL_HOME, KEY_RIGHT, KEY_INSERT, KEY_ENTER},
       "ab\ncd",
       "─ 2:1 ─ 5 characters ─ 1 of 1 "},
      {"enter in overwrite mode on the last line",
       "ab\ncd",
       {KEY_INSERT, KEY_ENTER, KEY_ENTER},
       "ab\ncd",
       "─ 2:3 ─ 5 characters ─ 1 of 1 "},
      {"word moves",
       "one two three",
       {KEY_CTRL_HOME, KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_A},
       "one two three",
       "─ 1:5 ─ 13 characters ─ 1 of 1 "},
      {"ctrl-e and ctrl-s move up and left",
       "abc\ndef",
       {KEY_CTRL_E, KEY_CTRL_S},
       "abc\ndef",
       "─ 1:3 ─ 7 characters ─ 1 of 1 "},
      {"ctrl-t deletes to the next word",
       "one  two",
       {KEY_CTRL_HOME, KEY_CTRL_T},
       "two",
       "─ 1:1 ─ 3 characters ─ 1 of 1 "},
      {"ctrl-y empties the line",
       "one\ntwo\nthree",
       {KEY_UP, KEY_CTRL_Y},
       "one\n\nthree",
       "─ 2:1 ─ 10 characters ─ 1 of 1 "},
      {"ctrl-x deletes to the line end",
       "one two",
       {KEY_HOME, KEY_RIGHT, KEY_CTRL_X},
       "o",
       "─ 1:2 ─ 1 characters ─ 1 of 1 "},
      {"cut and paste a stream block",
       "abcdef",
       {KEY_CTRL_HOME, KEY_ALT_M, KEY_RIGHT, KEY_RIGHT, KEY_CTRL_K, KEY_CTRL_END, KEY_CTRL_P},
       "defabc",
       "─ 1:7 ─ 6 characters ─ 1 of 1 "},
      {"ctrl-b then copy",
       "abcdef",
       {KEY_CTRL_HOME, KEY_CTRL_B, KEY_RIGHT, KEY_CTRL_C, KEY_CTRL_P},
       "aabbcdef",
       "─ 1:4 ─ 8 characters ─ 1 of 1 "},
      {"alt-m twice clears the mark",
       "abcdef",
       {KEY_HOME, KEY_ALT_M, KEY_RIGHT, KEY_ALT_M, KEY_DELETE},
       "acdef",
       "─ 1:2 ─ 5 characters ─ 1 of 1 "},
      {"ctrl-h clears the mark",
       "abcdef",
       {KEY_HOME, KEY_CTRL_B, KEY_RIGHT, KEY_CTRL_H, KEY_BACKSPACE},
       "bcdef",
       "─ 1:1 ─ 5 characters ─ 1 of 1 "},
      {"backspace deletes the block",
       "abcdef",
       {KEY_HOME, KEY_CTRL_B, KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE},
       "def",
       "─ 1:1 ─ 3 characters ─ 1 of 1 "},
      {"column block cut and paste",
       "abcd\nefgh\nijkl",
       {KEY_CTRL_HOME, KEY_RIGHT, KEY_ALT_C, KEY_DOWN, KEY_RIGHT, KEY_CTRL_K, KEY_CTRL_END, KEY_CTRL_P},
       "ad\neh\nijklbc\n    fg",
       "─ 3:5 ─ 19 characters ─ 1 of 1 "},
      {"paste before any copy", "ab", {KEY_CTRL_P}, "ab", "─ 1:3 ─ 2 characters ─ 1 of 1 ", {}, "", "", 1},
      {"typing past the limit",
       "abcde",
       {ch('f'), KEY_ENTER},
       "abcde",
       "─ 1:6 ─ 5 characters ─ 1 of 1 ",
       {},
       "",
       "",
       2,
       5},
      {"search puts the cursor after the match",
       "hello world",
       {KEY_CTRL_HOME, KEY_CTRL_F},
       "hello world",
       "─ 1:10 ─ 11 characters ─ 1 of 1 ",
       {},
       "wor"},
      {"search that finds nothing",
       "hello world",
       {KEY_CTRL_HOME, KEY_CTRL_F},
       "hello world",
       " Pattern not found. ",
       {},
       "xyz"},
      {"a key after a failed search brings the status back",
       "hello",
       {KEY_CTRL_F, KEY_LEFT},
       "hello",
       "─ 1:5 ─ 5 characters ─ 1 of 1 ",
       {},
       "xyz"},
      {"replace answered n everywhere",
       "cat cat cat",
       {KEY_CTRL_HOME, KEY_RIGHT, KEY_CTRL_R},
       "cat cat cat",
       "─ 1:2 ─ 11 characters ─ 1 of 1 ",
       {ch('n'), ch('N')},
       "cat",
       "dog"},
      {"replace g at the first question",
       "cat x cat cat",
       {KEY_CTRL_HOME, KEY_CTRL_R},
       "cow x cow cow",
       "─ 1:1 ─ 13 characters ─ 1 of 1 ",
       {ch('g')},
       "cat",
       "cow"},
      {"replace only from the cursor on",
       "cat cat",
       {KEY_CTRL_HOME, KEY_RIGHT, KEY_CTRL_R},
       "cat cow",
       "─ 1:2 ─ 7 characters ─ 1 of 1 ",
       {ch('y')},
       "cat",
       "cow"},
      {"replacement holding the pattern",
       "ab ab",
       {KEY_CTRL_HOME, KEY_CTRL_R},
       "xaby xaby",
       "─ 1:1 ─ 9 characters ─ 1 of 1 ",
       {ch('y'), ch('Y')},
       "ab",
       "xaby"},
      {"replacement holding the pattern, global",
       "ab ab ab",
       {KEY_CTRL_HOME, KEY_CTRL_R},
       "abab abab abab",
       "─ 1:1 ─ 14 characters ─ 1 of 1 ",
       {ch('G')},
       "ab",
       "abab"},
      {"replace stopped with esc keeps the cursor there",
       "a1 a1 a1",
       {KEY_CTRL_HOME, KEY_CTRL_R},
       "b a1 a1",
       "─ 1:4 ─ 7 characters ─ 1 of 1 ",
       {ch('y'), KEY_ESC},
       "a1",
       "b"},
      {"replace with nothing to find",
       "abc",
       {KEY_CTRL_HOME, KEY_CTRL_R},
       "abc",
       " Pattern not found. ",
       {},
       "zz",
       "y"},
      {"replace that would pass the limit",
       "aa",
       {KEY_CTRL_HOME, KEY_CTRL_R},
       "aa",
       "─ 1:1 ─ 2 characters ─ 1 of 1 ",
       {ch('y'), ch('y')},
       "a",
       "bbb",
       2,
       3},
      {"ctrl-d answered n", "keep me", {KEY_CTRL_D}, "keep me", "─ 1:8 ─ 7 characters ─ 1 of 1 ", {ch('N')}, "", "", 1},
      {"ctrl-d answered y", "go away", {KEY_CTRL_D}, "", "─ 1:1 ─ 0 characters ─ 1 of 1 ", {ch('y')}, "", "", 1},
  };
  return cases;
}

struct run_result {
  std::string text;
  std::string prompt;
  int beeps;
  int unanswered;
  int exit;
};

run_result run_keys(const key_case& c, scripted_host& host) {
  editor_state ed;
  ed.text.set_width(69);
  ed.text.set_view(12, 70);
  ed.text.set_limit(c.limit);
  ed.text.insert(c.text);
  host.answers.assign(c.answers.begin(), c.answers.end());
  host.pattern = c.pattern;
  host.replacement = c.replacement;
  std::string prompt = editor_status_line(ed);
  int exit = editor_go_on;
  for (key_word k : c.keys) {
    bool keep = false;
    exit = editor_key(ed, k, host, keep);
    if (exit != editor_go_on) break;
    prompt = keep ? host.prompts.back() : editor_status_line(ed);
  }
  return {ed.text.text(), cp437_to_utf8(prompt), host.beeps, host.questions_unanswered, exit};
}

TEST(EditorKeys, KeySequences) {
  for (const key_case& c : key_cases()) {
    scripted_host host;
    run_result r = run_keys(c, host);
    EXPECT_EQ(r.text, c.want_text) << c.name;
    EXPECT_EQ(r.prompt, c.want_status) << c.name;
    EXPECT_EQ(r.beeps, c.want_beeps) << c.name;
    EXPECT_EQ(r.unanswered, 0) << c.name << ": a question came that the case did not expect";
    EXPECT_TRUE(host.answers.empty()) << c.name << ": fewer questions than answers";
    EXPECT_EQ(r.exit, editor_go_on) << c.name;
  }
}

TEST(EditorKeys, EscEndsTheRunWithZero) {
  scripted_host host;
  run_result r = run_keys({"esc", "abc", {ch('x'), KEY_ESC, ch('y')}, "", ""}, host);
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.text, "abcx");
}

TEST(EditorKeys, EndOfTextShowsItsSearchMessage) {
  scripted_host host;
  run_keys({"end", "abc\ndef", {KEY_CTRL_HOME, KEY_CTRL_PGDN}, "", ""}, host);
  ASSERT_GE(host.prompts.size(), 2u);
  EXPECT_EQ(host.prompts[host.prompts.size() - 2], " Searching for end of text. ");
  EXPECT_EQ(host.prompts.back(), "");
}

TEST(EditorKeys, GlobalReplaceStopsRedrawingUntilTheEnd) {
  struct watch : scripted_host {
    std::vector<std::string> seen;
    void set_redraw(bool on) override {
      seen.push_back(on ? "on" : "off");
      scripted_host::set_redraw(on);
    }
  } w;
  run_keys({"g", "a a a", {KEY_CTRL_HOME, KEY_CTRL_R}, "", "", {ch('y'), ch('g')}, "a", "b"}, w);
  EXPECT_EQ(w.seen, (std::vector<std::string>{"off", "on"}));
  EXPECT_NE(std::find(w.prompts.begin(), w.prompts.end(), " Replacing... "), w.prompts.end());
  EXPECT_EQ(std::count(w.prompts.begin(), w.prompts.end(), " Replace? Yes, No, Global : "), 2);
}

TEST(EditorKeys, SearchPromptLeftWithEscDoesNothing) {
  scripted_host host;
  host.search_answer = 0;
  editor_state ed;
  ed.text.insert("abc abc");
  ed.text.cursor_home();
  bool keep = true;
  editor_key(ed, KEY_CTRL_R, host, keep);
  EXPECT_FALSE(keep);
  EXPECT_EQ(ed.text.text(), "abc abc");
  EXPECT_TRUE(host.prompts.empty());
  editor_key(ed, KEY_CTRL_F, host, keep);
  EXPECT_EQ(ed.text.cursor(), 0);
}

TEST(EditorKeys, CreationLinesAndPages) {
  scripted_host host;
  run_result r = run_keys({"alt-t", "", {KEY_ALT_T}, "", ""}, host);
  EXPECT_EQ(r.prompt, "─ 76:1 ─ 1350 characters ─ 7 of 7 ");
  EXPECT_EQ(r.text.substr(0, 36), "Creation Line   0\nCreation Line   1\n");
  EXPECT_NE(r.text.find("Creation Line  74\n"), std::string::npos);
  r = run_keys({"alt-t pages", "", {KEY_ALT_T, KEY_CTRL_HOME, KEY_PGDN, KEY_PGDN}, "", ""}, host);
  EXPECT_EQ(r.prompt, "─ 25:1 ─ 1350 characters ─ 3 of 7 ");
  r = run_keys({"alt-t full", "", {KEY_ALT_T}, "", "", {}, "", "", 0, 100}, host);
  EXPECT_EQ(r.text, "Creation Line   0\nCreation Line   1\nCreation Line   2\nCreation Line   3\nCreation Line   4\n");
  EXPECT_EQ(r.beeps, 1);
}

TEST(EditorKeys, DesktopPaste) {
  scripted_host host;
  host.desktop = "pasted";
  run_result r = run_keys({"ctrl-w", "x", {KEY_CTRL_W}, "", ""}, host);
  EXPECT_EQ(r.text, "xpasted");
  EXPECT_EQ(r.beeps, 0);
  scripted_host none;
  r = run_keys({"ctrl-w none", "x", {KEY_CTRL_W}, "", ""}, none);
  EXPECT_EQ(r.text, "x");
  EXPECT_EQ(r.beeps, 1);
}

}  // namespace

namespace {

// Random keys of the table, the questions answered at random: the text must
// keep a layout equal to a fresh one and a cursor and anchor inside it.
TEST(EditorKeys, RandomKeysKeepTheTextSound) {
  const key_word table[] = {
      KEY_ENTER,  KEY_UP,     KEY_DOWN,   KEY_LEFT,      KEY_RIGHT,    KEY_CTRL_LEFT, KEY_CTRL_RIGHT, KEY_HOME,
      KEY_END,    KEY_PGUP,   KEY_PGDN,   KEY_CTRL_HOME, KEY_CTRL_END, KEY_INSERT,    KEY_BACKSPACE,  KEY_DELETE,
      KEY_CTRL_T, KEY_CTRL_Y, KEY_CTRL_X, KEY_CTRL_B,    KEY_ALT_M,    KEY_ALT_C,     KEY_CTRL_H,     KEY_CTRL_C,
      KEY_CTRL_K, KEY_CTRL_P, KEY_CTRL_F, KEY_CTRL_R,    KEY_CTRL_D,
  };
  const char typed[] = "abab c  ab\r";
  std::mt19937 rng(99);
  for (int width : {1, 4, 9, 32000}) {
    scripted_host host;
    editor_state ed;
    ed.text.set_width(width);
    ed.text.set_view(3, 10);
    ed.text.set_limit(400);
    for (int step = 0; step < 3000; ++step) {
      // Mostly typing, so the text grows to rows that wrap and reach the limit.
      const key_word k = rng() % 10 < 7 ? ch(typed[rng() % (sizeof typed - 1)]) : table[rng() % std::size(table)];
      host.pattern = std::string(1 + rng() % 2, "ab"[rng() % 2]);
      host.replacement = std::string(rng() % 3, "abc "[rng() % 4]);
      const key_word answers[] = {ch('y'), ch('n'), ch('g'), KEY_ESC};
      for (int i = 0; i < 4; ++i) host.answers.push_back(answers[rng() % 4]);
      if (k == KEY_CTRL_D && rng() % 8) host.answers.push_front(ch('n'));
      bool keep = false;
      editor_key(ed, k, host, keep);
      host.answers.clear();
      const text_engine& t = ed.text;
      ASSERT_LE(t.char_count(), 400);
      ASSERT_GE(t.cursor(), 0);
      ASSERT_LE(t.cursor(), t.char_count());
      ASSERT_LE(t.anchor(), t.char_count());
      ASSERT_GE(t.top_row(), 0);
      ASSERT_LT(t.top_row(), t.row_count());
      ASSERT_LE(t.top_row(), t.cursor_row());
      ASSERT_LT(t.cursor_row(), t.top_row() + 3);
      text_engine fresh;
      fresh.set_width(width);
      fresh.insert(t.text());
      ASSERT_EQ(fresh.row_count(), t.row_count()) << "width " << width << " step " << step;
      for (int r = 0; r < t.row_count(); ++r) {
        ASSERT_EQ(fresh.row_start(r), t.row_start(r)) << "width " << width << " step " << step << " row " << r;
        ASSERT_EQ(fresh.row_text(r), t.row_text(r));
        ASSERT_EQ(fresh.row_ends_hard(r), t.row_ends_hard(r));
      }
      std::string status = editor_status_line(ed);
      ASSERT_FALSE(status.empty());
    }
  }
}

}  // namespace
