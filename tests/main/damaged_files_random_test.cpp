// Random and mutated bytes in the help file and the applications file: the
// readers must stay inside their buffers and give what they can.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "config/config_file.h"
#include "config/settings.h"
#include "main/appli.h"
#include "main/help.h"
#include "main/helpfile.h"
#include "snapshot_screen.h"
#include "platform/dosfile.h"
#include "test_dir.h"

namespace {
const char* help_sample =
    "head\r\n%%\r\n! c,p:t\r\n1,0:1\r\n1,2:12\r\n7,0:70\r\n%%\r\n.1\r\nOne\r\nSee @70[seven] and @12[twelve].\r\n"
    ".12\r\nTwelve\r\n@p[1,2]placed @@ text\r\n.70\r\nSeven\r\nlast\r\n.99\r\nUnindexed\r\nx\r\n";
const char* appli_sample =
    "header\r\n  Word Processor    1 WP       Writes letters\r\n  Text Editor       2 EDIT     A plain editor\r\n";

std::string mutate(std::mt19937& rng, const std::string& base) {
  std::string s = base;
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 4) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(rng());
        break;
      case 1: s.insert(at, 1, "%@[]#.\r\n:,9"[rng() % 11]); break;
      case 2:
        if (!s.empty()) s.erase(at, 1 + rng() % 5);
        break;
      case 3: s.insert(at, std::string(rng() % 200, static_cast<char>(rng()))); break;
    }
  }
  return s;
}
}  // namespace

TEST(DamagedFiles, MutatedHelpFilesLoadOrFailCleanly) {
  std::mt19937 rng(1234);
  scratch_dir dir;
  for (int round = 0; round < 300; ++round) {
    write_file(dir.path + "/ORU.HLP", mutate(rng, help_sample));
    help_file help;
    if (help_open(help, "") != help_loaded) continue;
    for (int c = -1; c <= 9; ++c)
      for (int p = -1; p <= 3; ++p) {
        int topic = help_topic_for(help, c, p);
        help_topic t;
        if (topic > 0 && help_read_topic(help, topic, t)) {
          EXPECT_LE(t.text.size(), help_text_limit);
          std::vector<int> refs;
          help_topic_notation(t.text, refs);
        }
      }
    help_close(help);
  }
}

TEST(DamagedFiles, MutatedHelpTopicsAreShownWithoutEndingTheProgram) {
  std::mt19937 rng(99);
  scratch_dir dir;
  for (int round = 0; round < 60; ++round) {
    write_file(dir.path + "/ORU.HLP", mutate(rng, help_sample));
    snapshot_backend& s = use_snapshot_screen();
    s.push_key(KEY_ESC);  // the key a damaged file's message waits for
    if (load_help(nullptr) == 1) {
      for (int c : {1, 7}) help_request(c, 0);  // the script's Esc ends each
    }
    unload_help();
  }
}

TEST(DamagedFiles, MutatedApplicationFilesFillOnlyTheirFields) {
  std::mt19937 rng(7);
  scratch_dir dir;
  dos_mkdir("SYS");
  for (int round = 0; round < 300; ++round) {
    write_file(dir.path + "/SYS/APPLI.DAT", mutate(rng, appli_sample));
    application_table apps;
    int n = read_application_file(apps);
    EXPECT_LE(n, application_count);
    for (const application_entry& a : apps) {
      EXPECT_LE(strnlen(a.title, sizeof a.title), 18u);
      EXPECT_LE(strnlen(a.batch_name, sizeof a.batch_name), 8u);
      EXPECT_LE(strnlen(a.description, sizeof a.description), 49u);
      EXPECT_GE(a.number, 0);
      EXPECT_LE(a.number, 9);
    }
  }
}

// A device or a FIFO where a file is expected is no file: every reader
// gives up at once as for a missing file, instead of reading /dev/zero
// for ever or waiting at a FIFO for a writer.
TEST(DamagedFiles, DevicesAndFifosInPlaceOfFilesAreNoFiles) {
  for (bool fifo : {false, true}) {
    scratch_dir dir;
    dos_mkdir("SYS");
    auto put = [&](const std::string& name) {
      std::string path = dir.path + "/" + name;
      if (fifo) ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << name;
      else ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << name;
    };
    for (const char* name : {"ORU.HLP", "ORU.DOC", "SYS/APPLI.DAT", "SYS/ORUGENIE.CFG"}) put(name);
    help_file help;
    EXPECT_EQ(help_open(help, ""), help_not_found) << fifo;
    application_table apps;
    EXPECT_EQ(read_application_file(apps), 0) << fifo;
    EXPECT_EQ(read_config(system_config_path, system_table, system_table_count), 0) << fifo;
    std::string text;
    EXPECT_FALSE(dos_read_file("ORU.DOC", text)) << fifo;
  }
}
