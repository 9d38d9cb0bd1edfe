#include "main/users.h"

#include <gtest/gtest.h>

#include <cstring>

#include "comm/online.h"
#include "config/settings.h"
#include "fake_clock.h"
#include "main/launcher.h"
#include "snapshot_screen.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "platform/user_slot.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {
key_word ch(char c) { return key_for_char(static_cast<uint8_t>(c)); }

// Users named in the file, then the table loaded.
void load_users(const scratch_dir& dir, const std::string& lines) {
  dos_mkdir("SYS");
  write_file(dir.path + "/SYS/ORU_USER.CFG", "CFG=SYS\\ORU_USER.CFG\r\n" + lines);
  load_user_table();
}

// Enter walks the Users Manager's fields: name 1, KeyCode 1, name 2, ...
void to_name_field(snapshot_backend& s, int slot) {
  for (int i = 0; i < 2 * (slot - 1); ++i) s.push_key(KEY_ENTER);
}

int shown_users() {
  application_table apps;
  read_application_file(apps);
  launcher_menu m;
  build_launcher_menu(m, apps, false);
  window* bar = build_launcher_bar(m);
  int n = form_field_count(form_field(bar->frm, 2)->box->frm);
  window_close(bar);
  return n;
}
}  // namespace

TEST(UserTable, MissingFileIsWrittenWithDefaultsAndMarksTheSlots) {
  scratch_dir dir;
  dos_mkdir("SYS");
  EXPECT_EQ(load_user_table(), 0);
  EXPECT_TRUE(dos_exists("SYS\\ORU_USER.CFG"));
  EXPECT_EQ(std::string(ID1), "You");
  EXPECT_EQ(user_records[0].marker, USER_MARK_CURRENT);
  EXPECT_EQ(user_records[0].blank, ' ');
  for (int i = 1; i < user_slot_count; ++i) EXPECT_EQ(user_records[i].marker, USER_MARK_FREE) << i;
  EXPECT_EQ(user_item_text(0), "\xFB You");
  EXPECT_EQ(user_item_text(1), "\x7F");
  EXPECT_EQ(current_user, 0);
}

TEST(UserTable, GarbageInTheFileGivesDefaultsNeverACrash) {
  const std::string cases[] = {
      std::string("\x00\x01\x02garbage\xff\xfe\r\n=\r\nID1\r\nSOUND=zz\r\n", 33),
      "CFG\r\nID3=" + std::string(400, 'N') + "\r\nSCRSIZE=99999\r\nPW1=\x01\x02\r\n",
      std::string(5000, '\n'),
  };
  for (const std::string& bytes : cases) {
    scratch_dir dir;
    dos_mkdir("SYS");
    write_file(dir.path + "/SYS/ORU_USER.CFG", bytes);
    load_user_table();
    EXPECT_LE(strlen(ID3), 20u);
    EXPECT_EQ(user_records[0].marker, USER_MARK_CURRENT);
  }
}

TEST(UserTable, SoundSettingSetsTheSoundFlag) {
  scratch_dir dir;
  load_users(dir, "SOUND=0\r\n");
  EXPECT_EQ(sound_flag(), 0);
  load_users(dir, "SOUND=1\r\n");
  EXPECT_EQ(sound_flag(), 1);
}

TEST(KeyCode, LettersMatchInEitherCaseAndTheLengthMustBeEqual) {
  struct {
    const char* stored;
    const char* typed;
    bool matches;
  } cases[] = {
      {"secret", "SECRET", true}, {"SeCrEt", "sEcReT", true}, {"abc1", "ABC1", true}, {"secret", "SECRETS", false},
      {"secret", "SECRE", false}, {"secret", "", false},      {"a{b", "A[B", false},  // only letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(key_code_matches(c.typed, c.stored), c.matches) << c.stored << "/" << c.typed;
}

TEST(KeyCode, TheDialogAsksOnlyWhenThereIsOne) {
  scratch_dir dir;
  fake_clock clock;  // the Error sound's tones wait on it
  struct {
    const char* stored;
    const char* typed;
    key_word last;
    int result;
    bool error_sound;  // a wrong KeyCode is answered with the "Error" sound
  } cases[] = {
      {"", "", 0, 1, false},  // nothing asked: no key is read
      {"lower", "LOWER", KEY_ENTER, 1, false},
      {"lower", "LOWERS", KEY_ENTER, 0, true},
      {"lower", "LOWE", KEY_ENTER, 0, true},
      {"lower", "LOWER", KEY_ESC, 0, false},
  };
  sound_record_on(true);
  for (const auto& c : cases) {
    load_users(dir, std::string("PW1=") + "" + "\r\n");
    strcpy(PW1, c.stored);
    snapshot_backend& s = use_snapshot_screen();
    s.push_text(c.typed);
    if (*c.stored) s.snap();
    if (c.last) s.push_key(c.last);
    s.push_key(KEY_F10);  // left over when nothing was asked
    sound_record_clear();
    EXPECT_EQ(ask_key_code(), c.result) << c.stored << "/" << c.typed;
    EXPECT_EQ(s.script.size(), 1u) << "every key but the last one was read";
    bool error =
        sound_record().size() >= 2 && sound_record()[0].frequency_hz == 440 && sound_record()[1].frequency_hz == 220;
    EXPECT_EQ(error, c.error_sound) << c.stored << "/" << c.typed;
    if (!*c.stored) continue;
    // The KeyCode is typed as stars.
    ASSERT_EQ(s.snaps.size(), 1u);
    EXPECT_NE(s.snaps[0].find("Enter your KeyCode: " + std::string(strlen(c.typed), '*')), std::string::npos)
        << s.snaps[0];
    EXPECT_EQ(s.snaps[0].find(c.typed), std::string::npos) << s.snaps[0];
  }
  sound_record_on(false);
}

TEST(UsersManager, AnEmptySlotEndsTheListWhenSaved) {
  scratch_dir dir;
  load_users(dir, "ID1=Ann\r\nID2=Bob\r\nID4=Dan\r\nPW4=\x35\x34\x33\r\n");
  ASSERT_STREQ(ID4, "Dan");
  ASSERT_NE(PW4[0], 0);
  snapshot_backend& s = use_snapshot_screen();
  s.snap();
  s.keys({KEY_ESC, KEY_ENTER});  // Esc asks; Yes is the first button
  s.snap();                      // the names that were not kept are named
  s.keys({KEY_ENTER});
  EXPECT_EQ(users_manager(), 1);
  EXPECT_TRUE(s.script.empty());
  EXPECT_STREQ(ID1, "Ann                 ");
  EXPECT_STREQ(ID2, "Bob                 ");
  EXPECT_STREQ(ID4, "");
  EXPECT_STREQ(PW4, "");
  EXPECT_EQ(user_records[3].marker, USER_MARK_FREE);
  EXPECT_EQ(shown_users(), 2);
  load_user_table();
  EXPECT_STREQ(ID4, "") << "the file lost slot 4 too";
  EXPECT_STREQ(PW4, "");
  EXPECT_STREQ(ID2, "Bob                 ");
  ASSERT_EQ(s.snaps.size(), 2u);
  EXPECT_NE(s.snaps[1].find("These names came after an empty line and were not kept:"), std::string::npos)
      << s.snaps[1];
  EXPECT_NE(s.snaps[1].find(" 4. Dan "), std::string::npos) << s.snaps[1];
  std::vector<std::string> rows = dump_rows(s.snaps[0]);
  EXPECT_NE(s.snaps[0].find("User Name              KeyCode"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("4. Dan                    ***"), std::string::npos) << s.snaps[0];
}

TEST(UsersManager, EscAndNoKeepEditsInMemoryOnly) {
  scratch_dir dir;
  load_users(dir, "ID1=Ann\r\nID2=Bob\r\n");
  std::string before = read_file(dir.path + "/SYS/ORU_USER.CFG");
  snapshot_backend& s = use_snapshot_screen();
  to_name_field(s, 5);
  s.push_text("Eve");
  s.keys({KEY_ESC, ch('n')});
  EXPECT_EQ(users_manager(), 0);
  EXPECT_STREQ(ID5, "Eve");
  EXPECT_EQ(user_records[4].marker, USER_MARK_OTHER);
  EXPECT_EQ(user_records[2].marker, USER_MARK_FREE) << "an empty slot stays hidden";
  EXPECT_EQ(shown_users(), 3);
  EXPECT_EQ(read_file(dir.path + "/SYS/ORU_USER.CFG"), before);
}

TEST(UsersManager, EnterOnTheLastFieldSavesWithoutAsking) {
  scratch_dir dir;
  load_users(dir, "ID1=Ann\r\n");
  snapshot_backend& s = use_snapshot_screen();
  to_name_field(s, 2);
  s.push_text("Bob");
  s.push_key(KEY_ENTER);
  s.push_text("key");
  for (int i = 0; i < 15; ++i) s.push_key(KEY_ENTER);
  s.push_key(KEY_F10);
  EXPECT_EQ(users_manager(), 1);
  EXPECT_EQ(s.script.size(), 1u);
  load_user_table();
  EXPECT_STREQ(ID2, "Bob                 ");
  EXPECT_STREQ(PW2, "key");
}

TEST(UsersManager, LeavesUserOneCurrent) {
  scratch_dir dir;
  load_users(dir, "ID1=Ann\r\nID2=Bob\r\nID3=Cy\r\n");
  switch_user(2);
  ASSERT_EQ(current_user, 2);
  ASSERT_EQ(user_records[2].marker, USER_MARK_CURRENT);
  ASSERT_EQ(user_records[0].marker, USER_MARK_OTHER);
  snapshot_backend& s = use_snapshot_screen();
  s.keys({KEY_ESC, ch('n')});
  users_manager();
  EXPECT_EQ(current_user, 0);
  EXPECT_EQ(user_records[0].marker, USER_MARK_CURRENT);
  EXPECT_EQ(user_records[2].marker, USER_MARK_OTHER);
}

TEST(UsersManager, TheSaveRuleAlone) {
  scratch_dir dir;
  load_users(dir, "ID1=A\r\nID3=C\r\nPW3=\x35\r\nID9=I\r\n");
  users_apply_save_rule();
  EXPECT_STREQ(ID1, "A                   ");
  for (int i = 1; i < user_slot_count; ++i) {
    EXPECT_STREQ(ID_N[i], "") << i;
    EXPECT_STREQ(PW_N[i], "") << i;
  }
  EXPECT_EQ(user_records[1].marker, USER_MARK_NONE);
}

TEST(Users, DirectoriesAreNamedInHexAndMadeWhenMissing) {
  scratch_dir dir;
  EXPECT_EQ(user_directory(0), "USER1");
  EXPECT_EQ(user_directory(8), "USER9");
  load_users(dir, "ID1=Ann\r\nID2=Bob\r\n");
  switch_user(1);
  EXPECT_TRUE(dos_is_dir("USER2"));
  EXPECT_EQ(user_item_text(1), "\xFB Bob");
  EXPECT_EQ(user_item_text(0), "  Ann");
}

namespace {
int desk_opened = 0;
int count_desk() { return ++desk_opened; }
}  // namespace

TEST(KeyCode, GoOnlineAndCallABoardOpenOnlyPastTheKeyCode) {
  struct {
    const char* stored;
    const char* typed;  // nullptr: no dialog is expected
    key_word last;
    int opened;
  } cases[] = {
      {"", nullptr, 0, 1},
      {"Secret", "SECRET", KEY_ENTER, 1},
      {"Secret", "SECRE", KEY_ENTER, 0},
      {"Secret", "SECRET", KEY_ESC, 0},
  };
  // Communications: G Go Online..., B Call a Board...; each opens its own screen.
  struct item {
    char hot;
    int (*launcher_link_table::*link)();
  } items[] = {{'g', &launcher_link_table::online_desk}, {'b', &launcher_link_table::board_directory}};
  launcher_link_table old = launcher_links;
  for (const item& it : items) {
    launcher_links.online_desk = launcher_links.board_directory = nullptr;
    launcher_links.*it.link = count_desk;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(1, it.hot) + " " + c.stored + "/" + (c.typed ? c.typed : ""));
      scratch_dir dir;
      load_users(dir, "ID1=Ann\r\n");
      write_file(dir.path + "/SYS/ORUGENIE.CFG", "CFG=SYS\\ORUGENIE.CFG\r\n");
      strcpy(PW1, c.stored);
      desk_opened = 0;
      snapshot_backend& s = use_snapshot_screen();
      s.keys({ch('c'), ch(it.hot)});
      if (c.typed) {
        s.snap();
        s.push_text(c.typed);
        s.push_key(c.last);
      }
      s.keys({KEY_F7, KEY_F10});
      EXPECT_EQ(launcher(), 1);
      EXPECT_EQ(desk_opened, c.opened);
      EXPECT_EQ(s.script.size(), 1u) << "every key but the last one was read";
      if (c.typed) {
        ASSERT_EQ(s.snaps.size(), 1u);
        EXPECT_NE(s.snaps[0].find("► KeyCode Required ◄"), std::string::npos) << s.snaps[0];
      }
    }
  }
  launcher_links = old;
}

TEST(AnotherUser, SignsOnPastItsKeyCodeOnly) {
  struct {
    const char* name;
    std::vector<key_word> keys;
    int result;
    int16_t current_after;
  } cases[] = {
      {"Esc", {KEY_ESC}, SIGN_ON_CANCELLED, 0},
      {"Exit Now!", {KEY_ENTER}, SIGN_ON_EXIT_NOW, 0},
      {"Bob with his KeyCode in capitals", {ch('2'), ch('B'), ch('O'), ch('B'), KEY_ENTER}, SIGN_ON_USER + 1, 1},
      {"Bob with a wrong KeyCode", {ch('2'), ch('B'), ch('O'), KEY_ENTER}, SIGN_ON_CANCELLED, 0},
      {"Bob, KeyCode prompt left with Esc", {ch('2'), KEY_ESC}, SIGN_ON_CANCELLED, 0},
      {"the current user is no button", {ch('1'), KEY_ESC}, SIGN_ON_CANCELLED, 0},
      // Cy has no account set up: nothing is sent, the screen says why.
      {"Cy without an account", {ch('3'), 0, KEY_ENTER}, SIGN_ON_CANCELLED, 0},  // 0: the screen is read there
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    load_users(dir, "ID1=Ann\r\nID2=Bob\r\nID3=Cy\r\n");
    strcpy(PW2, "bob");
    dos_mkdir("USER1");
    dos_mkdir("USER2");
    write_file(dir.path + "/USER1/GENIE.CFG", "CFG=x\r\nID=ANN1\r\n");
    write_file(dir.path + "/USER2/GENIE.CFG", "CFG=x\r\nID=BOB2\r\nPASSWD=x\r\n");
    dos_set_stamp("USER1\\GENIE.CFG", config_missing_stamp);
    read_config("USER1\\GENIE.CFG", account_table, account_table_count);
    snapshot_backend& s = use_snapshot_screen();
    for (key_word k : c.keys) {
      if (k) s.push_key(k);
      else s.snap();
    }
    EXPECT_EQ(sign_on_another_user(), c.result) << c.name;
    bool told = false;
    for (const std::string& snap : s.snaps) told = told || snap.find("Cy: no account set up yet.") != std::string::npos;
    EXPECT_EQ(told, std::string(c.name) == "Cy without an account") << c.name;
    if (c.result < SIGN_ON_USER) { EXPECT_STREQ(ID, "ANN1") << c.name << ": the current user's account stays read"; }
    EXPECT_EQ(current_user, c.current_after) << c.name;
    EXPECT_EQ(user_dir(), c.current_after ? "USER2" : "USER1") << c.name;
    dos_stamp stamp;
    get_file_stamp("USER1\\GENIE.CFG", &stamp);
    bool stamped = stamp.date != config_missing_stamp.date;
    EXPECT_EQ(stamped, c.result >= 2) << c.name << ": the old user's last connection is set at the switch";
    if (c.result >= 2) {
      EXPECT_STREQ(ID, "BOB2") << "the new user's account is read";
      EXPECT_EQ(user_records[1].marker, USER_MARK_CURRENT);
      EXPECT_EQ(user_records[0].marker, USER_MARK_OTHER);
    }
    switch_user(0);
  }
}
