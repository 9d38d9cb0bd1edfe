// The built-in modem's telnet calls against a scripted far end on the
// loopback: what the caller reads and what the far end is sent, sequences
// split between reads, and far ends that misbehave.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comm/vmodem.h"
#include "fake_clock.h"
#include "line_io.h"
#include "loopback.h"
#include "telnet_bytes.h"

namespace {

using namespace telnet_bytes;

const std::string CONNECTED = "\r\nCONNECT 2400\r\n";
const std::string NO_CARRIER = "\r\nNO CARRIER\r\n";
const std::string OFFERS = bytes({IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_SGA, IAC, DO, OPT_SGA, IAC,
                                  WILL, OPT_TTYPE, IAC, WILL, OPT_NAWS});

// A listening socket on the loopback; the test plays the far end.
struct listener {
  int fd = -1;
  int port = 0;
  listener() { fd = listen_loopback(port); }
  ~listener() { close(fd); }
  int take(int limit_ms = patient_ms) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, limit_ms) <= 0) return -1;
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return c;
  }
};

// A telnet call through the modem to a far end the test scripts.
struct telnet_call {
  listener l;
  std::unique_ptr<serial_line> modem;
  int far = -1;
  std::string offers;  // what the far end was sent first
  explicit telnet_call(network_options net = {}) {
    net.telnet = true;
    modem = open_virtual_modem(2400, net);
    send_text(*modem, "ATE0\r");
    take_ready(*modem);
    send_text(*modem, "ATDT127.0.0.1:" + std::to_string(l.port) + "\r");
    far = l.take();
    if (far < 0) return;
    // The modem takes up the call (and makes its offers) as it is read.
    connected = read_until(*modem, CONNECTED);
    offers = fd_read_count(far, OFFERS.size());
  }
  ~telnet_call() {
    modem.reset();
    if (far >= 0) close(far);
  }
  std::string connected;
  // The far end hangs up.
  void hang_up() {
    close(far);
    far = -1;
  }
};

TEST(TelnetCall, OffersGoOutWithConnectAndTheCallCarriesText) {
  telnet_call call;
  ASSERT_GE(call.far, 0);
  EXPECT_EQ(shown(call.offers), shown(OFFERS));
  EXPECT_EQ(shown(call.connected), shown(CONNECTED));
  fd_send(call.far, "Welcome\r\n");
  EXPECT_EQ(read_count(*call.modem, 9), "Welcome\r\n");
  send_text(*call.modem, "guest\r\n");
  EXPECT_EQ(fd_read_count(call.far, 7), "guest\r\n");
}

TEST(TelnetCall, ACallToARegisteredNumberSpeaksTelnetToo) {
  int far = -1;
  vmodem_register_number("555-0123", [&far] {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    far = sv[1];
    return dial_result{DIAL_CONNECTED, sv[0]};
  });
  network_options net;
  net.telnet = true;
  auto modem = open_virtual_modem(2400, net);
  send_text(*modem, "ATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATDT555-0123\r");
  EXPECT_EQ(shown(read_until(*modem, CONNECTED)), shown(CONNECTED));
  vmodem_unregister_number("555-0123");
  ASSERT_GE(far, 0);
  EXPECT_EQ(shown(fd_read_count(far, OFFERS.size())), shown(OFFERS));
  fd_send(far, bytes({'h', IAC, IAC, 'i'}));
  EXPECT_EQ(shown(read_count(*modem, 3)), shown(bytes({'h', IAC, 'i'})));
  close(far);
}

// The options the caller chose reach the far end; its negotiation and
// requests never reach the caller.
TEST(TelnetCall, NegotiationIsAnsweredAndNeverRead) {
  network_options net;
  net.terminal_type = "VT100";
  net.columns = 132;
  net.rows = 50;
  telnet_call call(net);
  ASSERT_GE(call.far, 0);
  fd_send(call.far, bytes({IAC, WILL, OPT_ECHO, 'a', IAC, DO,       OPT_TTYPE, IAC, SB,          OPT_TTYPE, 1,
                           IAC, SE,   'b',      IAC, DO,  OPT_NAWS, IAC,       DO,  OPT_UNKNOWN, 'c'}));
  EXPECT_EQ(read_count(*call.modem, 3), "abc");
  const std::string replies = bytes({IAC,
                                     DO,
                                     OPT_ECHO,
                                     IAC,
                                     SB,
                                     OPT_TTYPE,
                                     0,
                                     'V',
                                     'T',
                                     '1',
                                     '0',
                                     '0',
                                     IAC,
                                     SE,
                                     IAC,
                                     SB,
                                     OPT_NAWS,
                                     0,
                                     static_cast<char>(132),
                                     0,
                                     50,
                                     IAC,
                                     SE,
                                     IAC,
                                     WONT,
                                     OPT_UNKNOWN});
  EXPECT_EQ(shown(fd_read_count(call.far, replies.size())), shown(replies));
  EXPECT_TRUE(fd_quiet(call.far, 50));
}

// A sequence cut between two reads of the modem still decodes as one.
TEST(TelnetCall, SequencesSplitBetweenReadsJoin) {
  struct row {
    const char* what;
    std::string first, second;
    std::string data;   // what the caller reads after the first piece's 'a'
    std::string reply;  // what the far end gets back
  };
  const std::vector<row> rows = {
      {"doubled IAC", bytes({'a', IAC}), bytes({IAC, 'z'}), bytes({IAC, 'z'}), ""},
      {"CR NUL", "a\r", bytes({0, 'z'}), "\rz", ""},
      {"negotiation", bytes({'a', IAC}), bytes({WILL, OPT_ECHO, 'z'}), "z", bytes({IAC, DO, OPT_ECHO})},
      {"negotiation after its verb", bytes({'a', IAC, WILL}), bytes({OPT_ECHO, 'z'}), "z", bytes({IAC, DO, OPT_ECHO})},
      {"subnegotiation", bytes({'a', IAC, SB, OPT_TTYPE}), bytes({1, IAC, SE, 'z'}), "z",
       bytes({IAC, SB, OPT_TTYPE, 0, 'A', 'N', 'S', 'I', IAC, SE})},
      {"subnegotiation end", bytes({'a', IAC, SB, OPT_TTYPE, 1, IAC}), bytes({SE, 'z'}), "z",
       bytes({IAC, SB, OPT_TTYPE, 0, 'A', 'N', 'S', 'I', IAC, SE})},
  };
  for (const row& r : rows) {
    telnet_call call;
    ASSERT_GE(call.far, 0);
    fd_send(call.far, r.first);
    ASSERT_EQ(read_count(*call.modem, 1), "a") << r.what;
    fd_send(call.far, r.second);
    EXPECT_EQ(shown(read_count(*call.modem, r.data.size())), shown(r.data)) << r.what;
    EXPECT_EQ(shown(fd_read_count(call.far, r.reply.size(), r.reply.empty() ? 0 : patient_ms)), shown(r.reply))
        << r.what;
  }
}

TEST(TelnetCall, TheCallersBytesAreCodedForTheWire) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string coded;  // outside binary mode: 0xFF doubled, CR as CR NUL
  for (int b = 0; b < 256; ++b) {
    coded += static_cast<char>(b);
    if (b == '\r') coded += '\0';
    if (b == 0xFF) coded += '\xFF';
  }
  telnet_call call;
  ASSERT_GE(call.far, 0);
  send_text(*call.modem, all);
  EXPECT_EQ(shown(fd_read_count(call.far, coded.size())), shown(coded));
  // The far end agrees to binary both ways; then only 0xFF is doubled.
  fd_send(call.far, bytes({IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY}) + "ready");
  ASSERT_EQ(read_count(*call.modem, 5), "ready");
  send_text(*call.modem, all);
  EXPECT_EQ(shown(fd_read_count(call.far, 257)), shown(all + bytes({IAC})));
  call.modem->send_break(250);
  EXPECT_EQ(shown(fd_read_count(call.far, 2)), shown(bytes({IAC, BRK})));
  // The far end's bytes, all 256 values doubled where they must be, come
  // back whole; a CR NUL now is two bytes.
  std::string back;
  for (char c : all) {
    back += c;
    if (c == IAC) back += IAC;
  }
  fd_send(call.far, back + "\r" + std::string(1, '\0'));
  EXPECT_EQ(shown(read_count(*call.modem, 258)), shown(all + "\r" + std::string(1, '\0')));
}

// 1 MiB of doubled IACs arrives as half a mebibyte of 0xFF, at TCP speed.
TEST(TelnetCall, AMegabyteOfDoubledIacs) {
  telnet_call call;
  ASSERT_GE(call.far, 0);
  constexpr size_t MEGABYTE = 1 << 20;
  std::thread far([&] { fd_send(call.far, std::string(MEGABYTE, IAC) + "end"); });
  std::string got = read_count(*call.modem, MEGABYTE / 2 + 3);
  far.join();
  ASSERT_EQ(got.size(), MEGABYTE / 2 + 3);
  EXPECT_EQ(got.find_first_not_of(IAC), MEGABYTE / 2);
  EXPECT_EQ(got.substr(MEGABYTE / 2), "end");
}

// The modem reads the socket ahead of the caller: a burst the far end
// sends and then hangs up on reaches a caller that reads a few bytes at a
// time (and now and then more than the read-ahead), whole, in order and
// never beyond the room it gave, before "NO CARRIER"; raw and telnet alike,
// a telnet request in the middle answered and left out.
TEST(BoardCall, ABurstReachesASmallReaderWholeBeforeTheHangUp) {
  std::string data;
  for (size_t i = 0; data.size() < (3u << 20) / 2; ++i) data += static_cast<char>((i * 2654435761u) >> 13);
  for (bool telnet : {false, true}) {
    network_options net;
    net.telnet = telnet;
    listener l;
    auto modem = open_virtual_modem(2400, net);
    send_text(*modem, "ATE0\r");
    take_ready(*modem);
    send_text(*modem, "ATDT127.0.0.1:" + std::to_string(l.port) + "\r");
    int far = l.take();
    ASSERT_GE(far, 0);
    ASSERT_EQ(read_until(*modem, CONNECTED), CONNECTED);
    if (telnet) { ASSERT_EQ(shown(fd_read_count(far, OFFERS.size())), shown(OFFERS)); }
    std::string wire;
    for (size_t i = 0; i < data.size(); ++i) {
      if (telnet && i == data.size() / 3) wire += bytes({IAC, WILL, OPT_ECHO});
      wire += data[i];
      if (telnet && data[i] == IAC) wire += IAC;
    }
    std::thread sender([&] {
      fd_send(far, wire);
      if (telnet) fd_read_count(far, 3);  // the answer to WILL ECHO
      close(far);
    });
    std::string got;
    const int sizes[] = {1, 7, 512, 3, 100000, 13, 65536, 2};
    for (size_t k = 0; got.size() < data.size() + NO_CARRIER.size(); ++k) {
      int max = sizes[k % (sizeof sizes / sizeof sizes[0])];
      std::vector<uint8_t> room(static_cast<size_t>(max));  // exactly the room given: overruns show
      int n = modem->read(room.data(), max, patient_ms);
      if (n <= 0) break;
      ASSERT_LE(n, max);
      got.append(reinterpret_cast<char*>(room.data()), static_cast<size_t>(n));
    }
    sender.join();
    ASSERT_EQ(got.size(), data.size() + NO_CARRIER.size()) << (telnet ? "telnet" : "raw");
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0) << (telnet ? "telnet" : "raw");
    EXPECT_EQ(shown(got.substr(data.size())), shown(NO_CARRIER)) << (telnet ? "telnet" : "raw");
  }
}

// Megabytes of requests of every kind, with the far end reading the
// replies: none of it reaches the caller and the call goes on.
TEST(TelnetCall, EndlessNegotiationLeavesTheCallUsable) {
  telnet_call call;
  ASSERT_GE(call.far, 0);
  const std::string round =
      bytes({IAC, DO, OPT_UNKNOWN, IAC, WILL, OPT_UNKNOWN, IAC, WILL, OPT_ECHO, IAC, WONT, OPT_ECHO,
             IAC, SB, OPT_TTYPE,   1,   IAC,  SE,          IAC, DONT, OPT_SGA,  IAC, DO,   OPT_SGA});
  std::atomic<size_t> replies{0};
  std::thread drain([&] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(call.far, buf, sizeof buf);
      if (n <= 0) return;
      replies += static_cast<size_t>(n);
      if (std::string(buf, static_cast<size_t>(n)).find("ok") != std::string::npos) return;
    }
  });
  std::string flood;
  while (flood.size() < (4u << 20)) flood += round;
  std::thread far([&] { fd_send(call.far, flood + "done"); });
  EXPECT_EQ(read_until(*call.modem, "done"), "done");
  far.join();
  send_text(*call.modem, "ok");
  drain.join();
  EXPECT_GT(replies.load(), flood.size());  // every request was answered
  EXPECT_TRUE(call.modem->carrier());
}

// A far end that floods requests and never reads the replies is hung up on
// before the replies waiting for it grow without bound.
TEST(TelnetCall, NegotiationFloodNeverReadIsHungUp) {
  telnet_call call;
  ASSERT_GE(call.far, 0);
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::string block;
    while (block.size() < 65536) block += bytes({IAC, DO, OPT_UNKNOWN});
    while (!stop) {
      if (send(call.far, block.data(), block.size(), MSG_NOSIGNAL) < 0) return;
    }
  });
  std::string got = read_until(*call.modem, NO_CARRIER);
  stop = true;
  shutdown(call.far, SHUT_RDWR);
  flood.join();
  EXPECT_EQ(shown(got), shown(NO_CARRIER));
  EXPECT_FALSE(call.modem->carrier());
}

// A subnegotiation that never ends: nothing of it is read, however long it
// goes on, and the far end hanging up still ends the call.
TEST(TelnetCall, ASubnegotiationThatNeverEnds) {
  telnet_call call;
  ASSERT_GE(call.far, 0);
  std::thread far([&] {
    fd_send(call.far, "before" + bytes({IAC, SB, OPT_UNKNOWN}));
    std::string block(65536, 'x');
    for (int i = 0; i < 64; ++i) fd_send(call.far, block);
    call.hang_up();
  });
  std::string got = read_until(*call.modem, NO_CARRIER);
  far.join();
  EXPECT_EQ(shown(got), shown("before" + NO_CARRIER));
}

// The far end hangs up in the middle of a sequence: what came before is
// read, then "NO CARRIER".
TEST(TelnetCall, HangingUpInTheMiddleOfASequence) {
  const std::vector<std::string> tails = {bytes({IAC}),
                                          bytes({IAC, DO}),
                                          bytes({IAC, SB}),
                                          bytes({IAC, SB, OPT_TTYPE, 1}),
                                          bytes({IAC, SB, OPT_TTYPE, 1, IAC}),
                                          "\r"};
  for (const std::string& tail : tails) {
    telnet_call call;
    ASSERT_GE(call.far, 0);
    fd_send(call.far, "hi" + tail);
    call.hang_up();
    std::string expect = tail == "\r" ? "hi\r" : "hi";
    EXPECT_EQ(shown(read_until(*call.modem, NO_CARRIER)), shown(expect + NO_CARRIER)) << shown(tail);
    EXPECT_FALSE(call.modem->carrier());
  }
}

TEST(TelnetCall, ARefusedConnectionGivesNoCarrier) {
  int port;
  {
    listener l;
    port = l.port;
  }  // nobody listens there now
  network_options net;
  net.telnet = true;
  auto modem = open_virtual_modem(2400, net);
  send_text(*modem, "ATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATDT127.0.0.1:" + std::to_string(port) + "\r");
  EXPECT_EQ(shown(read_until(*modem, NO_CARRIER)), shown(NO_CARRIER));
}

// A name that cannot be looked up. The resolver refuses a label longer
// than 63 characters itself (no query can carry one), so nothing leaves the
// machine. The lookup on the dialing thread fails and "NO CARRIER" comes at
// once, not when the wait for carrier runs out (S7, on a clock that stands
// still here); the modem takes commands again.
TEST(TelnetCall, ANameThatIsNotFoundGivesNoCarrier) {
  fake_clock clock(1700000000);
  network_options net;
  net.telnet = true;
  auto modem = open_virtual_modem(2400, net);
  send_text(*modem, "ATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATDT" + std::string(64, 'b') + ".invalid:23\r");
  EXPECT_EQ(shown(read_until(*modem, NO_CARRIER)), shown(NO_CARRIER));
  EXPECT_FALSE(modem->carrier());
  send_text(*modem, "AT\r");
  EXPECT_EQ(shown(read_until(*modem, "OK\r\n")), shown("\r\nOK\r\n"));
}

}  // namespace
