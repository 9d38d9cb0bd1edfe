// BIOS key words: scan code * 256 + character, the values INT 16h returns.
// Every key the program handles is one of these 16-bit words.
#pragma once
#include <cstdint>

using key_word = uint16_t;

enum : key_word {
  KEY_NONE = 0,
  KEY_ESC = 0x011B,
  KEY_ENTER = 0x1C0D,
  KEY_CTRL_ENTER = 0x1C0A,
  KEY_BACKSPACE = 0x0E08,
  KEY_CTRL_BACKSPACE = 0x0E7F,
  KEY_TAB = 0x0F09,
  KEY_SHIFT_TAB = 0x0F00,
  KEY_SPACE = 0x3920,

  KEY_UP = 0x4800,
  KEY_DOWN = 0x5000,
  KEY_LEFT = 0x4B00,
  KEY_RIGHT = 0x4D00,
  KEY_HOME = 0x4700,
  KEY_END = 0x4F00,
  KEY_PGUP = 0x4900,
  KEY_PGDN = 0x5100,
  KEY_INSERT = 0x5200,
  KEY_DELETE = 0x5300,

  KEY_CTRL_LEFT = 0x7300,
  KEY_CTRL_RIGHT = 0x7400,
  KEY_CTRL_HOME = 0x7700,
  KEY_CTRL_END = 0x7500,
  KEY_CTRL_PGUP = 0x8400,
  KEY_CTRL_PGDN = 0x7600,

  KEY_F1 = 0x3B00,
  KEY_F2 = 0x3C00,
  KEY_F3 = 0x3D00,
  KEY_F4 = 0x3E00,
  KEY_F5 = 0x3F00,
  KEY_F6 = 0x4000,
  KEY_F7 = 0x4100,
  KEY_F8 = 0x4200,
  KEY_F9 = 0x4300,
  KEY_F10 = 0x4400,
  KEY_F11 = 0x8500,
  KEY_F12 = 0x8600,

  KEY_SHIFT_F1 = 0x5400,
  KEY_SHIFT_F10 = 0x5D00,
  KEY_SHIFT_F11 = 0x8700,
  KEY_SHIFT_F12 = 0x8800,
  KEY_CTRL_F1 = 0x5E00,
  KEY_CTRL_F10 = 0x6700,
  KEY_CTRL_F11 = 0x8900,
  KEY_CTRL_F12 = 0x8A00,
  KEY_ALT_F1 = 0x6800,
  KEY_ALT_F10 = 0x7100,
  KEY_ALT_F11 = 0x8B00,
  KEY_ALT_F12 = 0x8C00,

  KEY_ALT_Q = 0x1000,
  KEY_ALT_W = 0x1100,
  KEY_ALT_E = 0x1200,
  KEY_ALT_R = 0x1300,
  KEY_ALT_T = 0x1400,
  KEY_ALT_Y = 0x1500,
  KEY_ALT_U = 0x1600,
  KEY_ALT_I = 0x1700,
  KEY_ALT_O = 0x1800,
  KEY_ALT_P = 0x1900,
  KEY_ALT_A = 0x1E00,
  KEY_ALT_S = 0x1F00,
  KEY_ALT_D = 0x2000,
  KEY_ALT_F = 0x2100,
  KEY_ALT_G = 0x2200,
  KEY_ALT_H = 0x2300,
  KEY_ALT_J = 0x2400,
  KEY_ALT_K = 0x2500,
  KEY_ALT_L = 0x2600,
  KEY_ALT_Z = 0x2C00,
  KEY_ALT_X = 0x2D00,
  KEY_ALT_C = 0x2E00,
  KEY_ALT_V = 0x2F00,
  KEY_ALT_B = 0x3000,
  KEY_ALT_N = 0x3100,
  KEY_ALT_M = 0x3200,
  KEY_ALT_1 = 0x7800,
  KEY_ALT_0 = 0x8100,

  // The toolkit's own pseudo-keys start here.
  KEY_PSEUDO_BASE = 0x4600,
};

// Scan code of a letter key ('A'..'Z', either case), 0 for anything else.
uint8_t letter_scan_code(char c);
// Key word of a printable or control character as the keyboard gives it:
// 'a' -> 0x1E61, Ctrl-A (1) -> 0x1E01, '1' -> 0x0231.
key_word key_for_char(uint8_t c);
// Alt-letter key word for 'A'..'Z', 0 otherwise.
key_word alt_key_for_letter(char c);
// The character byte of a key word (low byte) and its scan code (high byte).
inline uint8_t key_char(key_word k) { return static_cast<uint8_t>(k & 0xFF); }
inline uint8_t key_scan(key_word k) { return static_cast<uint8_t>(k >> 8); }
