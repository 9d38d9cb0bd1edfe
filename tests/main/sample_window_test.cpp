/*
 * Runs the sample window on a headless screen with its one input queued beforehand, then checks
 * the value it returns and, in the key case, the cells it leaves.
 */
#include "main/sample_window.h"

#include <gtest/gtest.h>

#include "platform/screen.h"

TEST(SampleWindow, DrawsTheFramedBoxAndEndsOnAKey) {
  headless_backend& hb = use_headless_screen();
  hb.push_text("x");
  // The scan code of x, 2D, is the high byte and its ASCII code, 78, the low one.
  EXPECT_EQ(run_sample_window(), 0x2D78);
  EXPECT_EQ(screen_rect_text(9, 19, 9, 42),
            "░╒════════► ORU - Version 1.12 ◄════════╕░\n"
            "░│[■]                                   │ \n"
            "░│                                      │ \n"
            "░│            Press any key             │ \n"
            "░│         (Alt-J: Jump to DOS)         │ \n"
            "░│                                      │ \n"
            "░└──────────────────────────────────────┘ \n"
            "░░                                        \n"
            "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n");
  EXPECT_EQ(screen_attrs(12, 19, 4), "71 17 17 17");
  // Column 32 is the blank before the text, so the brighter 1F begins at the P in column 33.
  EXPECT_EQ(screen_attrs(12, 32, 3), "17 1F 1F");
  EXPECT_EQ(screen_attrs(12, 60, 2), "07 71");  // the shadow
  EXPECT_GT(hb.flushes, 0);
}

TEST(SampleWindow, AClickEndsItToo) {
  headless_backend& hb = use_headless_screen();
  hb.push_mouse(3, 3);
  EXPECT_EQ(run_sample_window(), 0);
}
