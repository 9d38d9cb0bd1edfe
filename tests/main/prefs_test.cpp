/*
 * Drives the setup, sound, documentation and about screens without a terminal. A test queues keys
 * and snapshot requests first, because the screen function it then calls returns only once the
 * screen has been left. Afterwards it checks the return value, the screen dumps, the keys left
 * over, the recorded sounds and the settings file in a scratch directory. Settings such as SOUND
 * and PW1 are globals that outlive a call, so tests that loop over cases put them back. The last
 * test measures window frames in the dumps through find_frame.
 */
#include "main/prefs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/settings.h"
#include "main/help.h"
#include "main/users.h"
#include "snapshot_screen.h"
#include "platform/cp437.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "test_dir.h"

namespace {
// The cast keeps characters above 0x7F from turning negative where char is signed.
key_word ch(char c) { return key_for_char(static_cast<uint8_t>(c)); }

struct prefs_fixture : testing::Test {
  // As a member it exists before the constructor body makes SYS, and it is destroyed after the
  // destructor body has switched recording off.
  scratch_dir dir;
  prefs_fixture() {
    dos_mkdir("SYS");
    load_user_table();
    sound_record_on(true);
    sound_record_clear();
  }
  ~prefs_fixture() override { sound_record_on(false); }
  std::string config() { return read_file(dir.path + "/SYS/ORU_USER.CFG"); }
};
}  // namespace

TEST_F(prefs_fixture, PathSetupLeftWithEscStillWritesTheFile) {
  // With the file gone, the POUT line found below can only come from a write made after this
  // point.
  dos_remove("SYS\\ORU_USER.CFG");
  snapshot_backend& s = use_snapshot_screen();
  s.push_text("C:\\DOWN");
  s.snap();
  s.push_key(KEY_ESC);
  EXPECT_EQ(path_setup(), 1);
  EXPECT_STREQ(POUT, "C:\\DOWN") << "the field's blanks are not kept";
  EXPECT_NE(config().find("POUT=C:\\DOWN\r\n"), std::string::npos) << config();
  // ASSERT ends the test here on a mismatch, so snaps[0] is not read from an empty list.
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(s.snaps[0].find("Path for XYZMODEM downloads: C:\\DOWN"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("Pathname for Main dictionary: ORUSPELL.DIC"), std::string::npos);
  EXPECT_NE(s.snaps[0].find("► Path Setup ◄"), std::string::npos);
}

// A save the disk refuses (here: a file size limit, as a full disk) is
// reported on the screen that asked for it, and the old file stays.
TEST_F(prefs_fixture, ASaveTheDiskRefusesIsReported) {
  // The fixture's load_user_table has already run, so this is the content a refused save must
  // leave untouched.
  std::string before = config();
  struct {
    const char* screen;
    int (*run)();
    std::vector<key_word> keys;
  } cases[] = {
      {"Path Setup", path_setup, {KEY_ESC}},
      {"Hardware Preferences", hardware_preferences, {KEY_SPACE, KEY_ESC, ch('y')}},
  };
  for (const auto& c : cases) {
    snapshot_backend& s = use_snapshot_screen();
    // The script runs in order: the keys ask for the save, the snapshot catches the error message
    // while it is up, and Enter then answers its Ok.
    for (key_word k : c.keys) s.push_key(k);
    s.snap();
    s.push_key(KEY_ENTER);
    int result;
    {
      // The limit ends with this block, so reading the file and reloading the table below are not
      // subject to it.
      file_size_limit limit(40);
      result = c.run();
    }
    EXPECT_EQ(result, 0) << c.screen;
    EXPECT_TRUE(s.script.empty()) << c.screen << ": the message waits for its Ok";
    ASSERT_EQ(s.snaps.size(), 1u) << c.screen;
    EXPECT_NE(s.snaps[0].find("Error: write fault on drive C"), std::string::npos) << s.snaps[0];
    EXPECT_NE(s.snaps[0].find(std::string(c.screen) + " not saved: File too large."), std::string::npos) << s.snaps[0];
    EXPECT_EQ(config(), before) << c.screen;
    // The Space in the second case changes a setting in memory although the save fails; reloading
    // brings memory back in line with the file.
    load_user_table();
  }
}

TEST_F(prefs_fixture, HardwarePreferencesSaveOnOkOrOnYes) {
  struct {
    std::vector<key_word> keys;
    bool saved;
  } cases[] = {
      {{KEY_SPACE, KEY_ENTER, KEY_SPACE, KEY_ENTER, KEY_ENTER}, true},  // toggle both, then Ok
      {{KEY_SPACE, KEY_ESC, ch('y')}, true},
      {{KEY_SPACE, KEY_ESC, ch('n')}, false},
  };
  for (const auto& c : cases) {
    dos_remove("SYS\\ORU_USER.CFG");
    load_user_table();  // the defaults, written
    // Removed a second time so that the file's existence after the call tells whether the screen
    // saved.
    dos_remove("SYS\\ORU_USER.CFG");
    ASSERT_EQ(SOUND, 1);
    snapshot_backend& s = use_snapshot_screen();
    for (key_word k : c.keys) s.push_key(k);
    EXPECT_EQ(hardware_preferences(), c.saved ? 1 : 0);
    EXPECT_EQ(dos_exists("SYS\\ORU_USER.CFG"), c.saved);
    // Holds for the "n" case too: declining the save leaves the toggled value in SOUND, while the
    // sound flag stays at 1.
    EXPECT_EQ(SOUND, 0) << "the toggle changed the setting";
    EXPECT_EQ(sound_flag(), c.saved ? 0 : 1) << "the sound flag follows only a save";
    set_sound(1);
  }
  load_user_table();
  EXPECT_EQ(SCRSIZE, 0);
  SCRSIZE = 0;
}

TEST_F(prefs_fixture, TestSoundPlaysEachChosenSoundUntilEsc) {
  snapshot_backend& s = use_snapshot_screen();
  s.snap();
  // The first Enter plays Confirm, two Downs pass Error and reach Warning, and the second Enter
  // plays that.
  s.keys({KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ESC});
  EXPECT_EQ(test_sound(), 1);
  const auto& played = sound_record();
  ASSERT_EQ(played.size(), 3u);  // Confirm's two tones, then Warning
  EXPECT_EQ(played[0].frequency_hz, 440);
  EXPECT_EQ(played[1].frequency_hz, 880);
  EXPECT_EQ(played[2].frequency_hz, 100);
  ASSERT_EQ(s.snaps.size(), 1u);
  for (const char* name : {"  Confirm   ", "  Error  ", "  Warning  ", "  Rise  ", "  Fall  ", "  Warble  "})
    EXPECT_NE(s.snaps[0].find(name), std::string::npos) << name;
}

TEST_F(prefs_fixture, DocumentationMissingGivesOnlyTheBeep) {
  use_snapshot_screen();
  EXPECT_EQ(view_documentation(), 0);
  ASSERT_EQ(sound_record().size(), 1u);
  EXPECT_EQ(sound_record()[0].frequency_hz, 1500);
}

TEST_F(prefs_fixture, DocumentationOfAnyBytesIsShownUntilEsc) {
  // The explicit length carries the text past its NUL byte, where a plain C string would end. The
  // 5000 x's add a long run without a line break for PgDn and End to deal with.
  write_file(dir.path + "/ORU.DOC", std::string("first line\r\n\x00\x01\xfe binary\r\n", 23) + std::string(5000, 'x'));
  snapshot_backend& s = use_snapshot_screen();
  s.snap();
  s.keys({KEY_PGDN, KEY_END, KEY_ESC});
  EXPECT_EQ(view_documentation(), 1);
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(s.snaps[0].find("first line"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("► View Documentation ◄"), std::string::npos);
  EXPECT_TRUE(sound_record().empty());
}

TEST_F(prefs_fixture, AboutShowsTheVersionAndWaitsForOk) {
  snapshot_backend& s = use_snapshot_screen();
  s.snap();
  // F10 is a sentinel: one key left in the script shows that Enter alone closed the box.
  s.keys({KEY_ENTER, KEY_F10});
  EXPECT_EQ(about_box(), 1);
  EXPECT_EQ(s.script.size(), 1u);
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(s.snaps[0].find("oRu  1.12"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("│     OK     │"), std::string::npos);
}

namespace {
// The frame around a window whose top edge holds a title: its interior
// size, the attribute of its corner and of its first interior cell.
struct frame_found {
  // Zeros with empty attributes mean no frame was found, which fails the caller's comparisons.
  int rows = 0, cols = 0;
  std::string border_attr, text_attr;
};
// Takes the first row holding the title as the top edge. Rows are converted to CP437 so that one
// byte is one column; in UTF-8 a frame character takes several bytes and the offsets would not
// match the attribute dump.
frame_found find_frame(const std::string& snap, const std::string& attrs, const std::string& title) {
  frame_found f;
  std::vector<std::string> rows = dump_rows(snap), attr_rows = dump_rows(attrs);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string row = utf8_to_cp437(rows[r]);
    if (row.find(utf8_to_cp437(title)) == std::string::npos) continue;
    size_t left = row.find_first_of("\xD5\xDA");  // the dialog frame's corner, or the single line's
    size_t right = row.find_first_of("\xB8\xBF", left);
    if (left == std::string::npos || right == std::string::npos) return f;
    // Corners at columns 10 and 49 give 49 - 10 - 1 = 38 interior columns.
    f.cols = static_cast<int>(right - left) - 1;
    // Walks down the left edge to the bottom corner, 0xC0 for both frame styles. A top edge in row
    // 5 and a corner in row 10 give 4 interior rows. The cast matters because a signed char would
    // never equal 0xC0.
    size_t bottom = r + 1;
    while (bottom < rows.size() && static_cast<uint8_t>(utf8_to_cp437(rows[bottom])[left]) != 0xC0) ++bottom;
    f.rows = static_cast<int>(bottom - r) - 1;
    // A cell takes three characters in the attribute dump, two digits and a separator, so column
    // 10 starts at offset 30 and the interior cell beside it at 33.
    f.border_attr = attr_rows[r].substr(3 * left, 2);
    f.text_attr = attr_rows[r + 1].substr(3 * (left + 1), 2);
    return f;
  }
  return f;
}
}  // namespace

TEST_F(prefs_fixture, EachScreenHasItsSizeColoursAndHelpContext) {
  // A help file whose topic for a context names it.
  std::string help = "h\r\n%%\r\n";
  // Context 26 yields the index line "26,0:26", which leads to the topic headed ".26" below.
  for (int c : {6, 10, 23, 26}) help += std::to_string(c) + ",0:" + std::to_string(c) + "\r\n";
  help += "%%\r\n";
  for (int c : {6, 10, 23, 26}) help += "." + std::to_string(c) + "\r\nContext " + std::to_string(c) + "\r\ntext\r\n";
  write_file(dir.path + "/ORU.HLP", help);
  write_file(dir.path + "/ORU.DOC", "the documentation\r\n");
  ASSERT_EQ(load_help(nullptr), 1);
  struct {
    int (*screen_fn)();
    const char* title;
    int rows, cols;
    const char* border;
    const char* text;
    int help;  // 0: F1 shows nothing
    std::vector<key_word> leave;
  } cases[] = {
      {ask_key_code, "► KeyCode Required ◄", 4, 38, "17", "17", 0, {KEY_ESC}},
      {users_manager, "► Users Manager ◄", 12, 42, "17", "17", 26, {KEY_ESC, ch('n')}},
      {path_setup, "► Path Setup ◄", 7, 68, "17", "17", 26, {KEY_ESC}},
      {hardware_preferences, "► Hardware Preferences ◄", 14, 40, "17", "17", 23, {KEY_ESC, ch('n')}},
      {test_sound, "► Test Sound ◄", 8, 24, "17", "17", 23, {KEY_ESC}},
      {about_box, "► About ◄", 11, 53, "70", "70", 10, {KEY_ESC}},
      {view_documentation, "► View Documentation ◄", 20, 75, "17", "17", 6, {KEY_ESC}},
  };
  strcpy(PW1, "code");
  for (const auto& c : cases) {
    snapshot_backend& s = use_snapshot_screen();
    // The first snapshot shows the bare screen for measuring, the second what F1 changed.
    s.snap();
    s.push_key(KEY_F1);
    s.snap();
    // Without a help window this Esc would leave the screen itself, and the keys in leave would go
    // unread.
    if (c.help) s.push_key(KEY_ESC);  // leaves the help window
    for (key_word k : c.leave) s.push_key(k);
    // Must remain unread: an empty script would mean the screen needed more keys than listed, two
    // left that it closed early.
    s.push_key(KEY_F10);
    c.screen_fn();
    EXPECT_EQ(s.script.size(), 1u) << c.title << ": the screen was left with its keys";
    ASSERT_EQ(s.snaps.size(), 2u) << c.title;
    frame_found f = find_frame(s.snaps[0], s.attrs[0], c.title);
    EXPECT_EQ(f.rows, c.rows) << c.title << "\n" << s.snaps[0];
    EXPECT_EQ(f.cols, c.cols) << c.title;
    EXPECT_EQ(f.border_attr, c.border) << c.title;
    EXPECT_EQ(f.text_attr, c.text) << c.title;
    bool shows_help = s.snaps[1].find("Context ") != std::string::npos;
    EXPECT_EQ(shows_help, c.help != 0) << c.title << "\n" << s.snaps[1];
    if (c.help) {
      EXPECT_NE(s.snaps[1].find("Context " + std::to_string(c.help)), std::string::npos) << c.title << "\n"
                                                                                         << s.snaps[1];
    }
  }
  // PW1 and the loaded help are global, so both are cleared for the tests that run later in this
  // process.
  PW1[0] = 0;
  unload_help();
}
