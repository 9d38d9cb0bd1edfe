/*
 * Tests the XMODEM and YMODEM receivers and the XMODEM sender, with the checksum, result texts and
 * file name handling beneath them. Transfers run in two ways. Against the real sx, rx and sb
 * programs, over a pipe or a pty, files go between two scratch directories and are compared
 * afterwards. Against a script_line, a callback on each write supplies the next answer, so
 * repeated blocks, damage, noise, silence and cancels come at chosen points, and the fake clock
 * takes the place of long waits. Both ways check the return code together with the files or the
 * bytes that crossed the line.
 */
#include "comm/xmodem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_clock.h"
#include "peer_link.h"
#include "script_line.h"
#include "test_dir.h"

namespace {

// Fills the last block with 0x1A, as XMODEM senders do. 5000 bytes in blocks of 128 leave 8 over,
// so 120 are added to make 5120; an exact multiple and an empty string stay as they are.
std::string padded(const std::string& data, size_t block) {
  std::string p = data;
  if (p.size() % block) p.append(block - p.size() % block, '\x1A');
  return p;
}

uint8_t crc_hi(const std::string& d) {
  return static_cast<uint8_t>(crc16_block(static_cast<int>(d.size()), 0, reinterpret_cast<const uint8_t*>(d.data())) >>
                              8);
}
uint8_t crc_lo(const std::string& d) {
  return static_cast<uint8_t>(crc16_block(static_cast<int>(d.size()), 0, reinterpret_cast<const uint8_t*>(d.data())));
}

// One XMODEM block as a sender puts it on the line.
std::string block(uint8_t number, std::string data, size_t size = 128) {
  // Fills with zeros, not 0x1A, so tests that compare received files must expect zeros. Data
  // longer than size is cut without notice.
  data.resize(size, '\0');
  std::string b;
  // SOH (1) announces 128 data bytes and STX (2) announces 1024. Any size other than 128 gets STX,
  // so pass only these two.
  b += static_cast<char>(size == 128 ? 1 : 2);
  b += static_cast<char>(number);
  // The complement lets a receiver check the number: block 1 is sent as 01 FE.
  b += static_cast<char>(~number);
  b += data;
  // The CRC covers the data only, high byte first. A 128-byte block is therefore 3 + 128 + 2 = 133
  // bytes long, the figure the send tests count with.
  b += static_cast<char>(crc_hi(data));
  b += static_cast<char>(crc_lo(data));
  return b;
}

TEST(XferAnnouncedLength, DecimalAfterTheNameAndItsNul) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL in the string. The literals are split after \0 because a
  // digit right behind it would be read as part of an octal escape. Expected lengths: leading
  // spaces are skipped, parsing stops at the first non-digit ("5 0 0" gives 5), no number gives
  // -1, and a number too large is held at INT32_MAX.
  struct {
    std::string data;
    size_t name_len;
    int32_t length;
  } cases[] = {
      {"up.bin\0"
       "5 0 0"s,
       6, 5},
      {"up.bin\0"
       "   123"s,
       6, 123},
      {"up.bin\0"
       "0"s,
       6, 0},
      {"up.bin\0"s, 6, -1},
      {"up.bin\0"
       "x12"s,
       6, -1},
      {"up.bin"s, 6, -1},  // no NUL: all name
      {"a\0"
       "2147483647"s,
       1, INT32_MAX},
      {"a\0"
       "99999999999"s,
       1, INT32_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xfer_announced_length(c.data.data(), c.data.size(), c.name_len), c.length) << c.data.substr(c.name_len);
}

TEST(Crc16, MatchesTheXmodemCheckValueAndTheTable) {
  const char* text = "123456789";
  // 0x31C3 is the published check value of CRC-16/XMODEM: polynomial 0x1021, start value 0, no
  // final XOR.
  EXPECT_EQ(crc16_block(9, 0, reinterpret_cast<const uint8_t*>(text)), 0x31C3);
  // Bitwise reference for every single byte from a few start values.
  for (uint16_t start : {0x0000, 0x1D0F, 0xFFFF}) {
    for (int b = 0; b < 256; ++b) {
      // The byte enters at the top of the register. Each of the eight shifts then applies the
      // polynomial if the bit shifted out was set, which is what one table lookup has to equal.
      uint16_t crc = start ^ static_cast<uint16_t>(b << 8);
      for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
      ASSERT_EQ(crc16_update(start, static_cast<uint8_t>(b)), crc) << start << " " << b;
    }
  }  // Blocks of every length up to 40 (eight bytes a step, then the rest) as
  // byte by byte.
  std::string data;
  // 37 is odd, so the 40 bytes all differ and a swapped or skipped byte changes the input.
  for (int i = 0; i < 40; ++i) data += static_cast<char>(i * 37 + 11);
  for (uint16_t start : {0x0000, 0x1D0F, 0xFFFF})
    for (int n = 0; n <= 40; ++n) {
      uint16_t one = start;
      for (int i = 0; i < n; ++i) one = crc16_update(one, static_cast<uint8_t>(data[i]));
      ASSERT_EQ(crc16_block(n, start, reinterpret_cast<const uint8_t*>(data.data())), one) << start << " " << n;
    }
}

TEST(XferResults, EveryCodeHasItsText) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {XFER_OK, ""},
      {XFER_NO_BUFFER, "Failed to allocate XFER buffer(s)"},
      {XFER_OPEN_FAILED, "Failed to open file"},
      {XFER_NAME_REFUSED, "Unsafe file name refused"},
      {XFER_READ_FAILED, "Failed to read file"},
      {XFER_ABORT_KEY, "User hit abort key"},
      {XFER_REMOTE_CANCEL, "CAN-CAN abort from remote end"},
      {XFER_WRITE_FAILED, "File write failed"},
      {XFER_PACKET_TIMEOUT, "Timed out waiting for packet"},
      {XFER_TOO_MANY_ERRORS, "Too many errors"},
      {XFER_OUT_OF_SEQUENCE, "Packet out of sequence"},
      {XFER_SEND_ERROR, "Error sending buffer"},
      {XFER_CHAR_SEND_ERROR, "Error sending character"},
      {-609, "Error Code #-609"},  // no code of its own
  };
  for (const auto& c : cases) EXPECT_EQ(xfer_result_text(c.code), c.text) << c.code;
  // The table above uses the symbols, so it would still pass if the codes were renumbered. These
  // lines pin the numbers themselves.
  EXPECT_EQ(XFER_NO_BUFFER, -601);
  EXPECT_EQ(XFER_OPEN_FAILED, -602);
  EXPECT_EQ(XFER_ABORT_KEY, -605);
  EXPECT_EQ(XFER_SEND_ERROR, -612);
}

TEST(XferNames, OnlyThePlainLastComponentIsKept) {
  // Slash, backslash and colon all end a directory part, so "A:.." comes down to "..".
  // xfer_local_name only cuts; it returns names such as ".." or ones with control characters
  // unchanged, and xfer_name_is_safe must then refuse them. Callers need both steps.
  struct {
    const char* raw;
    const char* local;
    bool safe;
  } cases[] = {
      {"REPORT.TXT", "REPORT.TXT", true},
      {"C:\\DL\\GAME.ZIP", "GAME.ZIP", true},
      {"/etc/passwd", "passwd", true},
      {"../../x", "x", true},
      {"A:..", "..", false},
      {"dir/", "", false},
      {".", ".", false},
      {"bad\x01name", "bad\x01name", false},
      {"del\x7f", "del\x7f", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    std::string local = xfer_local_name(c.raw, std::strlen(c.raw));
    EXPECT_EQ(local, c.local) << c.raw;
    EXPECT_EQ(xfer_name_is_safe(local), c.safe ? 1 : 0) << c.raw;
  }
  std::string long_name(300, 'n');
  // A name that is too long is shortened to 143 characters, not refused.
  EXPECT_EQ(xfer_local_name(long_name.c_str(), long_name.size()).size(), 143u);
}

struct real_peer_case {
  const char* name;
  bool pty;
  bool one_k;
  size_t size;
};

class XmodemWithSx : public ::testing::TestWithParam<real_peer_case> {};

TEST_P(XmodemWithSx, ReceivesWhatSxSends) {
  const auto& c = GetParam();
  scratch_dir src, dst;
  std::string data = random_bytes(c.size, c.size);
  write_file(src.path + "/up.bin", data);
  std::vector<std::string> argv = {"sx", "-q"};
  if (c.one_k) argv.push_back("-k");
  argv.push_back("up.bin");
  auto link = c.pty ? pty_peer(argv, src.path) : pipe_peer(argv, src.path);
  ASSERT_TRUE(link);
  int32_t last_bytes = -1;
  int r = xfer_xmodem_receive(*link->line, "UP.BIN", nullptr,
                              [&](const xfer_state& s) { last_bytes = s.bytes_transferred; }, 24, {nullptr, dst.path});
  EXPECT_EQ(link->finish().status, 0);
  EXPECT_EQ(r, 0);
  // XMODEM carries no length: the last block keeps its padding.
  std::string got = read_file(dst.path + "/UP.BIN");
  // The tail of a 1K transfer may come in 128-byte blocks, so 70000 bytes can arrive as 70656 or
  // as 70016. Cutting the expected text to the received size accepts both, while the next two
  // checks make sure that no data is missing.
  EXPECT_EQ(got, padded(data, c.one_k && c.size > 896 ? 1024 : 128).substr(0, got.size()));
  EXPECT_GE(got.size(), data.size());
  EXPECT_EQ(got.substr(0, data.size()), data);
  EXPECT_GE(last_bytes, static_cast<int32_t>(data.size()));
}

// 5000, 70000 and 33000 bytes end in a partly filled block; 1024 fills eight blocks of 128 exactly
// and must gain no padding.
INSTANTIATE_TEST_SUITE_P(Links, XmodemWithSx,
                         ::testing::Values(real_peer_case{"pipe128", false, false, 5000},
                                           real_peer_case{"pipe1k", false, true, 70000},
                                           real_peer_case{"pty1k", true, true, 33000},
                                           real_peer_case{"exact", false, false, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// The service's text before the first block (its announcement's end) is
// dropped without counting as an error: a clean transfer shows none.
TEST(XmodemReceive, TextBeforeTheFirstBlockIsNoError) {
  struct {
    const char* what;
    const char* sender;
    bool batch;
  } cases[] = {
      {"XMODEM", "printf 'Start your XMODEM receive now.\\r\\n'; exec sx -q up.bin", false},
      {"YMODEM", "printf 'Start your YMODEM receive now.\\r\\n'; exec sb -q up.bin", true},
  };
  for (const auto& c : cases) {
    scratch_dir src, dst;
    std::string data = random_bytes(3000, 77);
    write_file(src.path + "/up.bin", data);
    // The shell prints the text first, then exec replaces it with the sender, so both come down
    // the same pipe in that order.
    auto link = pipe_peer({"sh", "-c", c.sender}, src.path);
    ASSERT_TRUE(link);
    // Starting at -1 makes the test fail if progress is never reported; otherwise the last
    // reported count is what gets checked.
    int errors = -1;
    auto progress = [&](const xfer_state& s) { errors = s.error_count; };
    int r = c.batch ? xfer_ymodem_receive(*link->line, nullptr, progress, 24, {nullptr, dst.path})
                    : xfer_xmodem_receive(*link->line, "UP.BIN", nullptr, progress, 24, {nullptr, dst.path});
    link->finish();
    EXPECT_EQ(r, 0) << c.what;
    EXPECT_EQ(errors, 0) << c.what;
  }
}

class XmodemToRx : public ::testing::TestWithParam<real_peer_case> {};

TEST_P(XmodemToRx, RxReceivesWhatWeSend) {
  const auto& c = GetParam();
  scratch_dir src, dst;
  std::string data = random_bytes(c.size, c.size + 7);
  write_file(src.path + "/down.bin", data);
  std::vector<std::string> argv = {"rx", "-c", "-q", "got.bin"};
  auto link = c.pty ? pty_peer(argv, dst.path) : pipe_peer(argv, dst.path);
  ASSERT_TRUE(link);
  int32_t length = 0;
  int r = xfer_xmodem_send(*link->line, "down.bin", nullptr, [&](const xfer_state& s) { length = s.file_length; }, 24,
                           {nullptr, src.path});
  EXPECT_EQ(link->finish().status, 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(length, static_cast<int32_t>(data.size()));
  // rx learns no length either, so it keeps our 0x1A padding: 20000 bytes arrive as 20096. The
  // empty file must arrive empty, without a block of padding.
  EXPECT_EQ(read_file(dst.path + "/got.bin"), padded(data, 128));
}

INSTANTIATE_TEST_SUITE_P(Links, XmodemToRx,
                         ::testing::Values(real_peer_case{"pipe", false, false, 20000},
                                           real_peer_case{"exact", false, false, 256},
                                           real_peer_case{"empty", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(YmodemWithSb, ReceivesABatchCutToTheAnnouncedLengths) {
  for (bool pty : {false, true}) {
    scratch_dir src, dst;
    // Block zero announces each length, so unlike XMODEM the files must match exactly. The sizes
    // include an empty file and 1025, one byte more than a 1K block.
    std::vector<std::pair<std::string, std::string>> files = {{"one.txt", "hello\r\n"},
                                                              {"empty.dat", ""},
                                                              {"k1025.bin", random_bytes(1025, 3)},
                                                              {"big.bin", random_bytes(150000, 4)}};
    std::vector<std::string> argv = {"sb", "-q"};
    for (const auto& [name, data] : files) {
      write_file(src.path + "/" + name, data);
      argv.push_back(name);
    }
    auto link = pty ? pty_peer(argv, src.path) : pipe_peer(argv, src.path);
    ASSERT_TRUE(link);
    std::vector<std::string> shown;
    int r = xfer_ymodem_receive(
        *link->line, nullptr,
        [&](const xfer_state& s) {
          // Lists a file when it is reported with no bytes yet. The comparison with the last name
          // folds repeated reports into one, which matters for the empty file, whose count stays
          // at 0.
          if (s.bytes_transferred == 0 && !s.file_name.empty() && (shown.empty() || shown.back() != s.file_name))
            shown.push_back(s.file_name);
        },
        24, {nullptr, dst.path});
    EXPECT_EQ(link->finish().status, 0) << pty;
    EXPECT_EQ(r, 0) << pty;
    for (const auto& [name, data] : files) EXPECT_EQ(read_file(dst.path + "/" + name), data) << name << pty;
    EXPECT_EQ(shown.size(), files.size());
  }
}

// A YMODEM sender scripted byte by byte: it answers the receiver's 'C' and
// ACKs with the next piece.
struct scripted_ymodem {
  std::vector<std::string> pieces;  // sent one at a time, after each answer
  size_t next = 0;
  void attach(script_line& line) {
    // Every write releases one piece, whatever was written, so the pieces must follow the order of
    // the receiver's writes. After the last piece the sender is silent. The callback holds this,
    // so the object must stay in place while the line is in use.
    line.on_write = [this](script_line& l) {
      if (next < pieces.size()) l.input += pieces[next++];
    };
  }
};

TEST(YmodemNames, NamesFromBlockZeroStayInTheDownloadDirectory) {
  fake_clock clock;
  struct {
    std::string name;
    const char* file;  // where the data must land, or null when refused
  } cases[] = {
      {"../../escape.txt", "escape.txt"}, {"C:\\TEMP\\dos.txt", "dos.txt"}, {"..", nullptr}, {"bad\x1bname", nullptr}};
  for (const auto& c : cases) {
    scratch_dir dst;
    std::string zero = c.name;
    // The NUL is added as a single char, since appending it inside a C string literal would stop
    // right there.
    zero += '\0';
    zero += "5 0 0";
    scripted_ymodem sender;
    // Name and length, five bytes of data in a zero-filled block, EOT twice, then a block zero
    // with an empty name, which ends the batch. The announced 5 is what cuts the 128 bytes down to
    // "abcde".
    sender.pieces = {block(0, zero), block(1, "abcde"), std::string(1, 4), std::string(1, 4), block(0, "")};
    script_line line;
    sender.attach(line);
    std::vector<std::string> texts;
    int r = xfer_ymodem_receive(line, [&](const char* t) { texts.push_back(t); }, nullptr, 24, {nullptr, dst.path});
    if (c.file) {
      EXPECT_EQ(r, 0) << c.name;
      EXPECT_EQ(read_file(dst.path + "/" + c.file), "abcde") << c.name;
    } else {
      EXPECT_EQ(r, XFER_NAME_REFUSED) << c.name;
      EXPECT_NE(std::find(texts.begin(), texts.end(), "Unsafe file name refused"), texts.end());
      EXPECT_NE(line.output.find(std::string(10, '\x18')), std::string::npos);
    }
    // Counting directory entries also catches a stray or partly written file: one entry for an
    // accepted name, none after a refusal.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dst.path), {}), c.file ? 1 : 0) << c.name;
  }
}

TEST(XmodemReceive, RepeatedAndDamagedBlocksAndANoiseEot) {
  fake_clock clock;
  scratch_dir dst;
  std::string bad = block(2, "second");
  // Index 10 is past the three header bytes, so the number and its complement stay valid and only
  // the CRC can show the damage.
  bad[10] ^= 1;
  scripted_ymodem sender;
  // Block 1; block 1 again (our ACK was lost); a lone EOT that is noise;
  // block 2 damaged, then good; EOT twice.
  sender.pieces = {block(1, "first"),  block(1, "first"), std::string(1, 4), bad,
                   block(2, "second"), std::string(1, 4), std::string(1, 4)};
  script_line line;
  sender.attach(line);
  int r = xfer_xmodem_receive(line, "F.BIN", nullptr, nullptr, 24, {nullptr, dst.path});
  EXPECT_EQ(r, 0);
  // Two blocks of 128 bytes: the repeated block 1 is answered but not written a second time, and
  // the zero filling stays because no length is known.
  std::string want = std::string("first") + std::string(123, '\0') + "second" + std::string(122, '\0');
  EXPECT_EQ(read_file(dst.path + "/F.BIN"), want);
}

TEST(XmodemReceive, EndsOnSilenceCancelAbortAndSequence) {
  fake_clock clock;
  struct {
    const char* what;
    std::vector<std::string> pieces;
    int abort_after_writes;  // the abort key is pressed after this many writes (-1 never)
    int result;
  } cases[] = {
      {"silence", {}, -1, XFER_PACKET_TIMEOUT},
      {"cancel", {std::string("\x18\x18")}, -1, XFER_REMOTE_CANCEL},
      {"abort key", {block(1, "x")}, 1, XFER_ABORT_KEY},
      {"out of sequence", {block(1, "x"), block(3, "y")}, -1, XFER_OUT_OF_SEQUENCE},
      {"garbage", {std::string(200, 'g')}, -1, XFER_TOO_MANY_ERRORS},
  };
  for (const auto& c : cases) {
    scratch_dir dst;
    scripted_ymodem sender;
    sender.pieces = c.pieces;
    script_line line;
    int writes = 0;
    line.on_write = [&](script_line& l) {
      ++writes;
      // Pieces go out one per write. Only the garbage case goes on after its last piece, so its
      // errors add up to the limit instead of ending in a timeout.
      if (sender.next < sender.pieces.size()) l.input += sender.pieces[sender.next++];
      else if (std::string(c.what) == "garbage") l.input += std::string(200, 'g');
    };
    int r = xfer_xmodem_receive(
        line, "F.BIN", nullptr, nullptr, 24,
        {[&]() { return c.abort_after_writes >= 0 && writes > c.abort_after_writes ? (writes = -1000, 0x2D18) : -1; },
         dst.path});
    EXPECT_EQ(r, c.result) << c.what;
    // A failed transfer tells the sender to stop.
    EXPECT_NE(line.output.find(std::string(10, '\x18') + std::string(10, '\b')), std::string::npos) << c.what;
  }
}

TEST(XmodemSend, ResendsOnNakAndStopsOnCancel) {
  fake_clock clock;
  scratch_dir src;
  write_file(src.path + "/s.bin", std::string(200, 'z'));
  script_line line;
  line.input = "C";
  int blocks = 0;
  line.on_write = [&](script_line& l) {
    if (l.output.back() == 4) {
      l.input += "\x06";
      return;
    }
    ++blocks;
    // The first copy of block 1 is refused.
    l.input += blocks == 1 ? "\x15" : "\x06";
  };
  EXPECT_EQ(xfer_xmodem_send(line, "s.bin", nullptr, nullptr, 24, {nullptr, src.path}), 0);
  // 200 bytes make two blocks, and the refused first copy makes a third write. EOT is the one
  // extra byte in the output size.
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(line.output.size(), 3 * 133u + 1);

  script_line cancel;
  cancel.input = "C";
  cancel.on_write = [](script_line& l) { l.input += "\x18\x18"; };
  EXPECT_EQ(xfer_xmodem_send(cancel, "s.bin", nullptr, nullptr, 24, {nullptr, src.path}), XFER_REMOTE_CANCEL);

  script_line nothing;
  // This line never sends a "C", so getting XFER_OPEN_FAILED and not a timeout shows that the file
  // is opened before the receiver is waited for.
  EXPECT_EQ(xfer_xmodem_send(nothing, "missing.bin", nullptr, nullptr, 24, {nullptr, src.path}), XFER_OPEN_FAILED);
}

// A receiver whose answers drown in noise: every wait for ACK/NAK, after a
// block or after EOT, passes over a bounded number of other bytes, counts
// as a try, and the abort key ends it while the noise goes on.
TEST(XmodemSend, NoiseInsteadOfAnAnswerIsBoundedAndAbortable) {
  struct {
    const char* what;
    bool noise_after_eot;  // the block is answered, EOT is not
    bool abort;
    int result;
  } cases[] = {
      {"after each block", false, false, XFER_TOO_MANY_ERRORS},
      {"after EOT", true, false, XFER_TOO_MANY_ERRORS},
      {"after each block, Ctrl-X", false, true, XFER_ABORT_KEY},
  };
  for (const auto& c : cases) {
    fake_clock clock;
    scratch_dir src;
    write_file(src.path + "/n.bin", std::string(100, 'n'));
    script_line line;
    line.input = "C";
    line.chunk = 1;  // what the sender took is what the line handed out
    int answers = 0;
    size_t written = 0;
    std::vector<size_t> taken;  // bytes the sender had read at each block or EOT
    line.on_write = [&](script_line& l) {
      size_t n = l.output.size() - written;
      written = l.output.size();
      // The length is checked as well as the value, because the last CRC byte of a block can also
      // be 4.
      bool eot = n == 1 && l.output.back() == 4;
      if (n != 133 && !eot) return;  // the closing CAN and backspace bytes
      ++answers;
      taken.push_back(l.pos);
      if (c.noise_after_eot && !eot) l.input += "\x06";
      else l.input += std::string(50000, 'x');  // far more than one wait takes
    };
    int checks = 0;
    // The key arrives at the 40th poll, while noise is still waiting on the line. How many blocks
    // went out by then is not fixed, so the abort case skips the count below.
    xfer_key_fn keys = [&]() { return c.abort && ++checks == 40 ? 24 : -1; };
    int r = xfer_xmodem_send(line, "n.bin", nullptr, nullptr, 24, {keys, src.path});
    EXPECT_EQ(r, c.result) << c.what;
    // Each wait gave up after at most about a kilobyte of noise.
    for (size_t i = 1; i < taken.size(); ++i) EXPECT_LE(taken[i] - taken[i - 1], 1102u) << c.what;
    // Eleven is the first try plus ten repeats. In the EOT case the single block is answered at
    // once, so one block and eleven EOTs make 12.
    if (!c.abort) { EXPECT_EQ(answers, c.noise_after_eot ? 1 + 11 : 11) << c.what; }
  }
}

}  // namespace

// A receiver that asked before the sender started (its "C" went to the
// terminal while the file's name was typed) is not waited for again.
TEST(XmodemSend, AReceiverThatAskedAlreadyIsNotWaitedFor) {
  fake_clock clock;
  scratch_dir src;
  write_file(src.path + "/s.bin", std::string(300, 'q'));
  auto answering = [](script_line& l) { l.input += "\x06"; };
  script_line asked;  // no "C" on the line: it came earlier
  asked.on_write = answering;
  xfer_options options{nullptr, src.path};
  // The flag stands in for the "C" and must select CRC mode too: 300 bytes make three blocks of
  // 133 and one EOT, 400 bytes in all. With checksums the blocks would be 132 long.
  options.receiver_asked = true;
  EXPECT_EQ(xfer_xmodem_send(asked, "s.bin", nullptr, nullptr, 24, options), 0);
  EXPECT_EQ(asked.output.size(), 3 * 133u + 1) << "three blocks and EOT";
  EXPECT_LT(asked.waited_ms, 1000u) << "started at once";

  script_line silent;  // the same receiver without the flag: nothing starts it
  silent.on_write = answering;
  EXPECT_EQ(xfer_xmodem_send(silent, "s.bin", nullptr, nullptr, 24, {nullptr, src.path}), XFER_PACKET_TIMEOUT);
  // Every 128-byte block starts with 0x01, so its absence shows that no block was sent; the output
  // may still hold other bytes.
  EXPECT_EQ(silent.output.find('\x01'), std::string::npos) << "no block went";
}
