#include "platform/term_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cp437.h"

namespace {

// A terminal backend drawing into a scratch file and reading keys from a pipe.
struct file_terminal {
  char path[32] = "/tmp/oru-term-XXXXXX";
  int out_fd = -1;
  int keys[2] = {-1, -1};
  std::unique_ptr<screen_backend> backend;
  off_t read_pos = 0;
  std::string opened;  // what opening the terminal wrote

  explicit file_terminal(int rows = 25, int cols = 80, const char* term = "xterm-256color") {
    out_fd = mkstemp(path);
    EXPECT_EQ(pipe(keys), 0);
    term_options o;
    o.in_fd = keys[0];
    o.out_fd = out_fd;
    o.term = term;
    o.rows = rows;
    o.cols = cols;
    o.catch_signals = false;
    std::string error;
    backend = open_terminal_backend(o, &error);
    EXPECT_TRUE(backend) << error;
    opened = take();
  }
  ~file_terminal() {
    backend.reset();
    close(out_fd);
    close(keys[0]);
    close(keys[1]);
    unlink(path);
  }
  // What was written since the last call.
  std::string take() {
    off_t end = lseek(out_fd, 0, SEEK_END);
    std::string s(static_cast<size_t>(end - read_pos), '\0');
    EXPECT_EQ(pread(out_fd, s.data(), s.size(), read_pos), static_cast<ssize_t>(s.size()));
    read_pos = end;
    return s;
  }
  void type(const std::string& bytes) { ASSERT_EQ(write(keys[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
};

}  // namespace

TEST(TerminalBackend, DrawsOnlyWhatChanged) {
  file_terminal t;
  ASSERT_TRUE(t.backend);
  text_screen s;
  // The shaded background gives the later checks something to look for: a ░ in the output means
  // that untouched cells were drawn again.
  s.fill(0, 0, 25, 80, 0xB0, 0x71);
  s.put_text(3, 10, "\xC9\xCD\xCD\xBB Hello", 0x1F);
  s.shape = cursor_shape::hidden;
  t.backend->flush(s);
  std::string first = t.take();
  EXPECT_NE(first.find(cp437_to_utf8("\xC9\xCD\xCD\xBB Hello")), std::string::npos);
  EXPECT_NE(first.find("░░░░"), std::string::npos);

  t.backend->flush(s);
  EXPECT_EQ(t.take(), "");  // nothing changed, nothing written

  s.put_text(20, 30, "0123456789", 0x1F);
  t.backend->flush(s);
  std::string change = t.take();
  EXPECT_NE(change.find("0123456789"), std::string::npos);
  EXPECT_EQ(change.find("Hello"), std::string::npos);
  EXPECT_EQ(change.find("░"), std::string::npos);

  // After invalidate everything is drawn again.
  t.backend->invalidate();
  t.backend->flush(s);
  std::string again = t.take();
  EXPECT_NE(again.find("Hello"), std::string::npos);
  EXPECT_NE(again.find("0123456789"), std::string::npos);
}

// Opening the terminal paints no screen of its own: the program's first
// screen is the first one the terminal gets, and it covers every cell of
// what the terminal showed before (a blank screen painted first was a
// screenful of bytes more for the terminal on every start).
TEST(TerminalBackend, OpeningPaintsNothingBeforeTheFirstScreen) {
  file_terminal t;
  ASSERT_TRUE(t.backend);
  // Neither the clear sequence nor a row of blanks.
  EXPECT_EQ(t.opened.find("\x1b[2J"), std::string::npos) << "the screen was cleared at opening";
  EXPECT_EQ(t.opened.find(std::string(40, ' ')), std::string::npos) << "a screen was painted at opening";
  text_screen s;
  s.put_text(3, 10, "Hello", 0x07);
  s.shape = cursor_shape::hidden;
  t.backend->flush(s);
  std::string first = t.take();
  EXPECT_NE(first.find("Hello"), std::string::npos);
  // The rest of the screen is cleared, by the clear sequence or by blanks.
  EXPECT_TRUE(first.find("\x1b[2J") != std::string::npos || first.find(std::string(80, ' ')) != std::string::npos)
      << first;
}

TEST(TerminalBackend, KeysAndMouseFromTheTerminal) {
  file_terminal t;
  ASSERT_TRUE(t.backend);
  input_event ev;
  EXPECT_FALSE(t.backend->poll_input(ev, 0));
  // Three inputs arrive in one write, and each poll has to hand out one of them in order, keeping
  // the rest. The mouse report counts from 1, so column 5, row 3 becomes col 4, row 2.
  t.type("a\x1b[1;5D\x1b[<0;5;3M");
  // The long wait is only an upper bound for a slow machine; the input is already in the pipe.
  ASSERT_TRUE(t.backend->poll_input(ev, 20000));
  EXPECT_EQ(ev.key, 0x1E61);
  ASSERT_TRUE(t.backend->poll_input(ev, 20000));
  EXPECT_EQ(ev.key, KEY_CTRL_LEFT);
  ASSERT_TRUE(t.backend->poll_input(ev, 20000));
  EXPECT_EQ(ev.kind, input_event::mouse_press);
  EXPECT_EQ(ev.row, 2);
  EXPECT_EQ(ev.col, 4);
  // A lone Esc is given once the escape timeout has passed.
  t.type("\x1b");
  ASSERT_TRUE(t.backend->poll_input(ev, 20000));
  EXPECT_EQ(ev.key, KEY_ESC);
  EXPECT_FALSE(t.backend->poll_input(ev, 0));
}

TEST(TerminalBackend, TooSmallTerminalShowsWhyAndTakesNoKeys) {
  // The arguments are rows, then columns, while the message names columns first: 70 x 20.
  file_terminal t(20, 70);
  ASSERT_TRUE(t.backend);
  text_screen s;
  s.put_text(0, 0, "Launcher", 0x70);
  t.backend->flush(s);
  std::string shown = t.take();
  EXPECT_NE(shown.find("ORU needs a terminal of at least 80 x 25 characters"), std::string::npos);
  EXPECT_NE(shown.find("this one has 70 x 20"), std::string::npos);
  EXPECT_EQ(shown.find("Launcher"), std::string::npos);
  t.type("x");
  input_event ev;
  // The x is waiting in the pipe, yet no event may come from it while the screen is too small.
  EXPECT_FALSE(t.backend->poll_input(ev, 100));
}

TEST(TerminalBackend, TheTooSmallMessageIsWrappedAtTheTerminalsWidth) {
  file_terminal t(20, 60);
  ASSERT_TRUE(t.backend);
  t.backend->flush(text_screen{});
  std::string shown = t.take();
  // Each piece has to be found unbroken. The second has 56 characters, and adding " ORU)." would
  // make 62, too many for 60 columns.
  for (const char* line : {"ORU needs a terminal of at least 80 x 25 characters;",
                           "this one has 60 x 20. Please make it larger (Ctrl-C ends", "ORU)."})
    EXPECT_NE(shown.find(line), std::string::npos) << line;
}

TEST(WrapWords, LinesBreakAtBlanksAndLongWordsAreCut) {
  struct wrap_case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  // A line may fill the width exactly, as "one two" does at 7. Runs of blanks count as one break
  // and those at the ends vanish. At width 3 "three" is cut into "thr" and "ee"; width 0 gives no
  // lines.
  const wrap_case cases[] = {
      {"one two three", 80, {"one two three"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 3, {"one", "two", "thr", "ee"}},
      {"  spaced   out  ", 6, {"spaced", "out"}},
      {"", 10, {}},
      {"abc", 0, {}},
  };
  for (const wrap_case& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text << " / " << c.width;
}

TEST(TerminalBackend, ReportsColoursOfTheTerminalType) {
  {
    file_terminal t(25, 80, "xterm-256color");
    ASSERT_TRUE(t.backend);
    EXPECT_GT(t.backend->colours(), 2);
  }
  {
    file_terminal t(25, 80, "vt100");
    ASSERT_TRUE(t.backend);
    // A terminal without colours reports 2, and text must still be drawn on it.
    EXPECT_EQ(t.backend->colours(), 2);
    text_screen s;
    s.put_text(1, 1, "plain", 0x70);
    t.backend->flush(s);
    EXPECT_NE(t.take().find("plain"), std::string::npos);
  }
}

TEST(TerminalBackend, UnusableTerminalTypesAreRefusedWithAReason) {
  struct refusal {
    const char* term;
    const char* reason;
  };
  for (refusal r : {refusal{"no-such-terminal-type", "\"no-such-terminal-type\" is not known"},
                    refusal{"dumb", "\"dumb\" cannot place the cursor"}}) {
    term_options o;
    // One descriptor on the null device serves for input and output, since the type itself is what
    // gets refused.
    int fd = open("/dev/null", O_RDWR);
    o.in_fd = o.out_fd = fd;
    o.term = r.term;
    o.catch_signals = false;
    std::string error;
    EXPECT_FALSE(open_terminal_backend(o, &error)) << r.term;
    EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    close(fd);
  }
}

TEST(TerminalBackend, AttributesBecomeTerminalColours) {
  struct style_case {
    uint8_t attr;
    int colours;
    short fg, bg;
    bool bold, reverse;
  };
  // The low four bits are the foreground, the next three the background. Red and blue trade places
  // between the two numberings: in 0x1F background 1 becomes 4. In 0xCE, dropping the top bit
  // leaves background 4, which becomes 1, and foreground 14 becomes 11. With 8 colours, foreground
  // 15 becomes 7 plus bold; with 2, both colours are -1 and only bold and reverse remain.
  const style_case cases[] = {
      {0x1F, 16, 15, 4, false, false},  // bright white on blue
      {0x1F, 8, 7, 4, true, false},     // bright shown as bold
      {0x74, 16, 1, 7, false, false},   // red on grey
      {0x06, 16, 3, 0, false, false},   // brown (curses yellow)
      {0xCE, 16, 11, 1, false, false},  // blink bit ignored: yellow on red
      {0x70, 2, -1, -1, false, true},   // no colours: light background reversed
      {0x0F, 2, -1, -1, true, false},
  };
  for (const style_case& c : cases) {
    term_style st = term_style_for(c.attr, c.colours);
    EXPECT_EQ(st.fg, c.fg) << std::hex << int(c.attr) << " " << c.colours;
    EXPECT_EQ(st.bg, c.bg) << std::hex << int(c.attr);
    EXPECT_EQ(st.bold, c.bold) << std::hex << int(c.attr);
    EXPECT_EQ(st.reverse, c.reverse) << std::hex << int(c.attr);
  }
}

TEST(Screen, MonochromeMappingKeepsTextFieldsAndCurrentFieldApart) {
  struct mono_case {
    uint8_t attr, mono;
  };
  const mono_case cases[] = {
      {0x17, 0x70}, {0x1F, 0x7F}, {0x0F, 0x0F}, {0x07, 0x07}, {0x00, 0x00}, {0x08, 0x07},
      {0x4F, 0x7F}, {0x70, 0x70}, {0x78, 0x78}, {0x71, 0x70}, {0x1C, 0x7F}, {0x0C, 0x0F},
  };
  for (const mono_case& c : cases) EXPECT_EQ(mono_attribute(c.attr), c.mono) << std::hex << int(c.attr);
}

// A board's screen takes the attribute's top bit as blink or as a bright
// background; ORU's own screens leave it out, as the table above shows.
TEST(TerminalBackend, TheTopBitIsBlinkOrABrightBackgroundOnlyWhereTheScreenAsks) {
  struct top_case {
    uint8_t attr;
    int colours;
    top_bit_mode mode;
    short fg, bg;
    bool blink;
  };
  const top_case cases[] = {
      {0xCE, 16, top_bit_mode::hidden, 11, 1, false},
      {0xCE, 16, top_bit_mode::blink, 11, 1, true},
      {0xCE, 16, top_bit_mode::bright_background, 11, 9, false},
      {0x9F, 16, top_bit_mode::bright_background, 15, 12, false},
      {0x4E, 16, top_bit_mode::bright_background, 11, 1, false},  // no top bit, dark background
      {0xCE, 8, top_bit_mode::bright_background, 3, 1, false},    // 8 colours: the dark one
      {0xCE, 8, top_bit_mode::blink, 3, 1, true},
  };
  for (const top_case& c : cases) {
    term_style st = term_style_for(c.attr, c.colours, c.mode);
    EXPECT_EQ(st.fg, c.fg) << std::hex << int(c.attr) << " " << c.colours << " " << int(c.mode);
    EXPECT_EQ(st.bg, c.bg) << std::hex << int(c.attr) << " " << c.colours << " " << int(c.mode);
    EXPECT_EQ(st.blink, c.blink) << std::hex << int(c.attr) << " " << c.colours << " " << int(c.mode);
  }
}

namespace {
// xterm's blink is SGR 5, alone or after a reset ("\x1b[0;5m").
bool has_blink(const std::string& out) {
  return out.find("\x1b[5m") != std::string::npos || out.find(";5m") != std::string::npos;
}
}  // namespace

TEST(TerminalBackend, BlinkAndBrightBackgroundsReachTheTerminal) {
  file_terminal t;
  ASSERT_TRUE(t.backend);
  text_screen s;
  s.fill(0, 0, 25, 80, ' ', 0x07);
  s.put_text(2, 2, "board", 0xCE);
  s.shape = cursor_shape::hidden;
  t.backend->flush(s);
  std::string plain = t.take();
  EXPECT_FALSE(has_blink(plain)) << plain;
  EXPECT_EQ(plain.find("101m"), std::string::npos);

  s.top_bit = top_bit_mode::blink;  // a change of mode alone draws the screen again
  t.backend->flush(s);
  std::string blink = t.take();
  EXPECT_NE(blink.find("board"), std::string::npos);
  EXPECT_TRUE(has_blink(blink)) << blink;

  s.top_bit = top_bit_mode::bright_background;
  t.backend->flush(s);
  std::string ice = t.take();
  EXPECT_NE(ice.find("board"), std::string::npos);
  EXPECT_FALSE(has_blink(ice)) << ice;
  // xterm-256color sets background 9 (bright red) as 101 or 48;5;9.
  EXPECT_TRUE(ice.find("101m") != std::string::npos || ice.find("48;5;9m") != std::string::npos) << ice;
}
