// A board's offline mail on a real terminal: the demo installation calls the
// demo board, Alt-M fetches its QWK packet into the board's mail desk, a
// letter is read and answered, and the reply packed, sent by the next Alt-M
// and found in the board's next packet.
#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

TEST(BoardMailOnTerminal, PacketFetchedReadAndAnswered) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.sock = "oru-boardmail-" + std::to_string(getpid());
  ASSERT_TRUE(t.call_demo_board()) << t.screen();

  // Alt-M: the entry's packet command asks for the packet; its download
  // starts by itself and the packet goes into the desk.
  t.tmux("send-keys M-m");
  ASSERT_TRUE(t.wait_for("Successful Transfer")) << t.screen();
  t.tmux("send-keys Space");
  ASSERT_TRUE(t.wait_for("new letters read from the packet.")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_for("Letters, 0 replies waiting: oRu Demo Board")) << t.screen();
  EXPECT_TRUE(t.wait_for("  0 0     Welcome to the demo board")) << t.screen();
  EXPECT_TRUE(t.wait_for("  4 300   2400 baud memories")) << t.screen();

  // Row 4: the letter in the Retro Computing conference, then its reply.
  t.tmux("send-keys 4");
  ASSERT_TRUE(t.wait_for("Read Board Mail")) << t.screen();
  EXPECT_TRUE(t.wait_for("The sound of the handshake")) << t.screen();
  EXPECT_TRUE(t.wait_for("Retro Computing")) << t.screen();
  t.tmux("send-keys r");
  ASSERT_TRUE(t.wait_for("Reply to a board letter")) << t.screen();
  EXPECT_TRUE(t.wait_for("Re: 2400 baud memories")) << t.screen();
  t.tmux("send-keys 'Same here, every night.' Enter M-q");
  ASSERT_TRUE(t.wait_gone("Reply to a board letter")) << t.screen();
  t.tmux("send-keys Escape");
  ASSERT_TRUE(t.wait_for("1 reply waiting")) << t.screen();

  // Send Replies packs them into the board's REP packet.
  t.tmux("send-keys M-s");
  ASSERT_TRUE(t.wait_for("DEMOBRD.REP")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.esc("Board Mail")) << t.screen();
  ASSERT_TRUE(t.wait_for("Command:")) << t.screen();

  // Alt-M again: the reply goes up by ZMODEM when the board's receiver
  // starts, then the new packet comes down with the reply posted in it.
  t.tmux("send-keys M-m");
  ASSERT_TRUE(t.wait_for("Upload File")) << t.screen();
  ASSERT_TRUE(t.wait_for("Successful Transfer")) << t.screen();
  t.tmux("send-keys Space");
  ASSERT_TRUE(t.wait_for("Download File")) << t.screen();
  ASSERT_TRUE(t.wait_for("Successful Transfer")) << t.screen();
  t.tmux("send-keys Space");
  ASSERT_TRUE(t.wait_for("1 new letter read from the packet.")) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_for("6 Letters, 0 replies waiting")) << t.screen();
  EXPECT_TRUE(t.wait_for("  5 300   Re: 2400 baud memories         DEMO USER")) << t.screen();
  ASSERT_TRUE(t.esc("Board Mail")) << t.screen();
  ASSERT_TRUE(t.wait_for("Command:")) << t.screen();
  t.tmux("send-keys M-h");
  ASSERT_TRUE(t.wait_for("Board Directory")) << t.screen();
}
