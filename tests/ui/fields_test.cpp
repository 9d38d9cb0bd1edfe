/*
 * Checks the field kinds in small dialogs: a format string places the fields and binds them to
 * variables, queued keys are played through window_run, and the variables are compared afterwards.
 * The screen is read after a paint or a run, or in the middle of a run by queuing F1 with a help
 * handler that writes to statics. Enter on a field that ends the run returns the field number plus
 * one, unless the field's data gives another value. Several tests depend on this to tell which
 * field was current at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sound.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/window.h"

namespace {

// The inside of the window starts at screen row 2, column 2, so a field at @p[1,1] is at (3,3),
// the cell some tests read directly. The caller closes the window.
window* dialog() {
  window* w = open_framed_dialog("Test", 8, 40, screen_colours[COLOURS_SETUP], nullptr, nullptr);
  window_set_position(w, 2, 2);
  return w;
}

// Screen text of field n's shown cells.
std::string shown(window* w, int n) {
  field* f = field_of(w, n);
  // Field places count from the window's own origin, so the scrolled part is taken off. A field at
  // row 1 in a window at row 2 with no scrolling is on screen row 2 + 1 - 0 = 3.
  return screen_text(w->row + f->row - w->view_row, w->col + f->col - w->view_col, f->width);
}

// The keys go in before the typed text. The order matters: a character typed as the very first key
// clears the old text, but not after a cursor key. The stored text is filled with blanks to the
// field's 8 positions.
struct text_case {
  const char* start;
  std::vector<key_word> keys;
  const char* typed;
  const char* stored;
};

TEST(TextField, EditingKeysAndStoredText) {
  // In the backspace case two Rights put the cursor on "c" and the "b" before it goes; in the
  // delete case one Right puts it on "b", which goes itself. In "abcdefgh" the cursor cannot pass
  // position 7, so "Z" replaces "h".
  const text_case cases[] = {
      {"old", {}, "new", "new     "},                                   // first key clears
      {"abcd", {KEY_END}, "X", "abcdX   "},                             // End: after the last character
      {"abcd", {KEY_HOME, KEY_INSERT}, "XY", "XYabcd  "},               // insert
      {"abcd", {KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE}, "", "acd     "},  // backspace
      {"abcd", {KEY_RIGHT, KEY_DELETE}, "", "acd     "},                // delete
      {"abcdefgh", {KEY_END, KEY_RIGHT}, "Z", "abcdefgZ"},              // the last position stays
      {"ab", {}, "\x01\x7f", "ab      "},                               // control bytes are not typed
  };
  for (const auto& c : cases) {
    headless_backend& hb = use_headless_screen();
    window* w = dialog();
    char v[9];
    snprintf(v, sizeof v, "%s", c.start);
    window_printf(w, "@p[1,1]@f[@[8,#]]", v, text_field);
    for (key_word k : c.keys) hb.push_key(k);
    hb.push_text(c.typed);
    hb.push_key(KEY_ENTER);
    EXPECT_EQ(window_run(w), 1) << c.start;
    EXPECT_STREQ(v, c.stored) << c.start << " + " << c.typed;
    window_close(w);
  }
}

TEST(TextField, ShortVariableIsNeverWrittenPast) {
  headless_backend& hb = use_headless_screen();
  window* w = dialog();
  // The guard follows v directly, so a write past v would change it. The field has 20 positions
  // but v only 4 bytes, which leaves room for "lon" and the terminating zero.
  struct {
    char v[4];
    char guard[4];
  } s;
  memcpy(s.v, "ab", 3);
  memcpy(s.guard, "GGG", 4);
  window_printf(w, "@p[1,1]@f[@[20,#]]", s.v, text_field);
  hb.push_text("longer than the variable");
  hb.push_key(KEY_ENTER);
  window_run(w);
  EXPECT_STREQ(s.v, "lon");
  EXPECT_STREQ(s.guard, "GGG");
  window_close(w);
}

TEST(TextField, ScrollsInsideItsShownWidthAndUpperCasesWithDataU) {
  headless_backend& hb = use_headless_screen();
  window* w = dialog();
  char v[31] = "";
  // The field has 30 positions but shows 5 of them.
  window_printf(w, "@p[1,1]@fd3w5[@[30,#]]", v, text_field, nullptr, nullptr, "U");
  hb.push_text("abcdefgh");
  hb.push_key(KEY_F1);  // any key that keeps the field, so the screen can be read
  hb.push_key(KEY_ENTER);
  static std::string seen;
  seen.clear();
  set_help_handler([](int, int) { seen = screen_text(3, 3, 5); });
  window_run(w);
  set_help_handler(nullptr);
  // After eight characters the cursor is at position 8, so the view covers positions 4 to 8:
  // "efgh" and the blank under the cursor. The letters are still lower case here; the stored text
  // is upper case.
  EXPECT_EQ(seen, "efgh ");
  EXPECT_EQ(std::string(v, 8), "ABCDEFGH");
  window_close(w);
}

TEST(HiddenField, ShowsStarsAndStoresTheCharacters) {
  headless_backend& hb = use_headless_screen();
  window* w = dialog();
  char pw[10] = "se ret";
  window_printf(w, "@p[1,1]@f[@[9,#]] @f[ Ok ]", pw, hidden_field, nullptr, button_field);
  window_paint(w);
  EXPECT_EQ(shown(w, 0), "******   ") << "a blank of the text is no less secret";
  // The first character clears the old text. "ab" loses its "b" to Delete, "c" makes it "ac", and
  // Down leaves the field for the button.
  hb.push_text("ab");
  hb.push_key(KEY_DELETE);  // removes the character before the cursor
  hb.push_text("c");
  hb.push_key(KEY_DOWN);
  hb.push_key(KEY_ENTER);
  EXPECT_EQ(window_run(w), 2);
  EXPECT_EQ(shown(w, 0), "**       ");
  EXPECT_STREQ(pw, "ac       ");
  // A typed blank is a character like any other: it shows as "*" too.
  window_goto_field(w, 0);
  // Backspace takes the last blank away and the next one puts it back, so four characters show as
  // four stars. In the stored text that last blank looks the same as the filling.
  hb.push_text("a b ");
  hb.push_key(KEY_BACKSPACE);
  hb.push_text(" ");
  hb.push_keys({KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(window_run(w), 2);
  EXPECT_EQ(shown(w, 0), "****     ");
  EXPECT_STREQ(pw, "a b      ");
  window_close(w);
}

// A null range sets no limits. The kind is a pointer so that one table can cover several kinds.
struct number_case {
  const field_kind* kind;
  int start;
  const char* range;
  const char* typed;
  int stored;
  bool refused;  // "Invalid Entry" once, then the typed fix
};

TEST(NumberFields, ScanRangeAndInvalidEntry) {
  const number_case cases[] = {
      {&decimal_field, 5, "(1,8)", "7", 7, false},       {&decimal_field, 5, "(1,8)", "9", 3, true},
      {&decimal_field, 5, nullptr, "-12", -12, false},   {&decimal_field, 5, "(1,126)", "0", 3, true},
      {&hex_field, 0x3e8, nullptr, "2F8", 0x2F8, false}, {&list_number_field, 12, nullptr, " ", 0, false},
  };
  for (const auto& c : cases) {
    headless_backend& hb = use_headless_screen();
    sound_record_on(true);
    sound_record_clear();
    window* w = dialog();
    int16_t v = static_cast<int16_t>(c.start);
    // Enter on an accepted number goes on to Ok, where the next Enter returns 2. A refused number
    // keeps the cursor in its field.
    window_printf(w, "@p[1,1]@fd2[@[6,#]] @f[ Ok ]", &v, *c.kind, " Enter a number ", c.range, nullptr, button_field);
    hb.push_text(c.typed);
    hb.push_key(KEY_ENTER);
    if (c.refused) {
      hb.push_key(KEY_SPACE);  // the key that takes "Invalid Entry" away, then typed into the field
      hb.push_key(KEY_HOME);
      // Six characters overwrite all six positions, so nothing of the refused "9" or the typed
      // blank remains beside the 3.
      hb.push_text("3     ");
      hb.push_key(KEY_ENTER);
    }
    hb.push_key(KEY_ENTER);
    EXPECT_EQ(window_run(w), 2) << c.typed;
    EXPECT_EQ(v, c.stored) << c.typed;
    EXPECT_EQ(!sound_record().empty(), c.refused) << c.typed;
    window_close(w);
    sound_record_on(false);
  }
}

// A shown count longer than its positions (the transfer window's byte count
// of a 60 MB file in 7) goes to K, then M, instead of losing its last digits.
TEST(NumberFields, ALongCountTooWideForItsPositionsShowsInKOrM) {
  // Values are divided by 1024 and cut, not rounded: 60000000 / 1024 = 58593.75 shows as 58593K.
  // 2147483647 would be 2097151K, eight characters, so it goes on to 2047M. The minus sign takes a
  // position too, which is why -1234567 does not fit as it stands.
  const struct {
    int32_t value;
    const char* shown;
  } cases[] = {
      {0, "0      "},        {9999999, "9999999"},    {10000000, "9765K  "},
      {60000000, "58593K "}, {2147483647, "2047M  "}, {-1234567, "-1205K "},
  };
  for (const auto& c : cases) {
    use_headless_screen();
    window* w = dialog();
    int32_t v = c.value;
    window_printf(w, "@p[1,1]@fp[@[7,#]]", &v, long_field);
    window_paint(w);
    EXPECT_EQ(shown(w, 0), c.shown) << c.value;
    window_close(w);
  }
}

TEST(NumberFields, InvalidEntryStandsOnThePromptLineUntilAKey) {
  headless_backend& hb = use_headless_screen();
  window* w = dialog();
  int16_t v = 1;
  window_printf(w, "@p[1,1]@fd2[@[6,#]]", &v, decimal_field, " Enter 1 to 8 ", "(1,8)");
  std::string seen;
  hb.push_text("9");
  hb.push_key(KEY_ENTER);
  // F1 first takes "Invalid Entry" away and is then handled as usual, so the handler finds the
  // prompt back in its place.
  hb.push_key(KEY_F1);
  hb.push_key(KEY_ESC);
  static std::string* out = &seen;
  static window* ww = w;
  // The prompt line is the row just below the window's last inner row.
  set_help_handler([](int, int) { *out = screen_text(ww->row + ww->rows, ww->col, 14); });
  window_run(w);
  set_help_handler(nullptr);
  // After the key the field's prompt is back.
  EXPECT_EQ(seen, " Enter 1 to 8 ");
  window_close(w);
}

TEST(Buttons, ExitValuesHotKeysAndMenuItems) {
  struct btn_case {
    std::vector<key_word> keys;
    int result;
  };
  const btn_case cases[] = {
      {{KEY_ENTER}, 4},             // data 1 "4"
      {{KEY_RIGHT, KEY_ENTER}, 2},  // no data: field number + 1
      {{key_for_char('n')}, 2},     // a button's hot key chooses it
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    headless_backend& hb = use_headless_screen();
    window* w = dialog();
    // The number after "h" is the hot character's place in the field, from 0: 3 is the "Y" of "
    // Yes ", 1 the "N" of " No ".
    window_printf(w, "@p[1,1]@fd2h3[   Yes ]  @fh1[ No ] @fh1[ Menu ]", nullptr, button_field, nullptr, "4", nullptr,
                  button_field, nullptr, menu_item_field);
    for (key_word k : c.keys) hb.push_key(k);
    EXPECT_EQ(window_run(w), c.result) << i;
    window_close(w);
  }
  headless_backend& hb = use_headless_screen();
  window* w = dialog();
  window_printf(w, "@p[1,1]@fh1[ Menu ] @fh1[ Other ]", nullptr, menu_item_field, nullptr, menu_item_field);
  // On a menu item the hot key does not choose, unlike on a button. F1 therefore still finds the
  // run going, and the handler gets the field number plus one: 2 for " Other ".
  hb.push_key(key_for_char('o'));  // moves only
  hb.push_key(KEY_F1);
  static int where = -1;
  set_help_handler([](int, int p) { where = p; });
  hb.push_key(KEY_ENTER);
  EXPECT_EQ(window_run(w), 2);
  EXPECT_EQ(where, 2);
  set_help_handler(nullptr);
  window_close(w);
}

TEST(CycleField, SpaceStepsThroughTheListAndWraps) {
  headless_backend& hb = use_headless_screen();
  window* w = dialog();
  const char* names[] = {"Hayes", "USR", "Other", nullptr};
  // The null pointer ends the list. From index 1 the first Space gives "Other" and the second
  // wraps to 0.
  cycle_choice choice{1, names};
  window_printf(w, "@p[1,1]@f[@[12,#]]", &choice, cycle_field);
  window_paint(w);
  EXPECT_EQ(shown(w, 0), "USR         ");
  hb.push_keys({KEY_SPACE, KEY_SPACE, KEY_ENTER});
  window_run(w);
  EXPECT_EQ(choice.index, 0);
  window_close(w);
}

TEST(SystemKinds, ToggleAndCheckBox) {
  headless_backend& hb = use_headless_screen();
  window* w = dialog();
  int16_t sound = 2, hidden = 0, other = 1;
  // "@]" prints a plain "]", so the check box stands between brackets.
  window_printf(w, "@p[1,1]@f[###] [@f[#]@] @f[###]", &sound, toggle_field, &hidden, check_box, &other, toggle_field);
  window_paint(w);
  EXPECT_EQ(shown(w, 0), "ON ");
  EXPECT_EQ(shown(w, 1), " ");
  EXPECT_EQ(screen_text(3, 7, 3), "[ ]");
  // Down to the check box, Space sets it, Down to the last toggle, Space turns it off, and Up
  // leaves that toggle so that its value is stored.
  hb.push_keys({KEY_DOWN, KEY_SPACE, KEY_DOWN, KEY_SPACE, KEY_UP});
  hb.push_key(KEY_F1);
  static window* ww = w;
  static std::string seen;
  set_help_handler([](int, int) { seen = screen_text(ww->row + 1, ww->col + 1, 11); });
  hb.push_key(KEY_ESC);
  window_run(w);
  set_help_handler(nullptr);
  EXPECT_EQ(seen, "ON  [X] OFF");
  EXPECT_EQ(sound, 1);   // 2 shows "ON " and is stored as 1
  EXPECT_EQ(hidden, 1);  // stored when left, and at the end
  EXPECT_EQ(other, 0);
  window_close(w);
}

TEST(SystemKinds, MoneyField) {
  struct money_case {
    int start;
    const char* typed;
    std::vector<key_word> keys;
    const char* screen;
    int stored;
  };
  // The variable holds cents and digits enter from the right: 1, 12, 125, 1250 shows as $12.50.
  // Backspace drops the last digit, 1250 to 125, and Space sets zero. A fifth digit would need six
  // positions for 123.45, but there are five after the "$".
  const money_case cases[] = {
      {0, "1250", {}, "$12.50", 1250},
      {5, "", {}, "$ 0.05", 5},
      {1250, "", {KEY_BACKSPACE}, "$ 1.25", 125},
      {1250, "", {KEY_SPACE}, "$ 0.00", 0},
      {0, "12345", {}, "$12.34", 1234},  // the fifth digit finds no room
      {600, "x7", {}, "$ 0.07", 7},      // other characters are ignored; the first digit clears
      {1250, "3", {}, "$ 0.03", 3},      // the first digit clears even a value with no room left
  };
  for (const auto& c : cases) {
    headless_backend& hb = use_headless_screen();
    window* w = dialog();
    int16_t v = static_cast<int16_t>(c.start);
    window_printf(w, "@p[1,1]@f[$#####]", &v, money_field);
    hb.push_text(c.typed);
    for (key_word k : c.keys) hb.push_key(k);
    static std::string seen;
    static window* ww;
    // Set by assignment in every pass, because a static's initialiser would run only for the first
    // case.
    ww = w;
    set_help_handler([](int, int) { seen = screen_text(ww->row + 1, ww->col + 1, 6); });
    hb.push_key(KEY_F1);
    hb.push_key(KEY_ENTER);
    window_run(w);
    set_help_handler(nullptr);
    EXPECT_EQ(seen, c.screen) << c.typed;
    EXPECT_EQ(v, c.stored) << c.typed;
    window_close(w);
  }
}

TEST(SystemKinds, RadioGroupKeepsExactlyOneMark) {
  headless_backend& hb = use_headless_screen();
  form* g = form_new();
  int16_t port[4] = {0, 1, 0, 0};
  for (int i = 0; i < 4; ++i) menu_Printf(g, "@p[%d,0] (@f[#]) COM%d ", i, &port[i], radio_button, i + 1);
  window* inner = window_open(g);
  window* w = dialog();
  window_printf(w, "@p[1,1]@fb[]@p[6,1]@f[ Ok ]", nullptr, window_field, inner, nullptr, button_field);
  window_paint(w);
  // Row 1 of the group, inside a field at row 1 of the dialog, is two rows below the dialog's
  // origin.
  EXPECT_EQ(screen_text(w->row + 2, w->col + 1, 9), " (\u2022) COM2");
  // The cursor starts on the first button, not on the marked one, so two Downs reach COM3.
  hb.push_keys({KEY_DOWN, KEY_DOWN, KEY_SPACE});  // choose COM3
  hb.push_keys({KEY_DOWN, KEY_DOWN});             // past the group's end: to Ok
  hb.push_key(KEY_ENTER);
  EXPECT_EQ(window_run(w), 2);
  EXPECT_EQ(port[0], 0);
  EXPECT_EQ(port[1], 0);
  EXPECT_EQ(port[2], 1);
  EXPECT_EQ(port[3], 0);
  window_close(w);
}

TEST(SystemKinds, MembershipShowsTheListCharacters) {
  use_headless_screen();
  window* w = dialog();
  window_set_size(w, 3, 40);
  // Bit n has position n in the list 0 to 9, then A to V: bit 9 shows "9", bit 10 "A" and bit 31
  // "V". A clear bit shows as a dot.
  uint32_t set = (1u << 0) | (1u << 9) | (1u << 10) | (1u << 31);
  window_printf(w, "@p[1,1]@fp[@[32,#]]", &set, membership_field);
  window_paint(w);
  EXPECT_EQ(shown(w, 0), "0........9A....................V");
  window_close(w);
}

TEST(WindowField, MovesOffTheInnerEdgesAndPassesOtherExits) {
  headless_backend& hb = use_headless_screen();
  form* lf = form_new();
  for (int i = 0; i < 3; ++i) menu_Printf(lf, "@p[%d,0]@fd2[ item %d ]", i, nullptr, menu_item_field, nullptr, "7", i);
  window* list = window_open(lf);
  window* w = dialog();
  char name[9] = "";
  window_printf(w, "@p[0,1]@f[@[8,#]]@p[1,1]@fb[]@p[5,1]@f[ Ok ]", name, text_field, nullptr, window_field, list,
                nullptr, button_field);
  // Down into the list, Up on its first row back out, Down, Down twice more
  // past its last row to Ok.
  hb.push_keys({KEY_DOWN, KEY_UP});
  hb.push_text("x");
  // The first Down enters the list at item 0, two more reach item 2, and the fourth leaves it for
  // Ok, field 2, which returns 3.
  hb.push_keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(window_run(w), 3);
  EXPECT_EQ(name[0], 'x');
  // An item's own exit value ends the outer run.
  // The list keeps its current entry (the last) between runs.
  window_goto_field(w, 0);
  // Down comes back to item 2 and Up moves to item 1, whose data "7" ends the outer run. Had the
  // list started at its first row again, Up would have left it.
  hb.push_keys({KEY_DOWN, KEY_UP, KEY_ENTER});
  EXPECT_EQ(window_run(w), 7);
  window_close(w);
}

}  // namespace

namespace {

TEST(MenuItem, ShowsATextVariableEvenWhenItWasATemporary) {
  use_headless_screen();
  window* w = dialog();
  // The temporary string is gone when this statement ends, before the paint, so the field must
  // show a copy and not the caller's memory.
  window_printf(w, "@p[1,1]@f[@[6,#]]", std::string("hello!"), menu_item_field);
  window_paint(w);
  EXPECT_EQ(shown(w, 0), "hello!");
  window_close(w);
}

}  // namespace
