// The terminal writer on a headless screen: rows, scrolling, backspace and
// the highlighting of menu numbers, "<...>" markers and the banner line.
#include "term/terminal.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/online.h"
#include "comm/serial_line.h"
#include "comm/serial_port.h"
#include "config/settings.h"
#include "fake_clock.h"
#include "host_text_session.h"
#include "platform/screen.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "session/mailfile.h"
#include "test_dir.h"
#include "ui/window.h"

namespace {

// The terminal window's interior: rows 2.., columns 1..78 on 80 x 25.
constexpr int top = 2, left = 1;

std::string attrs_of(int row, int col, int len) { return screen_attrs(top + row, left + col, len); }
std::string text_of(int row, int col, int len) { return screen_text(top + row, left + col, len); }

struct terminal_fixture : ::testing::Test {
  void SetUp() override {
    use_headless_screen();
    set_terminal_layout(LAYOUT_NORMAL);
  }
  void TearDown() override { close_terminal(); }
  static void write(const char* text) {
    terminal_write(TERMINAL_WINDOW, text);
    ui_show_changes();
  }
};

TEST_F(terminal_fixture, MenuNumbersAndMarkersAreHighlighted) {
  struct {
    const char* line;
    int col, len;
    const char* attrs;  // of the span from col
  } cases[] = {
      // " 1. GE" : the blank, then "1." highlighted, then the text
      {" 1. GE Mail\n", 0, 6, "17 1E 1E 17 17 17"},
      {"12. Send\n", 0, 5, "1E 1E 1E 17 17"},
      {" 3.[x] item\n", 1, 4, "1E 1E 17 17"},
      {"1.5 is no menu number\n", 0, 3, "17 17 17"},
      // From the first "<" on, in a line that ends in ">"
      {"Enter #, <P>revious or <H>elp>", 7, 5, "17 17 1E 1E 1E"},
      // ... unless a menu number later switches back
      {"go <H> 2. next>", 3, 10, "1E 1E 1E 1E 1E 1E 17 17 17 17"},
      {"no marker <H>elp?\n", 10, 3, "17 17 17"},
  };
  for (const auto& c : cases) {
    close_terminal();
    set_terminal_layout(LAYOUT_NORMAL);
    write(c.line);
    EXPECT_EQ(attrs_of(0, c.col, c.len), c.attrs) << c.line;
  }
}

TEST_F(terminal_fixture, TheBannerLineIsYellowAndFillsItsRow) {
  std::string line = "GEnie" + std::string(73, '-') + "X";  // 79 characters
  ASSERT_EQ(line.size(), 79u);
  write(line.c_str());
  write("next");
  EXPECT_EQ(attrs_of(0, 0, 3), "0E 0E 0E");
  EXPECT_EQ(text_of(0, 76, 2), "--");  // its last character gave way to the blanks
  EXPECT_EQ(text_of(1, 0, 4), "next");
  EXPECT_EQ(attrs_of(1, 0, 1), "17");
}

TEST_F(terminal_fixture, LineEndsBackspacesWrapAndScroll) {
  write("abc\b\bX\n");
  EXPECT_EQ(text_of(0, 0, 4), "aX  ");
  write("one\rtwo\n");
  EXPECT_EQ(text_of(1, 0, 3), "one");
  EXPECT_EQ(text_of(2, 0, 3), "two");
  // A row that fills the width wraps before the next character, not before
  // the line end.
  close_terminal();
  set_terminal_layout(LAYOUT_NORMAL);
  write((std::string(78, 'w') + "\nnext").c_str());
  EXPECT_EQ(text_of(1, 0, 4), "next");
  write((std::string(80, 'v') + "\n").c_str());
  EXPECT_EQ(text_of(2, 0, 2), "vv");
  EXPECT_EQ(text_of(3, 0, 2), "  ");
  // Thirty lines into 21 rows: the first nine scrolled away.
  close_terminal();
  set_terminal_layout(LAYOUT_NORMAL);
  for (int i = 0; i < 30; ++i) write(("line " + std::to_string(i) + "\n").c_str());
  EXPECT_EQ(text_of(0, 0, 7), "line 10");
  EXPECT_EQ(text_of(19, 0, 7), "line 29");
  EXPECT_EQ(screen().cursor_row, top + 20);
  EXPECT_EQ(screen().cursor_col, left);
}

// What a write leaves for the next one: a full row's wrap, and the rows
// scrolled in, blank and in the text colour over the whole width.
TEST_F(terminal_fixture, TheNextWriteGoesOnWhereTheLastLeftTheWindow) {
  const std::string full(78, 'z');
  std::string twenty_two_full_rows;
  for (int i = 0; i < 22; ++i) twenty_two_full_rows += full + "\n";
  struct {
    const char* what;
    std::vector<std::string> writes;
    int row;
    std::string text;
  } cases[] = {
      {"a full row wraps at the next write", {full, "y"}, 0, full},
      {"... onto the next row", {full, "y"}, 1, "y" + std::string(77, ' ')},
      {"a backspace after a full row stays in it", {full, "\bq"}, 0, std::string(77, 'z') + "q"},
      {"the row scrolled in is blank", {twenty_two_full_rows}, 20, std::string(78, ' ')},
      {"the row above it is the last written", {twenty_two_full_rows}, 19, full},
  };
  for (const auto& c : cases) {
    close_terminal();
    set_terminal_layout(LAYOUT_NORMAL);
    for (const auto& w : c.writes) write(w.c_str());
    EXPECT_EQ(text_of(c.row, 0, 78), c.text) << c.what;
    std::string text_colour = "17";
    for (int i = 1; i < 78; ++i) text_colour += " 17";
    EXPECT_EQ(attrs_of(c.row, 0, 78), text_colour) << c.what;
  }
}

TEST_F(terminal_fixture, TheChatWindowKeepsItsOwnColours) {
  set_terminal_layout(LAYOUT_CHAT);
  ui_show_changes();
  EXPECT_EQ(screen_text(21, 0, 20), "Hit [Arrow Down] key");
  terminal_write(CHAT_WINDOW, " 1. hello\n");
  ui_show_changes();
  EXPECT_EQ(screen_text(22, 0, 9), " 1. hello");
  EXPECT_EQ(screen_attrs(22, 0, 3), "07 07 07");
}

TEST_F(terminal_fixture, HostileTextStaysInsideTheWindow) {
  uint32_t x = 99;
  std::string s;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>((x >> 16) % 255 + 1);
    if (s.size() > 200) {
      terminal_write(TERMINAL_WINDOW, s.c_str());
      s.clear();
    }
  }
  ui_show_changes();
  EXPECT_EQ(screen_text(0, 0, 1), " ");  // the row above the frame untouched
}

}  // namespace

namespace {

struct typing_fixture : ::testing::Test {
  void SetUp() override {
    use_headless_screen();
    reset_host_session_state();
    allocate_session_text();
    feature_links.terminal_write = terminal_write;
  }
  void TearDown() override {
    close_terminal();
    reset_host_session_state();
    free_session_text();
    feature_links = feature_link_table{};
  }
};

const key_word ctrl_t = key_for_char(20);

TEST_F(typing_fixture, TypingWhileArmedFillsTheTypeAheadAndCtrlTWorksItsStates) {
  headless_backend& b = *static_cast<headless_backend*>(screen_backend_now());
  host_session().type_ahead_state = TYPE_AHEAD_ARMED;
  for (int i = 0; i < 101; ++i) b.push_key(key_for_char('a'));
  b.push_key(KEY_ESC);
  run_terminal(TERMINAL_PLAIN);
  EXPECT_EQ(host_session().type_ahead_length, 100);  // the 101st was refused
  EXPECT_EQ(std::string(host_session().type_ahead_buffer), std::string(100, 'a'));
  EXPECT_EQ(session_text_now(), "");  // nothing echoed: it waits for the host

  struct {
    int from;
    int to;
  } flips[] = {
      {TYPE_AHEAD_ARMED, TYPE_AHEAD_OFF}, {TYPE_AHEAD_OFF, TYPE_AHEAD_RELEASED}, {TYPE_AHEAD_RELEASED, TYPE_AHEAD_OFF}};
  for (const auto& f : flips) {
    host_session_state& call = host_session();
    call.type_ahead_state = static_cast<int16_t>(f.from);
    std::strcpy(call.type_ahead_buffer, "A\rB");
    if (f.from == TYPE_AHEAD_ARMED) std::strcpy(call.type_ahead_buffer, "A");
    call.type_ahead_length = static_cast<int16_t>(std::strlen(call.type_ahead_buffer));
    b.push_keys({ctrl_t, KEY_ESC});
    run_terminal(TERMINAL_PLAIN);
    EXPECT_EQ(call.type_ahead_state, f.to) << f.from;
    if (f.from == TYPE_AHEAD_ARMED) {
      EXPECT_STREQ(call.type_ahead_buffer, "");  // the line went
    }
  }
}

TEST_F(typing_fixture, TypedCharactersAreEchoedAndOtherKeysLeaveTheTextAsItWas) {
  headless_backend& b = *static_cast<headless_backend*>(screen_backend_now());
  host_session().type_ahead_state = TYPE_AHEAD_OFF;
  b.push_text("hi");
  b.push_keys({KEY_ENTER, KEY_F2, KEY_ESC});
  run_terminal(TERMINAL_PLAIN);
  EXPECT_EQ(session_text_now(), "hi\n");
  b.push_key(KEY_ESC);
  run_terminal(TERMINAL_PLAIN);  // shown again with its contents
  EXPECT_EQ(b.shown.at(top, left).ch, 'h');
  EXPECT_EQ(b.shown.at(top, left + 1).ch, 'i');
}

// Alt-I, Alt-A and Alt-F open the In-Basket, Archived Mail and Carbon Copy
// Mail, each with the in-desk flag set for the keep-alive.
struct basket_opening {
  int basket;
  int in_desk;
  bool operator==(const basket_opening&) const = default;
};
std::vector<basket_opening> baskets_opened;
void record_basket(int basket) { baskets_opened.push_back({basket, host_session().in_desk_flag}); }

TEST_F(typing_fixture, AltKeysOpenTheirBaskets) {
  headless_backend& b = *static_cast<headless_backend*>(screen_backend_now());
  feature_links.open_received_basket = record_basket;
  struct {
    key_word key;
    int basket;
  } cases[] = {{KEY_ALT_I, BASKET_IN}, {KEY_ALT_A, BASKET_ARCHIVE}, {KEY_ALT_F, BASKET_CARBON}};
  for (const auto& c : cases) {
    baskets_opened.clear();
    b.push_keys({c.key, KEY_ESC});
    run_terminal(TERMINAL_PLAIN);
    EXPECT_EQ(baskets_opened, (std::vector<basket_opening>{{c.basket, 1}})) << c.basket;
    EXPECT_EQ(host_session().in_desk_flag, 0);
  }
}

// Alt-N reads the new mail where the service is ("*R"), Alt-M goes to the
// mail page for it ("M8004;2"); Esc then stops the fetch.
TEST_F(typing_fixture, AltNAndAltMAskForTheMailTheirWay) {
  headless_backend& b = *static_cast<headless_backend*>(screen_backend_now());
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const uint16_t saved_port = PORT;
  PORT = BOARD_PORT;
  ASSERT_EQ(port_open_line(BOARD_PORT, line_from_fds(sv[0], sv[0], true), 1050, 1050), 1);
  connected_flag = 1;
  struct {
    key_word key;
    const char* sent;
  } cases[] = {{KEY_ALT_N, "*R\r"}, {KEY_ALT_M, "M8004;2\r"}};
  for (const auto& c : cases) {
    b.push_keys({c.key, KEY_ESC, KEY_ESC});  // the key, Esc in the working box, Esc out of the terminal
    run_terminal(TERMINAL_PLAIN);
    std::string sent;
    char buf[256];
    for (int i = 0; i < 400 && sent.size() < std::strlen(c.sent); ++i) {
      ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) sent.append(buf, static_cast<size_t>(n));
      else usleep(5000);
    }
    for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) {}  // the break after it
    EXPECT_EQ(sent.substr(0, std::strlen(c.sent)), c.sent) << c.sent;
  }
  connected_flag = 0;
  port_close(BOARD_PORT);
  PORT = saved_port;
  close(sv[1]);
}

// F9: "Exit Now!" hangs up and leaves terminal mode; a cancelled dialog
// leaves the call and the terminal as they were.
TEST_F(typing_fixture, F9ExitNowHangsUpAndCancelKeepsTheCall) {
  headless_backend& b = *static_cast<headless_backend*>(screen_backend_now());
  scratch_dir dir;  // the hang-up stamps the user's account file
  fake_clock clock;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const uint16_t saved_port = PORT;
  PORT = BOARD_PORT;
  ASSERT_EQ(port_open_line(BOARD_PORT, line_from_fds(sv[0], sv[0], true), 1050, 1050), 1);
  static int answer;
  set_online_screens({nullptr, nullptr, nullptr, [] { return answer; }});
  struct {
    const char* what;
    int answer;
    int connected_after;
    size_t keys_left;  // a typed 'x' and Esc stay unread once F9 has left
  } cases[] = {
      {"Exit Now!", SIGN_ON_EXIT_NOW, 0, 2},
      {"cancelled", SIGN_ON_CANCELLED, 1, 0},
  };
  for (const auto& c : cases) {
    answer = c.answer;
    connected_flag = 1;
    host_session().status_changed_flag = 0;
    b.script.clear();
    b.push_keys({KEY_F9, key_for_char('x'), KEY_ESC});
    run_terminal(TERMINAL_PLAIN);
    EXPECT_EQ(connected_flag, c.connected_after) << c.what;
    EXPECT_EQ(host_session().status_changed_flag, c.connected_after ? 0 : 1) << c.what;
    EXPECT_EQ(b.script.size(), c.keys_left) << c.what;
  }
  b.script.clear();
  set_online_screens({});
  connected_flag = 0;
  port_close(BOARD_PORT);
  PORT = saved_port;
  close(sv[1]);
}

}  // namespace
