#include "main/prefs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/settings.h"
#include "main/users.h"
#include "main_test_util.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "test_dir.h"

namespace {
key_word ch(char c) { return key_for_char(static_cast<uint8_t>(c)); }

struct prefs_fixture : testing::Test {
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
  dos_remove("SYS\\ORU_USER.CFG");
  snapshot_backend& s = use_snapshot_screen();
  s.push_text("C:\\DOWN");
  s.snap();
  s.push_key(KEY_ESC);
  EXPECT_EQ(path_setup(), 1);
  EXPECT_STREQ(POUT, "C:\\DOWN") << "the field's blanks are not kept";
  EXPECT_NE(config().find("POUT=C:\\DOWN\r\n"), std::string::npos) << config();
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(s.snaps[0].find("Path for XYZMODEM downloads: C:\\DOWN"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("Pathname for Main dictionary: ORUSPELL.DIC"), std::string::npos);
  EXPECT_NE(s.snaps[0].find("► Path Setup ◄"), std::string::npos);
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
    dos_remove("SYS\\ORU_USER.CFG");
    ASSERT_EQ(SOUND, 1);
    snapshot_backend& s = use_snapshot_screen();
    for (key_word k : c.keys) s.push_key(k);
    EXPECT_EQ(hardware_preferences(), c.saved ? 1 : 0);
    EXPECT_EQ(dos_exists("SYS\\ORU_USER.CFG"), c.saved);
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
  s.keys({KEY_ENTER, KEY_F10});
  EXPECT_EQ(about_box(), 1);
  EXPECT_EQ(s.script.size(), 1u);
  ASSERT_EQ(s.snaps.size(), 1u);
  EXPECT_NE(s.snaps[0].find("oRu  1.12"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("│     OK     │"), std::string::npos);
}
