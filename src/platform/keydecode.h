// Terminal input bytes -> BIOS key words and mouse events.
//
// A push parser: the terminal backend feeds every byte it reads and, when no
// byte has come for the escape timeout while a sequence is pending, calls
// timeout(). The parser reads no clock and no file, so tests drive it byte by
// byte. Complete events are appended to the caller's vector.
//
// Understood: printable ASCII and UTF-8 characters that have a CP437 byte,
// control characters, Esc and Alt (ESC prefix, or the eighth bit when
// eight_bit_meta is set), xterm/tmux/VT220 CSI and SS3 sequences with the
// ";2" .. ";8" modifier parameters, the Linux console's F1-F5, and xterm mouse
// reports (SGR and X10). Anything else is dropped whole, never delivered as
// stray keys.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/screen.h"

// How long a lone Esc waits for the rest of a sequence.
inline constexpr int key_escape_timeout_ms = 50;

struct key_decoder {
  // The eighth bit means Alt (terminals that do not send UTF-8).
  bool eight_bit_meta = false;
  // Byte 8 is the Backspace key (terminals whose Backspace sends ^H), not Ctrl-H.
  bool ctrl_h_is_backspace = false;

  void feed(uint8_t byte, std::vector<input_event>& out);
  // No byte came within the escape timeout: a lone Esc (or ESC O, ESC [) is
  // taken as typed; a partial sequence is dropped.
  void timeout(std::vector<input_event>& out);
  // True while bytes of an unfinished sequence are held.
  bool pending() const { return state != idle; }
  // A UTF-8 lead byte came, on its own or after an ESC.
  void start_utf8(uint8_t lead, bool after_esc);

  // Parser state.
  enum state_t { idle, esc, csi, ss3, x10_mouse, utf8, skip } state = idle;
  bool alt = false;      // an ESC came before this UTF-8 character
  uint8_t buf[32] = {};  // parameter bytes of a CSI sequence, or UTF-8 bytes
  int len = 0;
  int need = 0;  // UTF-8 continuation bytes still to come
};
