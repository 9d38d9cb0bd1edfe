// The file-name prompt, the text viewer's buffer saving and the capture
// switch on a headless screen.
#include "term/online_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfile.h"
#include "key_wait_record.h"
#include "platform/screen.h"
#include "session/host_session.h"
#include "term/terminal.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

TEST(AskFileName, TheModesCheckTheFile) {
  scratch_dir dir;
  write_file(dir.path + "/THERE.TXT", "x");
  struct {
    const char* what;
    int mode;
    const char* typed;
    std::vector<key_word> then;
    int answer;
    const char* name;
    const char* shown;
  } cases[] = {
      {"an existing file's, missing",
       NAME_OF_EXISTING_FILE,
       "GONE.TXT",
       {KEY_ENTER, KEY_ESC},
       NAME_CANCELLED,
       "",
       "File Not Found!"},
      {"an existing file's, there", NAME_OF_EXISTING_FILE, "THERE.TXT", {}, NAME_CHOSEN, "THERE.TXT", ""},
      {"a new file's, there",
       NAME_OF_NEW_FILE,
       "THERE.TXT",
       {KEY_ENTER, KEY_ESC},
       NAME_CANCELLED,
       "",
       "File Already exist!"},
      {"to write, Append",
       NAME_TO_WRITE,
       "THERE.TXT",
       {key_for_char('a')},
       NAME_APPEND,
       "THERE.TXT",
       "File already exists!"},
      {"to write, Overwrite", NAME_TO_WRITE, "THERE.TXT", {key_for_char('o')}, NAME_OVERWRITE, "THERE.TXT", ""},
      {"to write, aNother name", NAME_TO_WRITE, "THERE.TXT", {key_for_char('n'), KEY_ESC}, NAME_CANCELLED, "", ""},
      {"to write, a new file", NAME_TO_WRITE, "NEW.TXT", {}, NAME_CHOSEN, "NEW.TXT", ""},
  };
  for (const auto& c : cases) {
    headless_backend& b = use_headless_screen();
    b.push_text(c.typed);
    b.push_key(KEY_ENTER);
    for (key_word k : c.then) b.push_key(k);
    key_wait_record waits;
    char name[81] = "START.TXT";
    EXPECT_EQ(ask_file_name("Title", name, sizeof name, c.mode), c.answer) << c.what;
    EXPECT_STREQ(name, c.name) << c.what;
    EXPECT_TRUE(waits.shown(c.shown)) << c.what;
  }
}

// "File already exists!" is drawn in the composer's colours: the buttons
// not chosen white on black, not the setup screens' blue.
TEST(AskFileName, FileAlreadyExistsHasTheComposersColours) {
  scratch_dir dir;
  write_file(dir.path + "/THERE.TXT", "x");
  headless_backend& b = use_headless_screen();
  b.push_text("THERE.TXT");
  b.push_keys({KEY_ENTER, KEY_ESC, KEY_ESC});
  key_wait_record waits;
  char name[81] = "";
  ask_file_name("Title", name, sizeof name, NAME_TO_WRITE);
  int found = 0;
  for (const text_screen& s : key_wait_record::screens)
    for (int r = 0; r < s.rows; ++r)
      for (int c = 0; c + 9 <= s.cols; ++c) {
        std::string word;
        for (int i = 0; i < 9; ++i) word += static_cast<char>(s.at(r, c + i).ch);
        if (word != "Overwrite") continue;
        ++found;
        EXPECT_EQ(s.at(r, c + 1).attr, 0x07);
      }
  EXPECT_GE(found, 1);
}

TEST(TextViewer, AltSSavesTheTextAndSaysSoWhenItCannot) {
  scratch_dir dir;
  headless_backend& b = use_headless_screen();
  EXPECT_EQ(show_text_viewer("Session", "", 21, 78, 0x17, 22), 0);  // nothing to show
  b.push_keys({KEY_ALT_S, KEY_ENTER, KEY_ESC});
  EXPECT_EQ(show_text_viewer("Session", "line one\nline two\n", 21, 78, 0x17, 22), 1);
  EXPECT_EQ(file_bytes("BUFFER.TXT"), "line one\r\nline two\r\n");  // DOS text
  b.push_keys({KEY_ALT_S, KEY_ENTER, key_for_char('a'), KEY_ESC});  // appended
  show_text_viewer("Session", "three\n", 21, 78, 0x17, 22);
  EXPECT_EQ(file_bytes("BUFFER.TXT"), "line one\r\nline two\r\nthree\r\n");
  b.push_key(KEY_ALT_S);
  b.push_text("NODIR\\X.TXT");
  b.push_keys({KEY_ENTER, KEY_ENTER, KEY_ESC});
  key_wait_record waits;
  show_text_viewer("Session", "text", 21, 78, 0x17, 22);
  EXPECT_TRUE(waits.shown("could not be saved"));
}

TEST(Capture, OnAndOffAndAFileThatCannotBeOpened) {
  scratch_dir dir;
  headless_backend& b = use_headless_screen();
  b.push_key(KEY_ENTER);  // CAPTURE.TXT
  toggle_capture();
  ASSERT_NE(host_session().capture_file, nullptr);
  EXPECT_STREQ(host_session().capture_marker, "CAP");
  receive_char('h', 0);
  receive_char('i', 0);
  EXPECT_EQ(host_session().capture_count, 2);
  // A host line is on disk as soon as it has ended, with a DOS line end.
  receive_char('\n', 1);
  EXPECT_EQ(host_session().capture_count, 4);
  EXPECT_EQ(file_bytes("CAPTURE.TXT"), "hi\r\n");
  receive_char('!', 0);
  toggle_capture();
  EXPECT_EQ(host_session().capture_file, nullptr);
  EXPECT_EQ(host_session().capture_count, 0);
  EXPECT_STREQ(host_session().capture_marker, "");
  EXPECT_EQ(file_bytes("CAPTURE.TXT"), "hi\r\n!");

  b.push_text("NODIR\\CAP.TXT");
  b.push_keys({KEY_ENTER, KEY_ENTER});
  key_wait_record waits;
  toggle_capture();
  EXPECT_TRUE(waits.shown("capture file could not be opened"));
  EXPECT_EQ(host_session().capture_file, nullptr);
  EXPECT_STREQ(host_session().capture_marker, "");  // no "CAP" for a capture that does not run
}

// A FIFO in place of the capture file or the saved buffer: nobody reading
// it gives a message at once, nothing is written; a capture into a FIFO
// whose reader goes away ends at the next host line.
TEST(Capture, APipeWithoutAReaderIsRefusedAtOnceAndOneThatLosesItEndsTheCapture) {
  scratch_dir dir;
  headless_backend& b = use_headless_screen();
  ASSERT_EQ(mkfifo((dir.path + "/CAPTURE.TXT").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir.path + "/BUFFER.TXT").c_str(), 0600), 0);
  {
    b.push_keys({KEY_ENTER, key_for_char('a'), KEY_ENTER});  // CAPTURE.TXT, Append, Ok
    key_wait_record waits;
    toggle_capture();
    EXPECT_TRUE(waits.shown("no program reads that pipe"));
    EXPECT_EQ(host_session().capture_file, nullptr);
  }
  {
    b.push_keys({KEY_ALT_S, KEY_ENTER, key_for_char('a'), KEY_ENTER, KEY_ESC});
    key_wait_record waits;
    show_text_viewer("Session", "text\n", 21, 78, 0x17, 22);
    EXPECT_TRUE(waits.shown("no program reads that pipe"));
  }
  signal(SIGPIPE, SIG_IGN);  // as the program runs
  int reader = open((dir.path + "/CAPTURE.TXT").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  b.push_keys({KEY_ENTER, key_for_char('a')});
  toggle_capture();
  ASSERT_NE(host_session().capture_file, nullptr);
  receive_char('a', 0);
  receive_char('\n', 1);
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 3);
  close(reader);
  receive_char('b', 0);
  receive_char('\n', 1);  // the write fails with EPIPE: the capture ends
  EXPECT_EQ(host_session().capture_file, nullptr);
  EXPECT_STREQ(host_session().capture_marker, "");
  signal(SIGPIPE, SIG_DFL);
}

}  // namespace
