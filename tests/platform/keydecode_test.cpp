#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the bytes, then lets the escape timeout pass; returns the events.
std::vector<input_event> decode(const std::string& bytes, bool eight_bit_meta = false) {
  key_decoder d;
  d.eight_bit_meta = eight_bit_meta;
  std::vector<input_event> out;
  for (unsigned char b : bytes) d.feed(b, out);
  d.timeout(out);
  EXPECT_FALSE(d.pending());
  return out;
}

std::vector<key_word> keys_of(const std::vector<input_event>& events) {
  std::vector<key_word> keys;
  for (const input_event& e : events) {
    EXPECT_EQ(e.kind, input_event::key_press);
    keys.push_back(e.key);
  }
  return keys;
}

struct key_case {
  const char* bytes;
  std::vector<key_word> keys;
};

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) out += "ESC ";
    else if (c < 0x20 || c >= 0x7F) out += "\\x" + std::to_string(c) + " ";
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

TEST(KeyDecoder, TerminalSequencesGiveBiosKeyWords) {
  const key_case cases[] = {
      // Characters and control keys.
      {"a", {0x1E61}},
      {"A", {0x1E41}},
      {"1", {0x0231}},
      {" ", {0x3920}},
      {"~", {0x297E}},
      {"\r", {KEY_ENTER}},
      {"\t", {KEY_TAB}},
      {"\x7f", {KEY_BACKSPACE}},
      {"\x08", {0x2308}},
      {"\x01", {0x1E01}},
      {"\x1a", {0x2C1A}},
      {"\x13\x11", {0x1F13, 0x1011}},
      // Esc alone needs the timeout; Esc twice is two Esc keys.
      {"\x1b", {KEY_ESC}},
      {"\x1b\x1b", {KEY_ESC, KEY_ESC}},
      // Alt by ESC prefix.
      {"\x1bx", {KEY_ALT_X}},
      {"\x1bX", {KEY_ALT_X}},
      {"\x1bj", {KEY_ALT_J}},
      {"\x1b"
       "1",
       {KEY_ALT_1}},
      {"\x1b"
       "9",
       {0x8000}},
      {"\x1b"
       "0",
       {KEY_ALT_0}},
      {"\x1b=", {0x8300}},
      {"\x1b\x7f", {0x0E00}},
      {"\x1bO", {KEY_ALT_O}},
      {"\x1b[", {0x1A00}},
      // Cursor and editing keys, normal and application mode, VT220 and rxvt forms.
      {"\x1b[A", {KEY_UP}},
      {"\x1b[B", {KEY_DOWN}},
      {"\x1b[C", {KEY_RIGHT}},
      {"\x1b[D", {KEY_LEFT}},
      {"\x1bOA", {KEY_UP}},
      {"\x1bOD", {KEY_LEFT}},
      {"\x1b[H", {KEY_HOME}},
      {"\x1b[F", {KEY_END}},
      {"\x1bOH", {KEY_HOME}},
      {"\x1bOF", {KEY_END}},
      {"\x1b[1~", {KEY_HOME}},
      {"\x1b[4~", {KEY_END}},
      {"\x1b[7~", {KEY_HOME}},
      {"\x1b[8~", {KEY_END}},
      {"\x1b[2~", {KEY_INSERT}},
      {"\x1b[3~", {KEY_DELETE}},
      {"\x1b[5~", {KEY_PGUP}},
      {"\x1b[6~", {KEY_PGDN}},
      {"\x1b[Z", {KEY_SHIFT_TAB}},
      // Modifiers: ;5 Ctrl, ;3 Alt, ;2 Shift.
      {"\x1b[1;5D", {KEY_CTRL_LEFT}},
      {"\x1b[1;5C", {KEY_CTRL_RIGHT}},
      {"\x1b[1;5H", {KEY_CTRL_HOME}},
      {"\x1b[1;5F", {KEY_CTRL_END}},
      {"\x1b[5;5~", {KEY_CTRL_PGUP}},
      {"\x1b[6;5~", {KEY_CTRL_PGDN}},
      {"\x1b[1;5A", {0x8D00}},
      {"\x1b[1;3A", {0x9800}},
      {"\x1b[1;2A", {KEY_UP}},
      {"\x1b[3;5~", {0x9300}},
      // Function keys.
      {"\x1bOP", {KEY_F1}},
      {"\x1bOQ", {KEY_F2}},
      {"\x1bOR", {KEY_F3}},
      {"\x1bOS", {KEY_F4}},
      {"\x1b[11~", {KEY_F1}},
      {"\x1b[14~", {KEY_F4}},
      {"\x1b[15~", {KEY_F5}},
      {"\x1b[17~", {KEY_F6}},
      {"\x1b[18~", {KEY_F7}},
      {"\x1b[19~", {KEY_F8}},
      {"\x1b[20~", {KEY_F9}},
      {"\x1b[21~", {KEY_F10}},
      {"\x1b[23~", {KEY_F11}},
      {"\x1b[24~", {KEY_F12}},
      {"\x1b[[A", {KEY_F1}},
      {"\x1b[[E", {KEY_F5}},
      {"\x1b[1;2P", {KEY_SHIFT_F1}},
      {"\x1b[1;5P", {KEY_CTRL_F1}},
      {"\x1b[1;3P", {KEY_ALT_F1}},
      {"\x1b[21;2~", {KEY_SHIFT_F10}},
      {"\x1b[23;5~", {KEY_CTRL_F11}},
      {"\x1b[24;3~", {KEY_ALT_F12}},
      {"\x1b[15;7~", {0x6C00}},  // Ctrl-Alt-F5 counts as Alt-F5
      {"\x1bO2P", {KEY_SHIFT_F1}},
      // Keypad in application mode.
      {"\x1bOM", {KEY_ENTER}},
      {"\x1bOk", {0x0D2B}},
      {"\x1bOp", {0x0B30}},
      // UTF-8 characters that CP437 has become that byte; others are dropped.
      {"\xc3\xa9", {0x0082}},
      {"\xe2\x96\x91", {0xB0}},
      {"\xe2\x82\xac", {}},
      // Keys in a row.
      {"ab\x1b[Ac", {0x1E61, 0x3062, KEY_UP, 0x2E63}},
  };
  for (const key_case& c : cases) { EXPECT_EQ(keys_of(decode(c.bytes)), c.keys) << "bytes: " << printable(c.bytes); }
}

TEST(KeyDecoder, ByteEightIsBackspaceOnlyWhereTheTerminalSaysSo) {
  // Ctrl-H clears the editor's mark; it must not arrive as Backspace, which
  // deletes the marked block.
  key_decoder d;
  std::vector<input_event> out;
  d.feed(0x08, out);
  d.ctrl_h_is_backspace = true;
  d.feed(0x08, out);
  d.feed(0x7F, out);
  EXPECT_EQ(keys_of(out), (std::vector<key_word>{0x2308, KEY_BACKSPACE, KEY_BACKSPACE}));
}

TEST(KeyDecoder, UnknownAndBrokenSequencesLeaveNoStrayKeys) {
  const key_case cases[] = {
      {"\x1b[99~x", {0x2D78}},                        // unknown number
      {"\x1b[1;5Qx", {KEY_CTRL_F1 + 0x100, 0x2D78}},  // Ctrl-F2 and x
      {"\x1b[?25hx", {0x2D78}},                       // private sequence
      {"\x1b[Ix\x1b[O", {0x2D78}},                    // focus in / out
      {"\x1b[1:2Ax", {0x2D78}},                       // sub-parameters
      {"\x1b[2", {}},                                 // cut short by the timeout
      {"\x1b[1;", {}},
      {"\x1bO5", {}},
      {"\x1b[\x18x", {0x2D78}},                                                 // cancelled
      {"\x1b[12345678901234567890123456789012345678901234567890~x", {0x2D78}},  // overlong
      {"\xc3x", {0x2D78}},                                                      // broken UTF-8
      {"\xff\x80x", {0x2D78}},                                                  // bytes that start nothing
      {"\x1b\xc3\xa9x", {0x2D78}},                                              // Alt with a non-ASCII character
      {"\x1b\x01x", {0x2D78}},                                                  // Ctrl-Alt-A has no key word
  };
  for (const key_case& c : cases) { EXPECT_EQ(keys_of(decode(c.bytes)), c.keys) << "bytes: " << printable(c.bytes); }
}

TEST(KeyDecoder, EscWaitsForTheTimeoutOnlyWhileASequenceMayFollow) {
  key_decoder d;
  std::vector<input_event> out;
  d.feed(0x1b, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, KEY_ESC);
  out.clear();
  d.feed('a', out);  // a plain key needs no timeout
  EXPECT_FALSE(d.pending());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, 0x1E61);
  // A sequence split across reads still decodes.
  out.clear();
  for (unsigned char b : std::string("\x1b[1")) d.feed(b, out);
  EXPECT_TRUE(d.pending());
  for (unsigned char b : std::string(";5D")) d.feed(b, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, KEY_CTRL_LEFT);
}

TEST(KeyDecoder, EighthBitMeansAltWhenAsked) {
  EXPECT_EQ(keys_of(decode("\xe1\xf8", true)), (std::vector<key_word>{KEY_ALT_A, KEY_ALT_X}));
  EXPECT_EQ(keys_of(decode("\xb1", true)), (std::vector<key_word>{KEY_ALT_1}));
}

TEST(KeyDecoder, MouseReportsBecomeEventsWithRowAndColumn) {
  struct mouse_case {
    const char* bytes;
    input_event::kind_t kind;
    int row, col, button;
  };
  const mouse_case cases[] = {
      {"\x1b[<0;3;1M", input_event::mouse_press, 0, 2, 1},
      {"\x1b[<0;3;1m", input_event::mouse_release, 0, 2, 1},
      {"\x1b[<2;80;25M", input_event::mouse_press, 24, 79, 3},
      {"\x1b[<32;10;5M", input_event::mouse_drag, 4, 9, 1},
      {"\x1b[<16;10;5M", input_event::mouse_press, 4, 9, 1},  // with Ctrl
      {"\x1b[M !!", input_event::mouse_press, 0, 0, 1},       // X10: 32+button, 33+col, 33+row
      {"\x1b[M\x21\x2a\x25", input_event::mouse_press, 4, 9, 2},
      {"\x1b[M\x23\x2a\x25", input_event::mouse_release, 4, 9, 0},
  };
  for (const mouse_case& c : cases) {
    std::vector<input_event> out = decode(c.bytes);
    ASSERT_EQ(out.size(), 1u) << printable(c.bytes);
    EXPECT_EQ(out[0].kind, c.kind) << printable(c.bytes);
    EXPECT_EQ(out[0].row, c.row) << printable(c.bytes);
    EXPECT_EQ(out[0].col, c.col) << printable(c.bytes);
    EXPECT_EQ(out[0].button, c.button) << printable(c.bytes);
  }
  // Wheel and motion without a button are dropped.
  EXPECT_TRUE(decode("\x1b[<64;3;1M\x1b[<65;3;1M\x1b[<35;3;1M").empty());
}
