#include "ui/menubar.h"

#include <gtest/gtest.h>

#include "ui/fields.h"

namespace {

int act(void* ptr, int16_t code) { return code * 10 + (ptr ? 1 : 0); }

const char hidden_item[] =
    "\x7f"
    "Gone";

const menu_entry definition[] = {
    {"@File", nullptr, 1},  // bar help context 1, pull-down help 1
    {"@Open", nullptr, 11},
    {hidden_item, nullptr, 12},
    {"Sa@ve", act, 13},
    {"──────", nullptr, 1},
    {"E@xit", nullptr, 14},
    {nullptr, nullptr, 0},
    {"@Users", nullptr, 2},
    {"\x7f"
     "none",
     nullptr, 21},
    {nullptr, nullptr, 0},
    {"Tools", nullptr, 3},
    {"@Path", nullptr, 31},
    {"@Sound", nullptr, 32},
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
};

struct menu_case {
  key_word first;
  std::vector<key_word> keys;
  int result;
};

TEST(MenuBar, NavigationAndResults) {
  const menu_case cases[] = {
      {' ', {KEY_ENTER, KEY_ENTER}, 11},                                  // open File, first item
      {' ', {KEY_DOWN, KEY_DOWN, KEY_ENTER}, 130},                        // the 127 entry leaves no row: Save
      {' ', {KEY_DOWN, KEY_UP, KEY_ENTER}, 14},                           // Up on the first item wraps to the last
      {' ', {KEY_DOWN, KEY_END, KEY_DOWN, KEY_ENTER}, 11},                // Down on the last wraps to the first
      {' ', {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}, 1},                // a separator is chosen like an item
      {' ', {KEY_RIGHT, KEY_ENTER}, 2},                                   // a title without items acts as an item
      {' ', {KEY_LEFT, KEY_ENTER, KEY_ENTER}, 31},                        // Left on the first title wraps
      {' ', {KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_ENTER, KEY_ENTER}, 31},  // Right in a pull-down goes on
      {' ', {KEY_DOWN, key_for_char('v')}, 130},                          // an item's hot key chooses it
      {' ', {KEY_DOWN, KEY_ESC, KEY_END, KEY_ENTER, KEY_DOWN, KEY_ENTER}, 32},  // Esc closes the pull-down only
      {' ', {KEY_ESC}, 0},
      {' ', {KEY_END, KEY_DOWN, KEY_LEFT, KEY_DOWN}, 2},      // from Tools Left lands on Users unchosen; Down chooses
      {' ', {KEY_END, KEY_ENTER, KEY_RIGHT, KEY_ENTER}, 11},  // Right from the last pull-down wraps to File
      {alt_key_for_letter('F'), {KEY_ENTER}, 11},             // a first key opens its title
      {key_for_char('q'), {}, 0},                             // no title has it: 0 at once
      {key_for_char('u'), {}, 2},
      {' ', {key_for_char('f'), KEY_DOWN, KEY_ENTER}, 130},  // hot key on the bar opens the title
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    headless_backend& hb = use_headless_screen();
    window* bar = build_menu_bar(definition, 0x70, 0x0F, 0x70, 0x74, 0x0C, nullptr);
    ASSERT_NE(bar, nullptr);
    for (key_word k : c.keys) hb.push_key(k);
    EXPECT_EQ(run_menu_bar(bar, c.first, nullptr), c.result) << "case " << i;
    window_close(bar);
  }
}

TEST(MenuBar, LayoutHotKeysAndPullDownPlace) {
  headless_backend& hb = use_headless_screen();
  window* bar = build_menu_bar(definition, 0x70, 0x0F, 0x70, 0x74, 0x0C, nullptr);
  window_paint(bar);
  EXPECT_EQ(screen_text(0, 0, 25), "  File   Users   Tools   ");
  // Hot keys: "F" of File (position 1 inside its field), none for Tools.
  EXPECT_EQ(screen_attrs(0, 1, 3), "70 74 70");
  EXPECT_EQ(screen_attrs(0, 17, 3), "70 70 70");
  static std::string drop;
  hb.push_key(KEY_ENTER);
  hb.push_key(KEY_F1);
  hb.push_key(KEY_ESC);
  hb.push_key(KEY_ESC);
  static int ctx = -1, par = -1;
  set_help_handler([](int c, int p) {
    ctx = c;
    par = p;
    drop = screen_text(1, 1, 8) + "|" + screen_text(2, 1, 8) + "|" + screen_text(3, 1, 8);
  });
  EXPECT_EQ(run_menu_bar(bar, ' ', nullptr), 0);
  set_help_handler(nullptr);
  // The pull-down drops below its title: its frame starts at the title's column.
  EXPECT_EQ(drop, "┌──────┐|│Open  │|│Save  │");
  EXPECT_EQ(ctx, 1);
  EXPECT_EQ(par, 1);
  window_close(bar);
  EXPECT_EQ(screen_text(1, 1, 8), "        ");
}

// The title whose pull-down is open is the one highlighted on the bar, however
// it was reached: its hot key on the bar, or Left and Right from another one.
TEST(MenuBar, OpenPullDownsTitleIsHighlighted) {
  struct highlight_case {
    std::vector<key_word> keys;  // then F1 inside the open pull-down
    const char* attrs;           // a letter of File, Users, Tools
  };
  const highlight_case cases[] = {
      {{KEY_END, key_for_char('f')}, "0F 70 70"},  // from Tools, f opens File
      {{KEY_DOWN, KEY_LEFT}, "70 70 0F"},          // Left from File's pull-down wraps to Tools
      {{KEY_END, KEY_DOWN, KEY_RIGHT}, "0F 70 70"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    headless_backend& hb = use_headless_screen();
    window* bar = build_menu_bar(definition, 0x70, 0x0F, 0x70, 0x74, 0x0C, nullptr);
    window_paint(bar);
    for (key_word k : cases[i].keys) hb.push_key(k);
    hb.push_keys({KEY_F1, KEY_ESC, KEY_ESC});
    static std::string seen;
    set_help_handler(
        [](int, int) { seen = screen_attrs(0, 3, 1) + " " + screen_attrs(0, 10, 1) + " " + screen_attrs(0, 18, 1); });
    run_menu_bar(bar, ' ', nullptr);
    set_help_handler(nullptr);
    EXPECT_EQ(seen, cases[i].attrs) << "case " << i;
    window_close(bar);
  }
}

TEST(MenuBar, ActionsGetTheRunPointer) {
  headless_backend& hb = use_headless_screen();
  window* bar = build_menu_bar(definition, 0x70, 0x0F, 0x70, 0x74, 0x0C, nullptr);
  int marker = 0;
  hb.push_keys({KEY_DOWN, KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(run_menu_bar(bar, ' ', &marker), 131);
  window_close(bar);
}

TEST(MenuBar, KeyRoutineSeesKeysFirst) {
  headless_backend& hb = use_headless_screen();
  static int seen = 0;
  window* bar = build_menu_bar(definition, 0x70, 0x0F, 0x70, 0x74, 0x0C, [](window& w, key_word k) {
    if (k == KEY_F10) {
      ++seen;
      window_exit(w, 77);
      return 1;
    }
    return 0;
  });
  hb.push_keys({KEY_F10});
  EXPECT_EQ(run_menu_bar(bar, ' ', nullptr), 77);
  EXPECT_EQ(seen, 1);
  window_close(bar);
}

}  // namespace
