#include "term/macros.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "edit/editor_field.h"
#include "snapshot_screen.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "platform/user_slot.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

struct macro_files : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    set_current_user(1);
    dos_mkdir("USER1");
    load_macro_list();
    current_macro = 0;
  }
  void TearDown() override { set_current_user(1); }
  // A file of USER1 with exactly these bytes.
  void put(const std::string& name, const std::string& bytes) { write_file(dir.path + "/USER1/" + name, bytes); }
  static std::string list_line(int number, const std::string& description) {
    char line[64];
    snprintf(line, sizeof line, "%02d %-20s\r\n", number, description.c_str());
    return line;
  }
};

TEST_F(macro_files, KeysAndFilesOfTheThirtySixMacros) {
  struct key_case {
    key_word key;
    int index;
  };
  const key_case cases[] = {
      {KEY_ALT_F1, 0},    {KEY_ALT_F10, 9},    {KEY_ALT_F11, 10},   {KEY_ALT_F12, 11},
      {KEY_CTRL_F1, 12},  {0x5F00, 13},        {KEY_CTRL_F10, 21},  {KEY_CTRL_F12, 23},
      {KEY_SHIFT_F1, 24}, {KEY_SHIFT_F10, 33}, {KEY_SHIFT_F11, 34}, {KEY_SHIFT_F12, 35},
      {KEY_F1, -1},       {KEY_F12, -1},       {KEY_ALT_A, -1},     {0x6841, -1},  // scan of Alt-F1 with a character
  };
  for (const key_case& c : cases) EXPECT_EQ(macro_index_of_key(c.key), c.index) << std::hex << c.key;
  EXPECT_EQ(macro_file_name(0), "USER1\\KEYB_MAC.101");
  EXPECT_EQ(macro_file_name(35), "USER1\\KEYB_MAC.136");
  set_current_user(3);
  EXPECT_EQ(macro_file_name(12), "USER3\\KEYB_MAC.113");
  EXPECT_STREQ(macro_key_labels[0], " Alt-F1   ");
  EXPECT_STREQ(macro_key_labels[23], " Ctrl-F12 ");
  EXPECT_STREQ(macro_key_labels[33], " Shft-F10 ");
  for (const char* label : macro_key_labels) EXPECT_EQ(strlen(label), 10u) << label;
}

TEST_F(macro_files, ListFileLoadedAsFarAsItGoes) {
  struct list_case {
    const char* what;
    std::string file;
    std::vector<std::string> want;  // descriptions 0.. as listed; the rest "..."
  };
  std::string over_long = "03 " + std::string(200, 'x') + "\r\n";
  const list_case cases[] = {
      {"numbers are not read", list_line(7, "Logon page") + list_line(1, "Mail"), {"Logon page", "Mail"}},
      {"cut to twenty characters", "01 " + std::string(30, 'd') + "\r\n", {std::string(20, 'd')}},
      {"short lines give empty descriptions", "01\r\n1\r\n\r\n02 ok\r\n", {"", "", "", "ok"}},
      {"an over-long line is one line",
       list_line(1, "a") + list_line(2, "b") + over_long + list_line(4, "d"),
       {"a", "b", std::string(20, 'x'), "d"}},
      {"binary bytes", std::string("01 \x01\x02\xff\0zz\r\n02 next", 19), {"\x01\x02\xff", "next"}},
      {"a last line without its end", "01 first\r\n02 second", {"first", "second"}},
      {"LF line ends", "01 one\n02 two\n", {"one", "two"}},
  };
  for (const list_case& c : cases) {
    // A previous user's descriptions are never left behind.
    for (int i = 0; i < macro_count; ++i) snprintf(macro_descriptions[i], macro_description_size, "old %d", i);
    put("KEYB_MAC.LST", c.file);
    EXPECT_EQ(load_macro_list(), 1) << c.what;
    for (int i = 0; i < macro_count; ++i) {
      std::string want = i < static_cast<int>(c.want.size()) ? c.want[i] : "...";
      EXPECT_EQ(macro_descriptions[i], want) << c.what << ", macro " << i;
    }
  }
  std::string fifty;
  for (int i = 1; i <= 50; ++i) fifty += list_line(i, "m" + std::to_string(i));
  put("KEYB_MAC.LST", fifty);
  load_macro_list();
  EXPECT_STREQ(macro_descriptions[35], "m36");
}

TEST_F(macro_files, NoListFileGivesDotsAndSavingWritesThirtySixLines) {
  EXPECT_EQ(load_macro_list(), 1);
  for (const char* d : macro_descriptions) EXPECT_STREQ(d, "...");
  strcpy(macro_descriptions[0], "Logon");
  strcpy(macro_descriptions[35], "twenty characters!!!");
  ASSERT_EQ(save_macro_list(), 1);
  std::string want = list_line(1, "Logon");
  for (int i = 2; i <= 35; ++i) want += list_line(i, "...");
  want += list_line(36, "twenty characters!!!");
  EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.LST"), want);
  // Another user's list is a file of its own.
  set_current_user(2);
  load_macro_list();
  EXPECT_STREQ(macro_descriptions[0], "...");
  set_current_user(1);
  load_macro_list();
  EXPECT_STREQ(macro_descriptions[0], "Logon");
}

TEST_F(macro_files, RandomFilesAreReadAsFarAsTheyGo) {
  use_headless_screen();
  std::mt19937 gen(74);
  window* editor = open_editor_window(composer_editor_setup());
  ASSERT_NE(editor, nullptr);
  for (int round = 0; round < 40; ++round) {
    auto random_bytes = [&](size_t most) {
      std::string b(gen() % most, '\0');
      for (char& c : b) c = static_cast<char>(gen() % 4 == 0 ? '\n' : gen());
      return b;
    };
    put("KEYB_MAC.LST", random_bytes(4000));
    put("KEYB_MAC.101", random_bytes(300));
    EXPECT_EQ(load_macro_list(), 1);
    for (const char* d : macro_descriptions) EXPECT_LE(strlen(d), 20u);
    char line[80];
    EXPECT_EQ(read_macro_line(0, line), 1);
    EXPECT_LE(strlen(line), 79u);
    EXPECT_EQ(insert_macro_text(*editor, 0), 1);
  }
  window_close(editor);
}

TEST_F(macro_files, TerminalModeSendsTheFirstLineOnly) {
  struct line_case {
    const char* what;
    std::string file;
    std::string sent;
  };
  const line_case cases[] = {
      {"several lines", "M615;1\r\nsecond line\r\n\r\n", "M615;1\r"},
      {"an empty first line is a lone carriage return", "\r\nrest\r\n", "\r"},
      {"a first line without its end as it stands", "HEL", "HEL"},
      {"an empty file", "", ""},
      {"at most 79 characters", std::string(100, 'z') + "\r\n", std::string(79, 'z')},
      {"79 characters and the line end", std::string(79, 'y') + "\r\n", std::string(79, 'y')},
      {"78 characters and the line end", std::string(78, 'y') + "\r\n", std::string(78, 'y') + "\r"},
  };
  for (const line_case& c : cases) {
    put("KEYB_MAC.101", c.file);
    char buffer[80];
    memset(buffer, 'q', sizeof buffer);
    EXPECT_EQ(read_macro_line(0, buffer), 1) << c.what;
    EXPECT_EQ(std::string(buffer), c.sent) << c.what;
  }
  char buffer[80] = "stale";
  EXPECT_EQ(read_macro_line(35, buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(macro_files, EditorsInsertTheWholeText) {
  use_headless_screen();
  window* editor = open_editor_window(composer_editor_setup());
  ASSERT_NE(editor, nullptr);
  text_engine& text = *editor_text(editor);
  text.insert("Dear  ,");
  text.move_to_offset(5);
  put("KEYB_MAC.113", "first\r\nsecond\r\n");
  EXPECT_EQ(insert_macro_text(*editor, 12), 1);
  EXPECT_EQ(text.text(), "Dear first\nsecond ,");
  // A one-character macro is inserted too, and an empty one inserts nothing.
  put("KEYB_MAC.114", "x\r\n");
  EXPECT_EQ(insert_macro_text(*editor, 13), 1);
  put("KEYB_MAC.115", "\r\n");
  EXPECT_EQ(insert_macro_text(*editor, 14), 1);
  EXPECT_EQ(text.text(), "Dear first\nsecondx ,");
  EXPECT_EQ(insert_macro_text(*editor, 20), 0);
  EXPECT_EQ(text.text(), "Dear first\nsecondx ,");
  window_close(editor);
}

TEST_F(macro_files, MacroKeysEndAWindowsRun) {
  headless_backend& keys = use_headless_screen();
  form* f = form_new();
  menu_Printf(f, "@f[ a ]", nullptr, text_field);
  window* w = window_open(f);
  w->key_fn = macro_key_routine;
  window_paint(w);
  keys.push_keys({KEY_SHIFT_F12});
  EXPECT_EQ(window_run(w), MACRO_EXIT_FIRST + 35);  // the last key, Shift-F12
  keys.push_keys({KEY_ALT_F1});
  EXPECT_EQ(window_run(w), MACRO_EXIT_FIRST);
  window_close(w);
}

// The Keyboard Macro screen and its editor on a headless screen.
struct macro_screens : macro_files {
  snapshot_backend* keys = nullptr;
  void SetUp() override {
    macro_files::SetUp();
    keys = &use_snapshot_screen();
    sound_record_on(true);
    sound_record_clear();
  }
  void TearDown() override {
    sound_record_on(false);
    macro_files::TearDown();
  }
  std::string shot(size_t i) { return i < keys->snaps.size() ? keys->snaps[i] : std::string(); }
};

TEST_F(macro_screens, ListShowsKeysAndDescriptionsAndOpensTheChosenMacro) {
  std::string lines = list_line(1, "Logon");
  for (int i = 2; i <= 13; ++i) lines += list_line(i, "...");
  put("KEYB_MAC.LST", lines + list_line(14, "fourteen"));
  load_macro_list();
  keys->snap();
  // The labels are the fields one can move to: thirteen moves down reach
  // Ctrl-F2, field 26, macro 13.
  for (int i = 0; i < 13; ++i) keys->push_key(KEY_DOWN);
  keys->push_key(KEY_ENTER);
  keys->snap();
  keys->push_text("Send Mail");
  keys->push_key(KEY_ALT_X);
  keys->snap();
  keys->push_key(KEY_ESC);
  run_macro_list();
  ASSERT_EQ(keys->snaps.size(), 3u);
  std::vector<std::string> list = dump_rows(shot(0));
  const std::string& all = shot(0);
  EXPECT_NE(all.find("Keyboard Macro"), std::string::npos);
  EXPECT_NE(all.find(" Alt-F1     Logon"), std::string::npos) << all;
  EXPECT_NE(all.find("│  Ctrl-F2    fourteen"), std::string::npos) << all;
  EXPECT_NE(all.find("│  Ctrl-F3    ..."), std::string::npos) << all;
  EXPECT_NE(all.find(" Shft-F12   ..."), std::string::npos) << all;
  EXPECT_NE(all.find("─┼─"), std::string::npos) << all;
  const std::string& editor = shot(1);
  EXPECT_NE(editor.find("Keystroke: Ctrl-F2   "), std::string::npos) << editor;
  EXPECT_NE(editor.find("Description: fourteen  "), std::string::npos) << editor;
  EXPECT_NE(editor.find("Next Macro"), std::string::npos);
  // Back in the list, and once it closes, the file and the list file.
  EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.114"), "Send Mail\r\n");
  EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.LST").substr(0, 25), list_line(1, "Logon"));
  EXPECT_NE(file_bytes("USER1\\KEYB_MAC.LST").find(list_line(14, "fourteen")), std::string::npos);
}

TEST_F(macro_screens, MacroKeyInTheListOpensThatMacro) {
  keys->push_key(KEY_CTRL_F1);
  keys->push_text("twelve");
  keys->push_key(KEY_ALT_X);
  keys->push_key(KEY_ESC);
  run_macro_list();
  EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.113"), "twelve\r\n");
  EXPECT_EQ(current_macro, 12);
}

TEST_F(macro_screens, EditorMovesAroundAndWritesEveryMacroItLeaves) {
  put("KEYB_MAC.136", "last one\r\n");
  current_macro = 0;
  // Previous Macro from macro 0 goes to macro 35, which shows its text; the
  // cursor is then on Next Macro, the field after the text.
  keys->push_key(KEY_ALT_P);
  keys->snap();
  keys->push_key(KEY_SHIFT_TAB);
  keys->push_key(KEY_CTRL_END);
  keys->push_text("!");
  // Next Macro from 35 wraps to 0; a macro key goes straight to its macro.
  keys->push_key(KEY_ALT_N);
  keys->push_key(KEY_SHIFT_F1);
  keys->push_key(KEY_SHIFT_TAB);
  keys->push_text("shift one");
  // Tab leaves the text for Next Macro, Shift-Tab comes back to it, and the
  // description is the field before the text.
  keys->push_key(KEY_TAB);
  keys->push_key(KEY_SHIFT_TAB);
  keys->push_text("+");
  keys->push_key(KEY_SHIFT_TAB);
  keys->push_text("Shifted");
  keys->push_key(KEY_ALT_X);
  run_macro_editor();
  ASSERT_EQ(keys->snaps.size(), 1u);
  EXPECT_NE(shot(0).find("Keystroke: Shft-F12 "), std::string::npos) << shot(0);
  EXPECT_NE(shot(0).find("│last one "), std::string::npos) << shot(0);
  EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.136"), "last one!\r\n");
  EXPECT_FALSE(dos_exists("USER1\\KEYB_MAC.101"));  // left untouched: nothing written
  EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.125"), "shift one+\r\n");
  EXPECT_STREQ(macro_descriptions[24], "Shifted");
  EXPECT_STREQ(macro_descriptions[0], "...");
  EXPECT_EQ(current_macro, 24);
}

// A macro whose line is longer than the editor's 63 columns: looked at and
// left, its file stays as it is; changed, the user is asked first, since
// saving wraps the line.
TEST_F(macro_screens, ALongLineIsWrappedOnlyWhenTheUserChangesTheMacroAndSaysYes) {
  const std::string line = "M615;1 " + std::string(93, 'x');
  const std::string file = line + "\r\nsecond\r\n";
  struct {
    const char* what;
    std::vector<key_word> keys;
    bool asked;
    bool kept;
  } cases[] = {
      {"looked at", {KEY_ALT_X}, false, true},
      {"changed, No", {KEY_CTRL_END, key_for_char('!'), KEY_ALT_X, key_for_char('N')}, true, true},
      {"changed, Yes", {KEY_CTRL_END, key_for_char('!'), KEY_ALT_X, key_for_char('Y')}, true, false},
  };
  for (const auto& c : cases) {
    put("KEYB_MAC.101", file);
    current_macro = 0;
    keys->snaps.clear();
    for (key_word k : c.keys) {
      if (k == key_for_char('N') || k == key_for_char('Y')) keys->snap();
      keys->push_key(k);
    }
    run_macro_editor();
    bool asked =
        !keys->snaps.empty() && shot(0).find("lines longer than the editor's are wrapped") != std::string::npos;
    EXPECT_EQ(asked, c.asked) << c.what;
    if (c.kept) EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.101"), file) << c.what;
    else
      EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.101").substr(0, 8), "M615;1\r\n")
          << c.what;  // wrapped, as the user was told
  }
}

TEST_F(macro_screens, LoadTextReplacesTheTextUntilTheMacroIsLeft) {
  std::string before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  write_file(dir.path + "/HELLO.TXT", "from a file\r\nline two\r\n");
  put("KEYB_MAC.101", "old\r\n");
  keys->push_key(KEY_ALT_L);
  // The file dialog: its file list, Ok.
  keys->push_keys({KEY_ALT_F, key_for_char('o'), KEY_ENTER});
  keys->snap();
  keys->push_key(KEY_ALT_X);
  run_macro_editor();
  std::filesystem::current_path(before);
  ASSERT_EQ(keys->snaps.size(), 1u);
  EXPECT_NE(shot(0).find("│from a file "), std::string::npos) << shot(0);
  EXPECT_NE(shot(0).find("│line two "), std::string::npos) << shot(0);
  EXPECT_EQ(file_bytes("USER1\\KEYB_MAC.101"), "from a file\r\nline two\r\n");
}

TEST_F(macro_screens, UnwritableMacroIsToldAndKeptUntilTheUserDropsIt) {
  // A directory where the macro's file should be: it cannot be written.
  dos_mkdir("USER1\\KEYB_MAC.101");
  keys->push_text("keep me");
  keys->push_key(KEY_ALT_N);
  keys->snap();               // the message
  keys->push_key(KEY_ENTER);  // Ok
  keys->snap();               // the question
  keys->push_text("N");       // stay on the macro
  keys->snap();
  keys->push_key(KEY_ALT_X);  // leaving fails again
  keys->push_key(KEY_ENTER);
  keys->push_text("Y");  // drop it
  run_macro_editor();
  ASSERT_EQ(keys->snaps.size(), 3u);
  EXPECT_NE(shot(0).find("USER1\\KEYB_MAC.101 could not be saved!"), std::string::npos) << shot(0);
  EXPECT_NE(shot(1).find("Leave this macro without saving its text?"), std::string::npos) << shot(1);
  EXPECT_NE(shot(2).find("Keystroke: Alt-F1 "), std::string::npos) << shot(2);
  EXPECT_NE(shot(2).find("keep me"), std::string::npos) << shot(2);
  EXPECT_FALSE(dos_exists("USER1\\KEYB_MAC.102"));  // never moved on
  EXPECT_EQ(current_macro, 0);
}

}  // namespace
