#include "term/favorites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "snapshot_screen.h"
#include "platform/dosfile.h"
#include "platform/user_slot.h"
#include "test_dir.h"

namespace {

// One record of FAVORITE.LST as the file holds it.
struct stored_place {
  int rank;
  std::string description, command;
  unsigned count;
  uint32_t time;
};
std::vector<stored_place> stored(const std::string& bytes) {
  std::vector<stored_place> out;
  for (size_t at = 0; at + favorite_record_size <= bytes.size(); at += favorite_record_size) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    stored_place p;
    p.rank = static_cast<int16_t>(r[0] | r[1] << 8);
    p.description =
        std::string(reinterpret_cast<const char*>(r + 2), strnlen(reinterpret_cast<const char*>(r + 2), 37));
    p.command = std::string(reinterpret_cast<const char*>(r + 39), strnlen(reinterpret_cast<const char*>(r + 39), 13));
    p.count = r[52] | r[53] << 8;
    p.time = r[54] | r[55] << 8 | r[56] << 16 | static_cast<uint32_t>(r[57]) << 24;
    out.push_back(p);
  }
  return out;
}
std::string record(int rank, const std::string& description, const std::string& command, unsigned count = 0,
                   uint32_t time = 0) {
  std::string r(favorite_record_size, '\0');
  r[0] = static_cast<char>(rank & 0xFF);
  r[1] = static_cast<char>(rank >> 8 & 0xFF);
  memcpy(&r[2], description.data(), std::min<size_t>(description.size(), 37));
  memcpy(&r[39], command.data(), std::min<size_t>(command.size(), 13));
  r[52] = static_cast<char>(count & 0xFF);
  r[53] = static_cast<char>(count >> 8);
  for (int i = 0; i < 4; ++i) r[54 + i] = static_cast<char>(time >> (8 * i) & 0xFF);
  return r;
}
// Twenty records: places at ranks 0..n-1 named "Place i" with "M1;i", the
// rest free.
std::string places_file(int n) {
  std::string out;
  for (int i = 0; i < favorite_count; ++i)
    out += i < n ? record(i, "Place " + std::to_string(i), "M1;" + std::to_string(i), i) : record(i, "ZZZ", "");
  return out;
}
const char* const favorites_path = "USER1\\FAVORITE.LST";

struct favorites : ::testing::Test {
  scratch_dir dir;
  snapshot_backend* keys = nullptr;
  void SetUp() override {
    set_current_user(1);
    dos_mkdir("USER1");
    keys = &use_snapshot_screen();
  }
  void put(const std::string& bytes) { write_file(dir.path + "/USER1/FAVORITE.LST", bytes); }
  std::vector<stored_place> file() { return stored(file_bytes(favorites_path)); }
  std::string shot(size_t i) { return i < keys->snaps.size() ? keys->snaps[i] : std::string(); }
  // The places the list shows, top to bottom: the first 37 characters of
  // each row of the dialog after the frame, trimmed.
  std::vector<std::string> shown(size_t snap) {
    std::vector<std::string> rows = dump_rows(shot(snap)), out;
    for (const std::string& row : rows) {
      size_t bar = row.find("│ ");
      if (bar == std::string::npos) continue;
      std::string item = row.substr(bar + strlen("│ "));
      size_t end = item.find("  ");
      out.push_back(item.substr(0, end));
    }
    return out;
  }
};

TEST_F(favorites, FirstUseShowsTheEightDefaultsAndWritesTwentyRecords) {
  keys->snap();
  keys->push_key(KEY_ESC);
  std::string out = "stale";
  EXPECT_EQ(run_favorites(out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(keys->snaps.size(), 1u);
  const std::vector<std::string> want = {
      "GENIEus RoundTable Bulletin Board", "GENIEus Real-Time Conference",        "GENIEus Software Libraries",
      "IBM PC RoundTable Bulletin Board",  "IBM PC Real-Time Conference",         "IBM Software Libraries",
      "Send (Upload) XMODEM Mail File",    "Receive (Download) XMODEM Mail File", "Add a New Favorite Place"};
  EXPECT_EQ(shown(0), want) << shot(0);
  EXPECT_NE(shot(0).find("Favorite Places"), std::string::npos);
  EXPECT_NE(shot(0).find("M8001;1         0  "), std::string::npos) << shot(0);
  ASSERT_EQ(file_bytes(favorites_path).size(), 20u * 58u);
  std::vector<stored_place> f = file();
  for (int i = 0; i < favorite_count; ++i) {
    EXPECT_EQ(f[i].rank, i);
    EXPECT_EQ(f[i].count, 0u);
    if (i >= 8) {
      EXPECT_EQ(f[i].description, "ZZZ");
      EXPECT_EQ(f[i].command, "");
    }
  }
  EXPECT_EQ(f[7].command, "M200;12");
  EXPECT_NEAR(static_cast<double>(f[0].time), static_cast<double>(time(nullptr)), 5);
  // Once the file exists, an unchanged list is not written again.
  write_file(dir.path + "/USER1/FAVORITE.LST", places_file(2));
  keys->push_key(KEY_ESC);
  run_favorites(out);
  EXPECT_EQ(file_bytes(favorites_path), places_file(2));
}

TEST_F(favorites, ChosenPlaceMovesToTheTopAndCountsItsUse) {
  put(places_file(5));
  keys->push_keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});  // Place 3
  std::string out;
  EXPECT_NE(run_favorites(out), 0);
  EXPECT_EQ(out, "M1;3\r");
  std::vector<stored_place> f = file();
  ASSERT_EQ(f.size(), 20u);
  // Written in the order the list was shown in: Place 3 now at rank 0,
  // the places that were above it one rank lower, Place 4 where it was.
  const int ranks[] = {1, 2, 3, 0, 4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f[i].description, "Place " + std::to_string(i));
    EXPECT_EQ(f[i].rank, ranks[i]);
  }
  EXPECT_EQ(f[3].count, 4u);
  EXPECT_NEAR(static_cast<double>(f[3].time), static_cast<double>(time(nullptr)), 5);
  EXPECT_EQ(f[4].count, 4u);
  EXPECT_EQ(f[4].time, 0u);
}

TEST_F(favorites, DeletedPlaceGoesToRankNineteenAndLeavesTheList) {
  put(places_file(5));
  keys->push_keys({KEY_DOWN, KEY_DELETE});
  keys->snap();
  keys->push_text("Y");
  keys->snap();
  // Delete on "Add a New Favorite Place" refuses.
  keys->push_keys({KEY_END, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DELETE});
  keys->snap();
  keys->push_key(KEY_ESC);
  std::string out;
  EXPECT_EQ(run_favorites(out), 0);
  ASSERT_EQ(keys->snaps.size(), 3u);
  EXPECT_NE(shot(0).find("Delete this Favorite Place"), std::string::npos);
  EXPECT_NE(shot(0).find("Description: Place 1"), std::string::npos) << shot(0);
  EXPECT_NE(shot(0).find("Move Command: M1;1"), std::string::npos) << shot(0);
  const std::vector<std::string> want = {"Place 0", "Place 2", "Place 3", "Place 4", "Add a New Favorite Place"};
  EXPECT_EQ(shown(1), want) << shot(1);
  EXPECT_EQ(shown(2), want) << shot(2);
  std::vector<stored_place> f = file();
  int ranks[20] = {};
  for (const stored_place& p : f) {
    ++ranks[p.rank];
    if (p.description == "Place 1") {
      EXPECT_EQ(p.rank, 19);
      EXPECT_EQ(p.command, "");
    }
    if (p.description == "Place 2") { EXPECT_EQ(p.rank, 1); }
  }
  for (int r : ranks) EXPECT_EQ(r, 1);
}

TEST_F(favorites, NewPlacesAndTheKeysThatChooseNothing) {
  put(places_file(2));
  // A new place left as "ZZZ" with no command does not appear.
  keys->push_keys({KEY_DOWN, KEY_DOWN, KEY_ENTER});
  keys->snap();
  keys->push_key(KEY_ESC);
  keys->snap();
  // A new place typed in.
  keys->push_keys({KEY_DOWN, KEY_DOWN, KEY_ENTER});
  keys->push_text("Aardvark Board");
  keys->push_key(KEY_ENTER);
  keys->push_text("M999;1");
  keys->push_key(KEY_ENTER);
  keys->snap();
  // Alt-Q lists by description for one pass; Alt-W and Insert list by rank.
  keys->push_key(KEY_ALT_Q);
  keys->snap();
  keys->push_key(KEY_INSERT);
  keys->snap();
  keys->push_key(KEY_ALT_Q);
  keys->push_key(KEY_ALT_W);
  keys->snap();
  keys->push_key(KEY_ESC);
  std::string out;
  EXPECT_EQ(run_favorites(out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(keys->snaps.size(), 6u);
  EXPECT_NE(shot(0).find("Add a New Favorite Place"), std::string::npos);
  EXPECT_NE(shot(0).find("Description: ZZZ"), std::string::npos) << shot(0);
  const std::vector<std::string> two = {"Place 0", "Place 1", "Add a New Favorite Place"};
  EXPECT_EQ(shown(1), two) << shot(1);
  const std::vector<std::string> by_rank = {"Place 0", "Place 1", "Aardvark Board", "Add a New Favorite Place"};
  const std::vector<std::string> by_name = {"Aardvark Board", "Place 0", "Place 1", "Add a New Favorite Place"};
  EXPECT_EQ(shown(2), by_rank) << shot(2);
  EXPECT_EQ(shown(3), by_name) << shot(3);
  EXPECT_EQ(shown(4), by_rank) << shot(4);
  EXPECT_EQ(shown(5), by_rank) << shot(5);
  std::vector<stored_place> f = file();
  EXPECT_EQ(f[2].description, "Aardvark Board");
  EXPECT_EQ(f[2].command, "M999;1");
  EXPECT_EQ(f[2].rank, 2);
}

TEST_F(favorites, DeletedPlaceNeverHidesThePlacesWhenListedByDescription) {
  // "Aaa" was deleted: free, yet first by description.
  std::string bytes = record(19, "Aaa", "") + places_file(3).substr(0, 3 * favorite_record_size);
  for (int i = 3; i < 19; ++i) bytes += record(i, "ZZZ", "");
  put(bytes);
  keys->push_key(KEY_ALT_Q);
  keys->snap();
  keys->push_key(KEY_ESC);
  std::string out;
  run_favorites(out);
  const std::vector<std::string> want = {"Place 0", "Place 1", "Place 2", "Add a New Favorite Place"};
  EXPECT_EQ(shown(0), want) << shot(0);
}

TEST_F(favorites, TextsCannotFormNotation) {
  put(record(0, "Board ] with @ and #", "M1;1") + places_file(0).substr(favorite_record_size));
  keys->snap();
  keys->push_key(KEY_ESC);
  std::string out;
  run_favorites(out);
  EXPECT_NE(shot(0).find(" Board } with * and $ "), std::string::npos) << shot(0);
}

TEST_F(favorites, DamagedFilesAreReadAsFarAsTheyGo) {
  struct damage_case {
    const char* what;
    std::string bytes;
    std::vector<std::string> places;  // the used places by rank
  };
  std::string unterminated = record(0, std::string(37, 'D'), std::string(13, 'C'));
  unterminated += places_file(0).substr(favorite_record_size);
  std::string duplicates = record(0, "first", "M1") + record(0, "second", "M2") + record(0, "third", "M3");
  for (int i = 3; i < 20; ++i) duplicates += record(5, "ZZZ", "");
  std::string strays = record(-4, "minus", "M1") + record(300, "big", "M2") + record(1, "one", "M3");
  for (int i = 3; i < 20; ++i) strays += record(i, "ZZZ", "");
  const damage_case cases[] = {
      {"empty", "", {}},
      {"one record and a piece", record(0, "only", "M8") + "\x01\x02", {"only"}},
      {"longer than twenty records", places_file(3) + std::string(100, '\xff'), {"Place 0", "Place 1", "Place 2"}},
      {"texts without terminators", unterminated, {std::string(36, 'D')}},
      {"duplicate ranks keep their file order", duplicates, {"first", "second", "third"}},
      {"ranks out of range go after the rest", strays, {"one", "minus", "big"}},
  };
  for (const damage_case& c : cases) {
    put(c.bytes);
    favorite_list list;
    bool repaired = false;
    ASSERT_TRUE(read_favorites(list, 1000, repaired)) << c.what;
    EXPECT_TRUE(repaired) << c.what;
    std::vector<std::string> used(favorite_count);
    bool seen[favorite_count] = {};
    for (const favorite_place& p : list) {
      ASSERT_GE(p.rank, 0) << c.what;
      ASSERT_LT(p.rank, favorite_count) << c.what;
      EXPECT_FALSE(seen[p.rank]) << c.what;
      seen[p.rank] = true;
      EXPECT_LE(strlen(p.description), 36u);
      EXPECT_LE(strlen(p.command), 12u);
      if (p.command[0]) used[p.rank] = p.description;
    }
    used.erase(std::remove(used.begin(), used.end(), std::string()), used.end());
    EXPECT_EQ(used, c.places) << c.what;
  }
  favorite_list list;
  bool repaired = true;
  put(places_file(4));
  ASSERT_TRUE(read_favorites(list, 1000, repaired));
  EXPECT_FALSE(repaired);
  dos_remove(favorites_path);
  EXPECT_FALSE(read_favorites(list, 1000, repaired));
}

TEST_F(favorites, RandomBytesNeverBreakTheScreen) {
  std::mt19937 gen(20);
  for (int round = 0; round < 30; ++round) {
    std::string bytes(gen() % 1400, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    put(bytes);
    keys->push_key(KEY_ESC);
    std::string out;
    EXPECT_EQ(run_favorites(out), 0);
    // Written back repaired: twenty records, ranks 0..19 once each.
    std::vector<stored_place> f = file();
    ASSERT_EQ(f.size(), 20u);
    std::vector<int> ranks;
    for (const stored_place& p : f) ranks.push_back(p.rank);
    std::sort(ranks.begin(), ranks.end());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ranks[i], i);
  }
}

TEST(favorite_line, ColumnsOfAListLine) {
  const char* old_tz = getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  struct line_case {
    uint32_t time;
    const char* when;
  };
  // 1991-03-04 00:05, 12:30 and 23:59 UTC.
  const line_case cases[] = {{668045100, "03/04 12:05 am"},
                             {668089800, "03/04 12:30 pm"},
                             {668131140, "03/04 11:59 pm"},
                             {668088000, "03/04 12:00 pm"},
                             {668048400, "03/04  1:00 am"}};
  for (const line_case& c : cases) {
    favorite_place p;
    strcpy(p.description, "GENIEus Software Libraries");
    strcpy(p.command, "M150;3");
    p.count = 42;
    p.time = c.time;
    std::string want = " GENIEus Software Libraries           M150;3         42  " + std::string(c.when) + " ";
    EXPECT_EQ(favorite_line(p), want);
    EXPECT_EQ(favorite_line(p).size(), 72u);
  }
  if (old_tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
