/*
 * Runs the ready-made dialogs, message windows, text viewer, colour grid and sounds on a headless
 * screen. A call that waits for input takes its keys from a queue, so a test fills the queue
 * first, makes the call, and then compares the screen, the result and the window's colours. To
 * look at a dialog while it waits, a test installs a help handler and queues F1; the handler
 * captures nothing and leaves what it saw in a static. The handler, the key-wait hook and the
 * sound record are global, so they are put back after use.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "platform/cp437.h"
#include "platform/sound.h"
#include "ui/colours.h"
#include "ui/fields.h"
#include "ui/sounds.h"

namespace {

// The cursor starts on Yes, so Enter alone gives 1 and Right then Enter gives 0. Esc counts as No,
// and a letter answers wherever the cursor stands.
struct yes_no_case {
  std::vector<key_word> keys;
  int answer;
};

TEST(AskYesNo, AnswersAndLayout) {
  fake_clock t;  // tones wait their length on it, not in real time
  const yes_no_case cases[] = {
      {{KEY_ENTER}, 1},         {{KEY_RIGHT, KEY_ENTER}, 0},         {{KEY_ESC}, 0},
      {{key_for_char('n')}, 0}, {{KEY_RIGHT, key_for_char('y')}, 1},
  };
  for (const auto& c : cases) {
    headless_backend& hb = use_headless_screen();
    // A background the question covers: closing must give it back cell for cell.
    for (int r = 0; r < 25; ++r) screen().put_text(r, 0, std::string(80, '\xB0'), 0x19);
    // Attributes are kept apart from the characters, because a wrong colour left behind would not
    // show in the text.
    std::string chars = screen_dump(), attrs = screen_rect_attrs(0, 0, 25, 80);
    for (key_word k : c.keys) hb.push_key(k);
    EXPECT_EQ(ask_yes_no("Users Manager", " Do you want save your setup?  "), c.answer);
    EXPECT_EQ(screen_dump(), chars);
    EXPECT_EQ(screen_rect_attrs(0, 0, 25, 80), attrs);
  }
  // Layout, read while the question waits.
  headless_backend& hb = use_headless_screen();
  sound_record_on(true);
  sound_record_clear();
  static std::vector<std::string> rows;
  set_help_handler([](int, int) {
    rows.clear();
    for (int r = 8; r <= 16; ++r) rows.push_back(screen_text(r, 21, 37));
  });
  hb.push_keys({KEY_F1, KEY_ESC});
  ask_yes_no("Users Manager", " Do you want save your setup?  ");
  // Removed before the ASSERT, which leaves the test at once on failure and would leave the
  // handler installed.
  set_help_handler(nullptr);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "╒[■]══════► Users Manager ◄═════════╕");
  EXPECT_EQ(rows[3], "│   Do you want save your setup?    │");
  EXPECT_EQ(rows[5], "│    ┌──────────┐   ┌──────────┐    │");
  EXPECT_EQ(rows[6], "│    │   Yes    │   │    No    │    │");
  EXPECT_EQ(rows[7], "│    └──────────┘   └──────────┘    │");
  // "Error" comes first.
  ASSERT_GE(sound_record().size(), 2u);
  EXPECT_EQ(sound_record()[0].frequency_hz, 440);
  EXPECT_EQ(sound_record()[1].frequency_hz, 220);
  sound_record_on(false);
}

// A call replaces the window of the call before, and a null text just takes it away. The frame
// adds two columns and the box is centred: 22 + 2 = 24 columns start at (80 - 24) / 2 = 28, and 16
// + 2 = 18 columns at 31.
TEST(StatusWindow, StaysUntilTheNextCall) {
  use_headless_screen();
  std::string before = screen_dump();
  EXPECT_EQ(show_status_window("\n   Disconnecting...", 3, 22, 0x4F), 1);
  EXPECT_EQ(screen_text(12, 28, 24), "║   Disconnecting...   ║");
  EXPECT_EQ(screen_attrs(12, 29, 1), "4F");
  EXPECT_EQ(show_status_window("\n  Printing...", 3, 16, 0x4F), 1);
  EXPECT_EQ(screen_text(12, 31, 18), "║  Printing...   ║");
  EXPECT_EQ(show_status_window(nullptr, 0, 0, 0), 1);
  EXPECT_EQ(screen_dump(), before);
}

TEST(MessageWindows, MessageAndOkButton) {
  headless_backend& hb = use_headless_screen();
  std::string before = screen_dump();
  // show_message returns with its window still up and the caller closes it; message_ok below waits
  // for Ok and closes its own.
  window* m = show_message("\n  ERROR: No dictionary!  \n ");
  EXPECT_NE(screen_dump().find("ERROR: No dictionary!"), std::string::npos);
  EXPECT_EQ(m->colour[colour_text], 0x40);
  window_close(m);
  EXPECT_EQ(screen_dump(), before);
  static std::string seen;
  set_help_handler([](int, int) { seen = screen_dump(); });
  hb.push_keys({KEY_F1, KEY_ENTER});
  EXPECT_EQ(message_ok(" Error changing directories! ", 0x4F, 6, 10), 1);
  set_help_handler(nullptr);
  EXPECT_NE(seen.find(" Error changing directories! "), std::string::npos);
  EXPECT_NE(seen.find(" Ok "), std::string::npos);
  EXPECT_EQ(screen_dump(), before);
}

// A message naming a file or an address shows its "@", "]" and "#" as they
// stand (they once ended the program with a notation error).
TEST(MessageWindows, TextIsShownAsItStands) {
  headless_backend& hb = use_headless_screen();
  // "@p[3,3]" is a position command in window_printf formats, so this text would be read as layout
  // if it were passed on as a format.
  const std::string text = " Nothing was printed: J@SMITH] #1 @p[3,3]@ ";
  window* m = show_message(text);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(screen_dump().find(text), std::string::npos);
  window_close(m);
  static std::string seen;
  set_help_handler([](int, int) { seen = screen_dump(); });
  hb.push_keys({KEY_F1, KEY_ENTER});
  EXPECT_EQ(message_ok(text, 0x4F), 1);
  set_help_handler(nullptr);
  EXPECT_NE(seen.find(text), std::string::npos);
}

TEST(TextViewer, ScrollsUntilEscape) {
  headless_backend& hb = use_headless_screen();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  static std::string top, bottom;
  set_help_handler([](int, int) {
    top = screen_text(2, 2, 8);
    bottom = screen_text(22, 2, 16);
  });
  hb.push_keys({KEY_DOWN, KEY_PGDN, KEY_F1, KEY_ESC});
  view_text(text, "\x10 View Documentation \x11", 20, 75, 0x17, 6);
  set_help_handler(nullptr);
  EXPECT_EQ(top, "line 21 ");
  // Nothing to see sideways: the bottom line shows the prompt, not a bar.
  EXPECT_EQ(bottom, "Press Escape────");
}

// A framed dialog with a button, or with a radio group in an inner window
// as its current field.
window* dialog_with_group(int16_t (&marks)[2], key_routine key) {
  // The buttons write their marks through these pointers, so the caller's array must outlive the
  // run.
  form* g = form_new();
  menu_Printf(g, "@p[0,0] (@f[#]) Tone ", &marks[0], radio_button);
  menu_Printf(g, "@p[1,0] (@f[#]) Pulse", &marks[1], radio_button);
  window* inner = window_open(g);
  window* w = open_framed_dialog("Group", 6, 30, screen_colours[COLOURS_SETUP], key, nullptr);
  // The inner window follows window_field in the arguments. It is the first field, so the run
  // begins inside the group.
  window_printf(w, "@p[1,1]@fb[]@p[4,1]@f[ Ok ]", nullptr, window_field, inner, nullptr, button_field);
  window_set_position(w, 10, 40);
  return w;
}
window* dialog_with_button() {
  window* w = open_framed_dialog("Colours", 5, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_printf(w, "@p[1,1]@f[ Ok ]", nullptr, button_field);
  window_set_position(w, 10, 40);
  return w;
}

// Notes whether the free-memory window was on the screen during a key wait.
struct free_window_watch {
  static inline bool seen = false;
  key_wait_hook old;
  free_window_watch() {
    // The flag is static because the hook captures nothing, so a new watch must clear what the
    // last one saw.
    seen = false;
    old = set_key_wait_hook([](int) {
      if (screen_dump().find("bytes free") != std::string::npos) seen = true;
      // The hook supplies no key of its own, which leaves the wait to the queued keys.
      return static_cast<int>(UI_NO_KEY);
    });
  }
  ~free_window_watch() { set_key_wait_hook(old); }
};

TEST(FramedDialog, F2OpensColourSetupAndF3FreeMemoryAlsoFromAnInnerWindow) {
  for (bool inner : {false, true}) {
    headless_backend& hb = use_headless_screen();
    free_window_watch watch;
    int16_t marks[2] = {1, 0};
    window* w = inner ? dialog_with_group(marks, nullptr) : dialog_with_button();
    // F2, then Down twice in the grid and Enter: the text colour becomes 0x02.
    hb.push_keys({KEY_F2, KEY_HOME, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    hb.push_keys({KEY_F3, KEY_SPACE});               // the free-memory window waits for a key
    if (inner) hb.push_keys({KEY_DOWN, KEY_SPACE});  // the group still works its own keys
    hb.push_key(KEY_ESC);
    EXPECT_EQ(window_run(w), 0) << inner;
    // Home selects 0x00 and each Down adds one to the foreground, so two of them give 0x02.
    EXPECT_EQ(w->colour[colour_text], 0x02) << inner;
    EXPECT_TRUE(free_window_watch::seen) << inner;
    if (inner) {
      EXPECT_EQ(marks[0], 0);
      EXPECT_EQ(marks[1], 1);
    }
    window_close(w);
  }
  EXPECT_GT(free_memory_bytes(), 0);
}

TEST(FramedDialog, ItsKeyRoutineCanEndTheRunFromAnInnerWindow) {
  headless_backend& hb = use_headless_screen();
  int16_t marks[2] = {1, 0};
  // The routine gets the key although the current field is in the inner window. It returns 1 for
  // the key it used and hands the others to dialog_key_routine, so the usual dialog keys keep
  // working. The value given to window_exit is what window_run returns.
  window* w = dialog_with_group(marks, [](window& d, key_word k) {
    if (k != KEY_ALT_X) return dialog_key_routine(d, k);
    window_exit(d, 9);
    return 1;
  });
  hb.push_keys({KEY_ALT_X});
  EXPECT_EQ(window_run(w), 9);
  window_close(w);
}

struct colour_case {
  std::vector<key_word> keys;
  uint8_t text, fld, current, border;
};

TEST(ColourSetup, EscRestoresEnterKeepsPgDnWraps) {
  // The grid is 8 backgrounds by 16 foregrounds. Right adds 0x10 and Down 0x01, so 0x17 becomes
  // 0x27 and then 0x28; Home is 0x00 and End 0x7F. PgDn goes through text, field, current and
  // border, so the fourth is back at text.
  const colour_case cases[] = {
      {{KEY_RIGHT, KEY_DOWN, KEY_ESC}, 0x17, 0x1F, 0x0F, 0x17},    // Esc gives the colours back
      {{KEY_RIGHT, KEY_DOWN, KEY_ENTER}, 0x28, 0x1F, 0x0F, 0x17},  // text 0x17 -> 0x28
      {{KEY_PGDN, KEY_HOME, KEY_ENTER}, 0x17, 0x00, 0x0F, 0x17},   // field colour
      {{KEY_PGUP, KEY_HOME, KEY_ENTER}, 0x17, 0x1F, 0x0F, 0x00},   // PgUp from text: border
      {{KEY_PGDN, KEY_PGDN, KEY_PGDN, KEY_PGDN, KEY_END, KEY_ENTER}, 0x7F, 0x1F, 0x0F, 0x17},  // wraps to text
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    headless_backend& hb = use_headless_screen();
    // A new window per case starts from the same scheme, so colours kept by Enter do not reach the
    // next case.
    window* w = open_framed_dialog("Target", 5, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
    window_set_position(w, 10, 40);
    window_paint(w);
    for (key_word k : c.keys) hb.push_key(k);
    colour_setup(w);
    EXPECT_EQ(w->colour[colour_text], c.text) << i;
    EXPECT_EQ(w->colour[colour_field], c.fld) << i;
    EXPECT_EQ(w->colour[colour_current], c.current) << i;
    EXPECT_EQ(w->border_attr, c.border) << i;
    window_close(w);
  }
}

TEST(ColourSetup, GridShowsCrossAndLivePreview) {
  headless_backend& hb = use_headless_screen();
  window* w = open_framed_dialog("Target", 5, 30, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_set_position(w, 10, 45);
  window_paint(w);
  static std::vector<std::string> seen;
  // An empty list marks the first F1, which reads the grid's top line, the row of the current
  // colour and the bottom line. The second adds one attribute of the target window. Foreground n
  // stands on row n + 2, so 7 is on row 9.
  set_help_handler([](int, int) {
    if (seen.empty()) seen = {screen_text(1, 2, 28), screen_text(9, 2, 28), screen_text(18, 2, 28)};
    else seen.push_back(screen_attrs(11, 45, 1));
  });
  hb.push_keys({KEY_F1, KEY_DOWN, KEY_F1, KEY_ESC});
  colour_setup(w);
  set_help_handler(nullptr);
  ASSERT_EQ(seen.size(), 4u);
  // Attribute 0x17: background 1 (second column), foreground 7 (row 8).
  EXPECT_EQ(seen[0], "┌─────┬────────────────────┐");
  EXPECT_EQ(seen[1], "├─ x ─┼─ x  x  x  x  x  x ─┤");
  EXPECT_EQ(seen[2], "└─────┴────────────────────┘");
  EXPECT_EQ(seen[3], "18");                  // the target shows the choice live
  EXPECT_EQ(screen_attrs(11, 45, 1), "17");  // and Esc gave its colour back
  window_close(w);
}

TEST(Sounds, NamedSoundsPlayTheirTones) {
  fake_clock t;
  sound_record_on(true);
  struct sound_case {
    int index;
    std::vector<int> freqs;
    int ms;
  };
  const sound_case cases[] = {
      {0, {440, 880}, 80},
      {1, {440, 220}, 80},
      {2, {100}, 180},
      {3, {800, 1120, 1440, 1760, 2080}, 10},
      {4, {2400, 2080, 1760, 1440, 1120, 800}, 10},
      {5, {1200, 600, 1200, 600, 1200, 600}, 80},
  };
  const char* names[] = {"Confirm", "Error", "Warning", "Rise", "Fall", "Warble"};
  for (const auto& c : cases) {
    sound_record_clear();
    EXPECT_STREQ(sound_table[c.index].name, names[c.index]);
    EXPECT_EQ(sound_table[c.index].hot, 2);
    sound_table[c.index].play();
    ASSERT_EQ(sound_record().size(), c.freqs.size()) << names[c.index];
    for (size_t i = 0; i < c.freqs.size(); ++i) {
      EXPECT_EQ(sound_record()[i].frequency_hz, c.freqs[i]);
      EXPECT_EQ(sound_record()[i].duration_ms, c.ms);
    }
  }
  sound_record_clear();
  // With sound off, a sound leaves no record. The switch is global, so it is turned on again for
  // later tests.
  set_sound(0);
  sound_error();
  EXPECT_TRUE(sound_record().empty());
  set_sound(1);
  sound_record_on(false);
}

}  // namespace

namespace {

TEST(ScrollFrame, IndicatorsAndArrowClicks) {
  headless_backend& hb = use_headless_screen();
  std::string text;
  // Only column 0 holds a letter, so a row without one shows that the view has moved right. The
  // text is wider and longer than the 10 x 30 view, so it can scroll both ways.
  for (int i = 0; i < 40; ++i) text += std::string(1, static_cast<char>('A' + i % 26)) + std::string(99, '.') + "\n";
  static std::vector<std::string> seen;
  seen.clear();
  // The text area starts at row 5, column 5, so row 15 is the bottom border and columns 4 and 35
  // are the side borders.
  set_help_handler([](int, int) {
    seen.push_back(screen_text(15, 4, 32));
    seen.push_back(screen_text(5, 4, 32));
    seen.push_back(screen_text(5, 35, 1) + screen_text(14, 35, 1));
  });
  hb.push_key(KEY_F1);
  hb.push_mouse(15, 34);  // the right-hand arrow of the horizontal indicator
  hb.push_mouse(14, 35);  // the down arrow of the scroll bar
  hb.push_key(KEY_F1);
  hb.push_key(KEY_ESC);
  view_text(text, "Viewer", 10, 30, 0x17, 0, 5, 5);
  set_help_handler(nullptr);
  // Two F1 keys record three strings each. In the first string the 28 cells between the ends hold
  // a thumb of 28 x 30 / 100 = 8.4, drawn as 8.
  ASSERT_EQ(seen.size(), 6u);
  // At the start nothing is hidden on the left; the thumb covers 30 of 100 columns.
  EXPECT_EQ(seen[0], "└─▓▓▓▓▓▓▓▓░░░░░░░░░░░░░░░░░░░░►┘");
  EXPECT_EQ(seen[1], "│A.............................▲");
  EXPECT_EQ(seen[2], "▲▼");
  // One column right and one row down.
  EXPECT_EQ(seen[3], "└◄▓▓▓▓▓▓▓▓░░░░░░░░░░░░░░░░░░░░►┘");
  EXPECT_EQ(seen[4], "│..............................▲");
  EXPECT_EQ(screen_text(5, 5, 1), " ");  // closed again
}

}  // namespace
