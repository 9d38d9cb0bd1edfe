// The mail desk in the running program on the demo installation: the
// second logon fetches the demo letters and opens the In-Basket, a letter
// read there becomes read (".INO") when the list closes, and Print sends it
// to the print queue, here a stand-in `lp` that keeps what it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cp437.h"
#include "snapshot_screen.h"
#include "tmux_session.h"

namespace {

// A letter in the Out-Basket as the composer writes it, to the demo account
// itself.
void put_outgoing_letter(const std::string& user_dir) {
  std::string s = "Lunch on Friday               Demo User                     12/24\r\n6 0\r\n";
  for (int i = 0; i < 12; ++i) s += std::string(12, ' ') + " " + std::string(30, ' ') + " 0\r\n";
  s += "DEMO.USER\r\n \r\nLunch on Friday          ORU10\r\nHello\r\n";
  mkdir(user_dir.c_str(), 0755);
  std::ofstream(user_dir + "/B7L14135.OUB", std::ios::binary) << s;
}

// Whether the terminal's row r (0 at the top) shows the text from column
// col on: a basket's list rows are rows 4 on, from column 4, inside the
// frames of the list, the basket and the desk behind.
bool shows_at(tmux_session& t, int r, int col, const std::string& text) {
  return eventually([&] {
    std::vector<std::string> rows = dump_rows(t.screen());
    if (r >= static_cast<int>(rows.size())) return false;
    const std::string cells = utf8_to_cp437(rows[r]), want = utf8_to_cp437(text);
    return cells.size() >= static_cast<size_t>(col) && cells.compare(col, want.size(), want) == 0;
  });
}

int files_with_extension(const std::string& dir, const std::string& ext) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ext) ++n;
  return n;
}

}  // namespace

TEST(MailDeskOnTerminal, TheSecondLogonOpensTheInBasketAndALetterIsReadAndPrinted) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.sock = "oru-mail-desk-" + std::to_string(getpid());
  std::string bin = t.dir.path + "/bin";
  mkdir(bin.c_str(), 0755);
  std::ofstream(bin + "/lp") << "#!/bin/sh\necho \"$@\" > " << t.dir.path << "/lp.args\ncat > " << t.dir.path
                             << "/lp.input\n";
  chmod((bin + "/lp").c_str(), 0755);
  t.start("--demo", "env PATH=" + bin + ":/usr/bin:/bin " + t.oru);
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  // Communications, Go Online...: the demo account has logged on before, so
  // the logon screen comes first and its logon script fetches the letters.
  t.tmux("send-keys t Right Enter");
  ASSERT_TRUE(t.wait_for("Last Logon: ")) << t.screen();
  t.tmux("send-keys Enter");  // Logon
  ASSERT_TRUE(t.wait_for("► In-Basket ◄")) << t.screen();
  ASSERT_TRUE(t.wait_for("2 Messages")) << t.screen();
  EXPECT_TRUE(shows_at(t, 4, 4, "  0 Meeting in the IBM PC RTC     John Smith")) << t.screen();
  EXPECT_TRUE(shows_at(t, 5, 4, "  1 Welcome to GEnie              Jim Sysop")) << t.screen();
  std::string user = t.install + "/USER1";
  EXPECT_EQ(files_with_extension(user, ".INN"), 2);

  t.tmux("send-keys M-0");
  ASSERT_TRUE(t.wait_for("► Read Email ◄")) << t.screen();
  EXPECT_TRUE(t.wait_for("From:  John Smith")) << t.screen();
  t.tmux("send-keys p");
  ASSERT_TRUE(t.wait_for("Is your Printer (PRN")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_gone("Is your Printer")) << t.screen();
  std::string printed;
  eventually([&] {
    std::ifstream f(t.dir.path + "/lp.input");
    printed.assign(std::istreambuf_iterator<char>(f), {});
    return printed.find("=END=") != std::string::npos;
  });
  EXPECT_EQ(printed.substr(0, 30), "Meeting in the IBM PC RTC     ") << printed;
  std::ifstream args(t.dir.path + "/lp.args");
  std::string arg;
  std::getline(args, arg);
  EXPECT_EQ(arg, "-s");

  ASSERT_TRUE(t.esc("► Read Email ◄")) << t.screen();
  // Read, marked for the In-Basket's close on its own row; the other unread.
  ASSERT_TRUE(shows_at(t, 4, 4, "  0 Meeting in the IBM PC RTC     John Smith                    12/21 R"))
      << t.screen();
  EXPECT_TRUE(shows_at(t, 5, 4, "  1 Welcome to GEnie              Jim Sysop")) << t.screen();
  EXPECT_TRUE(shows_at(t, 5, 68, "12/20 *")) << t.screen();
  ASSERT_TRUE(t.esc("► In-Basket ◄")) << t.screen();
  EXPECT_TRUE(eventually([&] { return files_with_extension(user, ".INO") == 1; })) << t.screen();
  EXPECT_EQ(files_with_extension(user, ".INN"), 1);
}

TEST(MailDeskOnTerminal, SendAllUploadsTheOutBasketAndTheCopyComesBackAsCarbonCopyMail) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.sock = "oru-mail-desk-" + std::to_string(getpid());
  std::string user = t.install + "/USER1";
  put_outgoing_letter(user);
  ASSERT_TRUE(t.go_online()) << t.screen();
  ASSERT_TRUE(t.esc_then("GEnie Online Services")) << t.screen();
  t.tmux("send-keys o");
  ASSERT_TRUE(t.wait_for("► Out-Basket ◄")) << t.screen();
  EXPECT_TRUE(shows_at(t, 4, 4, "  1 Lunch on Friday               Demo User")) << t.screen();
  t.tmux("send-keys a");  // Send All: queued and uploaded at once
  ASSERT_TRUE(t.wait_gone("► Out-Basket ◄")) << t.screen();
  ASSERT_TRUE(eventually([&] { return files_with_extension(user, ".WRI") == 1; })) << t.screen();
  ASSERT_TRUE(t.wait_gone("*WORKING*")) << t.screen();
  EXPECT_EQ(files_with_extension(user, ".OUB") + files_with_extension(user, ".OUT"), 0);
  // New Mail: the letter came to the demo account itself, so the In-Basket
  // marks it for Carbon Copy Mail, where it goes when the list closes.
  t.tmux("send-keys m");
  ASSERT_TRUE(t.wait_for("► In-Basket ◄")) << t.screen();
  EXPECT_TRUE(shows_at(t, 4, 4, "  0 Lunch on Friday               Demo User")) << t.screen();
  EXPECT_TRUE(shows_at(t, 4, 74, "C │")) << t.screen();  // its own row's mark
  ASSERT_TRUE(t.esc("► In-Basket ◄")) << t.screen();
  EXPECT_TRUE(eventually([&] { return files_with_extension(user, ".CCM") == 1; })) << t.screen();
}
