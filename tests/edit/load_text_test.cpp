#include "edit/load_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "edit/editor_field.h"
#include "key_wait_record.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "test_dir.h"
#include "ui/form.h"
#include "ui/window.h"

namespace {

// An editor window holding "old text", at row 2, column 4, with the file
// selection listing a scratch directory.
struct load_text_screen : ::testing::Test {
  scratch_dir dir;
  std::string before = std::filesystem::current_path();
  headless_backend* keys = nullptr;
  window* w = nullptr;

  void SetUp() override {
    std::filesystem::current_path(dir.path);
    keys = &use_headless_screen();
    sound_record_on(true);
    sound_record_clear();
    w = open_editor_window({});
    ASSERT_NE(w, nullptr);
    window_set_position(w, 2, 4);
    editor_text(w)->insert("old text");
    window_paint(w);
    editor_show(w);
  }
  void TearDown() override {
    if (w) window_close(w);
    sound_record_on(false);
    std::filesystem::current_path(before);
  }
  // Types the name into the file selection and takes it with Ok.
  void choose(const std::string& name) {
    keys->push_text(name);
    keys->push_keys({KEY_TAB, KEY_ENTER});
  }
  std::string text() { return editor_text(w)->text(); }
  static int warnings() {
    int n = 0;
    for (const played_tone& t : sound_record()) n += t.frequency_hz == 100;
    return n;
  }
};

}  // namespace

TEST_F(load_text_screen, TheChosenFileReplacesTheTextAndIsShownAtOnce) {
  write_file(dir.path + "/NOTE.TXT", "Loaded line one\r\npage\ftwo\r\n");
  write_file(dir.path + "/OTHER.DOC", "a document\r\n");
  key_wait_record waits;
  choose("NOTE.TXT");
  EXPECT_EQ(ask_and_load_text(w), 1);
  // The selection lists the text files only.
  EXPECT_TRUE(waits.shown("NOTE.TXT"));
  EXPECT_FALSE(waits.shown("OTHER.DOC"));
  EXPECT_EQ(text(), "Loaded line one\npage\ntwo\n");
  EXPECT_EQ(editor_text(w)->cursor(), 0);
  // On the screen at once, with the count on the status line, while another
  // field of the dialog (the button) is still the current one.
  EXPECT_EQ(screen_text(2, 4, 15), "Loaded line one");
  EXPECT_EQ(screen_text(3, 4, 4), "page");
  EXPECT_EQ(screen_text(14, 4, 22), "─ 1:1 ─ 25 characters ");
  EXPECT_EQ(warnings(), 0);
}

TEST_F(load_text_screen, NothingChosenLeavesTheText) {
  write_file(dir.path + "/NOTE.TXT", "not wanted\r\n");
  keys->push_key(KEY_ESC);
  EXPECT_EQ(ask_and_load_text(w), 1);
  EXPECT_EQ(text(), "old text");
  EXPECT_EQ(screen_text(2, 4, 8), "old text");
}

TEST_F(load_text_screen, AFileLongerThanTheTextCanHoldLoadsWhatFitsAndSaysSo) {
  editor_set_limits(w, 69, 600);
  std::string big;
  for (int i = 0; i < 1000; ++i) big += static_cast<char>('a' + i % 26);
  write_file(dir.path + "/BIG.TXT", big);
  key_wait_record waits;
  choose("BIG.TXT");
  keys->push_key(KEY_ENTER);  // the message
  EXPECT_EQ(ask_and_load_text(w), 1);
  EXPECT_EQ(text(), big.substr(0, 512));
  EXPECT_TRUE(waits.shown("BIG.TXT is longer than the text can hold:"));
  EXPECT_TRUE(waits.shown("only its first 512 characters were loaded."));
  EXPECT_EQ(warnings(), 1);
}

TEST_F(load_text_screen, AWindowWithoutAnEditorIsLeftAlone) {
  write_file(dir.path + "/NOTE.TXT", "text\r\n");
  window* plain = window_open(form_new());
  ASSERT_NE(plain, nullptr);
  choose("NOTE.TXT");
  EXPECT_EQ(ask_and_load_text(plain), 1);
  window_close(plain);
  EXPECT_EQ(text(), "old text");
}
