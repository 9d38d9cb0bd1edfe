// A board call on a real terminal: the demo installation calls the demo
// board through the built-in modem from the board directory.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace {

// The rows of a capture.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    rows.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return rows;
}

// The column (in characters) where text starts in a UTF-8 row; -1 if absent.
int column_of(const std::string& row, const std::string& text) {
  size_t at = row.find(text);
  if (at == std::string::npos) return -1;
  int col = 0;
  for (size_t i = 0; i < at; ++i) col += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return col;
}

// The foreground colours a capture with escapes uses ("\e[93m", "\e[38;5;n" ...).
std::set<std::string> foregrounds(const std::string& escaped) {
  std::set<std::string> out;
  for (size_t at = escaped.find("\x1b["); at != std::string::npos; at = escaped.find("\x1b[", at + 1)) {
    size_t end = escaped.find('m', at);
    if (end == std::string::npos) break;
    std::string code = escaped.substr(at + 2, end - at - 2);
    if (code.size() == 2 && (code[0] == '3' || code[0] == '9') && code[1] >= '0' && code[1] <= '7') out.insert(code);
  }
  return out;
}

// The file the test takes from the board's file area and its number there:
// 20000 random bytes, 0xFF and CR among them, which telnet has to carry.
const char* const board_download_file = "ZMODEM.BIN";
const char* const board_download_choice = "3";

}  // namespace

// Communications, Call a Board..., the demo board: its ANSI welcome screen
// drawn by cursor moves in colours, a ZMODEM download from its file area
// that starts by itself and is the service's own copy byte for byte, then
// Alt-H back to the directory with the call counted.
TEST(BoardCallOnTerminal, DemoBoardWelcomeDownloadAndHangUp) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.sock = "oru-boards-" + std::to_string(getpid());
  t.start("--demo");
  ASSERT_TRUE(t.open_board_directory()) << t.screen();
  ASSERT_TRUE(t.wait_for("oRu Demo Board           demo.oru.invalid       Telnet  Never           0")) << t.screen();

  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_for("Command:")) << t.screen();
  std::vector<std::string> rows = rows_of(t.screen());
  ASSERT_GE(rows.size(), 25u);
  // The title where the board's cursor move put it, inside its box.
  EXPECT_EQ(column_of(rows[3], "oRu Demo Board"), 29) << t.screen();
  EXPECT_EQ(column_of(rows[1], "╔"), 9) << t.screen();
  EXPECT_EQ(rows[1].find("ÿ"), std::string::npos) << "no negotiation on the screen\n" << t.screen();
  EXPECT_GE(foregrounds(t.tmux("capture-pane -p -e")).size(), 4u) << t.tmux("capture-pane -p -e");
  // The status line: the board's name and the line's state.
  EXPECT_NE(rows[24].find("oRu Demo Board"), std::string::npos) << t.screen();
  EXPECT_NE(rows[24].find("ONLINE"), std::string::npos) << t.screen();

  // The file area: the download starts by itself when the board's sender does.
  t.tmux("send-keys d Enter");
  ASSERT_TRUE(t.wait_for("File number or name:")) << t.screen();
  t.tmux("send-keys " + std::string(board_download_choice) + " Enter");
  ASSERT_TRUE(t.wait_for("Successful Transfer")) << t.screen();
  std::string got = read_file(t.install + "/" + board_download_file);
  std::string want = read_file(t.install + "/HOSTSIM/libs/615/" + board_download_file);
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(got == want) << got.size() << " bytes, the service's copy " << want.size();
  t.tmux("send-keys Space");
  ASSERT_TRUE(t.wait_for("Transfer complete.")) << t.screen();

  // Alt-H: hung up, the directory again, the call counted.
  t.tmux("send-keys M-h");
  ASSERT_TRUE(t.wait_for("Board Directory")) << t.screen();
  EXPECT_TRUE(t.wait_for("     1 ││")) << t.screen();
  std::string file = read_file(t.install + "/SYS/BOARDS.LST");
  EXPECT_NE(file.find("TotalCalls     = 1"), std::string::npos) << file;
  ASSERT_TRUE(t.esc("Board Directory")) << t.screen();
  EXPECT_TRUE(t.wait_for(menu_bar)) << t.screen();
}

// At the demo board, U starts its ZMODEM receiver: ORU's upload prompt opens
// by itself, the file typed there goes by ZMODEM (Esc ends the list), and
// the board's file area holds it byte for byte.
TEST(BoardCallOnTerminal, DemoBoardTakesAZmodemUploadIntoItsFileArea) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_session t;
  t.sock = "oru-zmodem-up-" + std::to_string(getpid());
  t.start("--demo");
  ASSERT_TRUE(t.wait_for(menu_bar)) << t.screen();
  // 0xFF, CR, ZDLE and the flow-control bytes among random ones.
  std::mt19937 rng(29);
  std::string data(300000, '\0');
  for (char& ch : data) ch = static_cast<char>(rng());
  for (size_t i = 0; i < data.size(); i += 7) data[i] = "\xff\r\x18\x11\x13\x10"[i % 6];
  write_file(t.install + "/UPLOAD.BIN", data);
  ASSERT_TRUE(t.open_board_directory()) << t.screen();
  t.tmux("send-keys Enter");
  ASSERT_TRUE(t.wait_for("Command:")) << t.screen();
  t.tmux("send-keys u Enter");
  ASSERT_TRUE(t.wait_for("Upload ZMODEM File")) << t.screen();
  t.tmux("send-keys UPLOAD.BIN Enter");
  ASSERT_TRUE(t.wait_for("Another File (Esc: send)")) << t.screen();
  t.tmux("send-keys Escape");
  ASSERT_TRUE(t.wait_for("Successful Transfer")) << t.screen();
  EXPECT_TRUE(t.wait_for("ZMODEM Batch")) << t.screen();
  t.tmux("send-keys Space");
  ASSERT_TRUE(t.wait_for("Received UPLOAD.BIN, 300000 bytes.")) << t.screen();
  std::string there = read_file(t.install + "/HOSTSIM/libs/615/UPLOAD.BIN");
  EXPECT_TRUE(there == data) << there.size() << " bytes in the file area";
  t.tmux("send-keys M-h");
  ASSERT_TRUE(t.wait_for("Board Directory")) << t.screen();
  ASSERT_TRUE(t.esc("Board Directory")) << t.screen();
  EXPECT_TRUE(t.wait_for(menu_bar)) << t.screen();
}
