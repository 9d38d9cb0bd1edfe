// Printing a message: to the print queue through a stand-in `lp` on the
// PATH, and to files.
#include "mail/print.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "basket_test_util.h"
#include "platform/critical.h"

namespace {

const std::string message = received_file("Lunch", "John Smith", "Text");

// A stand-in `lp` that keeps its arguments and its input in the scratch
// directory and ends with the given exit code; PATH points at it alone.
struct stand_in_lp {
  std::string dir, saved_path;
  explicit stand_in_lp(const std::string& root, int exit_code, bool installed = true) {
    dir = root + "/bin";
    mkdir(dir.c_str(), 0755);
    if (installed) {
      write_file(dir + "/lp", "#!/bin/sh\necho \"$@\" > " + root + "/lp.args\n/bin/grep SigIgn /proc/$$/status > " +
                                  root + "/lp.signals\n/bin/cat > " + root + "/lp.input\nexit " +
                                  std::to_string(exit_code) + "\n");
      chmod((dir + "/lp").c_str(), 0755);
    }
    saved_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", dir.c_str(), 1);
  }
  ~stand_in_lp() { setenv("PATH", saved_path.c_str(), 1); }
};

struct print_fixture : ::testing::Test {
  mail_world world;
  screen_watch watch;
  std::string root;
  void SetUp() override {
    root = world.dir.path;
    write_dos_file("USER1\\B7L14135.INN", message);
  }
  int print(const char* device = "PRN") { return print_message_file(device, "USER1\\B7L14135.INN"); }
  void type_name(const std::string& name) {
    watch.keys->push_key(KEY_SHIFT_TAB);
    watch.keys->push_text(name);
    watch.keys->push_keys({KEY_TAB, KEY_ENTER});
  }
};

}  // namespace

TEST_F(print_fixture, PrnGoesToThePrintQueue) {
  stand_in_lp lp(root, 0);
  watch.keys->push_keys({KEY_ENTER});
  EXPECT_EQ(print(), 1);
  EXPECT_TRUE(watch.shown("Is your Printer (PRN"));
  EXPECT_EQ(read_file(root + "/lp.args"), "-s\n");
  EXPECT_EQ(read_file(root + "/lp.input"), message + "\n\n\n");
  EXPECT_FALSE(watch.shown("Nothing was printed"));
}

// The program ignores SIGPIPE and SIGXFSZ; lp gets them at their defaults.
TEST_F(print_fixture, LpGetsTheIgnoredSignalsBackAtTheirDefaults) {
  critical_install();
  stand_in_lp lp(root, 0);
  watch.keys->push_keys({KEY_ENTER});
  EXPECT_EQ(print(), 1);
  std::string line = read_file(root + "/lp.signals");
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  for (int sig : {SIGPIPE, SIGXFSZ}) EXPECT_EQ(ignored & (1ULL << (sig - 1)), 0u) << "signal " << sig;
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
}

TEST_F(print_fixture, NoSaysNothingAndPrintsNothing) {
  stand_in_lp lp(root, 0);
  watch.keys->push_keys({KEY_RIGHT, KEY_ENTER});
  EXPECT_EQ(print(), 1);
  EXPECT_EQ(read_file(root + "/lp.args"), "");
}

TEST_F(print_fixture, AFailedPrintSaysSo) {
  struct {
    const char* what;
    int lp_exit;
    bool lp_installed;
    bool message_there;
    const char* says;
  } cases[] = {
      {"the queue refuses the job", 1, true, true, "the print queue refused the job."},
      {"there is no lp", 0, false, true, "there is no print queue (lp)."},
      {"the message cannot be read", 0, true, false, "the message cannot be read."},
  };
  for (const auto& c : cases) {
    stand_in_lp lp(root, c.lp_exit, c.lp_installed);
    if (!c.message_there) dos_remove("USER1\\B7L14135.INN");
    screen_watch::seen.clear();
    watch.keys->push_keys({KEY_ENTER, KEY_ENTER});
    EXPECT_EQ(print(), 1) << c.what;
    EXPECT_TRUE(watch.shown(std::string("Nothing was printed: ") + c.says)) << c.what;
    if (!c.message_there) { EXPECT_EQ(read_file(root + "/lp.args"), "") << c.what; }
    remove((root + "/lp.args").c_str());
    remove((root + "/bin/lp").c_str());
  }
}

TEST_F(print_fixture, AFileNameWritesTheFile) {
  type_name("PRINTED.TXT");
  EXPECT_EQ(print(), 1);
  EXPECT_EQ(read_text_file("PRINTED.TXT"), message + "\n\n\n");
  // DOS text on disk.
  EXPECT_NE(file_bytes("PRINTED.TXT").find("Lunch\r\n"), std::string::npos);
}

TEST_F(print_fixture, AnExistingFileIsAppendedToReplacedOrRenamed) {
  struct {
    const char* what;
    std::vector<key_word> answer;  // in "File already exists!"
    std::string old_file_after;
  } cases[] = {
      {"Append", {KEY_ENTER}, "old\n" + message + "\n\n\n"},
      {"Overwrite", {KEY_DOWN, KEY_ENTER}, message + "\n\n\n"},
      {"aNother name", {KEY_DOWN, KEY_DOWN, KEY_ENTER}, "old\n"},
  };
  for (const auto& c : cases) {
    write_dos_file("OLD.TXT", "old\n");
    dos_remove("NEW.TXT");
    screen_watch::seen.clear();
    type_name("OLD.TXT");
    for (key_word k : c.answer) watch.keys->push_key(k);
    if (std::string(c.what) == "aNother name") {
      // Back at the name, which is current now.
      watch.keys->push_text("NEW.TXT");
      watch.keys->push_keys({KEY_TAB, KEY_ENTER});
    }
    EXPECT_EQ(print(), 1) << c.what;
    EXPECT_TRUE(watch.shown("File already exists!")) << c.what;
    EXPECT_EQ(read_text_file("OLD.TXT"), c.old_file_after) << c.what;
    EXPECT_EQ(dos_exists("NEW.TXT"), std::string(c.what) == "aNother name") << c.what;
  }
}

TEST_F(print_fixture, AMessageThatCannotBeReadLeavesTheTargetAlone) {
  dos_remove("USER1\\B7L14135.INN");
  type_name("PRINTED.TXT");
  watch.keys->push_key(KEY_ENTER);
  EXPECT_EQ(print(), 1);
  EXPECT_FALSE(dos_exists("PRINTED.TXT"));
  EXPECT_TRUE(watch.shown("Nothing was printed: the message cannot be read."));
}
