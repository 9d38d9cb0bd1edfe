// The telnet codec on its own: what a far end's bytes leave as data, which
// replies its negotiation gets (the RFC 1143 table), and how data is coded
// for the wire.
#include "comm/telnet_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "telnet_bytes.h"
#include "telnet_reference.h"

namespace {

using namespace telnet_bytes;

struct client {
  telnet_codec codec{telnet_settings{}};
  std::string offers;
  client() { codec.start(offers); }
  enum feeding { at_once, bytewise, into_buffer };
  // Feeds the far end's bytes: all at once, one at a time, or decoded into
  // a buffer of their size.
  std::pair<std::string, std::string> feed(const std::string& in, feeding how = at_once) {
    std::string data, wire;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(in.data());
    if (how == bytewise) {
      for (size_t i = 0; i < in.size(); ++i) codec.receive(p + i, 1, data, wire);
    } else if (how == into_buffer) {
      std::vector<uint8_t> buf(in.size());
      size_t n = codec.receive(p, in.size(), buf.data(), wire);
      data.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
      codec.receive(p, in.size(), data, wire);
    }
    return {data, wire};
  }
  std::string send(const std::string& out) {
    std::string wire;
    codec.send(reinterpret_cast<const uint8_t*>(out.data()), out.size(), wire);
    return wire;
  }
};

// Each way of taking plain data in turn; the widest again afterwards.
struct each_run_width {
  const std::vector<telnet_runs> all = {telnet_runs::widest, telnet_runs::sse2, telnet_runs::bytes};
  ~each_run_width() { telnet_choose_runs(telnet_runs::widest); }
};

const char* width_name(telnet_runs runs) {
  return runs == telnet_runs::widest ? "widest" : runs == telnet_runs::sse2 ? "sse2" : "bytes";
}

TEST(TelnetCodec, AClientOffersItsOptionsAtTheStart) {
  client c;
  EXPECT_EQ(shown(c.offers), shown(bytes({IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_SGA, IAC, DO,
                                          OPT_SGA, IAC, WILL, OPT_TTYPE, IAC, WILL, OPT_NAWS})));
}

// What a far end's bytes leave as data, outside binary mode and in it; the
// same whether they come at once or a byte at a time (a sequence split
// between two reads).
TEST(TelnetCodec, ReceivedBytesLeaveOnlyTheirData) {
  const std::string binary_on = bytes({IAC, WILL, OPT_BINARY});
  struct row {
    const char* what;
    std::string in;
    std::string data;
  };
  const std::vector<row> rows = {
      {"plain text", "hello, board\r\n", "hello, board\r\n"},
      {"a doubled IAC is one 0xFF", bytes({'a', IAC, IAC, 'b', IAC, IAC}), bytes({'a', IAC, 'b', IAC})},
      {"CR NUL loses the NUL", bytes({'a', '\r', 0, 'b', '\r', 0}), "a\rb\r"},
      {"a NUL not after CR stays", bytes({'a', 0, 'b'}), bytes({'a', 0, 'b'})},
      {"CR CR NUL", bytes({'\r', '\r', 0, 'x'}), "\r\rx"},
      {"a command inside CR NUL", bytes({'\r', IAC, NOP, 0, 'x'}), "\rx"},
      {"a doubled IAC between CR and NUL", bytes({'\r', IAC, NOP, IAC, IAC, IAC, NOP, 0}), bytes({'\r', IAC, 0})},
      {"commands vanish", bytes({'a', IAC, GA, 'b', IAC, NOP, 'c'}), "abc"},
      {"negotiation vanishes", bytes({'a', IAC, WILL, OPT_ECHO, 'b', IAC, DO, OPT_UNKNOWN, 'c'}), "abc"},
      {"a subnegotiation vanishes", bytes({'a', IAC, SB, OPT_UNKNOWN, 'x', IAC, IAC, 'y', IAC, SE, 'b'}), "ab"},
      {"binary keeps CR NUL", binary_on + bytes({'a', '\r', 0, 'b'}), bytes({'a', '\r', 0, 'b'})},
      {"binary undoubles IAC", binary_on + bytes({IAC, IAC, '\r', IAC, IAC}), bytes({IAC, '\r', IAC})},
  };
  for (const row& r : rows) {
    for (auto how : {client::at_once, client::bytewise, client::into_buffer}) {
      client c;
      EXPECT_EQ(shown(c.feed(r.in, how).first), shown(r.data)) << r.what << " (feeding " << how << ")";
    }
  }
}

// The negotiation table: each step is what the far end sends and the exact
// reply it gets, from a client that has just made its offers.
TEST(TelnetCodec, NegotiationFollowsTheQMethod) {
  struct step {
    std::string far;
    std::string reply;
  };
  struct row {
    const char* what;
    std::vector<step> steps;
  };
  const std::string naws_80x24 = bytes({IAC, SB, OPT_NAWS, 0, 80, 0, 24, IAC, SE});
  const std::string ttype_is = bytes({IAC, SB, OPT_TTYPE, 0, 'A', 'N', 'S', 'I', IAC, SE});
  const std::string ttype_send = bytes({IAC, SB, OPT_TTYPE, 1, IAC, SE});
  const std::vector<row> rows = {
      {"an answer to our offer gets no reply, nor does it again",
       {{bytes({IAC, DO, OPT_TTYPE}), ""}, {bytes({IAC, DO, OPT_TTYPE}), ""}, {bytes({IAC, WILL, OPT_BINARY}), ""}}},
      {"the far end's echo is accepted once",
       {{bytes({IAC, WILL, OPT_ECHO}), bytes({IAC, DO, OPT_ECHO})}, {bytes({IAC, WILL, OPT_ECHO}), ""}}},
      {"we never echo, each time we are asked",
       {{bytes({IAC, DO, OPT_ECHO}), bytes({IAC, WONT, OPT_ECHO})},
        {bytes({IAC, DO, OPT_ECHO}), bytes({IAC, WONT, OPT_ECHO})}}},
      {"an unknown option is refused each time both ways",
       {{bytes({IAC, WILL, OPT_UNKNOWN}), bytes({IAC, DONT, OPT_UNKNOWN})},
        {bytes({IAC, WILL, OPT_UNKNOWN}), bytes({IAC, DONT, OPT_UNKNOWN})},
        {bytes({IAC, DO, OPT_UNKNOWN}), bytes({IAC, WONT, OPT_UNKNOWN})}}},
      {"a refusal of what was never on gets no reply",
       {{bytes({IAC, WONT, OPT_UNKNOWN}), ""}, {bytes({IAC, DONT, OPT_UNKNOWN}), ""}}},
      {"a refusal of our offer gets no reply; a later request turns it on",
       {{bytes({IAC, DONT, OPT_BINARY}), ""}, {bytes({IAC, DO, OPT_BINARY}), bytes({IAC, WILL, OPT_BINARY})}}},
      {"turning an agreed option off is acknowledged once",
       {{bytes({IAC, WILL, OPT_SGA}), ""},
        {bytes({IAC, WONT, OPT_SGA}), bytes({IAC, DONT, OPT_SGA})},
        {bytes({IAC, WONT, OPT_SGA}), ""}}},
      {"the window size follows the far end's DO OPT_NAWS, once",
       {{bytes({IAC, DO, OPT_NAWS}), naws_80x24}, {bytes({IAC, DO, OPT_NAWS}), ""}}},
      {"every terminal-type request is answered", {{ttype_send, ttype_is}, {ttype_send, ttype_is}}},
  };
  for (const row& r : rows) {
    client c;
    for (size_t i = 0; i < r.steps.size(); ++i)
      EXPECT_EQ(shown(c.feed(r.steps[i].far).second), shown(r.steps[i].reply)) << r.what << ", step " << i + 1;
  }
}

TEST(TelnetCodec, WindowSizeDoublesA0xFFAndFollowsChanges) {
  telnet_codec codec{telnet_settings{false, "ANSI", 255, 24}};
  std::string wire, data;
  codec.start(wire);
  wire.clear();
  codec.set_window(80, 25, wire);  // not asked for yet: nothing goes
  EXPECT_EQ(wire, "");
  const std::string do_naws = bytes({IAC, DO, OPT_NAWS});
  codec.receive(reinterpret_cast<const uint8_t*>(do_naws.data()), do_naws.size(), data, wire);
  EXPECT_EQ(shown(wire), shown(bytes({IAC, SB, OPT_NAWS, 0, 80, 0, 25, IAC, SE})));
  wire.clear();
  codec.set_window(511, 255, wire);
  EXPECT_EQ(shown(wire), shown(bytes({IAC, SB, OPT_NAWS, 1, IAC, IAC, 0, IAC, IAC, IAC, SE})));
}

TEST(TelnetCodec, SentDataIsCodedForTheWire) {
  struct row {
    const char* what;
    bool binary;
    std::string out;
    std::string wire;
  };
  const std::vector<row> rows = {
      {"0xFF doubles", false, bytes({'a', IAC, 'b'}), bytes({'a', IAC, IAC, 'b'})},
      {"a bare CR gets a NUL", false, "a\rb\r", bytes({'a', '\r', 0, 'b', '\r', 0})},
      {"CR LF stays", false, "a\r\nb", "a\r\nb"},
      {"binary: 0xFF still doubles", true, bytes({IAC, '\r'}), bytes({IAC, IAC, '\r'})},
      {"binary: CR goes alone", true, "a\rb", "a\rb"},
  };
  for (const row& r : rows) {
    client c;
    if (r.binary) c.feed(bytes({IAC, DO, OPT_BINARY}));
    ASSERT_EQ(c.codec.sending_binary(), r.binary);
    EXPECT_EQ(shown(c.send(r.out)), shown(r.wire)) << r.what;
  }
  std::string wire;
  client c;
  c.codec.send_break(wire);
  EXPECT_EQ(shown(wire), shown(bytes({IAC, BRK})));
}

// Every byte value sent in binary mode comes out of the far end's decoder
// as it went in, and the reverse.
TEST(TelnetCodec, AllByteValuesRoundTripInBinaryMode) {
  std::string all;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  telnet_codec a{telnet_settings{}}, b{telnet_settings{true}};
  std::string a_wire, b_wire, a_data, b_data;
  a.start(a_wire);
  b.start(b_wire);
  // Let the two settle their options.
  for (int i = 0; i < 8 && (!a_wire.empty() || !b_wire.empty()); ++i) {
    std::string to_b, to_a;
    to_b.swap(a_wire);
    to_a.swap(b_wire);
    b.receive(reinterpret_cast<const uint8_t*>(to_b.data()), to_b.size(), b_data, b_wire);
    a.receive(reinterpret_cast<const uint8_t*>(to_a.data()), to_a.size(), a_data, a_wire);
  }
  ASSERT_TRUE(a.sending_binary() && a.receiving_binary() && b.sending_binary() && b.receiving_binary());
  EXPECT_EQ(b.peer_terminal_type(), "ANSI");
  EXPECT_EQ(b.peer_columns(), 80);
  EXPECT_EQ(b.peer_rows(), 24);
  EXPECT_TRUE(a.far_end_echoes());
  a_data.clear();
  b_data.clear();
  std::string wire;
  a.send(reinterpret_cast<const uint8_t*>(all.data()), all.size(), wire);
  b.receive(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), b_data, b_wire);
  EXPECT_EQ(shown(b_data), shown(all));
  wire.clear();
  b.send(reinterpret_cast<const uint8_t*>(all.data()), all.size(), wire);
  a.receive(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), a_data, a_wire);
  EXPECT_EQ(shown(a_data), shown(all));
}

// A subnegotiation past libtelnet's 16 KiB is dropped to its IAC SE, the
// data after it arrives, and the codec still answers requests.
TEST(TelnetCodec, AnOverlongSubnegotiationIsDroppedWhole) {
  for (size_t size : {size_t{16383}, size_t{20 * 1024}, size_t{1 << 20}}) {
    for (auto how : {client::at_once, client::bytewise, client::into_buffer}) {
      if (how == client::bytewise && size > 20 * 1024) continue;
      client c;
      std::string sb = bytes({IAC, SB, OPT_UNKNOWN});
      for (size_t i = 0; i < size; ++i) sb += static_cast<char>('a' + i % 26);
      sb += bytes({IAC, SE});
      auto [data, wire] = c.feed(sb + "after" + bytes({IAC, SB, OPT_TTYPE, 1, IAC, SE}), how);
      EXPECT_EQ(data, "after") << size << " feeding " << how;
      EXPECT_EQ(shown(wire), shown(bytes({IAC, SB, OPT_TTYPE, 0, 'A', 'N', 'S', 'I', IAC, SE}))) << size;
      EXPECT_FALSE(c.codec.failed());
    }
  }
}

void random_streams_match_libtelnet();

// The codec takes plain runs itself, without libtelnet's byte-by-byte
// parse, when it knows the parser is between sequences. On random streams
// of every kind of sequence (broken ones, CR NUL, binary mode turned on
// and off, long plain runs and dense 0xFF among them), cut into random
// reads of up to 16 KiB and decoded into a string or a buffer, the data
// must be exactly what libtelnet alone makes of them.
TEST(TelnetCodec, DataMatchesLibtelnetAloneOnRandomStreams) {
  each_run_width widths;
  for (telnet_runs width : widths.all) {
    SCOPED_TRACE(width_name(width));
    telnet_choose_runs(width);
    random_streams_match_libtelnet();
  }
}

void random_streams_match_libtelnet() {
  std::mt19937 rng(1143);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char verbs[] = {WILL, WONT, DO, DONT};
  const char options[] = {OPT_BINARY, OPT_BINARY, OPT_ECHO, OPT_SGA, OPT_TTYPE, OPT_NAWS, OPT_UNKNOWN, IAC, SE};
  for (int round = 0; round < 400; ++round) {
    std::string in;
    const size_t size = round % 8 == 0 ? 64 * 1024 : 4096;
    while (in.size() < size) {
      switch (pick(13)) {
        case 0:
          for (int k = pick(round % 2 ? 40 : 2000); k >= 0; --k) in += static_cast<char>('a' + pick(26));
          break;
        case 1:  // random data as a far end codes it: 0xFF doubled
          for (int k = pick(600); k >= 0; --k) {
            in += static_cast<char>(pick(256));
            if (in.back() == IAC) in += IAC;
          }
          break;
        case 2: in += bytes({IAC, IAC}); break;
        case 3: in += bytes({IAC, static_cast<char>(0xF1 + pick(9))}); break;  // NOP .. GA
        case 4: in += bytes({IAC, verbs[pick(4)], options[pick(9)]}); break;
        case 5: {
          const char sb_options[] = {OPT_TTYPE, OPT_NAWS, OPT_UNKNOWN, OPT_BINARY};
          in += bytes({IAC, SB, sb_options[pick(4)]});
          for (int k = pick(30); k >= 0; --k) in += pick(5) ? static_cast<char>(pick(256)) : IAC;
          in += bytes({IAC, SE});
          break;
        }
        case 6: in += bytes({IAC, static_cast<char>(pick(256))}); break;
        case 7: {
          const std::string line_ends[] = {bytes({'\r', 0}), "\r\n", "\r", bytes({0}), bytes({'\r', '\r', 0})};
          in += line_ends[pick(5)];
          break;
        }
        case 8:  // a command inside CR NUL, perhaps data after it
          in += bytes({'\r', IAC, verbs[pick(4)], options[pick(9)]}) + (pick(2) ? bytes({IAC, IAC, IAC, NOP}) : "") +
                bytes({0});
          break;
        case 9: in += bytes({'\r', IAC, IAC, 0}); break;
        case 10:  // data thick with 0xFF, doubled, now and then a long run of it
          for (int k = pick(400); k >= 0; --k) {
            in += pick(3) ? static_cast<char>(pick(256)) : IAC;
            if (in.back() == IAC) in += IAC;
          }
          if (pick(4) == 0) in += std::string(2 * (1 + pick(100)), IAC);
          break;
        default: in += static_cast<char>(pick(256) | 0x80); break;
      }
    }
    // No compression start: libtelnet would inflate what follows.
    for (size_t at = in.find(bytes({SB, OPT_MCCP2})); at != std::string::npos; at = in.find(bytes({SB, OPT_MCCP2})))
      in[at + 1] = 'x';
    telnet_reference reference;
    reference.feed(in);
    const size_t longest = pick(4) ? 300 : 16384;
    for (auto how : {client::at_once, client::into_buffer}) {
      client c;
      std::string data, wire;
      for (size_t at = 0; at < in.size();) {
        size_t n = std::min(in.size() - at, static_cast<size_t>(1 + pick(static_cast<int>(longest))));
        if (how == client::into_buffer) {
          std::vector<uint8_t> buf(n);
          size_t got = c.codec.receive(reinterpret_cast<const uint8_t*>(in.data() + at), n, buf.data(), wire);
          data.append(reinterpret_cast<const char*>(buf.data()), got);
        } else {
          c.codec.receive(reinterpret_cast<const uint8_t*>(in.data() + at), n, data, wire);
        }
        at += n;
      }
      ASSERT_EQ(c.codec.failed(), reference.failed) << "round " << round;
      ASSERT_EQ(shown(data), shown(reference.data)) << "round " << round << " feeding " << how << ": " << shown(in);
    }
  }
}

// A mebibyte of random data coded by a far end, in binary mode and out of
// it, read 16 KiB at a time: exactly the data that was sent. Then the same
// with 0xFF every few bytes and in long runs (a file padded with them).
TEST(TelnetCodec, AMebibyteOfRandomDataDecodesExactly) {
  std::mt19937 rng(856);
  std::string random, dense;
  for (size_t i = 0; i < (1u << 20); ++i) random += static_cast<char>(rng() % 256);
  while (dense.size() < (1u << 20)) {
    if (rng() % 50 == 0) dense.append(1 + rng() % 300, IAC);
    dense += static_cast<char>(rng() % 7 ? rng() % 256 : 0xFF);
  }
  each_run_width widths;
  for (const std::string* data_sent : {&random, &dense})
    for (telnet_runs width : widths.all)
      for (bool binary : {true, false}) {
        const std::string& sent = *data_sent;
        SCOPED_TRACE(std::string(width_name(width)) + (data_sent == &dense ? ", dense 0xFF" : ""));
        telnet_choose_runs(width);
        std::string wire = binary ? bytes({IAC, WILL, OPT_BINARY}) : "";
        for (char c : sent) {
          wire += c;
          if (c == IAC) wire += IAC;
          if (!binary && c == '\r') wire += '\0';
        }
        client c;
        std::string data, replies;
        std::vector<uint8_t> buf(16384);
        for (size_t at = 0; at < wire.size(); at += buf.size()) {
          size_t n = std::min(buf.size(), wire.size() - at);
          size_t got = c.codec.receive(reinterpret_cast<const uint8_t*>(wire.data() + at), n, buf.data(), replies);
          data.append(reinterpret_cast<const char*>(buf.data()), got);
        }
        EXPECT_EQ(c.codec.receiving_binary(), binary);
        ASSERT_EQ(data.size(), sent.size()) << "binary " << binary;
        size_t first_wrong = std::mismatch(data.begin(), data.end(), sent.begin()).first - data.begin();
        EXPECT_EQ(first_wrong, sent.size()) << "binary " << binary;
      }
}

TEST(TelnetCodec, CompressionNobodyAgreedToEndsTheCall) {
  client c;
  c.feed(bytes({'x', IAC, SB, OPT_MCCP2, IAC, SE}) + "\x01\x02garbage");
  EXPECT_TRUE(c.codec.failed());
}

}  // namespace
