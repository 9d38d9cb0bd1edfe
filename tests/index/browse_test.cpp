#include "index/browse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_clock.h"
#include "index_check.h"
#include "listing_block.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "session/feature_links.h"
#include "sim/sim.h"
#include "sim/world.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

// The screens as F1 found them, one text per cell.
using shot = std::vector<std::vector<std::string>>;
std::vector<shot>& shots() {
  static std::vector<shot> s;
  return s;
}
void take_shot() {
  shot s(25, std::vector<std::string>(80));
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) s[r][c] = screen_text(r, c, 1);
  shots().push_back(s);
}

struct browser : ::testing::Test {
  scratch_dir dir;
  fake_clock clock;  // tones wait their length on it
  help_handler old_help = nullptr;
  void SetUp() override {
    dos_mkdir("SYS");
    shots().clear();
    old_help = set_help_handler([](int, int) { take_shot(); });
    sound_record_on(true);
    sound_record_clear();
  }
  void TearDown() override {
    set_help_handler(old_help);
    sound_record_on(false);
  }
  static void write_index(const std::string& listing) {
    write_file(dos_host_path(index_file_name), build_index(listing).bytes);
  }
  static int error_sounds() {
    int n = 0;
    const auto& r = sound_record();
    for (size_t i = 0; i + 1 < r.size(); ++i)
      if (r[i].frequency_hz == 440 && r[i + 1].frequency_hz == 220) ++n;
    return n;
  }
  // Columns col .. col + len - 1 of a row of a shot.
  static std::string shot_text(size_t n, int row, int col, int len) {
    if (n >= shots().size()) return "(no screen)";
    std::string out;
    for (int c = col; c < col + len && c < 80; ++c) out += shots()[n][row][c];
    return out;
  }
};

// The list starts at screen row 7; the detail screen's product field at row
// 3, its description's first row at 11.
constexpr int list_row = 7, product_row = 3, description_row = 11;

struct key_case {
  const char* what;
  std::vector<input_event> input;
  int result;
  std::string page;
  int errors;
};

input_event key(key_word k) { return input_event{input_event::key_press, k}; }
input_event click(int row, int col) { return input_event{input_event::mouse_press, 0, row, col, 1}; }

TEST_F(browser, Keys) {
  write_index(listing_block("GE Mail", "MAIL", "200", {" Electronic mail."}) +
              listing_block("IBM PC RoundTable", "IBMPC", "615", {" Everything for the IBM PC."}) +
              listing_block("Odd Page", "ODD", "1;BY", {" A page that is no number."}));
  const key_word n = key_for_char('n'), b = key_for_char('B'), g = key_for_char('g');
  const key_case cases[] = {
      {"Esc in the list leaves", {key(KEY_ESC)}, INDEX_LEFT, "", 0},
      {"Enter opens the current line, Go gives its page", {key(KEY_ENTER), key(g)}, INDEX_GO, "200", 0},
      {"Down, Enter, Alt-G", {key(KEY_DOWN), key(KEY_ENTER), key(KEY_ALT_G)}, INDEX_GO, "615", 0},
      {"Next moves to the following record", {key(KEY_ENTER), key(n), key(g)}, INDEX_GO, "615", 0},
      {"Back on the first record is an error", {key(KEY_ENTER), key(b), key(KEY_ESC), key(KEY_ESC)}, INDEX_LEFT, "", 1},
      {"Next on the last record is an error",
       {key(KEY_END), key(KEY_ENTER), key(KEY_ALT_N), key(KEY_ESC), key(KEY_ESC)},
       INDEX_LEFT,
       "",
       1},
      {"a page that is no number is not gone to",
       {key(KEY_END), key(KEY_ENTER), key(g), key(KEY_ESC), key(KEY_ESC)},
       INDEX_LEFT,
       "",
       1},
      {"Right moves from Next to Back",
       {key(KEY_DOWN), key(KEY_ENTER), key(KEY_RIGHT), key(KEY_ENTER), key(g)},
       INDEX_GO,
       "200",
       0},
      {"Left wraps from Next round to Go, through the description",
       {key(KEY_ENTER), key(KEY_LEFT), key(KEY_LEFT), key(KEY_ENTER)},
       INDEX_GO,
       "200",
       0},
      {"Esc in the detail goes back to the list",
       {key(KEY_ENTER), key(KEY_ESC), key(KEY_DOWN), key(KEY_ENTER), key(g)},
       INDEX_GO,
       "615",
       0},
      {"a click on a line opens it", {click(list_row + 1, 20), key(g)}, INDEX_GO, "615", 0},
      {"Home in the list goes to the first line",
       {key(KEY_END), key(KEY_HOME), key(KEY_ENTER), key(g)},
       INDEX_GO,
       "200",
       0},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.what);
    headless_backend& hb = use_headless_screen();
    for (const input_event& ev : c.input) hb.script.push_back(ev);
    sound_record_clear();
    char page[5] = "";
    EXPECT_EQ(browse_index(page), c.result);
    EXPECT_EQ(std::string(page), c.page);
    EXPECT_EQ(error_sounds(), c.errors);
  }
}

TEST_F(browser, ScreensAndAReadOnlyDescription) {
  write_index(listing_block("GE Mail", "MAIL", "200", {" Electronic mail."}) +
              listing_block("IBM PC RoundTable", "IBMPC", "615", {" Everything for the IBM PC."}));
  headless_backend& hb = use_headless_screen();
  // The list; the detail of the second line; typing into the description
  // changes nothing; G there still goes.
  hb.push_keys({KEY_F1, KEY_DOWN, KEY_ENTER, KEY_F1, KEY_DOWN});
  hb.push_text("xy");
  hb.push_keys({KEY_ENTER, KEY_F1, key_for_char('G')});
  char page[5] = "";
  EXPECT_EQ(browse_index(page), INDEX_GO);
  EXPECT_STREQ(page, "615");
  ASSERT_EQ(shots().size(), 3u);
  EXPECT_EQ(shot_text(0, list_row - 1, 9, 62), "┌─ Page ──────────── Description ───────────── Keyword ──────┐");
  EXPECT_EQ(shot_text(0, list_row, 10, 60), "   200  GE Mail                               MAIL          ");
  EXPECT_EQ(shot_text(0, list_row + 1, 10, 60), "   615  IBM PC RoundTable                     IBMPC         ");
  EXPECT_NE(shot_text(1, 2, 0, 80).find("Index of Services"), std::string::npos);
  EXPECT_EQ(shot_text(1, product_row, 18, 45), "Product: IBM PC RoundTable                   ");
  EXPECT_EQ(shot_text(1, product_row + 3, 19, 12), "Page #: 615 ");
  EXPECT_EQ(shot_text(1, description_row, 12, 30), "Everything for the IBM PC.    ");
  EXPECT_EQ(shot_text(2, description_row, 12, 30), "Everything for the IBM PC.    ");
  EXPECT_NE(shot_text(1, 21, 0, 80).find("Next"), std::string::npos);
  EXPECT_NE(shot_text(1, 21, 0, 80).find("Go"), std::string::npos);
}

// Go sends the page as an "M" command: one to four digits, nothing else.
TEST(IndexPage, OnlyOneToFourDigitsAreGoneTo) {
  struct {
    const char* page;
    bool usable;
  } cases[] = {
      {"1", true},     {"615", true},  {"9999", true}, {"0000", true},  {"12345", false}, {"", false},
      {"1;BY", false}, {"12a", false}, {" 12", false}, {"61 5", false}, {"+1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(index_page_usable(c.page), c.usable) << '"' << c.page << '"';
}

TEST_F(browser, NoIndexAsksToFetchIt) {
  struct {
    key_word answer;
    int result;
  } cases[] = {{KEY_ENTER, INDEX_FETCH}, {key_for_char('n'), INDEX_LEFT}, {KEY_ESC, INDEX_LEFT}};
  for (auto c : cases) {
    headless_backend& hb = use_headless_screen();
    hb.push_key(c.answer);
    char page[5] = "";
    EXPECT_EQ(browse_index(page), c.result);
  }
}

TEST_F(browser, ACapturedListingIsConvertedFirst) {
  write_file(dos_host_path(index_text_name), sim_generate_listing(sim_options{}.seed, 300));
  headless_backend& hb = use_headless_screen();
  hb.push_keys({KEY_F1, KEY_PGDN, KEY_F1, KEY_ESC});
  char page[5] = "";
  EXPECT_EQ(browse_index(page), INDEX_LEFT);
  EXPECT_FALSE(dos_exists(index_text_name));
  EXPECT_TRUE(dos_exists(index_file_name));
  ASSERT_EQ(shots().size(), 2u);
  EXPECT_EQ(shot_text(0, list_row, 10, 40), "   100  GEnie*Basic Services            ");
  EXPECT_NE(shot_text(1, list_row, 10, 40), shot_text(0, list_row, 10, 40));  // PgDn moved the view on
}

TEST_F(browser, AnEmptyOrDamagedIndexShowsWhatItHolds) {
  write_index("no products here\n");
  headless_backend& hb = use_headless_screen();
  hb.push_keys({KEY_ENTER, KEY_ESC});
  char page[5] = "";
  EXPECT_EQ(browse_index(page), INDEX_LEFT);
  // A file cut inside its second record lists both, the second as far as
  // it goes.
  std::string bytes =
      build_index(listing_block("One", "O", "1", {" a"}) + listing_block("Two", "T", "2", {" b"})).bytes;
  write_file(dos_host_path(index_file_name), bytes.substr(0, bytes.size() - 100));
  headless_backend& again = use_headless_screen();
  again.push_keys({KEY_F1, KEY_END, KEY_ENTER, key_for_char('g')});
  EXPECT_EQ(browse_index(page), INDEX_GO);
  EXPECT_STREQ(page, "2");
  EXPECT_EQ(shot_text(0, list_row + 1, 10, 12), "     2  Two ");
}

}  // namespace

namespace {

// A listing past the 16-bit count: the index keeps 65535 products and says
// how many it left out.
TEST_F(browser, AListingPastTheCountIsCutAndSaysSo) {
  std::string one = listing_block("P", "K", "1", {" d"});
  std::string listing;
  listing.reserve(one.size() * 65537);
  for (int i = 0; i < 65537; ++i) listing += one;
  write_file(dos_host_path(index_text_name), listing);
  headless_backend& hb = use_headless_screen();
  hb.push_keys({KEY_F1, KEY_ENTER, KEY_END, KEY_F1, KEY_ESC});
  char page[5] = "";
  EXPECT_EQ(browse_index(page), INDEX_LEFT);
  ASSERT_EQ(shots().size(), 2u);
  std::string said;
  for (int r = 0; r < 25; ++r) said += shot_text(0, r, 0, 80) + "\n";
  EXPECT_NE(said.find("The index keeps the first 65535 products of the listing;"), std::string::npos) << said;
  EXPECT_NE(said.find("2 more could not be kept."), std::string::npos) << said;
  EXPECT_EQ(read_back_index(file_bytes(index_file_name)).count, 65535);
}

}  // namespace
