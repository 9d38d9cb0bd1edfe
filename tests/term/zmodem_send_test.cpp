// The ZMODEM sender against scripted receivers that misbehave (positions
// past the end, negative and huge; endless ZNAKs; garbage between headers;
// five CANs; the abort key), on the fake clock. What it sent is read back
// with the receiver's own readers: it never sends a byte from outside the
// file, and every transfer ends, with the error count growing on the way.
#include "term/zmodem_send.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_clock.h"
#include "peer_link.h"
#include "script_line.h"
#include "test_dir.h"
#include "zmodem_frames.h"

namespace {

// What the sender sent, read back: the frame types in order and whether
// every data subpacket held the file's bytes at its position.
struct read_back {
  std::vector<int> types;
  bool data_inside_file = true;
  size_t data_bytes = 0;
  int count(int type) const { return static_cast<int>(std::count(types.begin(), types.end(), type)); }
};

read_back read_sent(const std::string& sent, const std::string& file) {
  read_back rb;
  script_line line;
  line.input = sent;
  xfer_port port(line);
  xfer_state s = zmodem_state(port, nullptr, nullptr, 24, {});
  s.data_buffer.reset(new uint8_t[XFER_BUFFER_SIZE]);
  while (line.pos < line.input.size() || port.head < port.tail) {
    s.result = 0;
    s.error_count = 0;
    int h = ReadFrameHeader(s);
    if (h < 0) continue;
    rb.types.push_back(h);
    if (h == ZFILE) ReadDataSubpacket(s);
    if (h != ZDATA) continue;
    uint32_t pos = static_cast<uint32_t>(header_position(s));
    for (;;) {
      int r = ReadDataSubpacket(s);
      if (r < 0) break;
      std::string got(reinterpret_cast<char*>(s.data_buffer.get()), s.data_length);
      if (pos + got.size() > file.size() || file.compare(pos, got.size(), got) != 0) rb.data_inside_file = false;
      rb.data_bytes += got.size();
      pos += static_cast<uint32_t>(got.size());
      if (r != ZCRCG && r != ZCRCQ) break;
    }
  }
  return rb;
}

// A scripted receiver: after each write of the sender, `answer` gives what
// arrives next, from what the write holds.
struct scripted_send {
  scratch_dir dir;
  script_line line;
  std::unique_ptr<xfer_port> port = std::make_unique<xfer_port>(line);
  std::string file = random_bytes(5000, 401);
  std::vector<std::string> texts;
  std::function<std::string(const std::string& written)> answer;
  xfer_key_fn keys;
  int most_errors = 0;
  bool gaps = true;
  xfer_state s;
  fake_clock clock;
  scripted_send() {
    write_file(dir.path + "/f.bin", file);
    line.on_write = [this](script_line& l) {
      // What comes now arrives after what came before, not with it
      // (unless it is what a receiver says while the data streams).
      if (gaps) l.pause();
      if (answer) l.input += answer(l.output.substr(written));
      written = l.output.size();
    };
    s = zmodem_state(
        *port, [this](const char* t) { texts.emplace_back(t); },
        [this](const xfer_state& st) { most_errors = std::max<int>(most_errors, st.error_count); }, 24,
        {[this] { return keys ? keys() : -1; }, dir.path});
  }
  size_t written = 0;
  int run() {
    zmodem_sender z(s);
    SendBatch(z, {"f.bin"});
    return s.result;
  }
};

bool has(const std::string& w, const std::string& what) { return w.find(what) != std::string::npos; }
// The sender's frames as they start on the line (32-bit binary headers).
const std::string ZFILE_32 =
    "*\x18"
    "C\x04";
const std::string ZEOF_32 =
    "*\x18"
    "C\x0b";
const std::string ZRQINIT_HEX =
    "**\x18"
    "B00";
const std::string ZFIN_HEX =
    "**\x18"
    "B08";
const uint32_t OURS = 0x27000000;  // our receiver's ZRINIT data: CRC-32, full streaming

// A receiver that answers every ZFILE and every ZEOF with a ZRPOS it
// cannot mean: the sender answers with ZEOF at the end, never with bytes
// from outside the file, and gives up after 50 errors.
TEST(ZmodemSendBadInput, PositionsOutsideTheFileAreNeverRead) {
  for (uint32_t bad : {5001u, 5100u, 0xFFFFFFF0u, 0x7FFFFFFFu, 0x80000000u}) {
    scripted_send t;
    t.answer = [&](const std::string& w) -> std::string {
      if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
      if (has(w, ZFILE_32) || has(w, ZEOF_32)) return zhex(ZRPOS, bad);
      return "";
    };
    EXPECT_EQ(t.run(), XFER_TOO_MANY_ERRORS) << bad;
    read_back rb = read_sent(t.line.output, t.file);
    EXPECT_TRUE(rb.data_inside_file) << bad;
    EXPECT_EQ(rb.count(ZDATA), 0) << bad;
    // One ZEOF for each such ZRPOS, which costs two errors (the position,
    // and the end sent again), until the 51st: the first comes with the
    // ZFILE's ZRPOS, which costs one.
    EXPECT_EQ(rb.count(ZEOF), 25) << bad;
    EXPECT_TRUE(has(t.line.output, std::string(10, '\x18') + std::string(10, '\b'))) << bad;
  }
}

// A receiver that resumes from a position inside the file gets the rest
// from there, and one that asks for the end gets the ZEOF at once.
TEST(ZmodemSendBadInput, AResumeFromAnyOffsetSendsOnlyTheRest) {
  for (uint32_t from : {0u, 1u, 1024u, 4999u, 5000u}) {
    scripted_send t;
    t.answer = [&](const std::string& w) -> std::string {
      if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
      if (has(w, ZFILE_32)) return zhex(ZRPOS, from);
      if (has(w, ZEOF_32)) return zhex(ZRINIT, OURS);
      if (has(w, ZFIN_HEX)) return zhex(ZFIN);
      return "";
    };
    EXPECT_EQ(t.run(), 0) << from;
    read_back rb = read_sent(t.line.output, t.file);
    EXPECT_TRUE(rb.data_inside_file) << from;
    EXPECT_EQ(rb.data_bytes, t.file.size() - from) << from;
    EXPECT_EQ(rb.count(ZDATA), from < t.file.size() ? 1 : 0) << from;
    EXPECT_EQ(t.line.output.substr(t.line.output.size() - 2), "OO") << from;
  }
}

// Answers that never move the file on cost an error each until the
// transfer ends; answers between garbage still get through.
TEST(ZmodemSendBadInput, EndlessNaksAndGarbageEndWithAnError) {
  std::string garbage(3000, 'g');
  struct {
    const char* what;
    std::function<std::string(const std::string&)> answer;
    int result;
  } cases[] = {
      {"ZNAK for every ZFILE",
       [](const std::string& w) -> std::string {
         if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
         return has(w, ZFILE_32) ? zhex(ZNAK) : "";
       },
       XFER_TOO_MANY_ERRORS},
      {"ZRINIT again for every ZFILE, later each time",
       [](const std::string& w) -> std::string {
         if (has(w, ZRQINIT_HEX) || has(w, ZFILE_32)) {
           clock_fake_advance_ms(300);
           return zhex(ZRINIT, OURS);
         }
         return "";
       },
       XFER_TOO_MANY_ERRORS},
      {"ZNAK for every ZEOF",
       [](const std::string& w) -> std::string {
         if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
         if (has(w, ZFILE_32)) return zhex(ZRPOS, 0);
         return has(w, ZEOF_32) ? zhex(ZNAK) : "";
       },
       XFER_TOO_MANY_ERRORS},
      {"a buffer of one byte, never a ZACK for it",
       [](const std::string& w) -> std::string {
         if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, 0x23000001);
         return has(w, ZFILE_32) ? zhex(ZRPOS, 0) : "";
       },
       XFER_TOO_MANY_ERRORS},
      {"a buffer of one byte, a ZNAK for each ZCRCW of the data",
       [](const std::string& w) -> std::string {
         if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, 0x23000001);
         if (has(w, ZFILE_32)) return zhex(ZRPOS, 0);
         return has(w, "\x18k") ? zhex(ZNAK) : "";
       },
       XFER_TOO_MANY_ERRORS},
      {"only garbage", [&](const std::string&) { return garbage; }, XFER_PACKET_TIMEOUT},
      {"silence", [](const std::string&) { return std::string(); }, XFER_PACKET_TIMEOUT},
      {"garbage before every answer",
       [&](const std::string& w) -> std::string {
         if (has(w, ZRQINIT_HEX)) return garbage + zhex(ZRINIT, OURS);
         if (has(w, ZFILE_32)) return garbage + zhex(ZRPOS, 0);
         if (has(w, ZEOF_32)) return garbage + zhex(ZRINIT, OURS);
         if (has(w, ZFIN_HEX)) return garbage + zhex(ZFIN);
         return "";
       },
       0},
      {"five CAN for the ZFILE",
       [](const std::string& w) -> std::string {
         if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
         return has(w, ZFILE_32) ? std::string(5, '\x18') : "";
       },
       XFER_REMOTE_CANCEL},
  };
  for (const auto& c : cases) {
    scripted_send t;
    t.answer = c.answer;
    EXPECT_EQ(t.run(), c.result) << c.what;
    EXPECT_TRUE(read_sent(t.line.output, t.file).data_inside_file) << c.what;
    if (c.result == XFER_TOO_MANY_ERRORS) { EXPECT_GE(t.most_errors, 50) << c.what; }
  }
}

// During the data the receiver's bytes are looked at between subpackets:
// five CANs end the transfer, a ZRPOS sends from there, and the abort key
// ends it with the cancel sent.
TEST(ZmodemSendBadInput, WhatTheReceiverSaysDuringTheData) {
  struct {
    const char* what;
    std::string during;  // arrives after the first data went out
    bool abort_key;
    int result;
    int zdata;          // ZDATA frames sent in all
    std::string later;  // arrives once 30000 bytes more went out
    size_t at = 10000;  // how much went out before `during` arrives
  } cases[] = {
      {"five CAN", std::string(5, '\x18'), false, XFER_REMOTE_CANCEL, 1, ""},
      {"four CAN and a header", std::string(4, '\x18') + zhex(ZACK, 0), false, 0, 1, ""},
      {"the abort key", "", true, XFER_ABORT_KEY, 1, ""},
      {"a ZRPOS", zhex(ZRPOS, 1024), false, 0, 2, ""},
      // The second came before our answer to the first could reach the
      // receiver (it was hunting through what the line still held).
      {"a ZRPOS asked twice", zhex(ZRPOS, 1024) + zhex(ZRPOS, 1024), false, 0, 2, ""},
      // Our answer went out and the receiver still asks: it was damaged.
      {"a ZRPOS asked again after our answer", zhex(ZRPOS, 1024), false, 0, 3, zhex(ZRPOS, 1024)},
      // Asked when the line held 100 KB of ours: again after 30 KB of our
      // answer is the receiver still hunting through the old data.
      {"a ZRPOS asked again while the line held more", zhex(ZRPOS, 1024), false, 0, 2, zhex(ZRPOS, 1024), 100000},
      {"garbage, then a ZRPOS", std::string(3000, 'g') + zhex(ZRPOS, 1024), false, 0, 2, ""},
      {"a ZACK beyond anything sent", zhex(ZACK, 0xFFFFFF00u), false, 0, 1, ""},
      {"a ZACK beyond anything sent, then a ZRPOS", zhex(ZACK, 0xFFFFFF00u), false, 0, 2, zhex(ZRPOS, 1024)},
  };
  for (const auto& c : cases) {
    scripted_send t;
    t.gaps = false;
    t.file = random_bytes(300000, 402);
    write_file(t.dir.path + "/f.bin", t.file);
    size_t during_at = 0;
    bool later_sent = false;
    t.answer = [&](const std::string& w) -> std::string {
      if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
      if (has(w, ZFILE_32)) return zhex(ZRPOS, 0);
      if (has(w, ZEOF_32)) return zhex(ZRINIT, OURS);
      if (has(w, ZFIN_HEX)) return zhex(ZFIN);
      if (!during_at && t.line.output.size() > c.at) {
        during_at = t.line.output.size();
        return c.during;
      }
      if (during_at && !later_sent && t.line.output.size() > during_at + 30000) {
        later_sent = true;
        return c.later;
      }
      return "";
    };
    bool pressed = false;
    if (c.abort_key) t.keys = [&] { return t.s.bytes_transferred > 50000 && !pressed ? (pressed = true, 0x2D18) : -1; };
    EXPECT_EQ(t.run(), c.result) << c.what;
    read_back rb = read_sent(t.line.output, t.file);
    EXPECT_TRUE(rb.data_inside_file) << c.what;
    int zdata = 0;  // a restart breaks off a frame: counted as they start
    for (size_t at = 0; (at = t.line.output.find("*\x18"
                                                 "C\x0a",
                                                 at)) != std::string::npos;
         ++at)
      ++zdata;
    EXPECT_EQ(zdata, c.zdata) << c.what;
    EXPECT_EQ(std::count(t.texts.begin(), t.texts.end(), "ZRPOS at 1024"), c.zdata - 1) << c.what;  // restarts
    if (c.result != 0) {
      EXPECT_LT(rb.data_bytes, t.file.size()) << c.what;
      EXPECT_TRUE(has(t.line.output, std::string(10, '\x18') + std::string(10, '\b'))) << c.what;
    }
  }
}

// A repeated ZRPOS dropped as stale may have been a real one: the receiver
// then ignores the ZEOF, and its silence sends the data again from where
// the receiver last confirmed, instead of ZEOF after ZEOF until the error
// count ends the transfer.
TEST(ZmodemSendBadInput, NoAnswerToTheZeofAfterADroppedRepeat) {
  scripted_send t;
  t.gaps = false;
  t.file = random_bytes(300000, 405);
  write_file(t.dir.path + "/f.bin", t.file);
  size_t during_at = 0, first_eof = 0;
  bool again_sent = false;
  t.answer = [&](const std::string& w) -> std::string {
    if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
    if (has(w, ZFILE_32)) return zhex(ZRPOS, 0);
    if (has(w, ZFIN_HEX)) return zhex(ZFIN);
    if (has(w, ZEOF_32)) {
      if (first_eof) return zhex(ZRINIT, OURS);
      first_eof = t.line.output.size();
      return "";
    }
    if (!during_at && t.line.output.size() > 100000) {
      during_at = t.line.output.size();
      return zhex(ZRPOS, 1024);
    }
    if (during_at && !again_sent && t.line.output.size() > during_at + 30000) {
      again_sent = true;
      return zhex(ZRPOS, 1024);
    }
    return "";
  };
  EXPECT_EQ(t.run(), 0);
  ASSERT_GT(first_eof, 0u);
  EXPECT_NE(t.line.output.find(std::string("*\x18"
                                           "C\x0a") +
                                   std::string("\0\x04\0\0", 4),
                               first_eof),
            std::string::npos);
  EXPECT_TRUE(read_sent(t.line.output, t.file).data_inside_file);
}

// A receiver that says the same thing after every write of the data,
// never letting the file move on: the error count grows to the end, and
// nothing from outside the file is ever sent.
TEST(ZmodemSendBadInput, EndlessAnswersDuringTheDataEndWithAnError) {
  struct {
    const char* what;
    std::string answer;
  } cases[] = {
      {"ZNAK", zhex(ZNAK)},
      {"ZRPOS beyond the end", zhex(ZRPOS, 300001)},
      {"ZRPOS at a negative position", zhex(ZRPOS, 0xFFFFFFF0u)},
      {"ZRPOS at 0, with garbage", std::string(2000, '\x7f') + zhex(ZRPOS, 0)},
  };
  for (const auto& c : cases) {
    scripted_send t;
    t.file = random_bytes(300000, 403);
    write_file(t.dir.path + "/f.bin", t.file);
    t.answer = [&](const std::string& w) -> std::string {
      if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
      if (has(w, ZFILE_32)) return zhex(ZRPOS, 0);
      if (has(w, ZFIN_HEX)) return zhex(ZFIN);
      return t.line.output.size() > 10000 ? c.answer : "";
    };
    EXPECT_EQ(t.run(), XFER_TOO_MANY_ERRORS) << c.what;
    EXPECT_GE(t.most_errors, 50) << c.what;
    read_back rb = read_sent(t.line.output, t.file);
    EXPECT_TRUE(rb.data_inside_file) << c.what;
    EXPECT_TRUE(has(t.line.output, std::string(10, '\x18') + std::string(10, '\b'))) << c.what;
  }
}

// After a ZRPOS the line is taken as noisy: at most a window of data goes
// out past the last position the receiver confirmed, so that the next
// retry throws little away. A receiver that never sends the ZACK asked for
// holds the sender only a moment; then the rest of the file goes.
TEST(ZmodemSendNoisyLine, AfterAZrposTheDataWaitsForZacks) {
  scripted_send t;
  t.gaps = false;
  t.file = random_bytes(300000, 404);
  write_file(t.dir.path + "/f.bin", t.file);
  size_t restart_at = 0;                            // output size when the ZRPOS was given
  std::vector<std::pair<uint64_t, size_t>> writes;  // the clock and the output size after each write
  t.answer = [&](const std::string& w) -> std::string {
    writes.emplace_back(clock_ms(), t.line.output.size());
    if (has(w, ZRQINIT_HEX)) return zhex(ZRINIT, OURS);
    if (has(w, ZFILE_32)) return zhex(ZRPOS, 0);
    if (has(w, ZEOF_32)) return zhex(ZRINIT, OURS);
    if (has(w, ZFIN_HEX)) return zhex(ZFIN);
    if (!restart_at && t.line.output.size() > 50000) {
      restart_at = t.line.output.size();
      return zhex(ZRPOS, 20480);
    }
    return "";
  };
  EXPECT_EQ(t.run(), 0);
  read_back rb = read_sent(t.line.output, t.file);
  EXPECT_TRUE(rb.data_inside_file);
  // The first wait for a ZACK after the restart: what went out since its
  // ZDATA is the window (32 KB of data, with escapes and subpacket ends).
  size_t zdata = t.line.output.find(
      "*\x18"
      "C\x0a",
      restart_at);
  ASSERT_NE(zdata, std::string::npos);
  size_t waited_after = 0;
  for (size_t i = 1; i < writes.size(); ++i)
    if (writes[i].first - writes[i - 1].first >= 100 && writes[i - 1].second > zdata) {
      waited_after = writes[i - 1].second;
      break;
    }
  ASSERT_GT(waited_after, zdata) << "no wait for a ZACK after the restart";
  EXPECT_GE(waited_after - zdata, 32768u);
  EXPECT_LE(waited_after - zdata, 36000u);
  // ZCRCQ every 8 KB from the restart on, for the ZACKs.
  std::string after = t.line.output.substr(zdata, waited_after - zdata);
  int asks = 0;
  for (size_t at = 0; (at = after.find("\x18j", at)) != std::string::npos; ++at) ++asks;
  EXPECT_EQ(asks, 4);
  // One wait, not one for each subpacket after it.
  EXPECT_LT(t.line.waited_ms, 500u);
}

// The escapes the receiver asks for, on every byte value: what goes on the
// line holds no byte that must not, and the receiver reads the data back.
TEST(ZmodemSendEscapes, EveryByteValueWithEachReceiversFlags) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  all += "@\r@\x8d\x40\x0d";
  struct {
    const char* what;
    uint8_t flags;
    std::function<bool(uint8_t)> never_plain;  // bytes that must not go out as they are
  } cases[] = {
      {"plain", CANFDX | CANOVIO | CANFC32,
       [](uint8_t b) {
         return b == 0x18 || b == 0x10 || b == 0x11 || b == 0x13 || b == 0x90 || b == 0x91 || b == 0x93 || b == 0x98;
       }},
      {"16-bit", CANFDX | CANOVIO,
       [](uint8_t b) {
         return b == 0x18 || b == 0x10 || b == 0x11 || b == 0x13 || b == 0x90 || b == 0x91 || b == 0x93 || b == 0x98;
       }},
      {"ESCCTL", CANFDX | CANOVIO | CANFC32 | ESCCTL, [](uint8_t b) { return (b & 0x60) == 0 && b != 0x18; }},
      {"ESC8", CANFDX | CANOVIO | CANFC32 | ESC8, [](uint8_t b) { return b >= 0x80; }},
  };
  for (const auto& c : cases) {
    fake_clock clock;
    script_line line;
    xfer_port port(line);
    xfer_state s = zmodem_state(port, nullptr, nullptr, 24, {});
    zmodem_sender z(s);
    z.out.reset(new uint8_t[8192]);
    z.receiver_flags = c.flags;
    SetEscapes(z, c.flags);
    uint8_t d[4] = {0, 0, 0, 0};
    SendBinaryHeader(z, ZDATA, d);
    SendDataSubpacket(z, reinterpret_cast<const uint8_t*>(all.data()), static_cast<int>(all.size()), ZCRCE);
    std::string wire(reinterpret_cast<char*>(z.out.get()), z.out_len);
    // Each byte after the header's first three: plain only where allowed;
    // CR and 0x8D never plain right after "@".
    bool escaped_next = false;
    for (size_t i = 3; i < wire.size(); ++i) {
      uint8_t b = static_cast<uint8_t>(wire[i]);
      if (escaped_next) {
        escaped_next = false;
        continue;
      }
      if (b == 0x18) {
        escaped_next = true;
        continue;
      }
      EXPECT_FALSE(c.never_plain(b)) << c.what << " byte " << int(b) << " at " << i;
      if ((b & 0x7F) == 0x0D) { EXPECT_NE(static_cast<uint8_t>(wire[i - 1]) & 0x7F, '@') << c.what << " at " << i; }
    }
    // The receiver's readers take it back whole.
    line.input = wire;
    s.data_buffer.reset(new uint8_t[XFER_BUFFER_SIZE]);
    EXPECT_EQ(ReadFrameHeader(s), ZDATA) << c.what;
    EXPECT_EQ(ReadDataSubpacket(s), ZCRCE) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.data_buffer.get()), s.data_length), all) << c.what;
  }
}

}  // namespace
