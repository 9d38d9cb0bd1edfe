#include "term/board_directory_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "config/board_directory.h"
#include "snapshot_screen.h"
#include "platform/dosfile.h"
#include "platform/ticks.h"
#include "test_dir.h"

namespace {

// Enter moves from Port to the Ok button in this many steps: one past each
// field (Port, Type, Allow old ciphers, User Name, Password, System Password,
// Terminal Type, SSH Key File, Download Path, Upload Path, Comment, Packet
// Command, Reply Command).
constexpr int fields_after_port = 13;

const std::string three_boards =
    "[zeta board]\n\tAddress        = z.example.org\n\tConnectionType = Telnet\n\tScreenMode     = Current\n"
    "\tTotalCalls     = 4\n"
    "[Alpha]\n\tAddress        = a.example.org\n\tConnectionType = Raw\n\tPort           = 2323\n"
    "\tUserName       = ann\n\tPassword       = sesame\n"
    "[middle]\n\tAddress        = m.example.org\n\tConnectionType = RLogin\n";

// The calls the screen made, and what each should answer.
std::vector<std::string> called;
board_call_result answer;
board_call_result record_call(const board_entry& e) {
  called.push_back(e.name);
  return answer;
}

key_word ch(char c) { return static_cast<key_word>(static_cast<unsigned char>(c)); }

struct board_screen : ::testing::Test {
  scratch_dir dir;
  snapshot_backend* keys = nullptr;
  void SetUp() override {
    dos_mkdir("SYS");
    keys = &use_snapshot_screen();
    called.clear();
    answer = {true, false};
    clock_fake_on(1798800000);  // Jan 2027
  }
  void TearDown() override { clock_fake_off(); }
  std::string host() { return dos_host_path(board_directory_file); }
  void put(const std::string& text) { write_file(host(), text); }
  board_directory file() { return parse_board_directory(read_file(host())); }
  std::string shot(size_t i) { return i < keys->snaps.size() ? keys->snaps[i] : std::string(); }
  // The board names the list shows, top to bottom.
  std::vector<std::string> shown(size_t snap) {
    std::vector<std::string> out;
    for (const std::string& row : dump_rows(shot(snap))) {
      size_t bar = row.find("││");
      if (bar == std::string::npos) continue;
      std::string item = row.substr(bar + std::string("││").size(), 24);
      item.erase(item.find_last_not_of(' ') + 1);
      if (!item.empty()) out.push_back(item);
    }
    return out;
  }
  // The attribute of the list row showing `name` in a snapshot.
  std::string row_attr(size_t snap, const std::string& name) {
    std::vector<std::string> rows = dump_rows(shot(snap)), attrs = dump_rows(keys->attrs[snap]);
    for (size_t r = 0; r < rows.size(); ++r) {
      size_t at = rows[r].find(name);
      if (at != std::string::npos && r < attrs.size()) {
        // Byte positions of the dump are UTF-8; the attribute rows are one per cell.
        size_t col = 0;
        for (size_t i = 0; i < at; ++i) col += (static_cast<unsigned char>(rows[r][i]) & 0xC0) != 0x80;
        return col * 3 + 2 <= attrs[r].size() ? attrs[r].substr(col * 3, 2) : "";
      }
    }
    return "";
  }
};

TEST_F(board_screen, SortedWithoutRegardToCaseFirstHighlightedEnterCallsAndCounts) {
  put(three_boards);
  keys->snap();
  keys->push_key(KEY_ENTER);  // Alpha, the first by name
  keys->snap();
  keys->push_key(KEY_DOWN);
  keys->push_key(KEY_DOWN);
  keys->push_key(ch('c'));  // zeta board
  keys->push_key(KEY_ESC);
  EXPECT_EQ(board_directory_screen(record_call), 1);
  EXPECT_EQ(called, (std::vector<std::string>{"Alpha", "zeta board"}));
  ASSERT_GE(keys->snaps.size(), 2u);
  EXPECT_EQ(shown(0), (std::vector<std::string>{"Alpha", "middle", "zeta board"})) << shot(0);
  EXPECT_NE(row_attr(0, "Alpha"), row_attr(0, "middle")) << "the first board is highlighted\n" << keys->attrs[0];
  EXPECT_EQ(row_attr(0, "middle"), row_attr(0, "zeta board"));
  EXPECT_NE(shot(0).find("RLogin"), std::string::npos);
  EXPECT_NE(shot(0).find("Never"), std::string::npos);
  // After the call: counted and dated, on the screen and in the file, the
  // unknown key still there.
  EXPECT_NE(shot(1).find("Jan 01 2027     1"), std::string::npos) << shot(1);
  board_directory d = file();
  ASSERT_EQ(d.boards.size(), 3u);
  EXPECT_EQ(d.boards[1].total_calls, 1);
  EXPECT_EQ(d.boards[1].last_connected, 1798800000);
  EXPECT_EQ(d.boards[0].total_calls, 5);
  EXPECT_NE(read_file(host()).find("\tScreenMode     = Current\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(host().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(board_screen, CallsThatCountAndCallsThatDoNot) {
  struct call_case {
    const char* what;
    std::vector<key_word> keys;
    board_call_result answer;
    std::vector<std::string> called;
    long alpha_calls;  // TotalCalls of Alpha afterwards
    bool message;      // a message was shown (and answered with Enter)
  } cases[] = {
      {"a call that never connected is not counted", {KEY_ENTER, KEY_ESC}, {false, false}, {"Alpha"}, 0, false},
      {"Alt-X at the board leaves the directory too", {KEY_ENTER}, {true, true}, {"Alpha"}, 1, false},
      {"an unknown type refuses to call", {KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_ESC}, {true, false}, {}, 0, true},
  };
  for (const call_case& c : cases) {
    SCOPED_TRACE(c.what);
    put(three_boards);
    called.clear();
    answer = c.answer;
    keys->script.clear();
    keys->snaps.clear();
    keys->attrs.clear();
    for (key_word k : c.keys) keys->push_key(k);
    EXPECT_EQ(board_directory_screen(record_call), 1);
    EXPECT_EQ(called, c.called);
    EXPECT_TRUE(keys->script.empty()) << "every key was read";
    EXPECT_EQ(file().boards[1].total_calls, c.alpha_calls);
  }
}

TEST_F(board_screen, AddEditDelete) {
  put(three_boards);
  // Add: a name, an address, Enter through the fields to Ok.
  keys->push_key(ch('a'));
  keys->push_text("Beta");
  keys->push_key(KEY_ENTER);
  keys->push_text("b.example.org");
  for (int i = 0; i < fields_after_port + 1; ++i) keys->push_key(KEY_ENTER);
  keys->snap();
  keys->push_key(KEY_ENTER);  // Ok
  keys->snap();
  // Edit Alpha (first again after the add moved the highlight to Beta).
  keys->push_key(KEY_HOME);
  keys->push_key(KEY_UP);
  keys->push_key(ch('e'));
  keys->snap();
  keys->push_key(KEY_ESC);
  keys->push_key(KEY_ESC);
  EXPECT_EQ(board_directory_screen(record_call), 1);
  ASSERT_GE(keys->snaps.size(), 3u);
  EXPECT_EQ(shown(1), (std::vector<std::string>{"Alpha", "Beta", "middle", "zeta board"})) << shot(1);
  EXPECT_NE(row_attr(1, "Beta"), row_attr(1, "Alpha")) << "the new board is highlighted";
  // The Edit form of Alpha: its password as stars, never in the clear.
  EXPECT_NE(shot(2).find("Edit a Board"), std::string::npos) << shot(2);
  EXPECT_NE(shot(2).find("ann"), std::string::npos) << shot(2);
  EXPECT_NE(shot(2).find("******"), std::string::npos) << shot(2);
  EXPECT_EQ(shot(2).find("sesame"), std::string::npos) << shot(2);
  EXPECT_NE(shot(2).find("2323"), std::string::npos) << shot(2);
  board_directory d = file();
  ASSERT_EQ(d.boards.size(), 4u);
  EXPECT_EQ(d.boards[3].name, "Beta");
  EXPECT_EQ(d.boards[3].address, "b.example.org");
  EXPECT_EQ(d.boards[3].type, BOARD_TELNET);
  EXPECT_EQ(d.boards[3].added, 1798800000);
  EXPECT_EQ(d.boards[1].password, "sesame");

  // Edit changes what was typed and keeps the rest; Delete asks first.
  keys->script.clear();
  keys->snaps.clear();
  keys->attrs.clear();
  keys->push_key(ch('e'));    // Alpha
  keys->push_key(KEY_ENTER);  // past Name
  keys->push_key(KEY_ENTER);  // past Address
  keys->push_text("2424");    // Port
  for (int i = 0; i < fields_after_port; ++i) keys->push_key(KEY_ENTER);
  keys->push_key(KEY_ENTER);  // Ok
  keys->push_key(KEY_DOWN);   // Beta
  keys->push_key(KEY_DELETE);
  keys->push_key(ch('n'));  // not yet
  keys->push_key(KEY_DELETE);
  keys->push_key(ch('y'));
  keys->push_key(KEY_ESC);
  EXPECT_EQ(board_directory_screen(record_call), 1);
  d = file();
  ASSERT_EQ(d.boards.size(), 3u);
  EXPECT_EQ(find_board(d, "Beta"), -1);
  EXPECT_EQ(d.boards[1].port, 2424);
  EXPECT_EQ(d.boards[1].password, "sesame");
  EXPECT_EQ(d.boards[1].user_name, "ann");
  EXPECT_EQ(called.size(), 0u);
}

TEST_F(board_screen, SshFieldsOfTheFormReachTheFile) {
  put(three_boards);
  keys->push_key(ch('e'));                                // Alpha
  for (int i = 0; i < 4; ++i) keys->push_key(KEY_ENTER);  // past Name, Address, Port, Type
  keys->snap();                                           // on Allow old ciphers: its prompt line
  keys->push_key(KEY_SPACE);                              // No -> Yes
  for (int i = 0; i < 5; ++i) keys->push_key(KEY_ENTER);  // to SSH Key File
  keys->push_text("~/.ssh/bbs_key");
  for (int i = 0; i < 6; ++i) keys->push_key(KEY_ENTER);  // past the rest
  keys->push_key(KEY_ENTER);                              // Ok
  keys->push_key(KEY_ESC);
  EXPECT_EQ(board_directory_screen(record_call), 1);
  ASSERT_GE(keys->snaps.size(), 1u);
  EXPECT_NE(shot(0).find("weaker crypto"), std::string::npos) << shot(0);
  board_directory d = file();
  ASSERT_EQ(d.boards.size(), 3u);
  EXPECT_TRUE(d.boards[1].ssh_old_ciphers);
  EXPECT_EQ(d.boards[1].ssh_key_file, "~/.ssh/bbs_key");
  EXPECT_EQ(d.boards[1].user_name, "ann");
  EXPECT_FALSE(d.boards[0].ssh_old_ciphers);
}

TEST_F(board_screen, FormRefusesWhatTheFileCannotHold) {
  struct form_case {
    const char* what;
    std::string name, port;
    bool added;
  } cases[] = {
      {"a name another board has (any case)", "ALPHA", "", false},
      {"a name with brackets", "a]b", "", false},
      {"a port past 65535", "Ok Board", "70000", false},
      {"letters in the port", "Ok Board", "2x", false},
      {"a good board", "Ok Board", "2323", true},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.what);
    put(three_boards);
    keys->script.clear();
    keys->push_key(ch('a'));
    keys->push_text(c.name);
    keys->push_key(KEY_ENTER);
    keys->push_text("x.org");
    keys->push_key(KEY_ENTER);
    keys->push_text(c.port);
    for (int i = 0; i < fields_after_port; ++i) keys->push_key(KEY_ENTER);
    keys->push_key(KEY_ENTER);  // Ok
    if (!c.added) {
      keys->push_key(KEY_ENTER);  // the message
      keys->push_key(KEY_ESC);    // the form again: cancelled
    }
    keys->push_key(KEY_ESC);
    EXPECT_EQ(board_directory_screen(record_call), 1);
    EXPECT_TRUE(keys->script.empty());
    EXPECT_EQ(file().boards.size(), c.added ? 4u : 3u);
  }
}

TEST_F(board_screen, EncryptedFileRefusedAndLeftAlone) {
  std::string secret("Salted__\x01\x02\0\xff\xfe", 13);
  put(secret);
  keys->snap();
  keys->push_key(KEY_ENTER);
  EXPECT_EQ(board_directory_screen(record_call), 0);
  EXPECT_NE(shot(0).find("encrypted"), std::string::npos) << shot(0);
  EXPECT_EQ(read_file(host()), secret);
}

TEST_F(board_screen, EmptyDirectoryOffersAdd) {
  keys->snap();
  keys->push_key(ch('c'));    // nothing to call: the Warning sound, nothing else
  keys->push_key(KEY_ENTER);  // Add, the current button
  keys->push_text("Only");
  keys->push_key(KEY_ENTER);
  keys->push_text("o.org");
  for (int i = 0; i < fields_after_port + 2; ++i) keys->push_key(KEY_ENTER);
  keys->push_key(KEY_ESC);
  EXPECT_EQ(board_directory_screen(record_call), 1);
  EXPECT_NE(shot(0).find("No boards yet"), std::string::npos) << shot(0);
  ASSERT_EQ(file().boards.size(), 1u);
  EXPECT_EQ(file().boards[0].address, "o.org");
  EXPECT_TRUE(called.empty());
}

}  // namespace

namespace {

TEST_F(board_screen, FiveHundredBoardsScrollAndTheDirectoryIsFull) {
  std::string text;
  char name[16];
  for (int i = 0; i < BOARD_MAX; ++i) {
    std::snprintf(name, sizeof name, "Board %03d", (i * 7) % BOARD_MAX);  // not in name order
    text += std::string("[") + name + "]\n\tAddress        = b" + std::to_string(i) + ".org\n";
  }
  put(text);
  keys->push_key(KEY_END);  // the last board by name, the list scrolled to it
  keys->snap();
  keys->push_key(KEY_ENTER);
  keys->push_key(KEY_HOME);
  keys->push_key(KEY_PGDN);  // a page down from the first: the thirteenth
  keys->push_key(KEY_ENTER);
  keys->snap();
  keys->push_key(ch('a'));  // full: a message, no form
  keys->snap();
  keys->push_key(KEY_ENTER);
  keys->push_key(KEY_ESC);
  EXPECT_EQ(board_directory_screen(record_call), 1);
  EXPECT_EQ(called, (std::vector<std::string>{"Board 499", "Board 012"}));
  ASSERT_EQ(keys->snaps.size(), 3u);
  EXPECT_NE(shot(0).find("Board 499"), std::string::npos) << shot(0);
  EXPECT_EQ(shot(0).find("Board 000"), std::string::npos) << shot(0);
  EXPECT_NE(shot(2).find("The board directory is full."), std::string::npos) << shot(2);
  EXPECT_EQ(file().boards.size(), static_cast<size_t>(BOARD_MAX));
}

}  // namespace
