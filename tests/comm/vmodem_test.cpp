/*
 * Types Hayes commands into the virtual modem through its serial line and compares the replies
 * byte for byte, then does the same for dialing, online data, escape, DTR and hang-up. Far ends
 * are either a socket pair handed over by a routine in the number registry or a TCP server on the
 * loopback, and the test reads and writes the far side directly. Tests that depend on elapsed time
 * install a fake clock before the modem is opened and move it by hand. Most turn echo off and
 * drain that reply first, so that what they compare afterwards is the answer alone.
 */
#include "comm/vmodem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_clock.h"
#include "line_io.h"
#include "platform/ticks.h"
#include "test_dir.h"

namespace {

// Shows control bytes so that a failing reply is readable.
std::string shown(const std::string& s) {
  std::string out;
  // Unsigned, so that byte 0xFF prints as \xFF and not as a sign-extended negative number.
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 32 || c > 126) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else out += static_cast<char>(c);
  }
  return out;
}

// A far end reached through the number registry: the test holds the other
// end of a socket pair.
struct far_end {
  // Atomic because answer() runs on the modem's dialing thread while the test looks on. -1 means
  // no socket; a test that closes the descriptor itself puts -1 back, or the destructor would
  // close the same number twice.
  std::atomic<int> fd{-1};
  ~far_end() {
    if (fd >= 0) close(fd);
  }
  // Keeps one end of a new socket pair and gives the other to the modem, which closes it when the
  // call ends; the tests see that as end of file on fd. The end kept here is stored before the
  // result is returned, so it is valid once CONNECT has been read.
  dial_result answer() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return dial_result{DIAL_NO_ANSWER, -1};
    fd = sv[1];
    return dial_result{DIAL_CONNECTED, sv[0]};
  }
};

// Keeps a number in the registry for the lifetime of the object. The routine usually captures
// locals of the test by reference, so those are declared before it and outlive it.
struct registered {
  std::string number;
  registered(const std::string& n, std::function<dial_result()> f) : number(n) {
    vmodem_register_number(n, std::move(f));
  }
  ~registered() { vmodem_unregister_number(number); }
};

// Where the fake clock of these tests starts.
constexpr time_t clock_start = 1700000000;

const std::string CONNECTED = "\r\nCONNECT 2400\r\n";
const std::string NO_CARRIER = "\r\nNO CARRIER\r\n";
const std::string OK = "\r\nOK\r\n";

// Dials a registered far end and waits for the call to come up.
void call(serial_line& modem, far_end& far, const std::string& number = "555-0199") {
  // The number is needed only while dialing: it is unregistered when this function returns, and
  // the call goes on over the socket pair.
  registered r(number, [&far] { return far.answer(); });
  send_text(modem, "ATE0\r");
  take_ready(modem);
  send_text(modem, "ATDT" + number + "\r");
  // A failed assertion here leaves only this function; the test that called it runs on.
  ASSERT_EQ(shown(read_until(modem, CONNECTED)), shown(CONNECTED));
  ASSERT_GE(far.fd, 0);
}

TEST(VirtualModem, CommandModeReplies) {
  struct command_case {
    const char* setup;  // sent first, reply discarded
    std::string command;
    std::string reply;
  };
  // Echo turns the closing CR into CR LF, and a verbose result brings its own CR LF on both sides:
  // "AT\r" gives "AT\r\n" and then "\r\nOK\r\n". With V0 the result is a number and a bare CR, and
  // information text loses its leading CR LF. Q1 silences results but not information, so ATI0
  // still answers 2400. Registers print as three digits and refuse values over 255. A backspace
  // removes the Q, which leaves a plain AT, and A/ repeats the last line without waiting for a CR.
  const command_case cases[] = {
      {"", "AT\r", "AT\r\n\r\nOK\r\n"},
      {"", "at\r", "at\r\n\r\nOK\r\n"},
      {"", "ATE0\r", "ATE0\r\n\r\nOK\r\n"},
      {"ATE0\r", "AT\r", "\r\nOK\r\n"},
      {"", "ATV0\r", "ATV0\r\n0\r"},
      {"ATE0V0\r", "AT\r", "0\r"},
      {"ATE0\r", "ATQ1\r", ""},
      {"ATE0Q1\r", "ATI0\r", "\r\n2400\r\n"},
      {"", "ATI0\r", "ATI0\r\n\r\n2400\r\n\r\nOK\r\n"},
      {"ATE0V0\r", "ATI0\r", "2400\r\n0\r"},
      {"ATE0V0Q1X0&C0&D0\r", "ATE1Q0V1X4&C1&D2\r", "\r\nOK\r\n"},
      {"", "ATE1Q0V1X4&C1&D2\r", "ATE1Q0V1X4&C1&D2\r\n\r\nOK\r\n"},
      {"ATE0\r", "AT E0 V1 X4\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATFOO\r", "\r\nERROR\r\n"},
      {"ATE0V0\r", "ATX9\r", "4\r"},
      {"ATE0\r", "AT&D4\r", "\r\nERROR\r\n"},
      {"ATE0\r", "AT&\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATS12?\r", "\r\n050\r\n\r\nOK\r\n"},
      {"ATE0S12=5\r", "ATS12?\r", "\r\n005\r\n\r\nOK\r\n"},
      {"ATE0\r", "ATS12=256\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATS40=1\r", "\r\nERROR\r\n"},
      {"ATE0V0Q1X0\r", "ATZ\r", "\r\nOK\r\n"},
      {"ATE0V0\r", "AT&F\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATH\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATO\r", "\r\nNO CARRIER\r\n"},
      {"ATE0V0\r", "ATA\r", "3\r"},
      {"ATE0\r", "ATQ\x08\r", "\r\nOK\r\n"},
      {"", "ATQ\x08\r", "ATQ\x08\r\n\r\nOK\r\n"},
      {"ATE0\r", "xxAT\r", "\r\nOK\r\n"},
      {"ATE0\rATI0\r", "A/", "\r\n2400\r\n\r\nOK\r\n"},
      // Text that is not a command is echoed and otherwise ignored.
      {"", "hello\r", "hello\r\n"},
      {"ATE0\r", std::string("\x01\x02\xff\x00junk\r", 9), ""},
  };
  for (const command_case& c : cases) {
    // A new modem for each row, so that echo, result form and registers set by one row cannot
    // reach the next.
    auto modem = open_virtual_modem();
    send_text(*modem, c.setup);
    take_ready(*modem);
    send_text(*modem, c.command);
    EXPECT_EQ(shown(take_ready(*modem)), shown(c.reply)) << "after " << shown(c.setup) << " sent " << shown(c.command);
  }
}

TEST(VirtualModem, CharactersTypedOneAtATimeGetTheSameReply) {
  auto whole = open_virtual_modem();
  auto typed = open_virtual_modem();
  std::string line = "ATE1Q0V1X4&C1&D2I0\r";
  send_text(*whole, line);
  std::string at_once = take_ready(*whole);
  std::string by_hand;
  for (char c : line) {
    send_text(*typed, std::string(1, c));
    by_hand += take_ready(*typed);
  }
  EXPECT_EQ(shown(by_hand), shown(at_once));
  // Comparing the two modems alone would pass if both were wrong in the same way, so one is also
  // held against the literal text.
  EXPECT_EQ(shown(at_once), shown("ATE1Q0V1X4&C1&D2I0\r\n\r\n2400\r\n\r\nOK\r\n"));
}

TEST(VirtualModem, ProductCodeStandsAtOffsetsEightAndNineOfTheProbe) {
  // The modem test sends ATI0 with echo and verbose results on and looks at
  // the first ten bytes that come back.
  auto modem = open_virtual_modem();
  send_text(*modem, "ATV1\r");
  take_ready(*modem);
  send_text(*modem, "ATE1\r");
  take_ready(*modem);
  send_text(*modem, "ATI0\r");
  std::string ten = read_count(*modem, 10);
  ASSERT_EQ(ten.size(), 10u);
  // The echo "ATI0\r\n" fills offsets 0 to 5 and the CR LF before the information text 6 and 7, so
  // the "24" of 2400 lands on 8 and 9. A change to the echo or to that CR LF would move it.
  EXPECT_EQ(ten.substr(8, 2), "24") << shown(ten);
}

TEST(VirtualModem, OverlongAndGarbageLinesAreRefusedAndTheModemCarriesOn) {
  auto modem = open_virtual_modem();
  // The whole line is still echoed; only at the CR is it answered, with a single ERROR.
  std::string longline = "AT" + std::string(300, 'E') + "\r";
  send_text(*modem, longline);
  std::string reply = take_ready(*modem);
  EXPECT_EQ(shown(reply), shown("AT" + std::string(300, 'E') + "\r\n\r\nERROR\r\n"));
  std::string garbage;
  // 7919 is odd, so its multiples run through all 256 byte values every 256 steps; the garbage
  // therefore holds CRs, backspaces and NULs too.
  for (int i = 0; i < 2000; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
  send_text(*modem, garbage);
  take_ready(*modem);
  // The leading CR ends whatever unfinished line the garbage left, so that ATE0 starts on a fresh
  // one.
  send_text(*modem, "\rATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATI0\r");
  EXPECT_EQ(shown(take_ready(*modem)), shown("\r\n2400\r\n\r\nOK\r\n"));
}

TEST(VirtualModem, DialOutcomesInVerboseAndNumericForm) {
  struct dial_case {
    dial_outcome outcome;
    const char* setup;
    const char* dial;
    uint32_t baud;
    std::string reply;
  };
  // The same outcome reads differently by setting. X0 folds BUSY into NO CARRIER and drops the
  // speed from CONNECT, X3 still folds NO DIALTONE, and an @ in the dial string turns an
  // unanswered call into NO ANSWER, 8 instead of 3. In numeric form the connect code follows the
  // speed the port was opened with: 5 at 1200, 10 at 9600.
  const dial_case cases[] = {
      {DIAL_BUSY, "ATE0\r", "ATDT5550100\r", 2400, "\r\nBUSY\r\n"},
      {DIAL_BUSY, "ATE0V0\r", "ATDT5550100\r", 2400, "7\r"},
      {DIAL_BUSY, "ATE0X0\r", "ATDT5550100\r", 2400, "\r\nNO CARRIER\r\n"},
      {DIAL_NO_DIALTONE, "ATE0\r", "ATDP5550100\r", 2400, "\r\nNO DIALTONE\r\n"},
      {DIAL_NO_DIALTONE, "ATE0V0\r", "ATD5550100\r", 2400, "6\r"},
      {DIAL_NO_DIALTONE, "ATE0X3\r", "ATDT5550100\r", 2400, "\r\nNO CARRIER\r\n"},
      {DIAL_NO_ANSWER, "ATE0\r", "ATDT5550100\r", 2400, "\r\nNO CARRIER\r\n"},
      {DIAL_NO_ANSWER, "ATE0V0\r", "ATDT5550100\r", 2400, "3\r"},
      {DIAL_NO_ANSWER, "ATE0\r", "ATDT5550100@\r", 2400, "\r\nNO ANSWER\r\n"},
      {DIAL_NO_ANSWER, "ATE0V0\r", "ATDT5550100@\r", 2400, "8\r"},
      {DIAL_CONNECTED, "ATE0\r", "ATDT5550100\r", 2400, "\r\nCONNECT 2400\r\n"},
      {DIAL_CONNECTED, "ATE0V0\r", "ATDT5550100\r", 9600, "10\r"},
      {DIAL_CONNECTED, "ATE0X0\r", "ATDT5550100\r", 2400, "\r\nCONNECT\r\n"},
      {DIAL_CONNECTED, "ATE0\r", "ATDT5550100\r", 1200, "\r\nCONNECT 1200\r\n"},
      {DIAL_CONNECTED, "ATE0V0\r", "ATDT5550100\r", 1200, "5\r"},
      {DIAL_CONNECTED, "ATE0Q1\r", "ATDT5550100\r", 2400, ""},
  };
  for (const dial_case& c : cases) {
    // Declared before the registration and the modem, so it is destroyed after both; the routine
    // writes to it from another thread.
    far_end far;
    dial_outcome outcome = c.outcome;
    registered r("555-0100", [&far, outcome] {
      if (outcome == DIAL_CONNECTED) return far.answer();
      return dial_result{outcome, -1};
    });
    auto modem = open_virtual_modem(c.baud);
    send_text(*modem, c.setup);
    take_ready(*modem);
    send_text(*modem, c.dial);
    // The outcome arrives from the dialing thread, so the reply has to be waited for; taking only
    // what is ready could come too early.
    std::string got = c.reply.empty() ? "" : read_until(*modem, c.reply);
    if (c.reply.empty()) {  // quiet: wait for the call itself
      eventually([&] { return modem->carrier(); });
      got = take_ready(*modem);
    }
    EXPECT_EQ(shown(got), shown(c.reply)) << c.setup << " " << c.dial << " at " << c.baud;
    EXPECT_EQ(modem->carrier(), outcome == DIAL_CONNECTED) << c.setup << " " << c.dial;
  }
}

TEST(VirtualModem, BusyTwiceThenConnect) {
  // Counted on the dialing threads and read by the test.
  std::atomic<int> calls{0};
  far_end far;
  registered r("1 (800) 555-1212", [&] {
    if (++calls <= 2) return dial_result{DIAL_BUSY, -1};
    return far.answer();
  });
  auto modem = open_virtual_modem();
  send_text(*modem, "ATE1Q0V1X4&C1&D2\r");
  EXPECT_EQ(shown(take_ready(*modem)), shown("ATE1Q0V1X4&C1&D2\r\n\r\nOK\r\n"));
  // The number is written another way each time; they all reach the same line.
  const char* dials[] = {"ATDT1-800-555-1212\r", "ATDT18005551212\r", "ATDT 1 (800) 555,1212\r"};
  const std::string replies[] = {"\r\nBUSY\r\n", "\r\nBUSY\r\n", CONNECTED};
  for (int i = 0; i < 3; ++i) {
    send_text(*modem, dials[i]);
    // Echo is on here, so each reply is preceded by the dial command with its CR turned into CR
    // LF.
    std::string echo = std::string(dials[i]).substr(0, strlen(dials[i]) - 1) + "\r\n";
    EXPECT_EQ(shown(read_until(*modem, echo + replies[i])), shown(echo + replies[i])) << i;
  }
  EXPECT_EQ(calls.load(), 3);
  EXPECT_TRUE(modem->carrier());
  send_text(*modem, "HHH\r");
  EXPECT_EQ(fd_read_count(far.fd, 4), "HHH\r");
  fd_send(far.fd, "U#=");
  EXPECT_EQ(read_count(*modem, 3), "U#=");
}

// A loopback service: greets, then echoes every byte back.
struct echo_server {
  int listen_fd = -1;
  int port = 0;
  std::thread worker;
  std::atomic<int> peer{-1};

  echo_server() {
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below. The socket is
    // already listening when the constructor returns, so a dial cannot come before the server is
    // ready.
    a.sin_port = 0;
    bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_fd, 4);
    socklen_t len = sizeof a;
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // Serves a single connection and ends when the peer closes it or a read fails.
    worker = std::thread([this] {
      int fd = accept(listen_fd, nullptr, nullptr);
      if (fd < 0) return;
      peer = fd;
      fd_send(fd, "HELLO\r\n");
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        fd_send(fd, std::string(buf, static_cast<size_t>(n)));
      }
      close(fd);
    });
  }
  // The shutdown wakes a worker still waiting in accept when nobody has called. A worker inside a
  // connection ends only when the modem closes its side, so the server must be declared before the
  // modem: the modem is then destroyed first and the join returns.
  ~echo_server() {
    shutdown(listen_fd, SHUT_RDWR);
    close(listen_fd);
    worker.join();
  }
};

TEST(VirtualModem, DialsAHostAndPortOverTcp) {
  echo_server server;
  auto modem = open_virtual_modem();
  send_text(*modem, "ATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATDT127.0.0.1:" + std::to_string(server.port) + "\r");
  // The greeting may arrive together with the result code, so both are awaited as one text, which
  // also fixes their order.
  EXPECT_EQ(shown(read_until(*modem, CONNECTED + "HELLO\r\n")), shown(CONNECTED + "HELLO\r\n"));
  EXPECT_TRUE(modem->carrier());
  // Raw bytes both ways, flow-control characters included.
  std::string data = "ping\x11\x13\x03\xff\r\n";
  send_text(*modem, data);
  EXPECT_EQ(shown(read_count(*modem, data.size())), shown(data));
}

TEST(VirtualModem, ByteStreamsSurviveAReaderAndAWriterAtOnce) {
  echo_server server;
  auto modem = open_virtual_modem();
  send_text(*modem, "ATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATD127.0.0.1:" + std::to_string(server.port) + "\r");
  ASSERT_EQ(shown(read_until(*modem, CONNECTED + "HELLO\r\n")), shown(CONNECTED + "HELLO\r\n"));
  std::string data;
  // Steps of 31 modulo 26 move five letters at a time (a, f, k, p), so neighbouring bytes differ
  // and a lost or doubled byte shifts everything after it.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + (i * 31) % 26);
  // Writing needs its own thread: the server echoes as it reads, and if nobody took the echo the
  // socket buffers could fill in both directions and stop the transfer. The data goes out as 200
  // pieces of 997 bytes and a last one of 600.
  std::thread writer([&] {
    for (size_t at = 0; at < data.size(); at += 997) send_text(*modem, data.substr(at, 997));
  });
  std::string back = read_count(*modem, data.size(), 20000);
  writer.join();
  EXPECT_EQ(back.size(), data.size());
  EXPECT_TRUE(back == data);
}

TEST(VirtualModem, RefusedTcpCallRingsOut) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding without listening makes the kernel name a port that was free a moment ago; after the
  // close below, a connection to it is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(fd);  // nobody listens there now
  auto modem = open_virtual_modem();
  send_text(*modem, "ATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATDT127.0.0.1:" + std::to_string(port) + "\r");
  EXPECT_EQ(shown(read_until(*modem, NO_CARRIER)), shown(NO_CARRIER));
  EXPECT_FALSE(modem->carrier());
}

TEST(VirtualModem, FarEndHangingUpGivesNoCarrier) {
  far_end far;
  auto modem = open_virtual_modem();
  call(*modem, far);
  fd_send(far.fd, "Goodbye\r\n");
  close(far.fd);
  // Keeps the destructor from closing a descriptor number that may by then belong to another
  // socket.
  far.fd = -1;
  EXPECT_TRUE(modem->carrier());  // what the far end said last is not lost
  // The waiting text comes out first and the result code after it; only then does carrier drop.
  EXPECT_EQ(shown(read_until(*modem, NO_CARRIER)), shown("Goodbye\r\n" + NO_CARRIER));
  EXPECT_FALSE(modem->carrier());
  send_text(*modem, "AT\r");
  EXPECT_EQ(shown(take_ready(*modem)), shown(OK));
}

TEST(VirtualModem, CarrierDropsWhenTheFarEndHangsUpUnread) {
  far_end far;
  auto modem = open_virtual_modem();
  call(*modem, far);
  close(far.fd);
  far.fd = -1;
  // With no text waiting, asking for carrier is enough to notice the hang-up; no read has to come
  // first.
  EXPECT_FALSE(modem->carrier());
  EXPECT_EQ(shown(take_ready(*modem)), shown(NO_CARRIER));
}

TEST(VirtualModem, MetacharactersInTheNumberAreDialledLiterally) {
  scratch_dir dir;
  // This file appears only if a shell gets to run the touch in one of the numbers. Each dial is
  // awaited to its NO CARRIER before the check, so a command run while dialing would have left its
  // mark.
  std::string mark = dir.path + "/dialled";
  const std::string numbers[] = {
      "555;touch " + mark,    "$(touch " + mark + ")",    "`touch " + mark + "`",         "555|touch " + mark,
      "555 && touch " + mark, "'; touch " + mark + "; '", "555\"$(touch " + mark + ")\"",
  };
  for (const std::string& number : numbers) {
    auto modem = open_virtual_modem();
    send_text(*modem, "ATE0\r");
    take_ready(*modem);
    send_text(*modem, "ATDT" + number + "\r");
    EXPECT_EQ(shown(read_until(*modem, NO_CARRIER)), shown(NO_CARRIER)) << number;
    EXPECT_FALSE(std::filesystem::exists(mark)) << number;
  }
}

TEST(VirtualModem, AKeyDuringDialingAbandonsTheCall) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  far_end far;
  // Blocks on the dialing thread until the test releases it, which keeps the call pending for as
  // long as the test needs.
  registered r("555-0123", [&] {
    go.wait();
    return far.answer();
  });
  auto modem = open_virtual_modem();
  send_text(*modem, "ATE0\r");
  take_ready(*modem);
  send_text(*modem, "ATDT555-0123\r");
  // The byte is used up as the cancel: it is neither echoed nor taken as the start of a command.
  send_text(*modem, "x");
  EXPECT_EQ(shown(take_ready(*modem)), shown(NO_CARRIER));
  release.set_value();
  // The call that answers late is not taken: its far end is hung up.
  eventually([&] { return far.fd >= 0; });
  ASSERT_GE(far.fd, 0);
  // The modem lets go of the late call the next time it is used after the
  // dialing thread has finished.
  EXPECT_TRUE(eventually([&] {
    EXPECT_EQ(take_ready(*modem), "");
    EXPECT_FALSE(modem->carrier());
    return fd_sees_eof(far.fd, 10);
  }));
}

TEST(VirtualModem, UnansweredCallGivesUpAfterTheWaitForCarrier) {
  struct ring_case {
    const char* setup;
    const char* dial;
    uint64_t wait_ms;
    std::string reply;
  };
  // The wait is register S7 in seconds: 50 unless set, and 5 after S7=5. The numeric form and the
  // @ change only the wording of the reply, not the wait.
  const ring_case cases[] = {
      {"ATE0\r", "ATDT5550111\r", 50000, NO_CARRIER},
      {"ATE0S7=5\r", "ATDT5550111\r", 5000, NO_CARRIER},
      {"ATE0V0\r", "ATDT5550111\r", 50000, "3\r"},
      {"ATE0\r", "ATDT5550111@\r", 50000, "\r\nNO ANSWER\r\n"},
  };
  registered r("555-0111", [] { return dial_result{DIAL_RINGING, -1}; });
  for (const ring_case& c : cases) {
    fake_clock clock(clock_start);
    auto modem = open_virtual_modem();
    send_text(*modem, c.setup);
    take_ready(*modem);
    send_text(*modem, c.dial);
    // The awaited text never comes, so this read runs to its limit; that gives the dialing thread
    // time to report ringing before the clock moves, and shows that ringing prints nothing.
    EXPECT_EQ(read_until(*modem, "x", 50), "") << c.setup;
    // Stops 10 ms short of the limit, where the modem must still be silent, and then steps 20 ms
    // across it: 49990 and 50010 for the default wait.
    clock_fake_advance_ms(c.wait_ms - 10);
    EXPECT_EQ(take_ready(*modem), "") << c.setup;
    EXPECT_FALSE(modem->carrier());
    clock_fake_advance_ms(20);
    EXPECT_EQ(shown(take_ready(*modem)), shown(c.reply)) << c.setup;
  }
}

TEST(VirtualModem, ANumberThatNeverAnswersDoesNotHoldTheModem) {
  fake_clock clock(clock_start);
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  far_end far;
  registered r("555-0124", [&] {
    go.wait();
    return far.answer();
  });
  {
    auto modem = open_virtual_modem();
    send_text(*modem, "ATE0\r");
    take_ready(*modem);
    send_text(*modem, "ATDT555-0124\r");
    // One millisecond past the default wait of 50 seconds, while the number's routine is still
    // blocked.
    clock_fake_advance_ms(50001);
    EXPECT_EQ(shown(take_ready(*modem)), shown(NO_CARRIER));
    send_text(*modem, "AT\r");
    EXPECT_EQ(shown(take_ready(*modem)), shown(OK));
  }  // closing the port does not wait for the number's routine
  release.set_value();
  eventually([&] { return far.fd >= 0; });
  ASSERT_GE(far.fd, 0);
  // The answer came after the modem was gone, so the end handed over has no user; it must be
  // closed and not leaked, which shows here as end of file.
  EXPECT_TRUE(fd_sees_eof(far.fd));
}

TEST(VirtualModem, DtrDroppedOverHalfASecondHangsUp) {
  struct dtr_case {
    const char* setting;
    int low_ms;
    bool raise;          // DTR comes back before the modem is asked
    std::string reply;   // after the drop
    bool carrier_after;  // the call is still up
  };
  // The first rows use the default DTR setting, where 300 ms low is ignored and 600 ms ends the
  // call. &D0 ignores the line however long it stays low, and &D3 hangs up as the default does.
  const dtr_case cases[] = {
      {"", 300, true, "", true},
      {"", 600, true, NO_CARRIER, false},
      {"", 600, false, NO_CARRIER, false},
      {"", 1978, true, NO_CARRIER, false},  // the hang-up routine: 36 ticks
      {"AT&D0\r", 2000, true, "", true},
      {"AT&D1\r", 2000, true, OK, true},  // back to command mode, call held
      {"AT&D3\r", 600, true, NO_CARRIER, false},
  };
  for (const dtr_case& c : cases) {
    fake_clock clock(clock_start);
    far_end far;
    auto modem = open_virtual_modem();
    // Sent before the call, since once online the same bytes would go to the far end as data.
    send_text(*modem, c.setting);
    take_ready(*modem);
    call(*modem, far);
    modem->set_dtr(false);
    clock_fake_advance_ms(static_cast<uint64_t>(c.low_ms));
    // When DTR is up again before anything is read, the modem has to act on how long it was low,
    // not on its present state. The row without the raise needs the hang-up to show while the line
    // is still down.
    if (c.raise) modem->set_dtr(true);
    std::string got = c.reply.empty() ? take_ready(*modem) : read_until(*modem, c.reply);
    EXPECT_EQ(shown(got), shown(c.reply)) << c.setting << " low " << c.low_ms;
    EXPECT_EQ(modem->carrier(), c.carrier_after) << c.setting << " low " << c.low_ms;
    if (!c.carrier_after) { EXPECT_TRUE(fd_sees_eof(far.fd)); }
    if (!c.raise) modem->set_dtr(true);
  }
}

TEST(VirtualModem, EscapeWithGuardTimesHoldsTheCall) {
  fake_clock clock(clock_start);
  far_end far;
  auto modem = open_virtual_modem();
  call(*modem, far);
  clock_fake_advance_ms(1100);
  send_text(*modem, "+++");
  EXPECT_EQ(fd_read_count(far.fd, 3), "+++");  // sent on, as a modem does
  // The three characters alone change nothing; the OK comes only after the silence that must
  // follow them.
  EXPECT_EQ(take_ready(*modem), "");
  clock_fake_advance_ms(1100);
  EXPECT_EQ(shown(take_ready(*modem)), shown(OK));
  EXPECT_TRUE(modem->carrier());
  // While held, the far end's bytes wait and ours are commands.
  fd_send(far.fd, "late");
  send_text(*modem, "ATI0\r");
  EXPECT_EQ(shown(take_ready(*modem)), shown("\r\n2400\r\n\r\nOK\r\n"));
  EXPECT_TRUE(fd_quiet(far.fd));
  // One write crosses the change of mode: the command ends at the CR, and what follows it is
  // already data for the far end.
  send_text(*modem, "ATO\rmore");
  // The text held back during command mode is delivered after CONNECT, not before it.
  EXPECT_EQ(shown(read_until(*modem, CONNECTED + "late")), shown(CONNECTED + "late"));
  EXPECT_EQ(fd_read_count(far.fd, 4), "more");
  // Escape again and hang up.
  clock_fake_advance_ms(1100);
  send_text(*modem, "+++");
  clock_fake_advance_ms(1100);
  EXPECT_EQ(shown(take_ready(*modem)), shown(OK));
  send_text(*modem, "ATH\r");
  EXPECT_EQ(shown(take_ready(*modem)), shown(OK));
  EXPECT_FALSE(modem->carrier());
  EXPECT_TRUE(fd_sees_eof(far.fd));
}

TEST(VirtualModem, EscapeWithoutItsGuardTimesIsData) {
  struct escape_case {
    int before_ms;
    std::string sent;
    int after_ms;
  };
  // The escape needs silence, exactly three plus signs and silence again; each row breaks one of
  // these conditions.
  const escape_case cases[] = {
      {100, "+++", 1100},    // no silence before
      {1100, "+++x", 1100},  // a byte follows at once
      {1100, "++", 1100},    // only two
      {1100, "++++", 1100},  // four
  };
  for (const escape_case& c : cases) {
    fake_clock clock(clock_start);
    far_end far;
    auto modem = open_virtual_modem();
    call(*modem, far);
    clock_fake_advance_ms(static_cast<uint64_t>(c.before_ms));
    send_text(*modem, c.sent);
    clock_fake_advance_ms(static_cast<uint64_t>(c.after_ms));
    // The closing silence has passed by now, so an escape accepted by mistake would have printed
    // its OK.
    EXPECT_EQ(take_ready(*modem), "") << c.sent;
    EXPECT_EQ(fd_read_count(far.fd, c.sent.size()), c.sent);
    send_text(*modem, "AT\r");  // still online: this goes to the far end
    EXPECT_EQ(shown(fd_read_count(far.fd, 3)), "AT\\r") << c.sent;
  }
}

TEST(VirtualModem, FarEndHangingUpWhileHeldGivesNoCarrier) {
  fake_clock clock(clock_start);
  far_end far;
  auto modem = open_virtual_modem();
  call(*modem, far);
  clock_fake_advance_ms(1100);
  send_text(*modem, "+++");
  clock_fake_advance_ms(1100);
  ASSERT_EQ(take_ready(*modem), OK);
  close(far.fd);
  far.fd = -1;
  EXPECT_EQ(shown(read_until(*modem, NO_CARRIER)), shown(NO_CARRIER));
  EXPECT_FALSE(modem->carrier());
  send_text(*modem, "ATO\r");
  // No call is left to return to, so going online fails with NO CARRIER as it does on a modem that
  // never dialled.
  EXPECT_EQ(shown(take_ready(*modem)), shown(NO_CARRIER));
}

TEST(VirtualModem, PollDescriptorShowsWaitingBytes) {
  far_end far;
  auto modem = open_virtual_modem();
  // Fetched once and used both in command mode and during the call, so the descriptor has to stay
  // the same when a call comes up. It must also stop being readable once everything has been read,
  // or a loop waiting on it would spin.
  pollfd p{modem->poll_fd(), POLLIN, 0};
  ASSERT_GE(p.fd, 0);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  send_text(*modem, "AT\r");
  EXPECT_EQ(poll(&p, 1, 0), 1);
  take_ready(*modem);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  call(*modem, far);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  fd_send(far.fd, "x");
  // Unlike a command reply, this byte crosses a socket first, so the poll is given time.
  EXPECT_EQ(poll(&p, 1, patient_ms), 1);
  EXPECT_EQ(read_count(*modem, 1), "x");
}

TEST(VirtualModem, ControlLinesOfTheModem) {
  far_end far;
  auto modem = open_virtual_modem();
  EXPECT_FALSE(modem->carrier());  // &C1: carrier follows the call
  EXPECT_TRUE(modem->clear_to_send());
  EXPECT_TRUE(modem->data_set_ready());
  send_text(*modem, "AT&C0\r");
  take_ready(*modem);
  // With &C0 carrier reads as on without any call, so code that watches it to learn of a hang-up
  // would see none.
  EXPECT_TRUE(modem->carrier());
  send_text(*modem, "AT&C1\r");
  take_ready(*modem);
  call(*modem, far);
  EXPECT_TRUE(modem->carrier());
  modem->send_break(250);  // dropped: the link cannot carry it
  send_text(*modem, "after");
  // These are the first bytes the far end receives, which shows that the break put nothing into
  // the stream.
  EXPECT_EQ(fd_read_count(far.fd, 5), "after");
}

}  // namespace
