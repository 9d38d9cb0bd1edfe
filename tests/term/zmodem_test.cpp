#include "term/zmodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fake_clock.h"
#include "peer_link.h"
#include "test_dir.h"
#include "zmodem_frames.h"

namespace {

// The receiver on a scripted line with the fake clock on.
struct receiver {
  scratch_dir dir;
  script_line line;
  zsender sender;
  std::unique_ptr<xfer_port> port = std::make_unique<xfer_port>(line);
  std::vector<std::string> texts;
  std::vector<xfer_state> progress;
  xfer_key_fn keys;
  int most_errors = 0;  // the highest error count the window was shown
  xfer_state s;
  fake_clock clock;  // the last member: on before the work below, off first
  receiver() {
    sender.attach(line);
    s = zmodem_state(
        *port, [this](const char* t) { texts.emplace_back(t); },
        [this](const xfer_state& st) {
          most_errors = std::max<int>(most_errors, st.error_count);
          if (progress.empty() || progress.back().file_name != st.file_name ||
              progress.back().file_length != st.file_length) {
            xfer_state copy;
            copy.file_name = st.file_name;
            copy.file_length = st.file_length;
            copy.bytes_transferred = st.bytes_transferred;
            progress.push_back(std::move(copy));
          }
        },
        24, {[this]() { return keys ? keys() : -1; }, dir.path});
  }
  int run() {
    ReceiveBatch(s);
    return s.result;
  }
  // For the single routines: bytes waiting and a data buffer.
  void feed(const std::string& bytes) {
    line.input += bytes;
    if (!s.data_buffer) s.data_buffer.reset(new uint8_t[XFER_BUFFER_SIZE]);
  }
  int said(const std::string& t) const { return static_cast<int>(std::count(texts.begin(), texts.end(), t)); }
  bool said_start(const std::string& t) const {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& x) { return x.rfind(t, 0) == 0; });
  }
  std::string file(const std::string& name) const { return read_file(dir.path + "/" + name); }
  size_t files() const { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path), {})); }
  bool told_sender_to_stop() const {
    return line.output.find(std::string(10, '\x18') + std::string(10, '\b')) != std::string::npos;
  }
};

// The usual sender: each ZRINIT announces the next file (ZFIN after the
// last), each ZRPOS gets the file's data from that position.
struct batch_sender {
  std::vector<std::pair<std::string, std::string>> files;  // info, data
  size_t next = 0;
  std::function<std::string(const std::string& data, uint32_t pos)> data_for = [](const std::string& d, uint32_t pos) {
    return zdata_from(d, pos);
  };
  std::string operator()(const sent_header& h) {
    if (h.type == ZRINIT) {
      if (next < files.size()) return zfile(files[next++].first);
      return zhex(ZFIN);
    }
    if (h.type == ZRPOS) return data_for(files[next - 1].second, h.pos);
    if (h.type == ZFIN) return "OO";
    return "";
  }
};

std::string info(const std::string& name, size_t length) {
  return name + std::string(1, '\0') + std::to_string(length) + " 14000000000 100644";
}

TEST(ZmodemReceive, ABatchThatIsOnlyZfinEndsWellWithNoFile) {
  receiver r;
  r.sender.answer = [](const sent_header& h) { return h.type == ZRINIT ? zhex(ZFIN) : h.type == ZFIN ? "OO" : ""; };
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.files(), 0u);
  ASSERT_EQ(r.sender.seen.size(), 2u);
  EXPECT_EQ(r.sender.seen[0].type, ZRINIT);
  EXPECT_EQ(r.sender.seen[1].type, ZFIN);
  EXPECT_FALSE(r.told_sender_to_stop());
  // ZRINIT: buffer size 0; full duplex, overlapped I/O, break, 32-bit CRC
  // (0x27); ZFIN carries no XON.
  EXPECT_EQ(r.line.output.substr(0, 21),
            "**\x18"
            "B0100000027" +
                zhex(ZRINIT, 0x27000000).substr(14, 4) + "\r\n\x11");
  EXPECT_EQ(r.line.output.substr(r.line.output.size() - 2), "\r\n");
}

// A ZRQINIT while the receiver waits for a file means the sender has not
// seen its ZRINIT (sz reads and drops what is waiting before it sends its
// ZRQINIT): each one is answered with a ZRINIT at once, never after a hunt
// of ten silent seconds. A ZRQINIT during a file is skipped.
TEST(ZmodemReceive, AZrqinitWhileWaitingForAFileIsAnsweredWithZrinit) {
  receiver r;
  int zrinits = 0;
  r.sender.answer = [&](const sent_header& h) -> std::string {
    if (h.type == ZRINIT) {
      ++zrinits;
      if (zrinits == 1) return "rz\r" + zhex(ZRQINIT);  // the first one dropped
      if (zrinits == 2) return zfile(info("a.bin", 3));
      return zhex(ZFIN);
    }
    if (h.type == ZRPOS) return zhex(ZRQINIT) + zdata_from("abc", 0);
    return h.type == ZFIN ? "OO" : "";
  };
  uint64_t start = clock_ms();
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.file("a.bin"), "abc");
  EXPECT_EQ(r.sender.count(ZRINIT), 3);  // the first, the answer, after the file
  EXPECT_EQ(r.sender.count(ZRPOS), 1);
  EXPECT_EQ(r.s.error_count, 0);
  EXPECT_LT(clock_ms() - start, 1000u);
  EXPECT_FALSE(r.said_start("GetPad: timeout"));
}

TEST(ZmodemReceive, ABatchReplacesFilesUnderTheirLastComponentAndAcks) {
  receiver r;
  write_file(r.dir.path + "/first.bin", "old contents that must go");
  std::string one = random_bytes(3000, 1), two = random_bytes(700, 2);
  batch_sender b;
  b.files = {{info("C:\\up\\load/first.bin", one.size()), one}, {info("second.txt", two.size()), two}};
  // The first file in a ZCRCQ, a ZCRCG and a ZCRCW subpacket.
  b.data_for = [&](const std::string& d, uint32_t pos) {
    if (d != one || pos != 0) return zdata_from(d, pos);
    return zbin(ZDATA, 0) + zsub(d.substr(0, 1000), ZCRCQ) + zsub(d.substr(1000, 1000), ZCRCG) +
           zsub(d.substr(2000), ZCRCW) + zhex(ZEOF, 3000);
  };
  r.sender.answer = std::ref(b);
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.file("first.bin"), one);
  EXPECT_EQ(r.file("second.txt"), two);
  EXPECT_EQ(r.files(), 2u);
  std::vector<uint32_t> acks, rpos;
  for (const auto& h : r.sender.seen) {
    if (h.type == ZACK) acks.push_back(h.pos);
    if (h.type == ZRPOS) rpos.push_back(h.pos);
  }
  EXPECT_EQ(acks, (std::vector<uint32_t>{1000, 3000}));
  EXPECT_EQ(rpos, (std::vector<uint32_t>{0, 0}));  // each file starts from 0
  EXPECT_EQ(r.said("Opening file first.bin"), 1);
  // Names and lengths as the progress window sees them, "" between files.
  std::vector<std::pair<std::string, int32_t>> shown;
  for (const auto& p : r.progress) shown.emplace_back(p.file_name, p.file_length);
  EXPECT_NE(std::find(shown.begin(), shown.end(), std::make_pair(std::string("first.bin"), int32_t{3000})),
            shown.end());
  EXPECT_EQ(r.s.file_name, "");
  EXPECT_EQ(r.s.error_count, 0);
}

TEST(ZmodemReceive, NamesThatCouldLeaveTheDirectoryAreRefused) {
  struct {
    std::string data;  // ZFILE subpacket
    const char* file;  // created file, or null when refused
    int32_t length;
  } cases[] = {
      {info("../../../etc/x.cfg", 4), "x.cfg", 4},
      {info("A:..", 4), nullptr, 0},
      {info("sub/", 4), nullptr, 0},
      {info("esc\x1b[2J", 4), nullptr, 0},
      {std::string("plainname"), "plainname", 0},  // no NUL: all name, no length
      {std::string(200, 'L') + std::string(1, '\0') + "4", nullptr, 4},
  };
  for (const auto& c : cases) {
    receiver r;
    batch_sender b;
    b.files = {{c.data, "data"}};
    r.sender.answer = std::ref(b);
    int result = r.run();
    if (c.file) {
      EXPECT_EQ(result, 0) << c.data;
      EXPECT_EQ(r.file(c.file), "data") << c.data;
      EXPECT_EQ(r.s.file_length, c.length) << c.data;
      EXPECT_EQ(r.files(), 1u);
    } else if (c.data.size() > 150) {
      // A long name is cut to 143 characters.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(r.file(std::string(143, 'L')), "data");
    } else {
      EXPECT_EQ(result, XFER_NAME_REFUSED) << c.data;
      EXPECT_EQ(r.said("Unsafe file name refused"), 1) << c.data;
      EXPECT_TRUE(r.told_sender_to_stop());
      EXPECT_EQ(r.files(), 0u) << c.data;
    }
  }
}

TEST(ZmodemHeaders, HexAndBinaryHeadersAreCheckedToTheLastByte) {
  std::string upper = zhex(ZACK, 0xfedcba98);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(toupper(c)); });
  ASSERT_NE(upper, zhex(ZACK, 0xfedcba98));
  std::string bad_crc = zhex(ZACK, 5);
  bad_crc[16] = bad_crc[16] == '0' ? '1' : '0';
  std::string hex = zhex(ZACK, 0x01020304);
  std::string bad_crc32 = zbin32(ZDATA, 0x01020304);
  bad_crc32.back() ^= 0x01;
  struct {
    const char* what;
    std::string bytes;
    int result;
    int errors;
  } cases[] = {
      {"hex", hex, ZACK, 0},
      {"hex without XON", hex.substr(0, hex.size() - 1), ZACK, 0},
      {"binary", zbin(ZDATA, 0x01020304), ZDATA, 0},
      {"binary with escapes", zbin(ZDATA, 0x11131891), ZDATA, 0},
      {"upper-case hex", upper, -1, 1},
      {"hex CRC", bad_crc, -1, 1},
      {"byte after hex header", hex + "X", -1, 1},
      {"pads and XON skipped", "***\x11" + hex.substr(2), ZACK, 0},
      {"unknown format",
       std::string("*\x18"
                   "D0000"),
       -1, 1},
      {"binary 32-bit", zbin32(ZDATA, 0x01020304), ZDATA, 0},
      {"binary 32-bit with escapes", zbin32(ZDATA, 0x11131891), ZDATA, 0},
      {"binary 32-bit CRC", bad_crc32, -1, 1},
      {"binary 32-bit with a 16-bit CRC",
       "*\x18"
       "C" +
           zbin(ZDATA, 0x01020304).substr(3) + "\x01\x02",
       -1, 1},
      {"zrqinit then ack", zhex(ZRQINIT) + PAUSE + hex, ZACK, 0},
      {"next header at once", zhex(ZRQINIT) + hex, ZACK, 0},
      {"next binary header at once", zhex(ZRQINIT).substr(0, 20) + zbin(ZDATA, 0x01020304), ZDATA, 0},
  };
  for (const auto& c : cases) {
    receiver r;
    r.feed("");
    size_t p = c.bytes.find(PAUSE);
    r.line.input = c.bytes.substr(0, p);
    if (p != std::string::npos) {
      r.line.pause();
      r.line.input += c.bytes.substr(p + PAUSE.size());
    }
    EXPECT_EQ(ReadFrameHeader(r.s), c.result) << c.what;
    EXPECT_EQ(r.s.error_count, c.errors) << c.what;
    if (c.result > 0) {
      uint32_t p = std::string(c.what).find("escapes") != std::string::npos ? 0x11131891 : 0x01020304;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(r.s.header_data), 4), position_bytes(p)) << c.what;
    }
  }
}

TEST(ZmodemHeaders, GarbageUpTo2047BytesIsSkippedAnd2048FailTheHeader) {
  for (int n : {2047, 2048}) {
    receiver r;
    r.feed(std::string(static_cast<size_t>(n), 'g') + zhex(ZFIN));
    int h = ReadFrameHeader(r.s);
    EXPECT_EQ(r.said("GetPad: incoming garbage"), n / 512) << n;
    if (n < 2048) {
      EXPECT_EQ(h, ZFIN);
      EXPECT_EQ(r.s.error_count, 0);
    } else {
      EXPECT_EQ(h, -1);
      EXPECT_EQ(r.said("GetPad: Exceeded garbage count"), 1);
      EXPECT_EQ(r.s.error_count, 1);
    }
  }
}

TEST(ZmodemHeaders, TenSilentSecondsFailAHeader) {
  receiver r;
  r.feed("");
  EXPECT_EQ(ReadFrameHeader(r.s), -1);
  EXPECT_EQ(r.said("GetPad: timeout on ZPAD"), 1);
  EXPECT_EQ(r.line.timeouts, 10);
  EXPECT_EQ(r.line.waited_ms, 10u * 990u);  // whole clock ticks of 55 ms
  EXPECT_EQ(r.s.error_count, 1);
}

TEST(ZmodemReceive, ASilentSenderCostsTwoErrorsPerHeaderUntilTheLimit) {
  receiver r;
  EXPECT_EQ(r.run(), XFER_TOO_MANY_ERRORS);
  // The last bad header pushes the count past 50 in ReadFrameHeader, and
  // GetFileName counts it once more.
  EXPECT_EQ(r.s.error_count, 52);
  EXPECT_EQ(r.sender.count(ZRINIT), 26);
  EXPECT_TRUE(r.told_sender_to_stop());
}

TEST(ZmodemCan, FourCanAreNotAnAbortAndFiveAre) {
  struct {
    const char* what;
    std::string bytes;
    bool subpacket;
    int result;
  } cases[] = {
      {"four while hunting", std::string(4, '\x18') + zhex(ZFIN), false, ZFIN},
      {"five while hunting", std::string(5, '\x18') + zhex(ZFIN), false, XFER_REMOTE_CANCEL},
      {"five escapes while hunting", "\x18Q\x18Q\x18Q\x18Q\x18Q\x18Q" + zhex(ZFIN), false, ZFIN},
      {"four in data", std::string("ab") + std::string(4, '\x18') + "A" + "\x18k\x01\x02", true, -1},
      {"five in data", std::string("ab") + std::string(5, '\x18') + "A", true, XFER_REMOTE_CANCEL},
  };
  for (const auto& c : cases) {
    receiver r;
    r.feed(c.bytes);
    int got = c.subpacket ? ReadDataSubpacket(r.s) : ReadFrameHeader(r.s);
    EXPECT_EQ(got, c.result) << c.what;
    EXPECT_EQ(r.s.result, c.result == XFER_REMOTE_CANCEL ? XFER_REMOTE_CANCEL : 0) << c.what;
    if (c.result == XFER_REMOTE_CANCEL) {
      EXPECT_TRUE(r.said_start(c.subpacket ? "ReadByte: Remote end sent 5-CAN" : "GetPad: Remote end sent 5-CAN"));
    }
  }
  receiver r;
  r.feed(std::string(4, '\x18') + "A");
  EXPECT_EQ(ReadByte(r.s), 0x01);
}

TEST(ZmodemSubpackets, LengthLimitEndsAndCrc) {
  std::string k1024 = random_bytes(1024, 9), k1025 = random_bytes(1025, 9);
  std::string bad = zsub("hello", ZCRCG), bad32 = zsub32("hello", ZCRCG);
  bad[1] ^= 0x20;
  bad32[1] ^= 0x20;
  std::string last_crc_byte = zsub32("hello", ZCRCG);
  last_crc_byte.back() ^= 0x80;
  struct {
    const char* what;
    bool crc32;  // the header before it was ZBIN32
    std::string bytes;
    int result;
    size_t length;
  } cases[] = {
      {"1024 bytes", false, zsub(k1024, ZCRCW), ZCRCW, 1024},
      {"1025 bytes", false, zsub(k1025, ZCRCW), ZM_SUBPACKET_TOO_LONG, 1024},
      {"empty", false, zsub("", ZCRCE), ZCRCE, 0},
      {"end g", false, zsub("x", ZCRCG), ZCRCG, 1},
      {"end q", false, zsub("x", ZCRCQ), ZCRCQ, 1},
      {"bad CRC", false, bad, -1, 5},
      {"end char not in CRC", false, zsub("x", ZCRCG).replace(2, 1, "j"), -1, 1},
      {"32: 1024 bytes", true, zsub32(k1024, ZCRCW), ZCRCW, 1024},
      {"32: 1025 bytes", true, zsub32(k1025, ZCRCW), ZM_SUBPACKET_TOO_LONG, 1024},
      {"32: escapes", true, zsub32(std::string("\x18\x11\x13\x10\x91\x93\x90\x98", 8), ZCRCG), ZCRCG, 8},
      {"32: empty", true, zsub32("", ZCRCE), ZCRCE, 0},
      {"32: bad CRC", true, bad32, -1, 5},
      {"32: last CRC byte", true, last_crc_byte, -1, 5},
      {"32: end char not in CRC", true, zsub32("x", ZCRCG).replace(2, 1, "j"), -1, 1},
      {"32: a 16-bit CRC", true, zsub("hello", ZCRCG), -1, 5},
      {"16: a 32-bit CRC", false, zsub32("hello", ZCRCG) + zhex(ZACK), -1, 5},
      {"DEL and 0xFF escaped", false,
       "a\x18lb\x18m\x18"
       "k" +
           zescape(std::string("\x00\x00", 2)),
       -1, 4},
  };
  for (const auto& c : cases) {
    receiver r;
    r.feed(c.bytes);
    r.s.crc32_frame = c.crc32;
    EXPECT_EQ(ReadDataSubpacket(r.s), c.result) << c.what;
    EXPECT_EQ(r.s.data_length, c.length) << c.what;
  }
  // ZRUB0 and ZRUB1 stand for DEL and 0xFF.
  receiver r;
  std::string data =
      "a\x7f"
      "b\xff";
  r.feed("a\x18lb\x18m\x18k" + zescape(std::string(1, static_cast<char>(crc_of(data + "k") >> 8))) +
         zescape(std::string(1, static_cast<char>(crc_of(data + "k") & 0xFF))));
  EXPECT_EQ(ReadDataSubpacket(r.s), ZCRCW);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.s.data_buffer.get()), r.s.data_length), data);
}

// A subpacket reads the same however the line hands its bytes over: an
// escape or a CRC byte split between two reads, a run ending with the
// input, ZDLE ZDLE before an escaped letter (a CAN count that is no
// cancel), one byte a read.
TEST(ZmodemSubpackets, ReadTheSameInPiecesOfEverySize) {
  std::string every;  // every byte value four times, escapes among them
  for (int i = 0; i < 1024; ++i) every += static_cast<char>(i * 7);
  std::string plain = random_bytes(1024, 12);
  const std::string can_run =
      "ab\x18\x18\x18"
      "Acd";  // three ZDLE, then "A": the data byte 0x01
  std::string signed_data = random_bytes(300, 31) + "i";
  uint16_t sig = crc_of(signed_data);
  signed_data += std::string{static_cast<char>(sig >> 8), static_cast<char>(sig & 0xFF)};
  // Two subpackets run together: the ZDLE before the first one's end letter
  // lost, the second one's CRC over both.
  std::string both = signed_data + random_bytes(300, 35);
  uint16_t both_crc = crc_of(both + "i");
  std::string merged = zescape(both) + "\x18i" +
                       zescape(std::string{static_cast<char>(both_crc >> 8), static_cast<char>(both_crc & 0xFF)});
  const std::string can_data =
      "ab\x01"
      "cd";
  uint16_t can_crc = crc_of(can_data + "i");
  struct {
    const char* what;
    bool crc32;
    int block;
    std::string bytes;
    int result;
    std::string data;  // what the buffer holds after it
  } cases[] = {
      {"16: every byte value", false, 0, zsub(every, ZCRCG), ZCRCG, every},
      {"32: every byte value", true, 0, zsub32(every, ZCRCQ), ZCRCQ, every},
      {"16: plain 1024", false, 1024, zsub(plain, ZCRCG), ZCRCG, plain},
      {"32: plain 1024", true, 0, zsub32(plain, ZCRCE), ZCRCE, plain},
      {"16: ZDLE ZDLE", false, 0,
       can_run + "\x18i" + zescape(std::string{static_cast<char>(can_crc >> 8), static_cast<char>(can_crc & 0xFF)}),
       ZCRCG, can_data},
      {"16: two run together", false, 0, merged, ZM_SUBPACKET_MERGED, signed_data.substr(0, 300)},
      {"16: two run together, block known", false, 300, merged, ZM_SUBPACKET_MERGED, signed_data.substr(0, 300)},
      {"16: the signature, the rest of another length", false, 0, zsub(signed_data + "rest", ZCRCG), ZCRCG,
       signed_data + "rest"},
      {"32: no merge signature", true, 0, zsub32(both, ZCRCG), ZCRCG, both},
  };
  for (const auto& c : cases)
    for (size_t chunk :
         {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{64}, size_t{1000}, size_t{1} << 20}) {
      receiver r;
      r.line.chunk = chunk;
      r.feed(c.bytes + zhex(ZACK));
      r.s.crc32_frame = c.crc32;
      r.s.block_length = static_cast<uint16_t>(c.block);
      ASSERT_EQ(ReadDataSubpacket(r.s), c.result) << c.what << ", " << chunk << " a read";
      ASSERT_EQ(std::string(reinterpret_cast<char*>(r.s.data_buffer.get()), r.s.data_length), c.data)
          << c.what << ", " << chunk << " a read";
      EXPECT_EQ(ReadFrameHeader(r.s), ZACK) << c.what << ", " << chunk << " a read";  // nothing more was taken
    }
}

// The running CRC passes through 0 two bytes after an end character: the
// signature of two subpackets run together by a lost ZDLE. Before any data
// is thrown away the suspicion is confirmed: in the middle of a frame by the
// lengths (two of the sender's length are asked for again from the first
// one's end), at the frame's end by the sender's next header, whose
// position says whether the three bytes are data or an end and its CRC.
TEST(ZmodemSubpackets, ASuspectedMergeIsConfirmedBeforeDataIsDropped) {
  std::string a = random_bytes(400, 21), b = random_bytes(300, 22), b400 = random_bytes(400, 23);
  std::string b200 = random_bytes(200, 26);
  std::string signed_end = random_bytes(200, 24) + "i";  // real data that looks like a merge
  uint16_t crc = crc_of(signed_end);
  signed_end += std::string{static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
  signed_end += random_bytes(100, 25);
  // Subpackets as sent, the ZDLE before the first one's end letter lost.
  auto lost_zdle = [](const std::string& first, const std::string& second, char second_end) {
    std::string sub = zsub(first, ZCRCG);
    return sub.erase(zescape(first).size(), 1) + zsub(second, second_end);
  };
  struct {
    const char* what;
    std::string file;
    std::string damaged;  // the first frame: ZDATA at 0, its subpackets and the header after it
    std::vector<uint32_t> zrpos;
    bool merge_said;
  } cases[] = {
      {"frame end, the position says two", a + b, lost_zdle(a, b, ZCRCE) + zhex(ZEOF, 700), {0}, true},
      {"frame end, two, then a ZDATA",
       a + b + "xyz",
       lost_zdle(a, b, ZCRCE) + zbin(ZDATA, 700) + zsub("xyz", ZCRCE) + zhex(ZEOF, 703),
       {0},
       true},
      {"frame end, the position says data", signed_end, zsub(signed_end, ZCRCE) + zhex(ZEOF, 303), {0}, false},
      {"frame end, the position says neither", a + b, lost_zdle(a, b, ZCRCE) + zhex(ZEOF, 650), {0, 0}, false},
      {"mid-frame, two of one length",
       a + b400 + b,
       lost_zdle(a, b400, ZCRCG) + zsub(b, ZCRCE) + zhex(ZEOF, 1100),
       {0, 400},
       true},
      {"mid-frame, the second twice as long",
       b + b + a + a,
       lost_zdle(b, b + b, ZCRCG) + zsub(a + a, ZCRCE) + zhex(ZEOF, 1700),
       {0, 300},
       true},
      {"mid-frame, after one of 200, two of twice that",
       b200 + b400 + a + b,
       zsub(b200, ZCRCG) + lost_zdle(b400, a, ZCRCG) + zsub(b, ZCRCE) + zhex(ZEOF, 1300),
       {0, 600},
       true},
      {"mid-frame, the second of another length",
       signed_end + a,
       zsub(signed_end, ZCRCG) + zsub(a, ZCRCE) + zhex(ZEOF, 703),
       {0},
       false},
  };
  for (const auto& c : cases) {
    receiver r;
    batch_sender s;
    s.files = {{info("merge.bin", c.file.size()), c.file}};
    bool damaged = false;
    s.data_for = [&](const std::string& d, uint32_t pos) {
      if (pos != 0 || damaged) return zdata_from(d, pos);
      damaged = true;
      return zbin(ZDATA, 0) + c.damaged;
    };
    r.sender.answer = std::ref(s);
    EXPECT_EQ(r.run(), 0) << c.what;
    EXPECT_TRUE(r.file("merge.bin") == c.file) << c.what;
    std::vector<uint32_t> rpos;
    for (const auto& h : r.sender.seen)
      if (h.type == ZRPOS) rpos.push_back(h.pos);
    EXPECT_EQ(rpos, c.zrpos) << c.what;
    EXPECT_EQ(r.said_start("ReadDataSubpacket: two subpackets run together"), c.merge_said) << c.what;
  }
}

// Ordinary data with the merge signature costs a retry with a 16-bit CRC
// only where a merge could begin (before the sender's block length is known,
// or at that length or twice it, after the letter of a subpacket the frame
// goes on from) and the rest has a length a merge would leave; with a
// 32-bit CRC never. A ZFILE's one subpacket is taken whole. One sender starts with four subpackets of
// 256 bytes, then goes on with 1024; another sends 999 bytes a subpacket,
// so that a signature half-way has a rest of the same length.
TEST(ZmodemSubpackets, RealDataWithTheSignatureStillArrivesWhole) {
  auto signed_run = [](size_t n, uint64_t seed, char letter = ZCRCG) {
    std::string x = random_bytes(n, seed) + letter;
    uint16_t crc = crc_of(x);
    return x + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
  };
  using sender_fn = std::function<std::string(const std::string&, uint32_t)>;
  sender_fn growing = [](const std::string& d, uint32_t pos) {
    if (pos != 0) return zdata_from(d, pos);
    std::string out = zbin(ZDATA, 0);
    for (size_t at = 0; at < 1024; at += 256) out += zsub(d.substr(at, 256), ZCRCG);
    return out + zdata_from(d, 1024).substr(zbin(ZDATA, 1024).size());
  };
  sender_fn odd = [](const std::string& d, uint32_t pos) { return zdata_from(d, pos, 999); };
  std::string head = random_bytes(1024, 33);
  struct {
    const char* what;
    std::string file;
    sender_fn sender;
    int zrpos;
  } cases[] = {
      {"16: in the first subpacket", signed_run(100, 31) + random_bytes(3000, 32), growing, 1},
      {"16: later, away from the block length", head + signed_run(300, 31) + random_bytes(3000, 32), growing, 1},
      {"16: later, at the block length", head + signed_run(256, 34) + random_bytes(3000, 32), growing, 1},
      {"16: later, at twice the block length", head + signed_run(512, 34) + random_bytes(3000, 32), growing, 1},
      {"16: 999 a subpacket, half-way in the first", signed_run(498, 36) + random_bytes(3000, 32), odd, 2},
      {"16: 999 a subpacket, half-way in the first, ZCRCE's letter",
       signed_run(498, 36, ZCRCE) + random_bytes(3000, 32), odd, 1},
      {"16: 999 a subpacket, half-way in the first, ZCRCW's letter",
       signed_run(498, 36, ZCRCW) + random_bytes(3000, 32), odd, 1},
      {"16: 999 a subpacket, half-way later", random_bytes(1998, 37) + signed_run(498, 36) + random_bytes(3000, 32),
       odd, 1},
      {"32: in the first subpacket", signed_run(100, 31) + random_bytes(3000, 32), zdata32_from, 1},
      {"32: 999 a subpacket, half-way in the first", signed_run(498, 36) + random_bytes(3000, 32),
       [](const std::string& d, uint32_t pos) { return zdata32_sized(d, pos, 999); }, 1},
  };
  std::string signed_info = info("sig.bin", 3) + " ";
  uint16_t info_crc = crc_of(signed_info + "i");
  signed_info += std::string{'i', static_cast<char>(info_crc >> 8), static_cast<char>(info_crc & 0xFF)} + "0";
  {
    receiver r;
    batch_sender s;
    s.files = {{signed_info, "abc"}};
    r.sender.answer = std::ref(s);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.file("sig.bin"), "abc");
    EXPECT_EQ(r.sender.count(ZRINIT), 2);  // one for the file, one after it
  }
  for (const auto& c : cases) {
    receiver r;
    batch_sender s;
    s.files = {{info("sig.bin", c.file.size()), c.file}};
    s.data_for = c.sender;
    r.sender.answer = std::ref(s);
    EXPECT_EQ(r.run(), 0) << c.what;
    EXPECT_TRUE(r.file("sig.bin") == c.file) << c.what;
    EXPECT_EQ(r.sender.count(ZRPOS), c.zrpos) << c.what;
  }
}

TEST(ZmodemReceive, WrongPositionsAndStrayFramesAreAskedForAgain) {
  std::string file = random_bytes(2500, 41);
  receiver r;
  batch_sender s;
  s.files = {{info("pos.bin", file.size()), file}};
  int rpos = 0;
  s.data_for = [&](const std::string& d, uint32_t pos) {
    ++rpos;
    if (rpos == 1) return zbin(ZDATA, 100) + zsub(d.substr(100, 50), ZCRCE);  // not where we are
    if (rpos == 2) return zhex(ZEOF, 0x999) + std::string();                  // an end elsewhere
    if (rpos == 3) return zhex(ZCOMMAND);                                     // never run
    return zdata_from(d, pos);
  };
  r.sender.answer = [&](const sent_header& h) {
    // A command while waiting for a file is answered by ZRINIT again.
    if (h.type == ZRINIT && r.sender.count(ZRINIT) == 1) return zhex(ZCOMMAND);
    return s(h);
  };
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.file("pos.bin"), file);
  EXPECT_TRUE(r.said("ReadFileData: ZDATA at 100, expected 0"));
  EXPECT_TRUE(r.said("ReadFileData: ZEOF at 2457, expected 0"));
  EXPECT_TRUE(r.said("ReadFileData: frame_type=18"));
  EXPECT_TRUE(r.said("GetFileName: frame_type=18"));
  EXPECT_EQ(r.sender.count(ZRPOS), 4);
  EXPECT_EQ(r.most_errors, 4);
}

// What the sender had queued before it read our ZRPOS still arrives after
// it: kilobytes of subpackets without a header. They cost nothing more and
// are not answered by another ZRPOS.
TEST(ZmodemReceive, StaleDataAfterAZrposCostsOneErrorInAll) {
  std::string file = random_bytes(12000, 51);
  receiver r;
  batch_sender s;
  s.files = {{info("stale.bin", file.size()), file}};
  bool damaged = false;
  s.data_for = [&](const std::string& d, uint32_t pos) {
    if (damaged) return zdata_from(d, pos);
    damaged = true;
    std::string bad = zsub(d.substr(0, 1024), ZCRCG);
    bad[10] ^= 0x04;
    std::string stale;
    for (size_t at = 1024; at < d.size(); at += 1024) stale += zsub(d.substr(at, 1024), ZCRCG);
    return zbin(ZDATA, 0) + bad + PAUSE + stale;
  };
  r.sender.answer = std::ref(s);
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.file("stale.bin"), file);
  EXPECT_EQ(r.sender.count(ZRPOS), 2);
  EXPECT_EQ(r.most_errors, 1);
}

// A long file on a noisy line meets more than 50 faults: the count is of
// retries without progress, so only 51 of those in a row end the transfer.
TEST(ZmodemReceive, ErrorsCountOnlyWhileTheFileMakesNoProgress) {
  struct {
    const char* what;
    size_t good_per_try;  // good subpackets before each damaged one
    int result;
    int most_errors;
  } cases[] = {
      {"one subpacket of progress per fault, 80 faults", 1, 0, 1},
      {"no progress at all", 0, XFER_TOO_MANY_ERRORS, 51},
  };
  for (const auto& c : cases) {
    std::string file = random_bytes(80 * 256, 61);
    receiver r;
    batch_sender s;
    s.files = {{info("long.bin", file.size()), file}};
    s.data_for = [&](const std::string& d, uint32_t pos) {
      std::string out = zbin(ZDATA, pos);
      size_t at = pos;
      for (size_t k = 0; k < c.good_per_try && at < d.size(); ++k, at += 256)
        out += zsub(d.substr(at, 256), at + 256 >= d.size() ? ZCRCE : ZCRCG);
      if (at >= d.size()) return out + zhex(ZEOF, static_cast<uint32_t>(d.size()));
      std::string bad = zsub(d.substr(at, 256), ZCRCG);
      bad[5] ^= 0x01;
      return out + bad;
    };
    r.sender.answer = std::ref(s);
    EXPECT_EQ(r.run(), c.result) << c.what;
    EXPECT_EQ(std::max<int>(r.most_errors, r.s.error_count), c.most_errors) << c.what;
    if (c.result == 0) { EXPECT_EQ(r.file("long.bin"), file) << c.what; }
  }
}

// A lost byte whose subpacket still passes the 16-bit CRC (one in 65536 do):
// in the middle of a frame its length gives it away, at the end of a frame
// the sender's next position does, and the frame is cut off and read again.
TEST(ZmodemReceive, ASubpacketShortByOneByteIsNeverKept) {
  std::string file = random_bytes(5000, 71);
  // Subpacket `which` (of 1024-byte ones) arrives with its 10th byte lost
  // and a CRC that fits what is left.
  auto short_one = [&](size_t which) {
    std::string out = zbin(ZDATA, 0);
    for (size_t at = 0, k = 0; at < file.size(); at += 1024, ++k) {
      std::string piece = file.substr(at, 1024);
      if (k == which) piece.erase(10, 1);
      out += zsub(piece, at + 1024 >= file.size() ? ZCRCE : ZCRCG);
    }
    return out + zhex(ZEOF, static_cast<uint32_t>(file.size()));
  };
  struct {
    const char* what;
    size_t which;
    std::vector<uint32_t> rpos;
    const char* told;
  } cases[] = {
      {"mid-frame", 2, {0, 2048}, "ReadDataSubpacket: 1023 bytes at 2048 where the sender sends 1024"},
      {"the frame's last", 4, {0, 0}, "ReadFileData: the sender is at 5000, we at 4999: frame from 0 read again"},
  };
  for (const auto& c : cases) {
    receiver r;
    batch_sender s;
    s.files = {{info("short.bin", file.size()), file}};
    bool damaged = false;
    s.data_for = [&](const std::string& d, uint32_t pos) {
      if (damaged) return zdata_from(d, pos);
      damaged = true;
      return short_one(c.which);
    };
    r.sender.answer = std::ref(s);
    EXPECT_EQ(r.run(), 0) << c.what;
    EXPECT_EQ(r.file("short.bin"), file) << c.what;
    std::vector<uint32_t> rpos;
    for (const auto& h : r.sender.seen)
      if (h.type == ZRPOS) rpos.push_back(h.pos);
    EXPECT_EQ(rpos, c.rpos) << c.what;
    EXPECT_EQ(r.said(c.told), 1) << c.what;
  }
}

// A sender whose subpackets really are of uneven lengths, and one that
// miscounts its position, cost a retry each, never the file.
TEST(ZmodemReceive, UnevenSubpacketsAndAMiscountingSenderStillGetThrough) {
  std::string file = random_bytes(4000, 81);
  receiver r;
  batch_sender s;
  s.files = {{info("odd.bin", file.size()), file}};
  s.data_for = [&](const std::string& d, uint32_t pos) {
    // 1000, 999, 1000, 999, ... and a ZEOF one byte beyond the end.
    std::string out = zbin(ZDATA, pos);
    for (size_t at = pos, k = 0; at < d.size(); ++k) {
      size_t n = std::min<size_t>(k % 2 ? 999 : 1000, d.size() - at);
      out += zsub(d.substr(at, n), at + n >= d.size() ? ZCRCE : ZCRCG);
      at += n;
    }
    return out + zhex(ZEOF, static_cast<uint32_t>(d.size() + 1));
  };
  r.sender.answer = [&](const sent_header& h) {
    // After two frames read again, the receiver asks for the end it has.
    if (h.type == ZRPOS && h.pos == file.size()) return zhex(ZEOF, static_cast<uint32_t>(file.size()));
    return s(h);
  };
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.file("odd.bin"), file);
}

// With a ZRPOS unanswered, the line going quiet means the sender waits for
// us (here our ZRPOS was lost on the way and the sender's ZEOF damaged in
// the stale stream): the receiver asks again after a silence of four round
// trips (at least four ticks), which the first answer of the file measured,
// not after a whole second.
TEST(ZmodemReceive, AQuietLineAfterAZrposIsAskedAgainAfterItsRoundTrip) {
  std::string file = random_bytes(3000, 91);
  receiver r;
  batch_sender s;
  s.files = {{info("quiet.bin", file.size()), file}};
  int asked = 0;
  s.data_for = [&](const std::string& d, uint32_t pos) {
    if (++asked == 2) return std::string();  // this ZRPOS never reached the sender
    if (asked > 2) return zdata_from(d, pos);
    std::string bad = zsub(d.substr(1024, 1024), ZCRCG);
    bad[7] ^= 0x10;
    std::string eof = zhex(ZEOF, static_cast<uint32_t>(d.size()));
    eof[6] = 'x';  // damaged: the receiver cannot tell it from stale data
    return zbin(ZDATA, 0) + zsub(d.substr(0, 1024), ZCRCG) + bad + PAUSE + zsub(d.substr(2048), ZCRCE) + eof;
  };
  r.sender.answer = std::ref(s);
  uint64_t began = clock_ms();
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.file("quiet.bin"), file);
  EXPECT_EQ(r.s.quiet_ms, 220);
  EXPECT_EQ(r.sender.count(ZRPOS), 3);  // the file's, the bad subpacket's, the silence's
  // The only wait of the whole batch was that silence.
  EXPECT_GE(clock_ms() - began, 220u);
  EXPECT_LT(clock_ms() - began, 1000u);
}

// A sender that takes the 32-bit CRC offered, one that keeps to 16 bits,
// and one that mixes them frame by frame: each frame is checked with the
// CRC its header chose.
TEST(ZmodemReceive, FramesAreCheckedWithTheCrcTheirHeaderChose) {
  std::string file = random_bytes(9000, 101);
  struct {
    const char* what;
    std::function<std::string(const std::string&, uint32_t)> data_for;
  } cases[] = {
      {"32-bit", zdata32_from},
      {"16-bit", [](const std::string& d, uint32_t pos) { return zdata_from(d, pos); }},
      {"mixed",
       [](const std::string& d, uint32_t pos) {
         return zbin32(ZDATA, pos) + zsub32(d.substr(pos, 1000), ZCRCE) + zbin(ZDATA, pos + 1000) +
                zsub(d.substr(pos + 1000, 1000), ZCRCW) + zdata32_from(d, pos + 2000);
       }},
  };
  for (const auto& c : cases) {
    receiver r;
    batch_sender s;
    s.files = {{info("crc.bin", file.size()), file}};
    s.data_for = c.data_for;
    r.sender.answer = std::ref(s);
    EXPECT_EQ(r.run(), 0) << c.what;
    EXPECT_TRUE(r.file("crc.bin") == file) << c.what;
    EXPECT_EQ(r.sender.count(ZRPOS), 1) << c.what;
    EXPECT_EQ(r.most_errors, 0) << c.what;
  }
}

// The ZACK of a ZCRCW lost on the way: the sender waits for it, and the
// receiver asks for its position again after a silence of the line's round
// trip instead of ten silent seconds.
TEST(ZmodemReceive, ALostZackAfterZcrcwIsAskedForAfterTheRoundTrip) {
  std::string file = random_bytes(3000, 111);
  receiver r;
  batch_sender s;
  s.files = {{info("ack.bin", file.size()), file}};
  s.data_for = [](const std::string& d, uint32_t pos) {
    if (pos == 0) return zbin32(ZDATA, 0) + zsub32(d.substr(0, 1024), ZCRCW);
    return zdata32_from(d, pos);
  };
  r.sender.answer = [&](const sent_header& h) { return h.type == ZACK ? std::string() : s(h); };
  uint64_t began = clock_ms();
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.file("ack.bin"), file);
  std::vector<uint32_t> rpos;
  for (const auto& h : r.sender.seen)
    if (h.type == ZRPOS) rpos.push_back(h.pos);
  EXPECT_EQ(rpos, (std::vector<uint32_t>{0, 1024}));
  EXPECT_GE(clock_ms() - began, 220u);
  EXPECT_LT(clock_ms() - began, 1000u);
}

TEST(ZmodemReceive, TheAbortKeyEndsTheTransferAndStopsTheSender) {
  receiver r;
  batch_sender s;
  s.files = {{info("abort.bin", 5000), random_bytes(5000, 5)}};
  s.data_for = [](const std::string&, uint32_t) { return zbin(ZDATA, 0) + zsub("partial", ZCRCG); };
  r.sender.answer = std::ref(s);
  bool pressed = false;
  r.keys = [&]() { return r.s.bytes_transferred > 0 && !pressed ? (pressed = true, 0x2D18) : -1; };
  EXPECT_EQ(r.run(), XFER_ABORT_KEY);
  EXPECT_EQ(r.said("User hit abort key"), 1);
  EXPECT_TRUE(r.told_sender_to_stop());
  // Nothing of the file stays: it was written under a temporary name.
  EXPECT_EQ(r.files(), 0u);
}

}  // namespace
