#include "edit/editor_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "key_wait_record.h"
#include "pad.h"
#include "platform/cp437.h"
#include "platform/sound.h"
#include "platform/screen.h"
#include "ui/window.h"

namespace {

// An editor window like the composer's, 12 x 70 inside its frame, placed
// with its text at row 2, column 4: the frame's bottom edge, which holds the
// prompt line, is row 14 and its scroll bar column 74.
struct editor_screen : ::testing::Test {
  headless_backend* keys = nullptr;
  window* w = nullptr;

  void SetUp() override {
    keys = &use_headless_screen();
    sound_record_on(true);
    sound_record_clear();
    editor_search_pattern().clear();
    editor_replacement().clear();
  }
  void TearDown() override {
    if (w) window_close(w);
    sound_record_on(false);
  }
  void open(editor_window_setup s = {}) {
    w = open_editor_window(s);
    ASSERT_NE(w, nullptr);
    window_set_position(w, 2, 4);
    window_paint(w);
  }
  int run() { return window_run(w); }
  std::string text() { return editor_text(w)->text(); }
  // The prompt line's first characters, as many as the expected text has.
  std::string prompt(std::string_view like) { return screen_text(14, 4, int(utf8_to_cp437(like).size())); }
  std::string text_row(int i) { return screen_text(2 + i, 4, 70); }
  int beeps() {
    int n = 0;
    for (const played_tone& t : sound_record()) n += t.frequency_hz != 0 || t.duration_ms != 0 ? 1 : 0;
    return n;
  }
};

TEST_F(editor_screen, EmptyEditorShowsItsStatus) {
  open();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(prompt("─ 1:1 ─ 0 characters ─ 1 of 1 "), "─ 1:1 ─ 0 characters ─ 1 of 1 ");
}

TEST_F(editor_screen, TypingWrapsAtTheLineWidth) {
  open();
  std::string line(60, 'a');
  keys->push_text(line + " bbbbbbbbbbbb");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(text_row(0), pad(line, 70));
  EXPECT_EQ(text_row(1), pad("bbbbbbbbbbbb", 70));
  EXPECT_EQ(prompt("─ 2:13 ─ 73 characters ─ 1 of 1 "), "─ 2:13 ─ 73 characters ─ 1 of 1 ");
  EXPECT_EQ(screen().cursor_row, 3);
  EXPECT_EQ(screen().cursor_col, 4 + 12);
}

TEST_F(editor_screen, VariableIsCopiedInAndOut) {
  char buf[40] = "first line\nsecond";
  editor_window_setup s;
  s.variable = buf;
  open(s);
  keys->push_text("!");
  EXPECT_EQ(run(), 0);
  EXPECT_STREQ(buf, "first line\nsecond!");
  EXPECT_EQ(text_row(0), pad("first line", 70));
  EXPECT_EQ(text_row(1), pad("second!", 70));
}

TEST_F(editor_screen, VariableCopyStopsAtTheLimitAndTheArray) {
  char buf[8] = "abc";
  editor_window_setup s;
  s.variable = buf;
  s.size_limit = 100;
  open(s);
  keys->push_text("defghijkl");
  run();
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(text(), "abcdefghijkl");
}

TEST_F(editor_screen, VariableLongerThanTheLimitKeepsWhatFits) {
  char buf[16] = "0123456789";
  editor_window_setup s;
  s.variable = buf;
  s.size_limit = 6;
  open(s);
  run();
  EXPECT_EQ(text(), "012345");
  EXPECT_STREQ(buf, "012345");
}

TEST_F(editor_screen, FirstStatusLineCountsPagesOfTheWindowsRows) {
  // The macro editor shows 11 rows, so 12 rows of text are two pages. No key
  // is pressed: the prompt line, below the last text row, still holds the
  // status line the run began with.
  open(macro_editor_setup(0));
  std::string t = "Line 1";
  for (int i = 2; i <= 12; ++i) t += "\nLine " + std::to_string(i);
  editor_text(w)->insert(t);
  EXPECT_EQ(run(), 0);
  const std::string want = "─ 12:8 ─ 86 characters ─ 2 of 2 ";
  EXPECT_EQ(screen_text(13, 4, int(utf8_to_cp437(want).size())), want);
}

TEST_F(editor_screen, ClickPutsTheCursor) {
  open();
  editor_text(w)->insert("first line\nsecond line");
  keys->push_mouse(3, 4 + 3);
  run();
  EXPECT_EQ(editor_text(w)->cursor_row(), 1);
  EXPECT_EQ(editor_text(w)->cursor_col(), 3);
  EXPECT_EQ(prompt("─ 2:4 ─ 22 characters ─ 1 of 1 "), "─ 2:4 ─ 22 characters ─ 1 of 1 ");
}

TEST_F(editor_screen, ScrollBarClicks) {
  open();
  keys->push_key(KEY_ALT_T);
  run();
  EXPECT_EQ(editor_text(w)->cursor_row(), 75);
  keys->push_mouse(2, 74);  // the up arrow
  run();
  EXPECT_EQ(editor_text(w)->cursor_row(), 74);
  keys->push_mouse(5, 74);  // the track above the thumb
  run();
  EXPECT_EQ(editor_text(w)->cursor_row(), 62);
  keys->push_mouse(13, 74);  // the down arrow
  run();
  EXPECT_EQ(editor_text(w)->cursor_row(), 63);
  EXPECT_EQ(prompt("─ 64:1 ─ 1350 characters ─ 6 of 7 "), "─ 64:1 ─ 1350 characters ─ 6 of 7 ");
}

TEST_F(editor_screen, SearchThroughThePrompt) {
  open();
  editor_text(w)->insert("hello world");
  keys->push_key(KEY_CTRL_HOME);
  keys->push_key(KEY_CTRL_F);
  keys->push_text("wor");
  keys->push_key(KEY_ENTER);
  run();
  EXPECT_EQ(editor_search_pattern(), "wor");
  EXPECT_EQ(editor_text(w)->cursor(), 9);
  EXPECT_EQ(prompt("─ 1:10 ─ 11 characters ─ 1 of 1 "), "─ 1:10 ─ 11 characters ─ 1 of 1 ");
}

TEST_F(editor_screen, FailedSearchMessageStays) {
  open();
  editor_text(w)->insert("hello");
  keys->push_key(KEY_CTRL_F);
  keys->push_text("xyz");
  keys->push_key(KEY_ENTER);
  run();
  EXPECT_EQ(prompt(" Pattern not found. "), " Pattern not found. ");
}

TEST_F(editor_screen, SearchAndReplaceGlobal) {
  open();
  editor_text(w)->insert("cat and cat and cat");
  keys->push_key(KEY_CTRL_HOME);
  keys->push_key(KEY_CTRL_R);
  keys->push_text("cat");
  keys->push_key(KEY_ENTER);
  keys->push_text("dog");
  keys->push_key(KEY_ENTER);
  keys->push_text("g");
  run();
  EXPECT_EQ(text(), "dog and dog and dog");
  EXPECT_EQ(editor_text(w)->cursor(), 0);
  EXPECT_EQ(editor_replacement(), "dog");
}

TEST_F(editor_screen, PatternAndReplacementKeepTheirBlanks) {
  open();
  editor_text(w)->insert("a,b,c");
  keys->push_key(KEY_CTRL_HOME);
  keys->push_key(KEY_CTRL_R);
  keys->push_text(",");
  keys->push_key(KEY_ENTER);
  keys->push_text(", ");
  keys->push_key(KEY_ENTER);
  keys->push_text("g");
  run();
  EXPECT_EQ(text(), "a, b, c");
  EXPECT_EQ(editor_replacement(), ", ");
  // Asked again, the prompt starts with them and Enter keeps them as they were.
  keys->push_key(KEY_CTRL_HOME);
  keys->push_key(KEY_CTRL_F);
  keys->push_key(KEY_ENTER);
  run();
  EXPECT_EQ(editor_search_pattern(), ",");
  keys->push_key(KEY_CTRL_HOME);
  keys->push_key(KEY_CTRL_F);
  keys->push_text(", ");
  keys->push_key(KEY_ENTER);
  run();
  EXPECT_EQ(editor_search_pattern(), ", ");
  EXPECT_EQ(editor_text(w)->cursor(), 3) << "after the first \", \"";
}

TEST_F(editor_screen, ClipboardIsDiscardedWhenTheRunEnds) {
  open();
  editor_text(w)->insert("abc");
  keys->push_keys({KEY_HOME, KEY_CTRL_B, KEY_RIGHT, KEY_CTRL_C, KEY_END, KEY_CTRL_P});
  run();
  EXPECT_EQ(text(), "abcab");
  EXPECT_EQ(beeps(), 0);
  keys->push_key(KEY_CTRL_P);
  run();
  EXPECT_EQ(text(), "abcab");
  EXPECT_EQ(beeps(), 1);
}

TEST_F(editor_screen, BlockIsShownInTheCurrentColour) {
  open();
  editor_text(w)->insert("abcdef");
  keys->push_keys({KEY_HOME, KEY_RIGHT, KEY_ALT_M, KEY_RIGHT, KEY_RIGHT});
  run();
  EXPECT_EQ(screen_attrs(2, 4, 7), "1F 70 70 70 1F 1F 1F");
}

TEST_F(editor_screen, ViewAndScrollBarFollowTheCursor) {
  open();
  keys->push_key(KEY_ALT_T);
  run();
  // 76 rows: the last 12 are shown, the thumb stands at the bottom of the bar.
  EXPECT_EQ(text_row(0), pad("Creation Line  64", 70));
  EXPECT_EQ(text_row(10), pad("Creation Line  74", 70));
  EXPECT_EQ(text_row(11), pad("", 70));
  EXPECT_EQ(screen_text(12, 74, 1), "▓");
  keys->push_key(KEY_CTRL_HOME);
  run();
  EXPECT_EQ(text_row(0), pad("Creation Line   0", 70));
  EXPECT_EQ(screen_text(3, 74, 1), "▓");
  EXPECT_EQ(prompt("─ 1:1 ─ 1350 characters ─ 1 of 7 "), "─ 1:1 ─ 1350 characters ─ 1 of 7 ");
}

std::string dump_row(const std::string& dump, int row) {
  size_t at = 0;
  for (int r = 0; r < row; ++r) at = dump.find('\n', at) + 1;
  return dump.substr(at, dump.find('\n', at) - at);
}

TEST_F(editor_screen, ReplaceAsksWithTheMatchMarked) {
  open();
  editor_text(w)->insert("one cat here");
  key_wait_record waits(key_wait_record::waits_and_checks);
  keys->push_keys({KEY_CTRL_HOME, KEY_CTRL_R});
  keys->push_text("cat");
  keys->push_key(KEY_ENTER);
  keys->push_text("dog");
  keys->push_key(KEY_ENTER);
  keys->push_text("n");
  run();
  // The prompt window at row 10, column 20, inside its single-line frame.
  bool prompt_seen = false, question_seen = false;
  for (const std::string& d : waits.texts) {
    if (dump_row(d, 10).substr(0, 40).find("│Search  : ") != std::string::npos &&
        dump_row(d, 11).find("│ Replace  : ") != std::string::npos && dump_row(d, 9).find("┌") != std::string::npos)
      prompt_seen = true;
    if (dump_row(d, 14).find(" Replace? Yes, No, Global : ") != std::string::npos) question_seen = true;
  }
  EXPECT_TRUE(prompt_seen);
  EXPECT_TRUE(question_seen);
  EXPECT_EQ(text(), "one cat here");
  EXPECT_EQ(editor_text(w)->cursor(), 0);
  EXPECT_EQ(screen_attrs(2, 4, 8), "1F 1F 1F 1F 1F 1F 1F 1F");
}

// The cursor's shape at every wait for a key, a change at a time.
std::vector<cursor_shape> shapes;
int shape_hook(int code) {
  if ((code == 0 || code == 1) && (shapes.empty() || shapes.back() != screen().shape)) shapes.push_back(screen().shape);
  return 0;
}

TEST_F(editor_screen, InsertSwitchesTheScreensCursorShape) {
  open();
  editor_text(w)->insert("abc");
  shapes.clear();
  set_key_wait_hook(shape_hook);
  keys->push_keys({KEY_INSERT, KEY_INSERT});
  run();
  set_key_wait_hook(nullptr);
  EXPECT_EQ(shapes, (std::vector<cursor_shape>{cursor_shape::normal, cursor_shape::block, cursor_shape::normal}));
}

// The prompt line as the terminal gets it, at every flush.
struct prompt_recorder : headless_backend {
  std::vector<std::string> prompts;
  void flush(const text_screen& s) override {
    headless_backend::flush(s);
    prompts.push_back(screen_text(14, 4, 28));
  }
};

TEST_F(editor_screen, EndOfTextMessageWhileMoving) {
  auto owned = std::make_unique<prompt_recorder>();
  prompt_recorder& shown = *owned;
  screen_install_backend(std::move(owned));
  keys = &shown;
  open();
  editor_text(w)->insert("abc");
  for (key_word k : {KEY_CTRL_END, KEY_CTRL_PGDN}) {
    shown.prompts.clear();
    keys->push_keys({KEY_CTRL_HOME, k});
    run();
    EXPECT_EQ(editor_text(w)->cursor(), 3);
    // Shown while the cursor goes to the end, then the status again.
    EXPECT_NE(std::find(shown.prompts.begin(), shown.prompts.end(), " Searching for end of text. "),
              shown.prompts.end())
        << k;
    EXPECT_EQ(prompt("─ 1:4 ─ 3 characters ─ 1 of 1 "), "─ 1:4 ─ 3 characters ─ 1 of 1 ");
  }
  keys->push_keys({KEY_CTRL_PGUP});
  run();
  EXPECT_EQ(editor_text(w)->cursor(), 0);
}

TEST_F(editor_screen, DeleteAllAnsweredNo) {
  open();
  editor_text(w)->insert("keep");
  keys->push_keys({KEY_CTRL_D});
  keys->push_text("n");
  run();
  EXPECT_EQ(text(), "keep");
  keys->push_keys({KEY_CTRL_D});
  keys->push_text("Y");
  run();
  EXPECT_EQ(text(), "");
}

}  // namespace
