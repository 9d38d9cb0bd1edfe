// A ZMODEM sender's frames built by hand, for feeding the receiver.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/xfer.h"
#include "script_line.h"
#include "term/zmodem.h"

inline uint16_t crc_of(const std::string& s) {
  return crc16_block(static_cast<int>(s.size()), 0, reinterpret_cast<const uint8_t*>(s.data()));
}

inline std::string position_bytes(uint32_t p) {
  std::string d;
  for (int i = 0; i < 4; ++i) d += static_cast<char>((p >> (8 * i)) & 0xFF);
  return d;
}

// "**", ZDLE, "B", seven lower-case hex pairs, CR LF XON.
inline std::string zhex(int type, uint32_t p = 0) {
  static const char* digits = "0123456789abcdef";
  std::string f = std::string(1, static_cast<char>(type)) + position_bytes(p);
  uint16_t crc = crc_of(f);
  f += static_cast<char>(crc >> 8);
  f += static_cast<char>(crc & 0xFF);
  std::string out =
      "**\x18"
      "B";
  for (unsigned char c : f) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "\r\n\x11";
}

// ZDLE escapes as a sender applies them: ZDLE and the flow-control bytes.
inline std::string zescape(const std::string& data) {
  std::string out;
  for (unsigned char c : data) {
    if (c == 0x18 || c == 0x10 || c == 0x11 || c == 0x13 || c == 0x90 || c == 0x91 || c == 0x93) {
      out += '\x18';
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "*", ZDLE, "A", then type, ZP0..ZP3 and CRC escaped.
inline std::string zbin(int type, uint32_t p = 0) {
  std::string f = std::string(1, static_cast<char>(type)) + position_bytes(p);
  uint16_t crc = crc_of(f);
  f += static_cast<char>(crc >> 8);
  f += static_cast<char>(crc & 0xFF);
  return "*\x18"
         "A" +
         zescape(f);
}

// Data, ZDLE and the end character, then the CRC of data and end.
inline std::string zsub(const std::string& data, char end) {
  uint16_t crc = crc_of(data + end);
  std::string c;
  c += static_cast<char>(crc >> 8);
  c += static_cast<char>(crc & 0xFF);
  return zescape(data) + "\x18" + std::string(1, end) + zescape(c);
}

inline uint32_t crc32_of(const std::string& s) {
  return ~crc32_block(s.size(), CRC32_START, reinterpret_cast<const uint8_t*>(s.data()));
}
inline std::string crc32_bytes(uint32_t crc) { return position_bytes(crc); }

// "*", ZDLE, "C", then type, ZP0..ZP3 and the CRC-32 (least significant
// byte first), escaped.
inline std::string zbin32(int type, uint32_t p = 0) {
  std::string f = std::string(1, static_cast<char>(type)) + position_bytes(p);
  return "*\x18"
         "C" +
         zescape(f + crc32_bytes(crc32_of(f)));
}

// A subpacket with a 32-bit CRC (after a ZBIN32 header).
inline std::string zsub32(const std::string& data, char end) {
  return zescape(data) + "\x18" + std::string(1, end) + zescape(crc32_bytes(crc32_of(data + end)));
}

inline std::string zfile(const std::string& info) { return zbin(ZFILE) + zsub(info, ZCRCW); }

// Data of one file from a position in ZCRCG subpackets of `size` bytes,
// the last one ZCRCE, then ZEOF.
inline std::string zdata_from(const std::string& file, size_t from, size_t size = 1024) {
  std::string out = zbin(ZDATA, static_cast<uint32_t>(from));
  if (from == file.size()) out += zsub("", ZCRCE);
  for (size_t at = from; at < file.size(); at += size) {
    bool last = at + size >= file.size();
    out += zsub(file.substr(at, size), last ? ZCRCE : ZCRCG);
  }
  return out + zhex(ZEOF, static_cast<uint32_t>(file.size()));
}

// The same with 32-bit CRCs, in subpackets of `size` bytes or of 1024.
inline std::string zdata32_sized(const std::string& file, uint32_t from, size_t size) {
  std::string out = zbin32(ZDATA, from);
  if (from == file.size()) out += zsub32("", ZCRCE);
  for (size_t at = from; at < file.size(); at += size) {
    bool last = at + size >= file.size();
    out += zsub32(file.substr(at, size), last ? ZCRCE : ZCRCG);
  }
  return out + zbin32(ZEOF, static_cast<uint32_t>(file.size()));
}
inline std::string zdata32_from(const std::string& file, uint32_t from) { return zdata32_sized(file, from, 1024); }

// The receiver's headers as they go out: type and position of each one.
struct sent_header {
  int type;
  uint32_t pos;
};
inline bool parse_hex_header(const std::string& w, sent_header& h) {
  if (w.size() < 18 || w.compare(0, 4,
                                 "**\x18"
                                 "B") != 0)
    return false;
  auto val = [&](size_t i) { return std::stoi(w.substr(i, 2), nullptr, 16); };
  h.type = val(4);
  h.pos = 0;
  for (int i = 0; i < 4; ++i) h.pos |= static_cast<uint32_t>(val(6 + 2 * i)) << (8 * i);
  return true;
}

// Splits an answer where the sender pauses (the next bytes are not yet
// waiting when the receiver looks).
inline const std::string PAUSE = std::string("\xff<pause>\xff");

// A scripted sender: after each header the receiver sends, `answer` gives
// the bytes that arrive next. Every header sent is kept in `seen`.
struct zsender {
  std::function<std::string(const sent_header&)> answer;
  std::vector<sent_header> seen;
  size_t written = 0;
  void attach(script_line& line) {
    line.on_write = [this](script_line& l) {
      std::string w = l.output.substr(written);
      written = l.output.size();
      sent_header h;
      if (!parse_hex_header(w, h)) return;
      seen.push_back(h);
      if (!answer) return;
      std::string a = answer(h);
      for (size_t at = 0;;) {
        size_t p = a.find(PAUSE, at);
        l.input += a.substr(at, p == std::string::npos ? std::string::npos : p - at);
        if (p == std::string::npos) break;
        l.pause();
        at = p + PAUSE.size();
      }
    };
  }
  int count(int type) const {
    int n = 0;
    for (const auto& h : seen) n += h.type == type;
    return n;
  }
};
