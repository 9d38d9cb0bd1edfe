// The oru program on a real terminal: tmux runs it in a fresh installation
// directory, the test types with send-keys and reads the screen with
// capture-pane.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tmux_session.h"

// The index of services on the demo service: indeX while connected asks to
// fetch the missing index, captures the listing, converts it (the text file
// goes), logs off and lists the products; Go on the IBM PC RoundTable logs
// on straight to its page.
TEST(OruOnTerminal, IndexOfServicesFetchedListedAndGoneTo) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  ASSERT_TRUE(t.wait_for("CONNECT")) << t.screen();
  ASSERT_TRUE(t.esc_then("GEnie Online Services")) << t.screen();
  t.tmux("send-keys x");
  ASSERT_TRUE(t.wait_for("Do you want to download the Index file?")) << t.screen();
  t.tmux("send-keys Enter");
  // Fetched, converted and logged off: the list of the products.
  ASSERT_TRUE(t.wait_for("─ Page ──────────── Description ───")) << t.screen();
  EXPECT_TRUE(t.wait_for("   100  GEnie*Basic Services")) << t.screen();
  EXPECT_TRUE(t.wait_for("   615  IBM PC RoundTable                     IBMPC")) << t.screen();
  EXPECT_TRUE(t.wait_for(" LOCAL ")) << t.screen();
  struct stat st {};
  EXPECT_NE(stat((t.install + "/SYS/GE_INDEX.TXT").c_str(), &st), 0);
  EXPECT_EQ(stat((t.install + "/SYS/GE_INDEX.DAT").c_str(), &st), 0);
  // The fourth product, its details, and Go.
  t.tmux("send-keys Down Down Down Enter");
  ASSERT_TRUE(t.wait_for("Product: IBM PC RoundTable")) << t.screen();
  EXPECT_TRUE(t.wait_for("Page #: 615")) << t.screen();
  EXPECT_TRUE(t.wait_for("Everything for the IBM PC and compatibles:")) << t.screen();
  t.tmux("send-keys g");
  // This second logon fetches the demo's waiting letters, and their In-Basket
  // opens over the page at once: the page is the first text of the session.
  ASSERT_TRUE(t.wait_for("► In-Basket ◄")) << t.screen();
  EXPECT_TRUE(t.wait_for("CONNECT")) << t.screen();
  ASSERT_TRUE(t.esc("► In-Basket ◄")) << t.screen();
  t.tmux("send-keys Home");
  ASSERT_TRUE(t.wait_for("─Session─")) << t.screen();
  t.tmux("send-keys Home");
  EXPECT_TRUE(t.wait_for("IBM PC RoundTable                       Page 615")) << t.screen();
  EXPECT_TRUE(t.wait_for(" 1. IBM PC Bulletin Board")) << t.screen();
}

TEST(OruOnTerminal, FirstStartDocumentationMenusAboutAndQuit) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.start();
  ASSERT_TRUE(t.wait_for("► View Documentation ◄")) << t.screen();
  EXPECT_TRUE(t.wait_for("ORU - Version 1.12")) << t.screen();
  t.tmux("send-keys PageDown");
  ASSERT_TRUE(t.wait_gone("WHAT ORU DOES")) << t.screen();
  ASSERT_TRUE(t.esc_then("Do you have a GEnie User Account and ID?")) << t.screen();
  ASSERT_TRUE(t.leave_first_time()) << t.screen();
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  EXPECT_TRUE(t.wait_for(" F1 Help │"));
  EXPECT_TRUE(t.wait_for("░░░░░░░░"));
  t.tmux("send-keys t");
  ASSERT_TRUE(t.wait_for("│ Hardware Preferences...    │")) << t.screen();
  EXPECT_TRUE(t.wait_for("│ Exit                 Alt-X │")) << t.screen();
  t.tmux("send-keys Right");
  ASSERT_TRUE(t.wait_for("Go Online...")) << t.screen();
  ASSERT_TRUE(t.esc("Go Online...")) << t.screen();
  t.tmux("send-keys h a");
  ASSERT_TRUE(t.wait_for("► About ◄")) << t.screen();
  EXPECT_TRUE(t.wait_for("oRu  1.12")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_gone("► About ◄")) << t.screen();
  t.tmux("send-keys F7");
  EXPECT_EQ(t.exit_code(), "1");
  EXPECT_TRUE(t.wait_for("Thank You for using ORU - Version 1.12")) << t.screen();
  EXPECT_EQ(t.wait_format("#{alternate_on}#{cursor_flag}#{mouse_any_flag}", "010"), "010");
  // The new installation holds its files now.
  for (const char* name : {"/ORU.HLP", "/ORU.DOC", "/ORUSPELL.DIC", "/SYS/ORU.SH", "/SYS/ORU_USER.CFG"}) {
    struct stat st {};
    EXPECT_EQ(stat((t.install + name).c_str(), &st), 0) << name;
  }
}

TEST(OruOnTerminal, HelpFromTheMenuAndF1) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.start_at_menu()) << t.screen();
  t.tmux("send-keys h Enter");
  ASSERT_TRUE(t.wait_for("Press Esc to leave help, Backspace for previous help screen.")) << t.screen();
  ASSERT_TRUE(t.esc("Press Esc to leave help")) << t.screen();
  t.tmux("send-keys t F1");
  ASSERT_TRUE(t.wait_for("Press Esc to leave help")) << t.screen();
  EXPECT_TRUE(t.wait_for("Hardware Preferences")) << "the item's own topic: " << t.screen();
  ASSERT_TRUE(t.esc("Press Esc to leave help")) << t.screen();
  t.tmux("send-keys M-x");
  EXPECT_EQ(t.exit_code(), "1");
}

TEST(OruOnTerminal, AnApplicationRunsThroughTheStartingScript) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.set_up();
  std::ofstream(t.install + "/SYS/APPLI.DAT") << "Applications\n  Hello             1 HELLO    Says hello\n";
  std::ofstream(t.install + "/SYS/HELLO.BAT") << "echo ran-the-application > hello.out\n";
  std::ifstream in(std::string(ORU_SOURCE_DIR) + "/data/ORU.SH", std::ios::binary);
  std::ofstream(t.install + "/SYS/ORU.SH", std::ios::binary) << in.rdbuf();
  t.start("", "sh SYS/ORU.SH");
  ASSERT_TRUE(t.wait_for("Applications")) << t.screen();
  t.tmux("send-keys a");
  ASSERT_TRUE(t.wait_for("│Hello             │")) << t.screen();
  t.tmux("send-keys Enter");
  // ORU ends with 2, the script runs the batch file and starts ORU again.
  std::string out;
  eventually([&] {
    std::ifstream f(t.install + "/hello.out");
    return static_cast<bool>(std::getline(f, out)) && !out.empty();
  });
  EXPECT_EQ(out, "ran-the-application");
  ASSERT_TRUE(t.wait_for("Applications")) << t.screen();
  t.tmux("send-keys F7");
  EXPECT_EQ(t.exit_code(), "1");
  EXPECT_TRUE(t.wait_for("Thank You for using ORU - Version 1.12")) << t.screen();
}

TEST(OruOnTerminal, JumpToDosGivesTheTerminalToAShellAndComesBack) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.start_at_menu()) << t.screen();
  t.tmux("send-keys M-j");
  ASSERT_TRUE(t.wait_for("Use ONLY DOS command. DO NOT run an other software.")) << t.screen();
  EXPECT_TRUE(t.wait_for("ORU Software Version 1.12"));
  EXPECT_EQ(t.wait_format("#{alternate_on}#{mouse_any_flag}", "00"), "00");
  t.tmux("send-keys 'echo \"[$PROMPT]\"' Enter");
  ASSERT_TRUE(t.wait_for("[Enter 'EXIT' to return to ORU$_$p$g]")) << t.screen();
  t.tmux("send-keys exit Enter");
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  EXPECT_EQ(t.wait_format("#{alternate_on}#{mouse_any_flag}", "11"), "11");
  // The menu item does the same.
  t.tmux("send-keys t j");
  ASSERT_TRUE(t.wait_for("Use ONLY DOS command.")) << t.screen();
  t.tmux("send-keys exit Enter");
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  t.tmux("send-keys F7");
  EXPECT_EQ(t.exit_code(), "1");
}

TEST(OruOnTerminal, TooSmallTerminalWaitsForAResize) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.start_at_menu()) << t.screen();
  t.tmux("resize-window -x 70 -y 20");
  ASSERT_TRUE(t.wait_for("ORU needs a terminal of at least 80 x 25")) << t.screen();
  t.tmux("send-keys F7");  // not taken while the terminal is too small
  ASSERT_TRUE(t.wait_keys_taken());
  t.tmux("resize-window -x 90 -y 30");
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  t.tmux("send-keys F7");
  EXPECT_EQ(t.exit_code(), "1");
}

TEST(OruOnTerminal, TerminalIsRestoredWhenTheProgramIsKilled) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGUSR1, SIGALRM}) {
    tmux_session t;
    ASSERT_TRUE(t.start_at_menu()) << t.screen();
    EXPECT_EQ(t.wait_format("#{alternate_on}#{mouse_any_flag}", "11"), "11");
    std::string pid = t.oru_pid();
    ASSERT_FALSE(pid.empty());
    kill(std::stoi(pid), sig);
    std::string code = t.exit_code();
    if (sig == SIGSEGV)  // a sanitizer build reports the crash and exits 1
      EXPECT_TRUE(code == "139" || code == "1") << code;
    else EXPECT_EQ(code, std::to_string(128 + sig)) << "signal " << sig;
    EXPECT_EQ(t.wait_format("#{alternate_on}#{cursor_flag}#{mouse_any_flag}", "010"), "010") << "signal " << sig;
  }
}

// A reader of a pipe going away does not end ORU: SIGPIPE is ignored.
TEST(OruOnTerminal, SigpipeDoesNotEndTheProgram) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.start_at_menu()) << t.screen();
  std::string pid = t.oru_pid();
  ASSERT_FALSE(pid.empty());
  kill(std::stoi(pid), SIGPIPE);
  t.tmux("send-keys F7");
  EXPECT_EQ(t.exit_code(), "1");
}

// Keys typed while ORU could not read them, before a signal ended it, are
// not left for the shell that gets the terminal back.
TEST(OruOnTerminal, KeysTypedBeforeTheEndAreNotLeftForTheShell) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.start_at_menu()) << t.screen();
  std::string pid = t.oru_pid();
  ASSERT_FALSE(pid.empty());
  kill(std::stoi(pid), SIGSTOP);
  t.tmux("send-keys -l 'echo typed-ahead'");
  std::string tty = t.format("#{pane_tty}");
  int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  int waiting = 0;
  EXPECT_TRUE(eventually([&] { return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0; }));
  kill(std::stoi(pid), SIGTERM);
  kill(std::stoi(pid), SIGCONT);
  EXPECT_EQ(t.exit_code(), std::to_string(128 + SIGTERM));
  EXPECT_EQ(ioctl(fd, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0) << "keys left for the shell";
  close(fd);
}

TEST(OruOnTerminal, MonochromeOptionShowsNoColours) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* option : {"", "/M"}) {
    tmux_session t;
    t.start(option);
    ASSERT_TRUE(t.wait_for("► View Documentation ◄")) << t.screen();
    // The viewer's blue background; in colour it may still be on its way.
    auto blue = [&] { return t.tmux("capture-pane -p -e").find("44m") != std::string::npos; };
    if (*option == 0) EXPECT_TRUE(eventually(blue));
    else {
      ASSERT_TRUE(t.wait_for(" F1 Help │")) << t.screen();  // the last row: all is drawn
      EXPECT_FALSE(blue()) << "option " << option;
    }
    ASSERT_TRUE(t.esc_then("Do you have a GEnie User Account and ID?")) << t.screen();
    ASSERT_TRUE(t.leave_first_time()) << t.screen();
    ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
    t.tmux("send-keys F7");
    EXPECT_EQ(t.exit_code(), "1");
  }
}

TEST(OruOnTerminal, SpellCheckerOffersACorrectionAndMakesIt) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  // The demo dials the simulated service; a letter is written on the desk.
  ASSERT_TRUE(t.go_online()) << t.screen();
  ASSERT_TRUE(t.esc_then("GEnie Online Services")) << t.screen();
  t.tmux("send-keys w");
  ASSERT_TRUE(t.wait_for("Write a message")) << t.screen();
  // The address, past CC to the subject, then the text.
  t.tmux("send-keys -l J.SMITH");
  t.tmux("send-keys Tab Tab");
  t.tmux("send-keys -l Plans");
  t.tmux("send-keys Tab");
  t.tmux("send-keys -l 'I definately agree tonihgt.'");
  ASSERT_TRUE(t.wait_for("│I definately agree tonihgt.")) << t.screen();
  t.tmux("send-keys M-k");
  ASSERT_TRUE(t.wait_for("─ Spell Checker ─")) << t.screen();
  EXPECT_TRUE(t.wait_for("Edit:│ definately")) << t.screen();
  ASSERT_TRUE(t.wait_for("1. definitely")) << t.screen();
  t.tmux("send-keys 1");
  // Two letters swapped at the end: the word one edit away.
  EXPECT_TRUE(t.wait_for("Edit:│ tonihgt")) << t.screen();
  ASSERT_TRUE(t.wait_for("1. tonight")) << t.screen();
  t.tmux("send-keys 1");
  ASSERT_TRUE(t.wait_gone("─ Spell Checker ─")) << t.screen();
  EXPECT_TRUE(t.wait_for("│I definitely agree tonight.")) << t.screen();
  // What goes to the Out-Basket is the corrected text.
  t.tmux("send-keys M-o");
  ASSERT_TRUE(t.wait_gone("Write a message")) << t.screen();
  std::string letter;
  for (const auto& e : std::filesystem::directory_iterator(t.install + "/USER1"))
    if (e.path().extension() == ".OUB") letter = read_file(e.path());
  EXPECT_NE(letter.find("I definitely agree tonight."), std::string::npos) << letter;
}

TEST(OruOnTerminal, VersionAndHelpNeedNoTerminal) {
  std::string oru = std::string(ORU_BINARY_DIR) + "/src/main/oru";
  EXPECT_EQ(run(oru + " --version </dev/null"), "ORU - Version 1.12\n");
  EXPECT_NE(run(oru + " --help </dev/null").find("Usage: oru"), std::string::npos);
  // A refused start writes nothing into the directory it was started in.
  scratch_dir dir;
  EXPECT_NE(run("cd " + dir.path + " && " + oru + " </dev/null 2>&1").find("ORU needs a terminal"), std::string::npos);
  EXPECT_EQ(run("ls -A " + dir.path), "");
}

namespace {

// The letters fetched into a user directory (.INN files).
int letters_in(const std::string& user_dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(user_dir))
    if (e.path().extension() == ".INN") ++n;
  return n;
}

}  // namespace

TEST(OruOnTerminal, MacroDefinedInTheKeyboardMacroScreenIsSentByItsKey) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  // Alt-K in terminal mode, Alt-F1's editor: the text, then its description.
  t.tmux("send-keys M-k");
  ASSERT_TRUE(t.wait_for("Keyboard Macro")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_for("Keystroke: Alt-F1")) << t.screen();
  t.tmux("send-keys M615 BTab 'IBM PC' M-x");
  ASSERT_TRUE(t.wait_for("Alt-F1     IBM PC")) << t.screen();
  ASSERT_TRUE(t.esc("Keyboard Macro")) << t.screen();
  // The key sends the macro's first line; Alt-F1's shows at the prompt.
  t.tmux("send-keys M-F1");
  EXPECT_TRUE(t.wait_for("<H>elp?M615")) << t.screen();
  EXPECT_TRUE(t.wait_for("Page 615")) << t.screen();
  EXPECT_EQ(read_file(t.install + "/USER1/KEYB_MAC.101"), "M615\r\n");
  EXPECT_EQ(read_file(t.install + "/USER1/KEYB_MAC.LST").substr(0, 25), "01 IBM PC              \r\n");
}

// Right in terminal mode: the missing index is fetched in this call, which
// goes on; Go moves to the product's page; the next Right opens the index at
// once. (One logon only: the next would fetch the demo's letters first.)
TEST(OruOnTerminal, RightInTheTerminalFetchesTheIndexAndGoesToAPage) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  t.tmux("send-keys Right");
  ASSERT_TRUE(t.wait_for("Do you want to download the Index file?")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_for("─ Page ──────────── Description ───")) << t.screen();
  EXPECT_TRUE(t.wait_for("   615  IBM PC RoundTable                     IBMPC")) << t.screen();
  EXPECT_NE(t.screen().find("CONNECT"), std::string::npos) << t.screen();
  EXPECT_FALSE(std::filesystem::exists(t.install + "/SYS/GE_INDEX.TXT"));
  EXPECT_TRUE(std::filesystem::exists(t.install + "/SYS/GE_INDEX.DAT"));
  t.tmux("send-keys Down Down Down Enter");
  ASSERT_TRUE(t.wait_for("Product: IBM PC RoundTable")) << t.screen();
  t.tmux("send-keys g");
  ASSERT_TRUE(t.wait_for("IBM PC RoundTable                       Page 615")) << t.screen();
  ASSERT_TRUE(t.wait_for("Enter #, <P>revious, or <H>elp?")) << t.screen();
  t.tmux("send-keys Right");
  ASSERT_TRUE(t.wait_for("─ Page ──────────── Description ───")) << t.screen();
  EXPECT_EQ(t.screen().find("Do you want to download"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.esc("─ Page ──────────── Description ───")) << t.screen();
}

TEST(OruOnTerminal, FavoritePlaceChosenWhileConnectedMovesToItsPage) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  // From the desk's Favorite P.: the fourth default place.
  ASSERT_TRUE(t.esc_then("GEnie Online Services")) << t.screen();
  t.tmux("send-keys p");
  ASSERT_TRUE(t.wait_for("IBM PC RoundTable Bulletin Board     M615;1")) << t.screen();
  t.tmux("send-keys Down Down Down Enter");
  EXPECT_TRUE(t.wait_for("<H>elp?M615;1")) << t.screen();
  EXPECT_TRUE(t.wait_for("Board: R read, R # one message, *U reply, Q quit>")) << t.screen();
  // It is on top now, chosen once; Alt-P in the terminal shows it so.
  t.tmux("send-keys M-p");
  ASSERT_TRUE(t.wait_for("Favorite Places")) << t.screen();
  std::string list = t.screen();
  size_t top = list.find("│ IBM PC RoundTable Bulletin Board     M615;1          1  ");
  EXPECT_NE(top, std::string::npos) << list;
  EXPECT_LT(top, list.find("GENIEus RoundTable Bulletin Board")) << list;
  EXPECT_TRUE(t.esc("Favorite Places")) << t.screen();
  EXPECT_EQ(read_file(t.install + "/USER1/FAVORITE.LST").size(), 20u * 58u);
}

TEST(OruOnTerminal, BulletinReplyPostedWithAltRIsOnTheBoard) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  t.tmux("send-keys 'M615;1' Enter");
  ASSERT_TRUE(t.wait_for("Board: R read, R # one message, *U reply, Q quit>")) << t.screen();
  t.tmux("send-keys M-r");
  ASSERT_TRUE(t.wait_for("Reply Bulletin Board")) << t.screen();
  t.tmux("send-keys 'Thanks for the new programs.' Enter 'Demo User' M-s");
  ASSERT_TRUE(t.wait_for("Message 2 posted.")) << t.screen();
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(t.install + "/BULLETIN.TMP"); }));
  std::string post = read_file(t.install + "/HOSTSIM/boards/615/00002.msg");
  EXPECT_NE(post.find("Thanks for the new programs.\nDemo User"), std::string::npos) << post;
  // Read back from the board.
  t.tmux("send-keys 'R 2' Enter");
  EXPECT_TRUE(t.wait_for("From DEMO.USER")) << t.screen();
}

TEST(OruOnTerminal, GoOnlineToTheDemoServiceAndBack) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.start("--demo");
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  t.as_first_logon();
  t.tmux("send-keys c");
  ASSERT_TRUE(t.wait_for("Go Online...")) << t.screen();
  t.tmux("send-keys Enter");
  // The logon's progress, then the service's first page in terminal mode.
  ASSERT_TRUE(t.wait_for("Log On to GEnie Online Services")) << t.screen();
  ASSERT_TRUE(t.wait_for("Enter #, <P>revious, or <H>elp?")) << t.screen();
  EXPECT_TRUE(t.wait_for("│ CONNECT │")) << t.screen();
  EXPECT_TRUE(t.wait_for("-=[ oRu 1.12 ]=-")) << t.screen();
  // A page move typed at the prompt.
  t.tmux("send-keys M200 Enter");
  ASSERT_TRUE(t.wait_for("Page 200")) << t.screen();
  EXPECT_TRUE(t.wait_for("*$00.0")) << t.screen();  // GE Mail is billed in the Basic class
  ASSERT_TRUE(t.esc_then("GEnie Online Services")) << t.screen();
  EXPECT_TRUE(t.wait_for("Logoff")) << t.screen();
  t.tmux("send-keys Enter");  // the cursor stands on Logon/Logoff
  ASSERT_TRUE(t.wait_for("│  LOCAL  │")) << t.screen();
  EXPECT_TRUE(t.wait_for("Logon ")) << t.screen();
  ASSERT_TRUE(t.esc("GEnie Online Services")) << t.screen();
  // The second time: the logon screen, and its Logon fetches the letters.
  t.tmux("send-keys c");
  ASSERT_TRUE(t.wait_for("Go Online...")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_for("Last Logon:")) << t.screen();
  t.tmux("send-keys Enter");
  EXPECT_TRUE(eventually([&] { return letters_in(t.install + "/USER1") == 2; })) << t.screen();
  EXPECT_TRUE(t.wait_for("In-Basket")) << t.screen();
}

namespace {

// At the IBM Software Libraries, the answers that download one file by a
// protocol ("X", "Y" or "Z"); the transfer window then shows its outcome.
bool library_download(tmux_session& t, const std::string& name, const std::string& protocol) {
  t.tmux("send-keys 'M615;3' Enter");
  if (!t.wait_for("3. Upload a file")) return false;
  t.tmux("send-keys 2 Enter");
  if (!t.wait_for("File number or name:")) return false;
  t.tmux("send-keys " + name + " Enter");
  if (!t.wait_for("Protocol: X XMODEM, Y YMODEM, Z ZMODEM?")) return false;
  t.tmux("send-keys " + protocol + " Enter");
  return t.wait_for("Press a Key to continue");
}

}  // namespace

TEST(OruOnTerminal, LibraryFilesArriveByZmodemAndYmodemAsTheServiceHasThem) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  struct {
    const char* name;
    const char* protocol;
    const char* shown;
  } cases[] = {{"ZMODEM.BIN", "Z", "Protocol: ZMODEM Batch"}, {"YMODEM.DAT", "Y", "Protocol: YMODEM Batch"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(library_download(t, c.name, c.protocol)) << t.screen();
    EXPECT_TRUE(t.wait_for(c.shown)) << t.screen();
    EXPECT_TRUE(t.wait_for("Last message: Successful Transfer")) << t.screen();
    EXPECT_TRUE(t.wait_for("Transmitted: 100%")) << t.screen();
    EXPECT_EQ(read_file(t.install + "/" + c.name), read_file(t.install + "/HOSTSIM/libs/615/" + c.name)) << c.name;
    t.tmux("send-keys Space");
    ASSERT_TRUE(t.wait_for("Enter #, <P>revious, or <H>elp?")) << t.screen();
  }
}

TEST(OruOnTerminal, TheXmodemMailFileArrivesWithOnlyThePaddingAfterIt) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  t.tmux("send-keys 'M200;12' Enter");
  ASSERT_TRUE(t.wait_for("Press a Key to continue")) << t.screen();
  EXPECT_TRUE(t.wait_for("Protocol: XMODEM-CRC")) << t.screen();
  EXPECT_TRUE(t.wait_for("Filename: ORUDEMO.TXT")) << t.screen();
  EXPECT_TRUE(t.wait_for("Last message: Successful Transfer")) << t.screen();
  const std::string text =
      "This XMODEM mail file came with the demo mailbox.\r\n"
      "GE Mail keeps it until you receive it with M200;12.\r\n";
  std::string got = read_file(t.install + "/ORUDEMO.TXT");
  ASSERT_EQ(got.size(), 128u);
  EXPECT_EQ(got.substr(0, text.size()), text);
  EXPECT_EQ(got.substr(text.size()), std::string(128 - text.size(), '\x1A'));
}

TEST(OruOnTerminal, AnAltUUploadReachesTheLibrary) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  std::string bytes;
  for (int i = 0; i < 1024; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
  write_file(t.install + "/UPLOAD.ZIP", bytes);
  ASSERT_TRUE(t.go_online()) << t.screen();
  t.tmux("send-keys 'M615;3' Enter");
  ASSERT_TRUE(t.wait_for("3. Upload a file")) << t.screen();
  t.tmux("send-keys 3 Enter");
  ASSERT_TRUE(t.wait_for("File name:")) << t.screen();
  t.tmux("send-keys upload.zip Enter");
  ASSERT_TRUE(t.wait_for("Start your XMODEM send now.")) << t.screen();
  t.tmux("send-keys M-u");
  ASSERT_TRUE(t.wait_for("Upload XMODEM (CRC) File")) << t.screen();
  t.tmux("send-keys UPLOAD.ZIP Enter");
  ASSERT_TRUE(t.wait_for("Press a Key to continue")) << t.screen();
  EXPECT_TRUE(t.wait_for("Upload File")) << t.screen();
  EXPECT_TRUE(t.wait_for("Last message: Successful Transfer")) << t.screen();
  t.tmux("send-keys Space");
  EXPECT_TRUE(t.wait_for("UPLOAD.ZIP (1024 bytes) is in the library.")) << t.screen();
  EXPECT_EQ(read_file(t.install + "/HOSTSIM/libs/615/UPLOAD.ZIP"), bytes);
}

namespace {

// The letters in a mailbox of the demo service the installation dials
// (its data lives in HOSTSIM beside SYS and USER1).
std::string mailbox_text(const tmux_session& t, const std::string& address) {
  return run("cat " + t.install + "/HOSTSIM/mail/" + address + "/*.let 2>/dev/null");
}
std::string user_files(const tmux_session& t, const std::string& pattern) {
  return run("cd " + t.install + "/USER1 && ls " + pattern + " 2>/dev/null");
}

// In the composer: a letter to J.SMITH with a subject and a text.
bool write_letter(tmux_session& t, const std::string& subject, const std::string& text) {
  if (!t.wait_for("Write a message")) return false;
  t.tmux("send-keys J.SMITH Tab Tab " + subject + " Tab '" + text + "'");
  return t.wait_for(text) && t.wait_keys_taken();
}

}  // namespace

TEST(OruOnTerminal, ALetterWrittenOnlineIsSentAtOnce) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  t.tmux("send-keys M-w");
  ASSERT_TRUE(write_letter(t, "Lunch", "Hello John, lunch at noon?")) << t.screen();
  t.tmux("send-keys M-s");
  ASSERT_TRUE(t.wait_for("Letter sent to 1 address")) << t.screen();
  EXPECT_TRUE(eventually([&] {
    return mailbox_text(t, "J.SMITH").find("Hello John, lunch at noon?") != std::string::npos;
  })) << mailbox_text(t, "J.SMITH");
  std::string letter = mailbox_text(t, "J.SMITH");
  EXPECT_NE(letter.find("From: DEMO.USER|Demo User"), std::string::npos) << letter;
  EXPECT_NE(letter.find("Sub: Lunch"), std::string::npos) << letter;
  EXPECT_TRUE(eventually([&] { return user_files(t, "*.OUT").empty(); })) << user_files(t, "*");
}

// The service stores nothing for an address that is none of its members:
// the letter goes back to the Out-Basket instead of being deleted as sent.
TEST(OruOnTerminal, ALetterTheServiceRefusesIsKeptInTheOutBasket) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  t.tmux("send-keys M-w");
  ASSERT_TRUE(t.wait_for("Write a message")) << t.screen();
  t.tmux("send-keys NO.ONE Tab Tab Nowhere Tab 'Is anybody there?'");
  ASSERT_TRUE(t.wait_for("Is anybody there?") && t.wait_keys_taken()) << t.screen();
  t.tmux("send-keys M-s");
  ASSERT_TRUE(t.wait_for("Not sent; back in the Out-Basket.")) << t.screen();
  EXPECT_TRUE(user_files(t, "*.OUT").empty()) << user_files(t, "*");
  EXPECT_NE(user_files(t, "*.OUB"), "") << user_files(t, "*");
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_gone("back in the Out-Basket")) << t.screen();
  t.tmux("send-keys M-o");
  EXPECT_TRUE(t.wait_for("Nowhere                       ")) << t.screen();
}

TEST(OruOnTerminal, ALetterPutInTheOutBasketOfflineIsSentFromThereLater) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  // To the desk and off the line.
  ASSERT_TRUE(t.esc_then("GEnie Online Services")) << t.screen();
  t.tmux("send-keys Enter");  // the current button: Logoff
  ASSERT_TRUE(t.wait_for(" LOCAL ")) << t.screen();
  ASSERT_TRUE(t.wait_for("Logon ")) << t.screen();
  t.tmux("send-keys w");
  ASSERT_TRUE(write_letter(t, "Offline", "Written while offline")) << t.screen();
  t.tmux("send-keys M-o");
  ASSERT_TRUE(t.wait_gone("Write a message")) << t.screen();
  EXPECT_NE(user_files(t, "*.OUB"), "");
  EXPECT_EQ(mailbox_text(t, "J.SMITH").find("Written while offline"), std::string::npos);
  // Logon: the new mail comes into the In-Basket; from the terminal the
  // Out-Basket, whose Send All sends the letter.
  t.tmux("send-keys l");
  ASSERT_TRUE(t.wait_for("► In-Basket ◄")) << t.screen();
  ASSERT_TRUE(t.esc_then("Enter #, <P>revious, or <H>elp?")) << t.screen();
  t.tmux("send-keys M-o");
  ASSERT_TRUE(t.wait_for("Out-Basket")) << t.screen();
  EXPECT_TRUE(t.wait_for("Offline                       J.SMITH")) << t.screen();
  t.tmux("send-keys M-a");
  ASSERT_TRUE(t.wait_for("Letter sent to 1 address")) << t.screen();
  EXPECT_TRUE(eventually([&] { return mailbox_text(t, "J.SMITH").find("Written while offline") != std::string::npos; }))
      << mailbox_text(t, "J.SMITH");
  EXPECT_TRUE(eventually([&] { return user_files(t, "*.OU?").empty(); })) << user_files(t, "*");
}

TEST(OruOnTerminal, AddressBookFromTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.go_online()) << t.screen();
  // Alt-B in the terminal: the new book's two support entries.
  t.tmux("send-keys M-b");
  ASSERT_TRUE(t.wait_for("Address Book")) << t.screen();
  EXPECT_TRUE(t.wait_for("oRu Support Desk               ORU.SUPPORT ...............................V")) << t.screen();
  ASSERT_TRUE(t.esc("Address Book")) << t.screen();
  EXPECT_TRUE(eventually([&] { return user_files(t, "GE_*.BOK") == "GE_ADDRE.BOK\nGE_MAILV.BOK\nGE_MAILZ.BOK\n"; }))
      << user_files(t, "*");
}
