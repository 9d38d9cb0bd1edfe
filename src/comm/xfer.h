// The transfer framework under every file transfer protocol: the transfer
// state, result codes and their texts, the begin/open/end steps, status and
// progress callbacks, the abort-key check, timed byte input and block output;
// the CRCs the protocols check with (comm/crc.h).
//
// A transfer owns its line from begin to end. Received bytes are read ahead
// into the port's buffer (as the interrupt-driven receive buffer of a serial
// port holds them), so a protocol reads one byte at a time cheaply.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/crc.h"
#include "comm/serial_line.h"

// Results of the transfer routines: 0 success, else one of these.
enum : int {
  XFER_OK = 0,
  XFER_NO_BUFFER = -601,
  XFER_OPEN_FAILED = -602,
  XFER_NAME_REFUSED = -603,
  XFER_READ_FAILED = -604,
  XFER_ABORT_KEY = -605,
  XFER_REMOTE_CANCEL = -606,
  XFER_WRITE_FAILED = -607,
  XFER_PACKET_TIMEOUT = -608,
  XFER_TOO_MANY_ERRORS = -610,
  XFER_OUT_OF_SEQUENCE = -611,
  XFER_SEND_ERROR = -612,
  XFER_CHAR_SEND_ERROR = -615,
};
// The message of a file refused because it is one of the program's own
// (refused_names): this text, then the name.
inline constexpr const char* XFER_OWN_FILE_MESSAGE = "ORU's own file refused: ";

// A timed read that got nothing.
inline constexpr int XFER_NO_CHAR = -8;

// The text of a result code ("" for 0, "Error Code #n" for an unknown one).
std::string xfer_result_text(int result);

// Protocol kinds kept in the state.
enum : uint8_t { XFER_KIND_XMODEM = 1, XFER_KIND_YMODEM = 2, XFER_KIND_ZMODEM = 7 };

// The port handle of a transfer: the line and its read-ahead buffer.
struct xfer_port {
  explicit xfer_port(serial_line& l) : line(&l) {}
  serial_line* line;
  int head = 0;
  int tail = 0;
  uint8_t in[32768];
};

struct xfer_state;
using xfer_message_fn = std::function<void(const char* text)>;
using xfer_progress_fn = std::function<void(const xfer_state& state)>;
// The next key word waiting on the keyboard, or -1 when none is waiting.
using xfer_key_fn = std::function<int()>;

// What the caller adds to the protocol call besides the callbacks.
struct xfer_options {
  xfer_key_fn read_key;   // null: no keyboard, the abort key is never seen
  std::string directory;  // where received files go (and sent ones are read); "" = current
  // Names never received (any case): the program's own files when the
  // files go into its installation directory.
  std::vector<std::string> refused_names = {};
  // An upload whose receiver already asked for it (its "C" came before the
  // sender started): the sender starts at once.
  bool receiver_asked = false;
};

// One transfer, created by the caller of a protocol routine.
struct xfer_state {
  int32_t bytes_transferred = -1;  // bytes of the current file; -1 before the first
  int32_t file_length = 0;         // announced length of the current file, 0 when none
  xfer_message_fn message;
  xfer_progress_fn progress;
  xfer_key_fn read_key;
  std::unique_ptr<uint8_t[]> data_buffer;
  FILE* open_file = nullptr;
  std::unique_ptr<char[]> file_buffer;  // the open file's stdio buffer
  std::string file_name;                // the current file, "" between files
  std::string temp_path;                // where a received file is written until it is complete
  std::string directory;
  std::vector<std::string> refused_names;
  xfer_port* port = nullptr;
  int abort_key = 24;
  int16_t result = 0;
  uint16_t data_length = 0;
  uint8_t error_count = 0;
  uint8_t protocol_kind = 0;
  int16_t can_count = 0;
  int16_t garbage_count = 0;
  uint8_t header_data[4] = {0, 0, 0, 0};
  // ZMODEM: a ZRPOS is out and the sender has not answered it yet, so what
  // still arrives is what it sent before (headers failing in it are dropped).
  uint8_t resyncing = 0;
  // ZMODEM: the last header hunt ended because the line went quiet.
  uint8_t hunt_went_quiet = 0;
  // ZMODEM: how long the line must stay quiet, with a ZRPOS unanswered,
  // before it is asked again (0: a second); set from the line's round trip.
  uint16_t quiet_ms = 0;
  // ZMODEM: the last header came with a 32-bit CRC, and so do the data
  // subpackets that follow it.
  uint8_t crc32_frame = 0;
  // ZMODEM: a ZACK went out for a ZCRCW and the sender goes on as soon as it
  // reads it, so a silence as long as the line's round trip means it was lost.
  uint8_t acked_wait = 0;
  // ZMODEM: the receiver waits for a file, and a ZRQINIT is answered with a
  // ZRINIT: a sender that drops what came before its ZRQINIT (sz reads its
  // input empty first) never saw ours.
  uint8_t answer_zrqinit = 0;
  // ZMODEM: after ZM_SUBPACKET_MERGED, the whole subpacket's length in the
  // data buffer (data_length is where the signature begins) and its end.
  uint16_t merged_length = 0;
  uint8_t merged_end = 0;
  // ZMODEM: the length of the sender's mid-frame subpackets in this frame
  // (0 when not known yet); two of them run together begin with one whole.
  uint16_t block_length = 0;
};

inline constexpr int XFER_BUFFER_SIZE = 1024;

// A fresh transfer on the port with the caller's callbacks and options.
xfer_state xfer_make_state(xfer_port& port, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                           const xfer_options& options, uint8_t kind);

// Resets the counters and allocates the data buffer. 0 when the buffer is not
// available (result -601) or the abort key was pressed.
int xfer_begin(xfer_state& s);
// Opens a received file: a new temporary file beside s.file_name in the
// state's directory, which becomes that name when xfer_keep_file takes it.
// A name held by anything but a regular file (a link, a directory) is
// refused, and no link is ever followed. 0 on failure (the transfer is
// ended) or abort.
int xfer_open_file(xfer_state& s);
// The received file is complete: closed and renamed to its name, replacing
// a regular file of that name. 0 (result -607, the transfer ended) when it
// could not be written out or renamed.
int xfer_keep_file(xfer_state& s);
// Closes the open file, if any (the name is kept); a received file that was
// not kept is removed.
void xfer_close_file(xfer_state& s);
// Closes the file (removing a received one not kept); after a failure tells the far end to stop (ten CAN, ten
// backspace), waits a second and drops what is waiting; frees the buffer.
void xfer_end(xfer_state& s);
// s.file_name in the state's directory.
std::string xfer_path(const xfer_state& s);
// The length announced after a batch protocol's file name: the `size` bytes
// of `data` hold the name (name_len bytes), a NUL, blanks, then the length in
// decimal. -1 when no digit follows; a larger number counts as INT32_MAX.
int32_t xfer_announced_length(const char* data, size_t size, size_t name_len);
// Formats a status text (at most 81 characters) for the message callback.
void xfer_message(xfer_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Shows progress, then reads every waiting key: the abort key sets -605 and
// ends the transfer. Non-zero when it aborted.
int xfer_check_abort(xfer_state& s);

// Reads what has arrived into the empty buffer, without waiting; 1 when nothing had.
int xfer_input_poll(xfer_port& p);
// 1 when no received byte is waiting.
inline int xfer_input_empty(xfer_port& p) { return p.head < p.tail ? 0 : xfer_input_poll(p); }
// With the buffer empty: takes what is waiting, or waits for more bytes (in
// clock ticks of 55 ms); the next byte or -8.
int xfer_fill_wait(xfer_port& p, int ms);
// The next received byte, or -8 when none came within ms milliseconds.
inline int xfer_get_char_timed(xfer_port& p, int ms) {
  if (p.head < p.tail) return p.in[p.head++];
  return xfer_fill_wait(p, ms);
}
// Queues bytes; while the line is full it waits, at most about 30 seconds in
// all, reporting "%d sec to WriteBuffer" every 5 seconds and checking the
// abort key (-16 when aborted). On time-out or a failed line: "Error sending
// buffer", result -612, -9.
int xfer_put_block_timed(xfer_state& s, const uint8_t* bytes, int count);
// The same for one byte ("%d sec left to WriteChar", result -615).
int xfer_put_char_timed(xfer_state& s, int byte);
// Reads and drops everything waiting.
void xfer_drain_input(xfer_port& p);

// The last component of a received name (after the last "\", "/" or ":"),
// at most 143 characters; "" when nothing usable is left.
std::string xfer_local_name(const char* name, size_t length);
// 1 when a file may be created under this name in the download directory:
// not empty, not "." or "..", no path separator, no control byte.
int xfer_name_is_safe(const std::string& name);
