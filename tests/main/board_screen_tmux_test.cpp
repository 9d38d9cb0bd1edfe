// The board screen on a real terminal: the demo board asks the terminal's
// size as boards do and draws its welcome screen in colours and blink.
#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

namespace {

// The SGR codes in force where text starts in a capture made with escapes
// (tmux writes them as "\e[1;93;44m" and the like): every code since the
// last reset before it, blank-separated.
std::string codes_before(const std::string& escaped, const std::string& text) {
  size_t at = escaped.find(text);
  if (at == std::string::npos) return "(no " + text + ")";
  std::string codes;
  for (size_t e = escaped.find("\x1b[");; e = escaped.find("\x1b[", e + 1)) {
    if (e == std::string::npos || e > at) break;
    size_t m = escaped.find('m', e);
    if (m == std::string::npos || m > at) break;
    std::string one = escaped.substr(e + 2, m - e - 2);
    if (one.empty() || one == "0" || one.rfind("0;", 0) == 0) codes.clear();
    if (one.rfind("0;", 0) == 0) one = one.substr(2);
    for (size_t i = 0; i <= one.size();) {
      size_t semi = one.find(';', i);
      if (semi == std::string::npos) semi = one.size();
      if (semi > i) codes += " " + one.substr(i, semi - i);
      i = semi + 1;
    }
  }
  return codes + " ";
}

}  // namespace

TEST(BoardScreenOnTerminal, DemoBoardGetsTheSizeAnswerAndShowsItsColours) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.sock = "oru-ansi-" + std::to_string(getpid());
  ASSERT_TRUE(t.call_demo_board()) << t.screen();
  // The board moved to 255;255 and asked where the cursor was: ORU said
  // 24 rows and 80 columns once, and the board's line shows it.
  EXPECT_TRUE(t.wait_for("Your terminal answered: 24 rows, 80 columns.")) << t.screen();
  std::string e = t.tmux("capture-pane -p -e");
  // Bright yellow on blue for the title, cyan on blue, green, blinking
  // bright red, magenta, brown: the PC's colours as the board set them.
  std::string title = codes_before(e, "oRu Demo Board");
  EXPECT_NE(title.find(" 93 "), std::string::npos) << title;
  EXPECT_NE(title.find(" 44 "), std::string::npos) << title;
  std::string line = codes_before(e, "A bulletin board inside ORU");
  EXPECT_NE(line.find(" 36 "), std::string::npos) << line;
  EXPECT_NE(line.find(" 44 "), std::string::npos) << line;
  EXPECT_NE(codes_before(e, "Files to download").find(" 32 "), std::string::npos) << e;
  std::string fresh = codes_before(e, "NEW!");
  EXPECT_NE(fresh.find(" 5 "), std::string::npos) << fresh;
  EXPECT_NE(fresh.find(" 91 "), std::string::npos) << fresh;
  EXPECT_NE(codes_before(e, "Everything here lives").find(" 35 "), std::string::npos) << e;
  EXPECT_NE(codes_before(e, "Your terminal answered").find(" 33 "), std::string::npos) << e;
  // The box is CP437 double lines.
  EXPECT_NE(t.screen().find("╔══"), std::string::npos) << t.screen();
  // Answered once: a second answer would have reached the board as typed
  // text, echoed after "Command:" and spoiling the next command.
  t.tmux("send-keys f Enter");
  ASSERT_TRUE(t.wait_for("File Name")) << t.screen();
  EXPECT_EQ(t.screen().find("No such command"), std::string::npos) << t.screen();
  EXPECT_EQ(t.screen().find("80R"), std::string::npos) << t.screen();
  // Alt-B: the scroll-back over the board screen, from the newest lines;
  // Home goes to the oldest kept, Esc gives the board screen back.
  t.tmux("send-keys M-b");
  ASSERT_TRUE(t.wait_for(" Scroll-back  lines")) << t.screen();
  t.tmux("send-keys Home");
  ASSERT_TRUE(t.wait_for(" Scroll-back  lines 1-24 of")) << t.screen();
  EXPECT_EQ(t.screen().find("ONLINE"), std::string::npos) << "over the status line\n" << t.screen();
  t.tmux("send-keys Escape");
  ASSERT_TRUE(t.wait_gone(" Scroll-back  lines")) << t.screen();
  EXPECT_NE(t.screen().find("ONLINE"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("File Name"), std::string::npos) << t.screen();
  // Blink is the board's only: back at the directory nothing blinks.
  t.tmux("send-keys M-h");
  ASSERT_TRUE(t.wait_for("Board Directory")) << t.screen();
  std::string after = t.tmux("capture-pane -p -e");
  EXPECT_EQ(after.find("\x1b[5m"), std::string::npos) << after;
  EXPECT_EQ(after.find(";5m"), std::string::npos) << after;
  EXPECT_EQ(after.find(";5;"), std::string::npos) << after;
  ASSERT_TRUE(t.esc("Board Directory")) << t.screen();
  EXPECT_TRUE(t.wait_for(menu_bar)) << t.screen();
}
