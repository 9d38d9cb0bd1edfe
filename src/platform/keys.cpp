#include "platform/keys.h"

#include <cctype>

namespace {
// Scan codes of the letter keys A..Z on the PC keyboard.
const uint8_t letter_scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Scan codes of the other printable keys, indexed by character - 32.
uint8_t punct_scan(uint8_t c) {
  switch (c) {
    case ' ': return 0x39;
    case '1':
    case '!': return 0x02;
    case '2':
    case '@': return 0x03;
    case '3':
    case '#': return 0x04;
    case '4':
    case '$': return 0x05;
    case '5':
    case '%': return 0x06;
    case '6':
    case '^': return 0x07;
    case '7':
    case '&': return 0x08;
    case '8':
    case '*': return 0x09;
    case '9':
    case '(': return 0x0A;
    case '0':
    case ')': return 0x0B;
    case '-':
    case '_': return 0x0C;
    case '=':
    case '+': return 0x0D;
    case '[':
    case '{': return 0x1A;
    case ']':
    case '}': return 0x1B;
    case ';':
    case ':': return 0x27;
    case '\'':
    case '"': return 0x28;
    case '`':
    case '~': return 0x29;
    case '\\':
    case '|': return 0x2B;
    case ',':
    case '<': return 0x33;
    case '.':
    case '>': return 0x34;
    case '/':
    case '?': return 0x35;
    default: return 0;
  }
}
}  // namespace

uint8_t letter_scan_code(char c) {
  int u = std::toupper(static_cast<unsigned char>(c));
  if (u < 'A' || u > 'Z') return 0;
  return letter_scans[u - 'A'];
}

key_word key_for_char(uint8_t c) {
  switch (c) {
    case 8: return KEY_BACKSPACE;
    case 9: return KEY_TAB;
    case 13: return KEY_ENTER;
    case 10: return KEY_CTRL_ENTER;
    case 27: return KEY_ESC;
    default: break;
  }
  if (c >= 1 && c <= 26) return static_cast<key_word>(letter_scans[c - 1] << 8 | c);
  if (std::isalpha(c)) return static_cast<key_word>(letter_scan_code(static_cast<char>(c)) << 8 | c);
  if (c < 128) return static_cast<key_word>(punct_scan(c) << 8 | c);
  return c;  // characters above 127 come from Alt+keypad: scan code 0
}

key_word alt_key_for_letter(char c) {
  uint8_t scan = letter_scan_code(c);
  return scan ? static_cast<key_word>(scan << 8) : 0;
}
