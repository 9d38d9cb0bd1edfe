#include "ui/filesel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "platform/sound.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

std::string cwd() {
  char b[PATH_MAX];
  return getcwd(b, sizeof b) ? b : "";
}

struct file_tree {
  scratch_dir dir;
  std::string before = cwd();
  file_tree() {
    for (const char* n : {"A.TXT", "B.TXT", "NOTES.DOC"}) touch(dir.path + "/" + n);
    std::filesystem::create_directory(dir.path + "/SUB");
    touch(dir.path + "/SUB/C.TXT");
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
  }
  ~file_tree() { EXPECT_EQ(chdir(before.c_str()), 0); }
  static void touch(const std::string& p) {
    FILE* f = fopen(p.c_str(), "w");
    if (f) fclose(f);
  }
};

std::string pick(std::initializer_list<key_word> keys, const char* typed = nullptr,
                 std::initializer_list<key_word> after = {}) {
  headless_backend& hb = use_headless_screen();
  for (key_word k : keys) hb.push_key(k);
  if (typed) hb.push_text(typed);
  for (key_word k : after) hb.push_key(k);
  return select_file("*.TXT", 3, 17, 0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0);
}

TEST(SelectFile, OkGivesTheFullPathOfTheCurrentFile) {
  file_tree t;
  std::string here = cwd();
  EXPECT_EQ(pick({KEY_ALT_F, KEY_DOWN, key_for_char('o'), KEY_ENTER}), here + "/B.TXT");
  EXPECT_EQ(last_chosen_file(), here + "/B.TXT");
  EXPECT_EQ(cwd(), here);
}

TEST(SelectFile, EscAndCancelGiveAnEmptyName) {
  file_tree t;
  EXPECT_EQ(pick({KEY_ALT_F, KEY_ENTER, KEY_ESC}), "");  // even after a file was highlighted
  EXPECT_EQ(pick({KEY_ALT_F, key_for_char('c'), KEY_ENTER}), "");
}

TEST(SelectFile, TypedPatternShowsOnlyMatchingFiles) {
  file_tree t;
  std::string here = cwd();
  // The pattern is taken (upper-cased) when the name field is left; the file
  // list then holds only NOTES.DOC, which Ok takes.
  EXPECT_EQ(pick({}, "*.doc", {KEY_TAB, KEY_ENTER}), here + "/NOTES.DOC");
}

TEST(SelectFile, InvalidNameIsRefusedAndTheFieldStays) {
  file_tree t;
  sound_record_on(true);
  sound_record_clear();
  static std::string prompt;
  set_help_handler([](int, int p) {
    window* w = window_top();
    prompt = screen_text(w->row + w->rows, w->col, 19) + "|" + std::to_string(p);
  });
  EXPECT_EQ(pick({}, "A:B", {KEY_TAB, KEY_F1, KEY_ESC}), "");
  set_help_handler(nullptr);
  EXPECT_EQ(prompt, " Invalid filename! |1");  // still in field 0
  EXPECT_FALSE(sound_record().empty());
  sound_record_on(false);
}

TEST(SelectFile, DirectoryChangesDoNotOutliveTheCall) {
  file_tree t;
  std::string here = cwd();
  // Into SUB (the entry after ".."), then to its file list and Ok.
  std::string got = pick({KEY_ALT_D, KEY_DOWN, KEY_ENTER, KEY_ALT_F, key_for_char('o'), KEY_ENTER});
  EXPECT_EQ(got, here + "/SUB/C.TXT");
  EXPECT_EQ(cwd(), here);
}

// The lists' shadows lie below the dialog's last row: going into a list
// does not scroll the dialog's rows up (the name box keeps its top line).
TEST(SelectFile, TheDialogStaysInPlaceWhileAListIsCurrent) {
  file_tree t;
  static std::string top_line[2];
  static int seen;
  seen = 0;
  set_help_handler([](int, int) {
    if (seen < 2) top_line[seen++] = screen_text(4, 28, 24);
  });
  pick({KEY_ALT_F, KEY_F1, KEY_ALT_D, KEY_F1, KEY_ESC});
  set_help_handler(nullptr);
  ASSERT_EQ(seen, 2);
  const std::string box_top = "┌──────────────────────┐";
  EXPECT_EQ(top_line[0], box_top) << "the file list";
  EXPECT_EQ(top_line[1], box_top) << "the directory list";
}

TEST(FileNameRule, NamesAndPatterns) {
  struct rule_case {
    const char* name;
    bool pattern;
    bool ok;
  };
  const rule_case cases[] = {
      {"README.TXT", false, true}, {"*.TXT", true, true},    {"*.TXT", false, false},    {"A:B", true, false},
      {"DIR\\X", true, false},     {"A..B", true, false},    {".PROFILE", true, false},  {"NINECHARS.T", true, false},
      {"A.TEXT", true, false},     {"EIGHTCHR", true, true}, {"NINECHARS", true, false}, {"#$%&'()@.!-{}", true, false},
      {"#$%&'()@.!-", true, true}, {"{}_^~`", true, true},   {"A B", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_file_name(c.name, c.pattern), c.ok) << c.name;
}

TEST(DirectoryLine, LongDirectoriesAreAbbreviated) {
  EXPECT_EQ(abbreviate_directory("C:\\ORU\\USER1"), "C:\\ORU\\USER1");
  EXPECT_EQ(abbreviate_directory("C:\\ORU\\MAIL\\ARCHIVE\\OLD\\1990"), "C:\\ORU\\...\\1990");
  EXPECT_EQ(abbreviate_directory("/home/someone/work/deep/down"), "/home/.../down");
  EXPECT_EQ(abbreviate_directory("/tmp/short"), "/tmp/short");
}

}  // namespace
