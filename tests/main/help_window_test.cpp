#include "main/help.h"

#include <gtest/gtest.h>

#include "snapshot_screen.h"
#include "platform/cp437.h"
#include "test_dir.h"
#include "ui/fields.h"
#include "ui/window.h"

namespace {
// Chapter 7 names only its paragraph 0; chapter 2 a chain of topics 100,
// 101, ... each with a cross reference to the next.
std::string chain_help(int links) {
  std::string s = "header line\r\n%%\r\n! chapter,paragraph:topic\r\n7,0:70\r\n2,0:100\r\n3,1:0\r\n%%\r\n";
  s += ".70\r\nChapter seven\r\nThe general topic of seven.\r\n";
  for (int i = 0; i <= links; ++i) {
    s += "." + std::to_string(100 + i) + "\r\nTopic " + std::to_string(100 + i) + "\r\nText of " +
         std::to_string(100 + i) + ". ";
    if (i < links) s += "Next: @" + std::to_string(101 + i) + "[the next one] 50% done.";
    s += "\r\n";
  }
  return s;
}

std::string title_row(const std::string& snap) { return dump_rows(snap)[0]; }

struct help_fixture : testing::Test {
  scratch_dir dir;
  void load(const std::string& text) {
    write_file(dir.path + "/ORU.HLP", text);
    ASSERT_EQ(load_help(nullptr), 1);
  }
  ~help_fixture() override { unload_help(); }
};
}  // namespace

TEST_F(help_fixture, AnUnnamedParagraphFallsBackToParagraphZero) {
  load(chain_help(1));
  snapshot_backend& s = use_snapshot_screen();
  s.snap();
  s.push_key(KEY_ESC);
  help_request(7, 3);
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(title_row(s.snaps[0]).find("Chapter seven"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("The general topic of seven."), std::string::npos);
  EXPECT_NE(s.snaps[0].find("Press Esc to leave help, Backspace for previous help screen."), std::string::npos);
  EXPECT_EQ(screen_text(1, 1, 20), std::string(20, ' ')) << "the screen is back as it was";
}

TEST_F(help_fixture, ChaptersWithoutATopicShowNothing) {
  load(chain_help(1));
  snapshot_backend& s = use_snapshot_screen();
  s.push_key(KEY_F10);
  for (auto [c, p] : {std::pair{0, 0}, {8, 0}, {3, 1}, {-1, 0}, {99, 99}}) help_request(c, p);
  EXPECT_EQ(s.script.size(), 1u) << "no window waited for a key";
}

TEST_F(help_fixture, CrossReferencesAreFieldsAndBackspaceGoesBack) {
  load(chain_help(2));
  snapshot_backend& s = use_snapshot_screen();
  s.snap();
  s.push_key(KEY_ENTER);  // the reference to 101
  s.snap();
  s.push_key(KEY_BACKSPACE);
  s.snap();
  s.push_key(KEY_ESC);
  help_request(2, 0);
  ASSERT_EQ(s.snaps.size(), 3u);
  EXPECT_NE(title_row(s.snaps[0]).find("Topic 100"), std::string::npos);
  EXPECT_NE(s.snaps[0].find("Next: the next one 50% done."), std::string::npos) << s.snaps[0];
  EXPECT_NE(title_row(s.snaps[1]).find("Topic 101"), std::string::npos);
  EXPECT_NE(title_row(s.snaps[2]).find("Topic 100"), std::string::npos);
  // The reference is drawn as a field: the current field's colour.
  size_t at = utf8_to_cp437(dump_rows(s.snaps[0])[1]).find("the next one");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(dump_rows(s.attrs[0])[1].substr(3 * at, 36), "1E 1E 1E 1E 1E 1E 1E 1E 1E 1E 1E 1E ");
  EXPECT_EQ(dump_rows(s.attrs[0])[1].substr(3 * (at - 1), 2), "30");
}

TEST_F(help_fixture, TheHistoryKeepsTheLastTwentyTwoTopics) {
  load(chain_help(30));
  snapshot_backend& s = use_snapshot_screen();
  for (int i = 0; i < 25; ++i) s.push_key(KEY_ENTER);  // 100 -> 125
  for (int i = 0; i < 23; ++i) s.push_key(KEY_BACKSPACE);
  s.snap();
  s.push_key(KEY_ESC);
  help_request(2, 0);
  ASSERT_EQ(s.snaps.size(), 1u);
  // 22 steps back from 125 reach 103; the older ones were dropped, so the
  // 23rd Backspace stays there.
  EXPECT_NE(title_row(s.snaps[0]).find("Topic 103"), std::string::npos) << title_row(s.snaps[0]);
}

TEST_F(help_fixture, F1InAWindowAsksWithItsContextAndFieldNumber) {
  load("h\r\n%%\r\n5,0:50\r\n5,2:52\r\n%%\r\n.50\r\nFive\r\nfive\r\n.52\r\nFive two\r\nsecond field\r\n");
  snapshot_backend& s = use_snapshot_screen();
  form* f = form_new();
  char a[5] = "", b[5] = "";
  menu_Printf(f, "@f[####] @f[####]", a, text_field, b, text_field);
  window* w = window_open(f);
  w->help = 5;
  s.push_key(KEY_ENTER);
  s.push_key(KEY_F1);
  s.snap();
  s.keys({KEY_ESC, KEY_ESC});
  window_run(w);
  window_close(w);
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(title_row(s.snaps[0]).find("Five two"), std::string::npos) << s.snaps[0];
}

TEST(HelpLoad, MissingFileIsSilentAndDamagedFilesSayWhy) {
  struct {
    const char* name;
    std::string bytes;  // empty: no file
    const char* message;
  } cases[] = {
      {"missing", "", nullptr},
      {"no markers", "just text\r\nmore text\r\n", "An error or unexpected end was found!"},
      {"one marker", "head\r\n%%\r\n1,0:1\r\n", "An error or unexpected end was found!"},
      {"binary", std::string("\x00\xff%\x01\x02", 5), "An error or unexpected end was found!"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    if (!c.bytes.empty()) write_file(dir.path + "/ORU.HLP", c.bytes);
    snapshot_backend& s = use_snapshot_screen();
    s.snap();
    s.push_key(KEY_F10);
    s.push_key(KEY_F9);
    EXPECT_EQ(load_help(nullptr), 0) << c.name;
    if (!c.message) {
      EXPECT_EQ(s.script.size(), 3u) << c.name << ": nothing shown, no key read";
      unload_help();
      continue;
    }
    ASSERT_EQ(s.snaps.size(), 1u) << c.name;
    EXPECT_NE(s.snaps[0].find("ERROR with the HELP file 'ORU.HLP': "), std::string::npos) << s.snaps[0];
    EXPECT_NE(s.snaps[0].find(c.message), std::string::npos) << c.name;
    EXPECT_NE(s.snaps[0].find("Press a key to continue..."), std::string::npos);
    EXPECT_EQ(s.script.size(), 1u) << c.name << ": one key was awaited";
    help_request(1, 0);  // without help nothing is shown
    EXPECT_EQ(s.script.size(), 1u);
    unload_help();
  }
}

TEST(HelpLoad, HugeNumbersInTheIndexAreIgnored) {
  scratch_dir dir;
  write_file(dir.path + "/ORU.HLP",
             "h\r\n%%\r\n1,0:2000000000\r\n2,0:-5\r\n99999,0:3\r\n1,99999:3\r\n4,0:3\r\n%%\r\n.3\r\nThree\r\nt\r\n");
  snapshot_backend& s = use_snapshot_screen();
  ASSERT_EQ(load_help(nullptr), 1);
  s.push_key(KEY_F10);
  help_request(1, 0);
  help_request(2, 0);
  EXPECT_EQ(s.script.size(), 1u) << "nothing shown for the ignored and negative topics";
  s.snap();
  s.push_key(KEY_ESC);
  help_request(4, 0);
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(s.snaps[0].find("Three"), std::string::npos);
  unload_help();
}

TEST(HelpLoad, TheSecondLoadIsABadArgument) {
  scratch_dir dir;
  write_file(dir.path + "/ORU.HLP", chain_help(1));
  use_snapshot_screen();
  ASSERT_EQ(load_help("ORU.HLP"), 1);
  EXPECT_NE(help_load_message("ORU.HLP", help_already_loaded).find("Bad argument!"), std::string::npos);
  EXPECT_NE(help_load_message("ORU.HLP", help_no_memory).find("Not enough memory!"), std::string::npos);
  unload_help();
}

TEST(HelpText, NotationOfTopicsKeepsTextAsWritten) {
  struct {
    std::string text, notation;
    std::vector<int> topics;
  } cases[] = {
      {"plain", "plain", {}},
      {"see @12[Mail] now", "see @f[Mail] now", {12}},
      {"@1[a]@22[b]", "@f[a]@f[b]", {1, 22}},
      {"100% @@ @x @[3,-]", "100%% @@ @@x @[3,-]", {}},
      {"@5 no bracket", "@@5 no bracket", {}},
      {"@7[unclosed", "@@7[unclosed", {}},
      {"@9[a#b@c%]", "@f[a b@@c%%]", {9}},
  };
  for (const auto& c : cases) {
    std::vector<int> topics;
    EXPECT_EQ(help_topic_notation(c.text, topics), c.notation) << c.text;
    EXPECT_EQ(topics, c.topics) << c.text;
  }
}

TEST(HelpText, BrokenNotationInATopicIsShownAsText) {
  scratch_dir dir;
  write_file(dir.path + "/ORU.HLP", "h\r\n%%\r\n1,0:1\r\n%%\r\n.1\r\nBroken\r\nbad @p[x,y] place @a[zz]\r\n");
  snapshot_backend& s = use_snapshot_screen();
  ASSERT_EQ(load_help(nullptr), 1);
  s.snap();
  s.push_key(KEY_ESC);
  help_request(1, 0);
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(s.snaps[0].find("bad @p[x,y] place @a[zz]"), std::string::npos) << s.snaps[0];
  unload_help();
}
