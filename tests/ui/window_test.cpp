#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_clock.h"

#include "platform/screen.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/window.h"

namespace {

std::vector<cell> cells_now() { return screen().cells; }

void fill_background() {
  for (int r = 0; r < screen().rows; ++r)
    for (int c = 0; c < screen().cols; ++c)
      screen().put(r, c, static_cast<uint8_t>('a' + (r * 7 + c) % 26), static_cast<uint8_t>(0x10 + (r + c) % 7));
}

TEST(Window, DialogFrameShowsCloseMarkTitleAndPrompt) {
  use_headless_screen();
  window* w = open_framed_dialog("Path Setup", 3, 20, screen_colours[COLOURS_USERS_MANAGER], nullptr, nullptr);
  window_set_position(w, 5, 10);
  window_set_prompt(w, "Enter a path");
  window_paint(w);
  // Top edge at row 4 from column 9, 22 wide.
  EXPECT_EQ(screen_text(4, 9, 22), "╒[■]► Path Setup ◄═══╕");
  EXPECT_EQ(screen_text(8, 9, 22), "└Enter a path────────┘");
  EXPECT_EQ(screen_text(5, 9, 1), "│");
  EXPECT_EQ(screen_attrs(4, 9, 1), "17");
  // The shadow: one column right, one row below, attribute 07.
  EXPECT_EQ(screen_attrs(5, 31, 1), "07");
  EXPECT_EQ(screen_attrs(9, 10, 1), "07");
  window_close(w);
}

TEST(Window, AClickOutsideTheRunningDialogNeitherEndsNorCancelsIt) {
  headless_backend& hb = use_headless_screen();
  window* w = open_framed_dialog("Dialog", 3, 20, screen_colours[COLOURS_USERS_MANAGER], nullptr, nullptr);
  window_printf(w, "@p[1,1]@f[ Ok ]", nullptr, button_field);
  window_set_position(w, 5, 10);
  hb.push_mouse(20, 60);
  hb.push_key(KEY_ENTER);
  EXPECT_EQ(window_run(w), 1);  // the button, not UI_CANCEL
  window_close(w);
}

TEST(Window, LongTitleAndPromptAreCutToTheWidth) {
  use_headless_screen();
  window* w = open_framed_dialog("A very long title indeed", 2, 10, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_set_position(w, 1, 1);
  window_set_prompt(w, "A prompt longer than the frame");
  window_paint(w);
  // width 12: the framed title is cut to 8 characters, centred at 2.
  EXPECT_EQ(screen_text(0, 0, 12), "╒[► A very═╕");
  EXPECT_EQ(screen_text(3, 0, 12), "└A prompt l┘");
  window_close(w);
}

TEST(Window, CloseRestoresTheScreenByteForByteInAnyOrder) {
  use_headless_screen();
  fill_background();
  std::vector<cell> before = cells_now();
  window* a = open_framed_dialog("A", 8, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_set_position(a, 3, 5);
  window_printf(a, "@p[1,1]first");
  window_paint(a);
  window* b = open_framed_dialog("B", 6, 30, screen_colours[COLOURS_ALERT], nullptr, nullptr);
  window_set_position(b, 6, 20);
  window_paint(b);
  // Repainting the lower window with other colours must not show through.
  window_set_colours(a, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F);
  window_paint(a);
  window_close(a);  // the lower one first
  window* c = open_framed_dialog("C", 2, 10, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_set_position(c, 7, 22);
  window_paint(c);
  window_close(b);
  window_close(c);
  EXPECT_EQ(cells_now(), before);
}

TEST(Window, ClosingTheTopWindowGivesBackTheOneBelowExactly) {
  use_headless_screen();
  fill_background();
  window* a = open_framed_dialog("A", 8, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_set_position(a, 3, 5);
  window_paint(a);
  std::vector<cell> with_a = cells_now();
  window* b = open_framed_dialog("B", 6, 30, screen_colours[COLOURS_ALERT], nullptr, nullptr);
  window_set_position(b, 6, 20);
  window_paint(b);
  window_close(b);
  EXPECT_EQ(cells_now(), with_a);
  window_close(a);
}

TEST(Window, LargerThanTheScreenIsClipped) {
  use_headless_screen();
  form* f = form_new();
  menu_Printf(f, "@p[0,0]@[200,x]");
  window* w = window_open(f);
  window_set_size(w, 100, 300);
  EXPECT_LE(w->rows, 25);
  EXPECT_LE(w->cols, 80);
  window_set_position(w, 20, 70);  // partly off the screen
  window_paint(w);
  EXPECT_EQ(screen_text(20, 70), "xxxxxxxxxx");
  window_close(w);
}

int hook_calls[4];
int hook(int code) {
  if (code >= 0 && code < 4) ++hook_calls[code];
  return UI_NO_KEY;
}

TEST(Window, KeyWaitHookRunsWhileADialogWaits) {
  headless_backend& hb = use_headless_screen();
  for (int& n : hook_calls) n = 0;
  set_key_wait_hook(hook);
  EXPECT_EQ(hook_calls[2], 1);
  window* w = open_framed_dialog("Hook", 3, 20, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_printf(w, "@p[1,1]@f[ Ok ]", nullptr, button_field);
  window_centre(w);
  hb.push_key(KEY_ENTER);
  EXPECT_EQ(window_run(w), 1);
  window_close(w);
  EXPECT_GE(hook_calls[0], 1);
  EXPECT_EQ(key_ready(), 1);  // the headless screen always has a key
  EXPECT_GE(hook_calls[1], 1);
  clear_pending_input();
  set_key_wait_hook(nullptr);
  EXPECT_EQ(hook_calls[3], 1);
}

// A hook that, like a host event, opens and runs a window of its own while
// the screen below waits.
int nested_result = -1;
int nesting_hook(int code) {
  static bool busy = false;
  if (code != 0 || busy || nested_result >= 0) return UI_NO_KEY;
  busy = true;
  window* n = open_framed_dialog("Event", 2, 20, screen_colours[COLOURS_ALERT], nullptr, nullptr);
  window_printf(n, "@p[0,1]@fd2[ Now ]", nullptr, button_field, nullptr, "9");
  window_centre(n);
  nested_result = window_run(n);
  window_close(n);
  busy = false;
  return UI_NO_KEY;
}

TEST(Window, WindowsOpenedFromTheHookNestInsideAWaitingRun) {
  headless_backend& hb = use_headless_screen();
  fill_background();
  std::vector<cell> before = cells_now();
  nested_result = -1;
  window* w = open_framed_dialog("Outer", 5, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  char text[9] = "";
  window_printf(w, "@p[1,1]@f[@[8,#]]", text, text_field);
  window_centre(w);
  set_key_wait_hook(nesting_hook);
  hb.push_keys({KEY_ENTER});  // taken by the nested window's button
  hb.push_text("hey");
  hb.push_key(KEY_ENTER);
  int r = window_run(w);
  set_key_wait_hook(nullptr);
  EXPECT_EQ(nested_result, 9);
  EXPECT_EQ(r, 1);
  EXPECT_STREQ(text, "hey     ");
  window_close(w);
  EXPECT_EQ(cells_now(), before);
}

int help_context = -1, help_paragraph = -1;

TEST(Window, F1AsksForHelpWithContextAndFieldNumberPlusOne) {
  headless_backend& hb = use_headless_screen();
  set_help_handler([](int c, int p) {
    help_context = c;
    help_paragraph = p;
  });
  window* w = open_framed_dialog("Help", 4, 30, screen_colours[COLOURS_USERS_MANAGER], nullptr, nullptr);
  char a[5] = "", b[5] = "";
  window_printf(w, "@p[1,1]@f[####] @f[####]", a, text_field, b, text_field);
  hb.push_keys({KEY_DOWN, KEY_F1, KEY_ESC});
  EXPECT_EQ(window_run(w), 0);
  EXPECT_EQ(help_context, 26);
  EXPECT_EQ(help_paragraph, 2);
  window_close(w);
  set_help_handler(nullptr);
}

TEST(Window, CloseMarkClickEndsTheRunWithZero) {
  headless_backend& hb = use_headless_screen();
  window* w = open_framed_dialog("Mark", 4, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_printf(w, "@p[1,1]@f[ Ok ]", nullptr, button_field);
  window_set_position(w, 5, 10);
  hb.push_mouse(4, 11);  // the "■" at frame column 2
  hb.push_key(KEY_ENTER);
  EXPECT_EQ(window_run(w), 0);
  window_close(w);
}

TEST(Window, FieldsByNumberAndNameAndGoTo) {
  headless_backend& hb = use_headless_screen();
  window* w = open_framed_dialog("Go", 4, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_printf(w, "@p[1,1]@f{one}[ One ] @f{two}[ Two ]", nullptr, button_field, nullptr, button_field);
  EXPECT_EQ(field_named(w, "two"), field_of(w, 1));
  EXPECT_EQ(field_of(w, 2), nullptr);
  window_goto_field(w, 1);
  hb.push_key(KEY_ENTER);
  EXPECT_EQ(window_run(w), 2);
  window_close(w);
}

}  // namespace

// A keyboard that records how long each wait for input was allowed to take
// and has a key only once the test puts one there.
struct timed_keyboard : headless_backend {
  std::vector<int> timeouts;
  bool poll_input(input_event& ev, int timeout_ms) override {
    timeouts.push_back(timeout_ms);
    if (script.empty()) return false;
    return headless_backend::poll_input(ev, timeout_ms);
  }
};

int flood_left = 0;
timed_keyboard* flood_keys = nullptr;
// Host text arriving: one cell drawn per call, "more waiting" until the
// flood is over; then the last line, and a key the call after.
int flood_hook(int code) {
  if (code != 0 && code != 1) return UI_NO_KEY;
  if (flood_left > 0) {
    --flood_left;
    screen().put(0, flood_left % 80, 'x', 0x07);
    return UI_NO_KEY_MORE;
  }
  if (flood_left == 0) {
    --flood_left;
    screen().put_text(1, 0, "last line", 0x07);
    return UI_NO_KEY;
  }
  flood_keys->push_key(KEY_ENTER);
  return UI_NO_KEY;
}

TEST(Window, AHookWithMoreWaitingIsPolledAtOnceAndItsDrawingReachesTheTerminal) {
  fake_clock clock;  // no time passes: the flood gets no flush of its own
  use_headless_screen();
  auto b = std::make_unique<timed_keyboard>();
  timed_keyboard& keys = *b;
  screen_install_backend(std::move(b));
  flood_keys = &keys;
  flood_left = 500;
  set_key_wait_hook(flood_hook);
  EXPECT_EQ(wait_key(), KEY_ENTER);
  set_key_wait_hook(nullptr);
  // While more was waiting the wait never slept; afterwards it did.
  ASSERT_GE(keys.timeouts.size(), 501u);
  for (size_t i = 0; i < 500; ++i) EXPECT_EQ(keys.timeouts[i], 0) << i;
  EXPECT_EQ(keys.timeouts[500], 10);
  // The last line was on the terminal before the key came, with no flush per
  // drawn cell: the opening flush, the one after the flood, nothing else.
  EXPECT_EQ(keys.shown.at(1, 0).ch, 'l');
  EXPECT_LE(keys.flushes, 3);
}

// A routine that asks for its drawing to be shown now (a transfer's window
// opened by a trigger in the middle of a flood) gets the flush, also while
// the hook keeps answering that more is waiting.
int asked_flushes = -1;
timed_keyboard* asking_keys = nullptr;
int asking_hook(int code) {
  if (code != 0 && code != 1) return UI_NO_KEY;
  if (flood_left-- > 0) {
    screen().put(2, flood_left % 80, 'y', 0x07);
    int before = asking_keys->flushes;
    ui_show_changes();
    if (asking_keys->shown.at(2, flood_left % 80).ch != 'y') asked_flushes = -1000;
    asked_flushes += asking_keys->flushes - before;
    return UI_NO_KEY_MORE;
  }
  asking_keys->push_key(KEY_ENTER);
  return UI_NO_KEY;
}

TEST(Window, AFlushAskedForIsDoneAlsoWhileTheHookHasMoreWaiting) {
  fake_clock clock;
  use_headless_screen();
  auto b = std::make_unique<timed_keyboard>();
  asking_keys = b.get();
  screen_install_backend(std::move(b));
  flood_left = 20;
  asked_flushes = 0;
  set_key_wait_hook(asking_hook);
  EXPECT_EQ(wait_key(), KEY_ENTER);
  set_key_wait_hook(nullptr);
  EXPECT_EQ(asked_flushes, 20);  // each asked-for flush, at once
}

int drawing_checks = 0;
int draw_on_check(int code) {
  if (code == 1 && drawing_checks++ == 0) screen().put_text(2, 0, "drawn at a check", 0x07);
  return UI_NO_KEY;
}

TEST(Window, WhatTheHookDrewAtAKeyCheckIsShownAndAnUnchangedScreenIsNotFlushed) {
  use_headless_screen();
  auto b = std::make_unique<timed_keyboard>();
  timed_keyboard& keys = *b;
  screen_install_backend(std::move(b));
  set_key_wait_hook(draw_on_check);
  EXPECT_EQ(key_ready(), 0);
  EXPECT_EQ(screen_text(2, 0, 16), "drawn at a check");
  EXPECT_EQ(keys.shown.at(2, 0).ch, 'd');
  int flushes = keys.flushes;
  EXPECT_EQ(key_ready(), 0);  // nothing new drawn: no flush
  EXPECT_EQ(keys.flushes, flushes);
  set_key_wait_hook(nullptr);
}
