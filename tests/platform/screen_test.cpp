/*
 * Checks the CP437 conversion and the text screen on a headless display: which modes fit, and what
 * drawn cells read back as.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

TEST(Cp437, BoxDrawingRoundTripsThroughUtf8) {
  // The check mark shares byte 0xFB with the root sign, so it comes back as √.
  std::string cp = utf8_to_cp437("╒═╕│┘─└│ ░▓■ ✓");
  EXPECT_EQ(cp, std::string("\xD5\xCD\xB8\xB3\xD9\xC4\xC0\xB3 \xB0\xB2\xFE \xFB"));
  EXPECT_EQ(cp437_to_utf8(cp), "╒═╕│┘─└│ ░▓■ √");
  // Bytes that are already CP437 pass through unchanged.
  EXPECT_EQ(utf8_to_cp437("\xC4\xC4\xC4"), "\xC4\xC4\xC4");
}

TEST(Screen, ModesNeedEnoughRowsOnTheDisplay) {
  headless_backend& hb = use_headless_screen(30, 80);
  EXPECT_EQ(screen_set_mode(0x203), 0);
  EXPECT_EQ(screen_set_mode(0x103), 0);
  EXPECT_EQ(screen().rows, 25);
  // The same mode is now accepted, so the display's rows are looked up at each call.
  hb.rows = 50;
  EXPECT_EQ(screen_set_mode(0x203), 1);
  EXPECT_EQ(screen().rows, 50);
  screen_set_mode(3);
  EXPECT_EQ(screen().rows, 25);
}

TEST(Screen, TextAndAttributesReadBack) {
  use_headless_screen();
  screen().put_text(2, 5, utf8_to_cp437("[■] Hi"), 0x1F);
  EXPECT_EQ(screen_text(2, 5, 6), "[■] Hi");
  EXPECT_EQ(screen_attrs(2, 5, 2), "1F 1F");
  screen().put_text(24, 78, "abc", 0x07);  // clipped at the edge
  EXPECT_EQ(screen_text(24, 78), "ab");
}
