// Serial ports COM1 to COM4 (numbers 0..3) with buffered, background-driven
// receive and transmit, flow control, and the Hayes modem operations.
//
// An open port runs a pump thread that moves bytes between its line (the
// device port_map names, or the virtual modem) and the port's receive and
// transmit buffers, as the UART's interrupt handlers did: host bytes keep
// arriving while the program waits for a key, and nothing in the program's
// thread ever waits on a slow line except the timed reads below. The pump
// sleeps on the line's descriptor between bytes, takes what the line has in
// one read, and rings the input wake bell (platform/input_wake.h) when
// received bytes come to an empty buffer, so a key wait sleeping meanwhile
// takes them at once.
//
// The received bytes are taken by one thread at a time (the program's):
// port_get_char takes what is waiting in one go and hands it out byte by
// byte, and every other read takes those bytes first, in order.
//
// Results: 1 (or a count) for success, negative for errors; PORT_NO_CHAR
// (-8) when nothing was received. Times are in BIOS ticks (18.2 per second).
#pragma once
#include <cstdint>
#include <memory>

#include "comm/serial_line.h"

enum : int {
  PORT_MAX = 35,         // port numbers 0..34; only 0..3 have devices
  PORT_NO_CHAR = -8,     // time-out or nothing received
  PORT_BAD_NUMBER = -2,  // no such port
  PORT_NOT_OPEN = -3,
  PORT_OPEN_FAILED = -4,  // the device could not be opened
  PORT_BUFFER_FULL = -5,  // transmit buffer full
  PORT_LINE_GONE = -6,    // the device vanished while open
  PORT_BAD_ARGUMENT = -7,
  MODEM_NO_REPLY = -22,    // the expected reply line did not come
  MODEM_BAD_NUMBER = -23,  // a dial string the modem must not see
};

// Hardware of a port (COM3/COM4 base address and interrupt line). Linux
// drivers own the hardware, so a definition changes nothing: only the port
// number is checked (the device is chosen by the port map).
int port_define(int port, int base, int vector, int controller, int irq, int flags, int a = 0, int b = 0, int c = 0,
                int d = 0, int e = 0);

// Opens the port with DTR and RTS as given. Parity 0 (none), 1 stop bit and
// 8 data bits are the only framing lines carry. On failure nothing stays open.
int port_open(int port, int mode, int receive_size, int transmit_size, uint32_t baud, int parity, int stop_bits,
              int data_bits, int dtr, int rts);
// Opens the port over a line the caller made (a board call's telnet or ssh
// connection) instead of the device the port map names; the port owns the
// line from then on. Any port number, also those without a device (a board
// call uses BOARD_PORT). DTR and RTS on. On failure nothing stays open.
enum : int { BOARD_PORT = 4 };
int port_open_line(int port, std::unique_ptr<serial_line> line, int receive_size, int transmit_size);
// Closes one port, or every port for -1.
int port_close(int port);
int port_is_open(int port);
// 1 when the port has something to open: the virtual modem, or a
// character device at the path port_map gives.
int port_device_available(int port);
int port_set_dtr(int port, int on);
int port_set_rts(int port, int on);
// Queues one byte; PORT_BUFFER_FULL when the transmit buffer has no room.
int port_put_char(int port, int byte);
// Queues a text; then `terminator` >= 0 as one byte, -2 CR LF, -1 nothing.
// Waits while the transmit buffer is full.
int port_put_string(int port, const char* text, int terminator);
// The next received byte, or PORT_NO_CHAR. No lock and no call of the
// clock per byte: what was waiting is taken in one go.
int port_get_char(int port);
// The received bytes waiting to be handed out, for a reader that takes a
// run of them at once: sets *bytes to the first and returns their count (0
// when none; negative when the port is not open). They stay waiting, for
// every reader, until port_taken hands out the first n of them; the pointer
// holds only until the next read of the port.
int port_waiting(int port, const uint8_t** bytes);
void port_taken(int port, int n);
int port_get_char_wait(int port, int ticks);
// Reads up to count bytes within ticks; the count read.
int port_read_block(int port, uint8_t* buffer, int count, int ticks);
enum : int { PORT_STATUS_RX_EMPTY = 2, PORT_STATUS_TX_FULL = 6 };
// 1 or 0 for items 2 and 6; PORT_BAD_ARGUMENT for any other item.
int port_status(int port, int item);
int port_send_break(int port, int ticks);
// 1 drops received bytes, 2 unsent ones, 3 both.
int port_flush(int port, int which);
// XON/XOFF: XOFF is sent when the receive buffer is `high` percent full,
// XON when it has drained to `low` percent; received XOFF/XON hold and
// release transmission.
int port_xonxoff_on(int port, int low, int high, int a, int b);
int port_xonxoff_off(int port);
// RTS/CTS: RTS drops at `high` percent fill and rises at `low` percent;
// transmission waits while CTS is low.
int port_rtscts(int port, int low, int high, int a, int b);
// 1 when the line has vanished under the open port.
int port_line_gone(int port);
// A serial line that reads from the port's receive buffer and writes
// through its transmit buffer, for the transfer protocols: they and the
// pump never read the device at the same time. Its write_some queues what
// fits, waiting for room no longer than asked (the far end may hold the line
// with XOFF or CTS for good). Null when the port is closed.
serial_line* port_line(int port);

// Hayes operations on the modem of an open port.
enum : int { DIAL_TONE = 0, DIAL_PULSE = 1, DIAL_PLAIN = 2 };
int modem_set_dial_mode(int port, int mode);
// Sends the dial command with the number and CR. MODEM_BAD_NUMBER for a
// number that cannot go to the modem safely (see dial_string_is_safe).
int modem_dial(int port, const char* number);
// Sends text and the terminator byte (13), and waits until it has left.
int modem_command(int port, const char* text, int terminator);
// modem_command, then waits for the reply line set by modem_set_reply_wait
// ("OK" when none was set), then 9 ticks more. MODEM_NO_REPLY when it did
// not come.
int modem_command_wait(int port, const char* text);
int modem_set_reply_wait(int port, int ticks, const char* reply);
int modem_set_echo(int port, int on);
int modem_set_verbose(int port, int on);
// Reads one CR-ended line (LF dropped, cut to size - 1 characters). Returns
// the ticks left (at least 1), or 0 on time-out or a vanished line.
int modem_read_line(int port, int ticks, char* buffer, int size);
// 1 when the dial string can go to the modem as it is: not empty, and no
// ";" (which ends the dial and lets commands follow) nor any control byte.
int dial_string_is_safe(const char* number);
