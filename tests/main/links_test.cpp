// The link tables as the program's start leaves them: every entry set, and
// an entry left unset found at the start, by name.
#include "main/links.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "comm/online.h"
#include "main/launcher.h"
#include "session/feature_links.h"

namespace {

struct link_tables : ::testing::Test {
  void SetUp() override { install_feature_links(); }
  void TearDown() override {
    feature_links = feature_link_table{};
    launcher_links = launcher_link_table{};
    set_online_screens({});
  }
};

TEST_F(link_tables, TheStartSetsEveryEntry) {
  const char* unset = first_unset_link();
  EXPECT_STREQ(unset, nullptr);
}

// Each entry of each table, cleared alone, is the one named: no entry goes
// unchecked and no two share a name.
template <typename table>
void clear_each_entry(table& t, void (*store)(const table&), std::set<std::string>& names) {
  const table full = t;
  for (size_t at = 0; at < sizeof(table); at += sizeof(void (*)())) {
    table cleared = full;
    std::memset(reinterpret_cast<unsigned char*>(&cleared) + at, 0, sizeof(void (*)()));
    store(cleared);
    const char* unset = first_unset_link();
    ASSERT_NE(unset, nullptr) << "entry at byte " << at;
    EXPECT_TRUE(names.insert(unset).second) << unset;
    store(full);
  }
}

TEST_F(link_tables, EachUnsetEntryIsNamed) {
  std::set<std::string> names;
  clear_each_entry<feature_link_table>(
      feature_links, [](const feature_link_table& t) { feature_links = t; }, names);
  clear_each_entry<launcher_link_table>(
      launcher_links, [](const launcher_link_table& t) { launcher_links = t; }, names);
  online_screens screens = current_online_screens();
  clear_each_entry<online_screens>(
      screens, [](const online_screens& t) { set_online_screens(t); }, names);
  EXPECT_TRUE(names.count("feature_links.open_received_basket"));
  EXPECT_TRUE(names.count("launcher_links.online_desk"));
  EXPECT_TRUE(names.count("online_screens.ask_key_code"));
}

// A debug build stops at the start on an unset entry, naming it; a release
// build goes on, and the entry's item gives the "Warning" sound.
TEST_F(link_tables, AnUnsetEntryStopsADebugBuildOnly) {
#ifdef NDEBUG
  EXPECT_FALSE(links_stop_when_unset);
#else
  EXPECT_TRUE(links_stop_when_unset);
#endif
  feature_links.browse_index = nullptr;
  check_links(false);  // goes on
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(check_links(true), "the link feature_links.browse_index is not set");
  launcher_links.first_time = nullptr;  // the first unset one is named
  EXPECT_DEATH(check_links(true), "feature_links.browse_index");
  install_feature_links();
  check_links(true);  // all set: goes on
}

}  // namespace
