// Telnet's command and option bytes for writing a far end's script, and a
// readable form of bytes for failure messages.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>

namespace telnet_bytes {

constexpr char IAC = '\xFF', DONT = '\xFE', DO = '\xFD', WONT = '\xFC', WILL = '\xFB', SB = '\xFA', SE = '\xF0';
constexpr char GA = '\xF9', NOP = '\xF1', BRK = '\xF3';
constexpr char OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24, OPT_NAWS = 31, OPT_MCCP2 = 86,
               OPT_UNKNOWN = '\xC8';

inline std::string bytes(std::initializer_list<char> b) { return std::string(b); }

// Printable bytes as they are, every other one (and the backslash) as \xNN.
inline std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace telnet_bytes
