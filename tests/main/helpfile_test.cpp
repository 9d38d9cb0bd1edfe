#include "main/helpfile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <vector>

#include "test_dir.h"

namespace {
const char* sample_help =
    "ORU help file\r\n"
    "%%\r\n"
    "! chapter,paragraph:topic\r\n"
    "1,0:1\r\n"
    "7,0:70\r\n"
    "9,2:92\r\n"
    "not a line\r\n"
    "%%\r\n"
    ".1\r\n"
    "Help\r\n"
    "How to use help. See @70[Chapter seven].\r\n"
    ".! a comment in the text\r\n"
    ".70\r\n"
    "Chapter seven\r\n"
    "Seven's text.\r\n"
    ".92\r\n"
    "Nine two\r\n"
    "Last.\r\n"
    ".95\r\n"
    "Unindexed\r\n"
    "Found by searching.\r\n"
    ".96\r\n"
    ".! a comment before the title\r\n"
    "Titled after a comment\r\n"
    "Its text.\r\n"
    ".97\r\n"
    ".98\r\n"
    "After an empty topic\r\n";
}  // namespace

TEST(HelpFile, RequestsFallBackToTheChaptersGeneralTopic) {
  scratch_dir dir;
  write_file(dir.path + "/ORU.HLP", sample_help);
  help_file help;
  ASSERT_EQ(help_open(help, ""), help_loaded);
  struct {
    int chapter, paragraph, topic;
  } cases[] = {
      {7, 3, 70}, {7, 0, 70}, {7, -1, 70}, {9, 2, 92}, {9, 1, 0}, {1, 5, 1}, {0, 0, 0}, {10, 0, 0}, {3, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(help_topic_for(help, c.chapter, c.paragraph), c.topic) << c.chapter << "," << c.paragraph;

  help_topic topic;
  ASSERT_TRUE(help_read_topic(help, 1, topic));
  EXPECT_EQ(topic.title, "Help");
  EXPECT_EQ(topic.text, "How to use help. See @70[Chapter seven].");
  ASSERT_TRUE(help_read_topic(help, 92, topic));
  EXPECT_EQ(topic.text, "Last.");
  ASSERT_TRUE(help_read_topic(help, 95, topic)) << "a topic past the index is searched forward";
  EXPECT_EQ(topic.title, "Unindexed");
  ASSERT_TRUE(help_read_topic(help, 96, topic));
  EXPECT_EQ(topic.title, "Titled after a comment") << "a comment line is never the title";
  EXPECT_EQ(topic.text, "Its text.");
  ASSERT_TRUE(help_read_topic(help, 97, topic));
  EXPECT_EQ(topic.title, "") << "the next topic's number line is no title";
  EXPECT_EQ(topic.text, "");
  EXPECT_FALSE(help_read_topic(help, 50, topic));
  EXPECT_EQ(help_open(help, ""), help_already_loaded);
  help_close(help);
}

TEST(HelpFile, DamagedAndMissingFiles) {
  scratch_dir dir;
  help_file help;
  EXPECT_EQ(help_open(help, "ORU.HLP"), help_not_found);
  write_file(dir.path + "/ORU.HLP", "no markers at all\r\n");
  EXPECT_EQ(help_open(help, ""), help_damaged);
  write_file(dir.path + "/ORU.HLP", "%%\r\n1,0:1\r\n");
  EXPECT_EQ(help_open(help, ""), help_damaged) << "ends before the second marker";
  EXPECT_STREQ(help_failure_text(help_damaged), "An error or unexpected end was found!");
  std::string big = "%%\r\n1,0:1\r\n%%\r\n.1\r\nBig\r\n";
  for (int i = 0; i < 300; ++i) big += std::string(60, 'x') + "\r\n";
  write_file(dir.path + "/ORU.HLP", big);
  ASSERT_EQ(help_open(help, ""), help_loaded);
  help_topic topic;
  ASSERT_TRUE(help_read_topic(help, 1, topic));
  EXPECT_EQ(topic.text.size(), help_text_limit);
  help_close(help);
}

TEST(HelpFile, ShippedHelpCoversEveryContextAndItsReferencesResolve) {
  dos_set_root(ORU_SOURCE_DIR "/data");
  help_file help;
  ASSERT_EQ(help_open(help, "ORU.HLP"), help_loaded);
  // Menus 5-9, the documentation viewer 6, the screens' contexts 10-31 and
  // the Help pull-down's chapters 1-4 all lead somewhere.
  for (int chapter = 1; chapter <= 31; ++chapter) {
    int topic = help_topic_for(help, chapter, 0);
    help_topic t;
    ASSERT_GT(topic, 0) << "chapter " << chapter;
    ASSERT_TRUE(help_read_topic(help, topic, t)) << "topic " << topic;
    EXPECT_FALSE(t.title.empty());
  }
  for (int topic = 1; topic <= help.highest_topic; ++topic) {
    help_topic t;
    if (!help_read_topic(help, topic, t)) continue;
    for (size_t at = t.text.find('@'); at != std::string::npos; at = t.text.find('@', at + 1)) {
      int target = atoi(t.text.c_str() + at + 1);
      if (target <= 0) continue;
      help_topic ref;
      EXPECT_TRUE(help_read_topic(help, target, ref)) << "topic " << topic << " refers to missing " << target;
    }
  }
  help_close(help);
  dos_set_root(".");
}

namespace {
// A topic's text as the help window shows it: a reference shows its text only.
std::string shown_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t j = i + 1;
    while (text[i] == '@' && j < text.size() && isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i + 1 && j < text.size() && text[j] == '[') {
      size_t close = text.find(']', j);
      out += text.substr(j + 1, close - j - 1);
      i = close;
      continue;
    }
    out += text[i];
  }
  return out;
}

struct shipped_help {
  help_file help;
  shipped_help() {
    dos_set_root(ORU_SOURCE_DIR "/data");
    EXPECT_EQ(help_open(help, "ORU.HLP"), help_loaded);
  }
  ~shipped_help() {
    help_close(help);
    dos_set_root(".");
  }
  std::string shown(int chapter) {
    help_topic t;
    EXPECT_TRUE(help_read_topic(help, help_topic_for(help, chapter, 0), t)) << chapter;
    return shown_text(t.title + "\n" + t.text);
  }
};
}  // namespace

// Screens share a help context; F1 in any of them shows one topic, which
// must speak of each of them.
TEST(HelpFile, EachContextsTopicCoversEveryScreenThatUsesIt) {
  shipped_help h;
  struct context_case {
    int context;
    std::vector<const char*> screens;
  };
  const context_case cases[] = {
      {23, {"Setup & Preferences", "User Setup", "Hardware Preferences", "Test Sound", "GEnie Online Services"}},
      {24, {"More", "Advanced", "/COMn=DEVICE"}},
      {26, {"Users Manager", "Path Setup", "Colour setup"}},
  };
  for (const context_case& c : cases) {
    std::string text = h.shown(c.context);
    for (const char* screen : c.screens) EXPECT_NE(text.find(screen), std::string::npos) << c.context << ": " << screen;
  }
}

// In the two-column lists the second column starts at one column on every
// line, as the window shows them.
TEST(HelpFile, TheColumnsOfContentsAndIndexLineUp) {
  shipped_help h;
  for (int chapter : {2, 4}) {
    std::string text = h.shown(chapter);
    std::set<size_t> starts;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      size_t gap = line.find("   ", 2);
      if (line.rfind("  ", 0) != 0 || gap == std::string::npos) continue;
      starts.insert(line.find_first_not_of(' ', gap));
    }
    EXPECT_EQ(starts.size(), 1u) << "chapter " << chapter << ":\n" << text;
  }
}
