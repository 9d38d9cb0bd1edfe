// The built-in virtual Hayes modem: a serial line whose far side is a
// 2400 bit/s Hayes-compatible modem inside the program.
//
// Command mode answers the usual AT command set (E, V, Q, X, I, H, O, Z, A,
// S registers, &C, &D, &F, &W, &K, &S, M, L, B, P, T and D), echoes what it
// is sent and gives verbose or numeric result codes. Dialing connects:
//   - a number registered with vmodem_register_number() calls its connect
//     routine (the embedded service, test peers);
//   - "host:port" (or "[v6addr]:port") opens a TCP connection carrying raw
//     bytes, or telnet when the modem was opened with telnet on;
//   - anything else rings unanswered ("NO CARRIER").
// A call not answered within the wait for carrier (S7, 50 s) gives "NO
// CARRIER"; any byte but NUL or LF sent while dialing abandons the call.
// Numbers are only compared and parsed, never handed to a shell.
//
// Online, bytes pass both ways unchanged (XON/XOFF included); a call's
// socket is read ahead up to 64 KiB at a time and what a read leaves waits
// for the next one. "+++" framed by the guard time (S12, 1/50 s) returns to
// command mode with the call held; ATO goes back online, ATH hangs up. With
// &D2 (the default) DTR held low for more than half a second hangs up
// ("NO CARRIER"). The far end closing gives "NO CARRIER" and the carrier
// drops (with &C1, the default). A break sent while online is dropped: a
// raw TCP link has no way to carry it.
//
// With telnet on, every call (a TCP one or a registered number's) speaks
// telnet (comm/telnet_codec.h): the modem makes its offers as the call comes
// up, then says "CONNECT"; online the caller sees only the data, sends
// plain bytes (0xFF and CR are coded for the wire) and a break goes out as
// IAC BREAK. A far end that wrecks the protocol, or floods negotiation
// without reading the replies, is hung up on ("NO CARRIER").
//
// Timed events (dial results, the escape guard, DTR) are noticed whenever the
// line is read, written or asked for its carrier; read() waits for them.
// Time is clock_ms(), so tests may run the modem on the fake clock.
// One reader thread and one writer thread may use the line at the same time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/serial_line.h"

enum dial_outcome : int {
  DIAL_CONNECTED,    // fd holds the connection
  DIAL_BUSY,         // "BUSY"
  DIAL_NO_ANSWER,    // rings out: "NO CARRIER" ("NO ANSWER" when dialled with @)
  DIAL_NO_DIALTONE,  // "NO DIALTONE"
  DIAL_RINGING,      // rings on until the wait for carrier (S7, 50 s) ends it
};

struct dial_result {
  dial_outcome outcome = DIAL_NO_ANSWER;
  int fd = -1;  // a connected stream descriptor; the modem takes ownership
};

// Numbers compare after removing blanks, "-", "(", ")" and ",". Registering a
// number again replaces its routine. The routine runs on a dialing thread; a
// dial gives up when it has not answered within the wait for carrier.
void vmodem_register_number(const std::string& number, std::function<dial_result()> connect);
void vmodem_unregister_number(const std::string& number);

// How the modem's calls go over the network.
struct network_options {
  bool telnet = false;
  std::string terminal_type = "ANSI";  // answered when the far end asks
  int columns = 80;                    // the window size it is told
  int rows = 24;
};

// A fresh modem in its factory state (E1 Q0 V1 X4 &C1 &D2). `dte_baud` is
// the speed the caller runs the port at: the modem connects at 2400 bit/s,
// or at the caller's speed when that is lower, and says so in "CONNECT".
std::unique_ptr<serial_line> open_virtual_modem(uint32_t dte_baud = 2400);
std::unique_ptr<serial_line> open_virtual_modem(uint32_t dte_baud, const network_options& net);
