// Setup screens on a real terminal: F1 in Hardware Preferences shows the topic
// that speaks of it, and the save question leaves no trace once answered.
#include <gtest/gtest.h>

#include <string>

#include "tmux_session.h"

TEST(OruOnTerminal, HardwarePreferencesHelpAndTheQuestionLeaveTheScreenClean) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  ASSERT_TRUE(t.start_at_menu()) << t.screen();
  ASSERT_TRUE(t.wait_for("░░░░░░░░")) << t.screen();
  std::string before = t.screen();
  t.tmux("send-keys t h");
  ASSERT_TRUE(t.wait_for("Screen Size 43/50:")) << t.screen();
  t.tmux("send-keys F1");
  ASSERT_TRUE(t.wait_for("Setup & Preferences, User Setup, Hardware Preferences, Test Sound")) << t.screen();
  EXPECT_TRUE(t.wait_for("Hardware Preferences (Tools menu): Sound ON")) << t.screen();
  ASSERT_TRUE(t.esc("Press Esc to leave help")) << t.screen();
  ASSERT_TRUE(t.esc_then("Do you want save your setup?")) << t.screen();
  t.tmux("send-keys n");
  ASSERT_TRUE(t.wait_gone("Screen Size 43/50:")) << t.screen();
  EXPECT_TRUE(eventually([&] { return t.screen() == before; })) << t.screen();
  // Setup & Preferences asks once its window is closed: the question's
  // sparkle must go with it, leaving the background as it was.
  t.tmux("send-keys c s");
  ASSERT_TRUE(t.wait_for("Access Phone Number")) << t.screen();
  ASSERT_TRUE(t.esc_then("Do you want save your setup?")) << t.screen();
  t.tmux("send-keys n");
  ASSERT_TRUE(t.wait_gone("Do you want save your setup?")) << t.screen();
  EXPECT_TRUE(eventually([&] { return t.screen() == before; })) << t.screen();
  t.tmux("send-keys F7");
  EXPECT_EQ(t.exit_code(), "1");
}
