/*
 * Plays scripted keys to the launcher inside the test process and then checks its exit code, its
 * captured screen rows and the files it leaves. A run test makes a scratch directory, writes the
 * installation files it needs, queues keys and snapshots on the snapshot backend and calls
 * run_program; what was queued has to include the key that ends the run. Code 1 stands for
 * quitting and code 2 for a chosen application. Command-line scanning, the demo account and the
 * menu marking are tested by direct calls instead. Names, current user, screen and port map are
 * globals that outlive a call.
 */
#include "main/launcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "comm/port_map.h"
#include "config/settings.h"
#include "config/config_file.h"
#include "main/demo_install.h"
#include "main/startup.h"
#include "main/users.h"
#include "snapshot_screen.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "platform/user_slot.h"
#include "platform/version.h"
#include "sim/sim.h"
#include "term/macros.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {
// The cast keeps a character above 0x7F from being sign-extended to a negative value where char is
// signed.
key_word ch(char c) { return key_for_char(static_cast<uint8_t>(c)); }

// An installation that has been set up once (no first start).
void set_up_installation(const scratch_dir& dir) {
  // The directory is made by a relative name and the file is written through dir.path, so the
  // scratch directory has to be the current one when this is called.
  dos_mkdir("SYS");
  write_file(dir.path + "/SYS/ORUGENIE.CFG", "CFG=SYS\\ORUGENIE.CFG\r\n");
}

// The first line is a header and gives no item. In the rows after it the title fills the 18
// columns from column 2, the number stands in column 20 and the batch file's name, without .BAT,
// starts in column 22.
const char* two_applications =
    "Application list\r\n"
    "  Word Processor    1 WP       Writes letters\r\n"
    "  Text Editor       2 EDIT     A plain editor\r\n";

// Runs the program; the closing text it prints is caught and dropped.
int run_quietly(const start_options& options = {}) {
  // GoogleTest allows one stdout capture at a time, so a test that wants to check the closing text
  // calls run_program itself instead of going through here.
  testing::internal::CaptureStdout();
  int code = run_program(options);
  testing::internal::GetCapturedStdout();
  return code;
}

// The pull-down window under the bar title n.
window* pull_down(window* bar, int n) { return form_field(bar->frm, n)->box; }
}  // namespace

// The slash and the first letter decide, in either case, so "/Mono" equals "/m". With several
// options the last one wins: {"/C", "/M"} gives mono and {"/M", "/c"} colour. A dash, a bare
// slash, an unknown letter or a letter without its slash leaves the mode as it was.
TEST(CommandLine, SlashAndLetterChooseTheDisplay) {
  struct {
    std::vector<std::string> args;
    int mode;
  } cases[] = {
      {{}, DISPLAY_AUTO},
      {{"/m"}, DISPLAY_MONO},
      {{"/M"}, DISPLAY_MONO},
      {{"/Mono"}, DISPLAY_MONO},
      {{"-M"}, DISPLAY_AUTO},
      {{"/C", "/M"}, DISPLAY_MONO},
      {{"/M", "/c"}, DISPLAY_COLOUR},
      {{"/colour"}, DISPLAY_COLOUR},
      {{"/"}, DISPLAY_AUTO},
      {{"/X", "M"}, DISPLAY_AUTO},
      {{"/C", "other", "x"}, DISPLAY_COLOUR},
  };
  for (const auto& c : cases) {
    // The joined arguments name the failing row, since all rows share one EXPECT line.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(scan_command_line(c.args).display_mode, c.mode) << shown;
  }
  EXPECT_TRUE(scan_command_line({"/M", "--version"}).version);
  EXPECT_TRUE(scan_command_line({"--help"}).help);
  // Long options need both dashes; a single one is not taken as help.
  EXPECT_FALSE(scan_command_line({"-help"}).help);
}

TEST(CommandLine, PortMappingsAreNoDisplayOptions) {
  // Scanning writes the mappings into a global port map, so it is reset before the test, between
  // its two halves and at the end; otherwise mappings would leak into later checks.
  port_map_reset();
  // Ports are numbered from 1 on the command line and from 0 in the map: /COM2 becomes port 1 and
  // /com1 port 0. The mapping comes after /M because its "C" would turn the mode to colour if it
  // were read as /C.
  start_options o = scan_command_line({"/M", "/COM2=VIRTUAL", "/com1=/dev/ttyUSB0"});
  EXPECT_EQ(o.display_mode, DISPLAY_MONO) << "/COM... is no colour option";
  EXPECT_TRUE(o.bad_argument.empty());
  EXPECT_TRUE(port_is_virtual(1));
  EXPECT_EQ(port_device_for(0), "/dev/ttyUSB0");
  // A refused mapping comes back exactly as typed, even when a valid option follows it. Port 7 is
  // refused, and so is a device given as a bare name without a path.
  EXPECT_EQ(scan_command_line({"/COM7=VIRTUAL", "/C"}).bad_argument, "/COM7=VIRTUAL");
  EXPECT_EQ(scan_command_line({"/COM1=ttyS0"}).bad_argument, "/COM1=ttyS0");
  EXPECT_NE(usage_text().find("/COMn=DEVICE"), std::string::npos);
  port_map_reset();

  EXPECT_TRUE(scan_command_line({"--demo"}).demo);
  EXPECT_TRUE(port_is_virtual(0)) << "the demo dials through the built-in modem";
  scan_command_line({"--demo", "/COM1=/dev/ttyUSB0"});
  EXPECT_EQ(port_device_for(0), "/dev/ttyUSB0") << "a mapping after --demo wins";
  port_map_reset();
}

TEST(ProgramRun, F7QuitsWithCodeOneAndTheClosingText) {
  scratch_dir dir;
  set_up_installation(dir);
  snapshot_backend& s = use_snapshot_screen();
  // Snapshots and keys form one ordered script. This snapshot is queued ahead of F7, so it holds
  // the menu as it stood before the key ended the program.
  s.snap();
  s.keys({KEY_F7});
  testing::internal::CaptureStdout();
  int code = run_program(start_options{});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  // rfind with position 0 is a prefix test: the output must start with this text, and whatever
  // follows it is left unchecked.
  EXPECT_EQ(out.rfind(std::string("\n\rThank You for using ORU - Version ") + oru_version + "\n\r", 0), 0u) << out;
  ASSERT_EQ(s.snaps.size(), 1u);
  std::vector<std::string> rows = dump_rows(s.snaps[0]);
  EXPECT_EQ(rows[0].substr(0, 40), "  Tools   Communications   Users   Help ") << "no APPLI.DAT, no Applications";
  // The rows are UTF-8 and "░" takes three bytes, so four cells are 12 bytes. The plain ASCII bar
  // above needs no such factor.
  EXPECT_EQ(rows[1].substr(0, 3 * 4), "░░░░");
  EXPECT_EQ(rows[24].rfind(" F1 Help │  ", 0), 0u) << rows[24];
  // An attribute dump spends three characters on a cell, two hex digits and a space. Fifteen
  // characters are therefore five cells: " F1 " in 74 and the "H" of Help in 70.
  EXPECT_EQ(dump_rows(s.attrs[0])[24].substr(0, 15), "74 74 74 74 70 ");
  EXPECT_EQ(dump_rows(s.attrs[0])[1].substr(0, 6), "71 71 ");
  EXPECT_TRUE(dos_is_dir("USER1")) << "the first user's directory is made";
}

TEST(ProgramRun, AltXInAPullDownQuitsToo) {
  scratch_dir dir;
  set_up_installation(dir);
  snapshot_backend& s = use_snapshot_screen();
  // The "u" opens the Users pull-down first, so Alt-X is handled by the open menu and not by the
  // bar.
  s.keys({ch('u'), KEY_ALT_X});
  EXPECT_EQ(run_quietly(), 1);
}

// Without an option two colours mean mono, and eight or more mean colour. An explicit option
// overrides the display in both directions, as the last two rows show.
TEST(ProgramRun, TheDisplayDecidesColourWithoutAnOption) {
  struct {
    int colours;
    int option;
    bool mono;
  } cases[] = {
      {2, DISPLAY_AUTO, true},    {8, DISPLAY_AUTO, false}, {16, DISPLAY_AUTO, false},
      {2, DISPLAY_COLOUR, false}, {16, DISPLAY_MONO, true},
  };
  for (const auto& c : cases) {
    // Each row gets its own directory, so a file written by one run cannot change the next.
    scratch_dir dir;
    set_up_installation(dir);
    snapshot_backend& s = use_snapshot_screen(c.colours);
    s.keys({KEY_F7});
    start_options o;
    o.display_mode = c.option;
    run_quietly(o);
    EXPECT_EQ(screen().mono, c.mono) << c.colours << " colours, option " << c.option;
  }
}

// With SCRSIZE=1 the tallest of 50, 43 and 25 rows that fits is opened: 60 rows give 50, 45 give
// 43 and 30 give 25. SCRSIZE=0 keeps 25 rows even on a display of 60.
TEST(ProgramRun, LongScreenSettingOpensTheTallestModeTheDisplayHas) {
  struct {
    int display_rows;
    const char* scrsize;
    int rows;
  } cases[] = {{60, "1", 50}, {45, "1", 43}, {30, "1", 25}, {60, "0", 25}};
  for (const auto& c : cases) {
    scratch_dir dir;
    set_up_installation(dir);
    write_file(dir.path + "/SYS/ORU_USER.CFG", std::string("CFG=x\r\nSCRSIZE=") + c.scrsize + "\r\n");
    snapshot_backend& s = use_snapshot_screen();
    // The display's height has to be set before the run, because the program picks its mode while
    // starting.
    s.rows = c.display_rows;
    s.snap();
    s.keys({KEY_F7});
    run_quietly();
    EXPECT_EQ(screen().rows, c.rows) << c.display_rows << " rows, SCRSIZE " << c.scrsize;
    ASSERT_EQ(s.snaps.size(), 1u);
    // The help line belongs to the last row of the chosen mode, not of the display: with 45
    // display rows and 43 in use it is at index 42.
    EXPECT_EQ(dump_rows(s.snaps[0])[c.rows - 1].substr(0, 8), " F1 Help") << "the last row is the help line";
  }
}

TEST(ProgramRun, FirstStartShowsTheDocumentationAndInstallsTheFiles) {
  // set_up_installation is left out on purpose: the missing SYS\ORUGENIE.CFG is what makes this a
  // first start.
  scratch_dir dir;
  snapshot_backend& s = use_snapshot_screen();
  s.snap();
  s.keys({KEY_ESC});
  s.snap();
  // First Time: no account yet; Setup & Preferences left without saving.
  s.keys({KEY_ESC, KEY_ESC, KEY_ESC});
  s.keys({KEY_F7});
  EXPECT_EQ(run_quietly(), 1);
  ASSERT_EQ(s.snaps.size(), 2u);
  EXPECT_NE(s.snaps[0].find("► View Documentation ◄"), std::string::npos) << s.snaps[0];
  EXPECT_EQ(s.snaps[1].find("View Documentation"), std::string::npos) << s.snaps[1];
  EXPECT_NE(s.snaps[1].find("Do you have a GEnie User Account and ID?"), std::string::npos) << s.snaps[1];
  EXPECT_TRUE(dos_exists("SYS\\ORUGENIE.CFG"));  // the sign-up number
  // Only lower bounds are checked here, so the texts can be edited without touching the test.
  EXPECT_GT(dos_file_length("ORU.HLP"), 1000);
  EXPECT_GT(dos_file_length("ORU.DOC"), 1000);
  EXPECT_GT(dos_file_length("SYS\\ORU.SH"), 100);
  EXPECT_EQ(file_bytes("ORUSPELL.DIC"), read_file(ORU_BINARY_DIR "/src/main/ORUSPELL.DIC"));  // as the build packed it
  EXPECT_TRUE(dos_exists("SYS\\ORU_USER.CFG"));
  EXPECT_EQ(std::string(ID1), "You");
}

TEST(ProgramRun, TheDemoInstallationsFirstUserIsTheDemoAccount) {
  scratch_dir dir;
  ASSERT_EQ(prepare_demo_installation(), 1);
  load_user_table();
  // The name table counts users from 0 and the account path from 1, so ID_N[0] and
  // account_config_path(1) belong to the same user.
  EXPECT_STREQ(ID_N[0], sim_demo_name);
  read_config(account_config_path(1), account_table, account_table_count);
  EXPECT_STREQ(ID, sim_demo_id);
  EXPECT_STREQ(MAIL, sim_demo_mail);
  EXPECT_STREQ(MAILNAME, sim_demo_name);
  // An account that has logged on before: Go Online logs on as usual.
  dos_stamp stamp;
  ASSERT_EQ(get_file_stamp(account_config_path(1), &stamp), 1);
  EXPECT_NE(stamp.date, config_missing_stamp.date);
}

// The counterpart of the first start, which installs both files: here an existing ORU.DOC keeps
// its content and an absent ORU.HLP is not put back.
TEST(ProgramRun, AnInstallationKeepsItsOwnFilesAndMissingHelpStaysMissing) {
  scratch_dir dir;
  set_up_installation(dir);
  write_file(dir.path + "/ORU.DOC", "our own text\n");
  load_user_table();  // SYS\ORU_USER.CFG exists: no new installation
  snapshot_backend& s = use_snapshot_screen();
  s.keys({KEY_F7});
  run_quietly();
  EXPECT_EQ(read_file(dir.path + "/ORU.DOC"), "our own text\n");
  EXPECT_FALSE(dos_exists("ORU.HLP"));
}

TEST(Applications, HeaderAndTwoLinesGiveTwoItemsAndTheSecondEndsWithCodeTwo) {
  scratch_dir dir;
  set_up_installation(dir);
  write_file(dir.path + "/SYS/APPLI.DAT", two_applications);
  // The length is passed because the data holds a NUL byte, where a plain C string would end. NUL,
  // 0x1A (the DOS end-of-file mark) and 0xFF must all come through the copy unchanged, so it has
  // to be binary.
  std::string batch("#!/bin/sh\r\nedit \"$@\"\n\x1a\x00\xff tail", 27);
  write_file(dir.path + "/SYS/EDIT.BAT", batch);
  // An older batch file is already in place, so the comparison after the run also proves that it
  // is replaced and not appended to.
  write_file(dir.path + "/SYS/ORUTEMP.BAT", "stale");
  snapshot_backend& s = use_snapshot_screen();
  s.keys({ch('a')});
  s.snap();
  s.keys({KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(run_quietly(), 2);
  EXPECT_EQ(read_file(dir.path + "/SYS/ORUTEMP.BAT"), batch);
  ASSERT_EQ(s.snaps.size(), 1u);
  std::vector<std::string> rows = dump_rows(s.snaps[0]);
  // With items in APPLI.DAT the bar gains a title in second place, which moves Communications,
  // Users and Help one index up.
  EXPECT_EQ(rows[0].substr(0, 55), "  Tools   Applications   Communications   Users   Help ");
  EXPECT_NE(rows[1].find("┌──────────────────┐"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find("│Word Processor    │"), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find("│Text Editor       │"), std::string::npos) << rows[3];
  EXPECT_NE(rows[4].find("└──────────────────┘"), std::string::npos) << "exactly two items: " << rows[4];
}

TEST(Applications, AFailedCopyLeavesNoBatchFileForTheScript) {
  scratch_dir dir;
  set_up_installation(dir);
  write_file(dir.path + "/SYS/APPLI.DAT",
             "header\r\n"
             "  Missing           1 NOFILE   No such batch file\r\n"
             "  Elsewhere         2 ..\\..\\X  A path out of SYS\r\n");
  write_file(dir.path + "/X.BAT", "outside");
  for (int item = 0; item < 2; ++item) {
    // The file is written anew for each item, so its absence afterwards proves that this run
    // removed it. The exit code is still 2, and a leftover file would make the starting script run
    // the previous application again.
    write_file(dir.path + "/SYS/ORUTEMP.BAT", "the last application");
    snapshot_backend& s = use_snapshot_screen();
    s.keys({ch('a')});
    if (item) s.keys({KEY_DOWN});
    s.keys({KEY_ENTER});
    EXPECT_EQ(run_quietly(), 2) << "item " << item;
    EXPECT_FALSE(dos_exists("SYS\\ORUTEMP.BAT")) << "item " << item;
  }
}

TEST(Applications, DamagedFilesNeverStopTheLauncher) {
  // Covers an empty file, a header without a line end, lines too short for the columns, a line of
  // 300 characters, a letter in the number's column, control bytes with embedded NULs, and blank
  // lines.
  const std::string cases[] = {
      "",
      "only a header",
      "header\r\nshort\r\n\r\nx\r\n",
      "header\n" + std::string(300, 'L') + "\n",
      "header\r\n  Title here        X BATCH    non-digit number\r\n",
      std::string("header\r\n\x00\x01\xff\xfe  \x7f\x80 binary \x1b[2J\x00 more\r\n", 34),
      "header\r\n" + std::string(20, '\n'),
  };
  for (const std::string& bytes : cases) {
    scratch_dir dir;
    set_up_installation(dir);
    write_file(dir.path + "/SYS/APPLI.DAT", bytes);
    snapshot_backend& s = use_snapshot_screen();
    // One key sequence has to suit both a bar with an Applications title and one without it. Code
    // 1 shows that F7 was reached and that no damaged line was started as an application.
    s.keys({ch('a'), KEY_DOWN, KEY_UP, KEY_ESC, KEY_F7});
    EXPECT_EQ(run_quietly(), 1);
  }
}

TEST(LauncherMenu, UsersItemsAndTheMarkingPass) {
  scratch_dir dir;
  load_user_table();
  application_table apps;
  // There is no APPLI.DAT in this directory, so the table stays without items and the bar has four
  // titles; the pull_down indexes 0, 2 and 3 below rely on that.
  read_application_file(apps);
  use_snapshot_screen();
  for (int users : {1, 2}) {
    if (users == 2) strcpy(ID2, "Second");
    load_user_table();
    if (users == 2) {
      // The name is set again after the load, so the menu sees two users whether or not loading
      // rewrites ID2.
      strcpy(ID2, "Second");
      user_records[1] = {USER_MARK_OTHER, ' '};
    }
    launcher_menu m;
    build_launcher_menu(m, apps, false);
    window* bar = build_launcher_bar(m);
    ASSERT_NE(bar, nullptr);
    // Marking works on the fields of the finished windows, so it has to follow build_launcher_bar.
    mark_launcher_menu(bar, m);
    window* tools = pull_down(bar, 0);
    window* people = pull_down(bar, 2);
    window* help = pull_down(bar, 3);
    ASSERT_EQ(form_field_count(people->frm), users);
    field* current = form_field(people->frm, 0);
    EXPECT_EQ(static_cast<uint8_t>(current->picture[0]), USER_MARK_CURRENT);
    // The current user is greyed only if there is another one to switch to. With a single user the
    // field stays selectable, as it is the only one in the pull-down.
    EXPECT_EQ(current->is_protected, users == 2) << users << " users";
    if (users == 2) {
      EXPECT_EQ(current->attr_normal, 0x78);
      EXPECT_FALSE(form_field(people->frm, 1)->is_protected);
    }
    EXPECT_TRUE(form_field(tools->frm, 5)->is_protected) << "the separator";
    EXPECT_EQ(form_field(tools->frm, 5)->attr_normal, 0x70);
    EXPECT_FALSE(form_field(tools->frm, 6)->is_protected);
    EXPECT_TRUE(form_field(help->frm, 4)->is_protected);
    // Painted, the rows keep their own colours from the first cell on: no
    // hot-key colour on the separator's first "─" nor on the greyed "√".
    window_paint(tools);
    // Item n is painted n rows below the window's first row, so row + 5 is the separator checked
    // above as field 5.
    EXPECT_EQ(screen_attrs(tools->row + 5, tools->col, 3), "70 70 70");
    window_hide(tools);
    if (users == 2) {
      window_paint(people);
      EXPECT_EQ(screen_attrs(people->row, people->col, 3), "78 78 78");
      window_hide(people);
    }
    // Each round builds a new bar, so the old one is closed before the next user count is tried.
    window_close(bar);
  }
}

TEST(LauncherMenu, SwitchingUsersCreatesTheDirectoryAndMovesTheCheckMark) {
  scratch_dir dir;
  set_up_installation(dir);
  write_file(dir.path + "/SYS/ORU_USER.CFG", "CFG=x\r\nID1=Ann\r\nID2=Bob\r\n");
  // Only Ann's directory exists beforehand, so USER2 can come only from the switch. Her macro list
  // gives the first macro a description, which makes its return to "..." visible below.
  std::filesystem::create_directory(dir.path + "/USER1");
  write_file(dir.path + "/USER1/KEYB_MAC.LST", "01 Ann's logon\r\n");
  snapshot_backend& s = use_snapshot_screen();
  // The current user is greyed, so Enter in the Users pull-down takes Bob.
  s.keys({ch('u'), KEY_ENTER, ch('u')});
  s.snap();
  s.keys({KEY_ESC, KEY_F7});
  EXPECT_EQ(run_quietly(), 1);
  EXPECT_TRUE(dos_is_dir("USER2"));
  // current_user counts from 0 and the directories from 1, so index 1 goes with USER2.
  EXPECT_EQ(current_user, 1);
  EXPECT_EQ(user_dir(), "USER2") << "mail and account files follow the switch";
  EXPECT_STREQ(macro_descriptions[0], "...") << "Bob has no macros of his own";
  ASSERT_EQ(s.snaps.size(), 1u);
  std::vector<std::string> rows = dump_rows(s.snaps[0]);
  // The rows keep their order after the switch; only the check mark moves, and Ann's row has a
  // blank in its place.
  EXPECT_NE(rows[2].find("│  Ann"), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find("│√ Bob"), std::string::npos) << rows[3];
}

TEST(LauncherMenu, TheSetupItemsOpenTheirScreens) {
  scratch_dir dir;
  set_up_installation(dir);
  snapshot_backend& s = use_snapshot_screen();
  // Setup & Preferences and User Setup open their screens (each left with
  // Esc and not saved).
  s.keys({ch('c'), ch('s')});
  s.snap();
  s.keys({KEY_ESC, KEY_ESC, ch('c'), ch('u')});
  s.snap();
  s.keys({KEY_ESC, KEY_ESC, KEY_F7});
  EXPECT_EQ(run_quietly(), 1);
  ASSERT_EQ(s.snaps.size(), 2u);
  EXPECT_NE(s.snaps[0].find("Access Phone Number"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[1].find("GEnie User ID"), std::string::npos) << s.snaps[1];
}

TEST(LauncherMenu, HotKeysOfTheToolsItemsOpenTheirScreens) {
  struct {
    char key;
    const char* shows;
  } cases[] = {
      {'h', "► Hardware Preferences ◄"}, {'t', "► Test Sound ◄"},         {'u', "► Users Manager ◄"},
      {'p', "► Path Setup ◄"},           {'i', "► View Documentation ◄"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    set_up_installation(dir);
    snapshot_backend& s = use_snapshot_screen();
    // The first key opens Tools and the second is the item's hot key, so for Test Sound the same
    // letter is sent twice with two meanings.
    s.keys({ch('t'), ch(c.key)});
    s.snap();
    s.keys({KEY_ESC, ch('n'), KEY_ESC, KEY_F7});
    EXPECT_EQ(run_quietly(), 1);
    // This has to be an ASSERT: if the run took no snapshot, the next line would index an empty
    // vector.
    ASSERT_FALSE(s.snaps.empty()) << c.key;
    EXPECT_NE(s.snaps[0].find(c.shows), std::string::npos) << c.key << "\n" << s.snaps[0];
  }
}

TEST(LauncherMenu, NamesAndTitlesCannotFormNotation) {
  scratch_dir dir;
  set_up_installation(dir);
  // The characters that would act as notation in a menu are replaced one for one: "]" becomes "}",
  // "@" becomes "*" and "#" becomes "$", so "x[y]#z" shows as "x[y}$z". The "[" stays, and "%d"
  // and "%s" must appear literally, which shows that names are not used as a format string.
  write_file(dir.path + "/SYS/ORU_USER.CFG", "CFG=x\r\nID1=A]B@C%d\r\nID2=x[y]#z\r\n");
  write_file(dir.path + "/SYS/APPLI.DAT", "header\r\n  Ti]tle@x %s #1    1 WP       text\r\n");
  snapshot_backend& s = use_snapshot_screen();
  s.keys({ch('u')});
  s.snap();
  s.keys({KEY_ESC, ch('a')});
  s.snap();
  s.keys({KEY_ESC, KEY_F7});
  EXPECT_EQ(run_quietly(), 1);
  ASSERT_EQ(s.snaps.size(), 2u);
  EXPECT_NE(s.snaps[0].find("√ A}B*C%d"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[0].find("  x[y}$z"), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[1].find("Ti}tle*x %s $1"), std::string::npos) << s.snaps[1];
}

TEST(LauncherMenu, F2AndF3OpenTheColourSetupAndTheFreeMemoryWindow) {
  scratch_dir dir;
  set_up_installation(dir);
  snapshot_backend& s = use_snapshot_screen();
  s.keys({KEY_F3});
  s.snap();
  // F3 was pressed on the bar; F2 is pressed with the Tools pull-down open, so the function keys
  // are tried in both places.
  s.keys({KEY_SPACE, ch('t'), KEY_F2});
  s.snap();
  s.keys({KEY_ESC, KEY_ESC, KEY_F7});
  EXPECT_EQ(run_quietly(), 1);
  ASSERT_EQ(s.snaps.size(), 2u);
  EXPECT_NE(s.snaps[0].find(" bytes free "), std::string::npos) << s.snaps[0];
  EXPECT_NE(s.snaps[1].find("Regular Text Color"), std::string::npos) << s.snaps[1];
}
