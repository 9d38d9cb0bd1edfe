// The ZMODEM batch sender (the published protocol, sending side), beside
// the receiver of term/zmodem.h and sharing its header readers.
//
// It starts the receiver ("rz\r" and ZRQINIT), takes its ZRINIT (buffer
// size and capabilities), then for each file sends ZFILE (name, length,
// date, mode) and the data from whatever position the receiver asks for
// (ZRPOS: 0, or where a partial file ends), in ZDATA frames of subpackets
// of at most 1024 bytes, then ZEOF; after the batch ZFIN and "OO". 32-bit
// CRCs when the receiver offers them, else 16-bit. A file that cannot be
// read is reported and skipped. All I/O goes through comm/xfer.h.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "term/zmodem.h"

// What the sender keeps besides the transfer state.
struct zmodem_sender {
  explicit zmodem_sender(xfer_state& state) : s(&state) {}
  xfer_state* s;
  uint8_t receiver_flags = 0;    // ZF0 of its ZRINIT: CANFDX, CANOVIO, CANFC32, ESCCTL, ESC8 ...
  uint16_t receiver_buffer = 0;  // bytes it takes before a ZCRCW (0: no limit)
  int block = 1024;              // the length of a data subpacket now
  // Per byte: 0 sent as it is, 1 always escaped (ZDLE, byte ^ 0x40), 2
  // escaped after "@" (CR and 0x8D, which some networks take "@" CR for).
  uint8_t escape[256] = {};
  uint8_t last_sent = 0;  // the last byte put on the line
  // Encoded bytes not queued on the line yet.
  std::unique_ptr<uint8_t[]> out;
  size_t out_len = 0;
  // The file being sent: its descriptor and a read-ahead chunk.
  int fd = -1;
  std::unique_ptr<uint8_t[]> chunk;
  uint32_t chunk_pos = 0;
  size_t chunk_len = 0;
  uint32_t confirmed = 0;           // the furthest position the receiver has confirmed
  uint32_t last_rpos = UINT32_MAX;  // the position of the last ZRPOS during data
  int clean_subpackets = 0;         // sent since the last restart
  // The file position the bytes handed to the line reach (from the last
  // ZRPOS taken on: what went out of our answer to it).
  uint32_t sent_to = 0;
  // A repeat of last_rpos before this much of our answer went out (none of
  // it, or less than the line held of ours then, and some) was asked
  // before the answer could reach the receiver: measured at each ZRPOS.
  uint32_t stale_limit = 0;
  // After a ZRPOS the line is taken as noisy: at most `window` bytes go
  // out past the last position the receiver confirmed, so that a retry
  // throws less away, until `clean_run` bytes more went through without one.
  uint32_t window = 0;
  uint32_t acked = 0;      // where the receiver's last ZACK or ZRPOS put it
  uint32_t unasked = 0;    // bytes since the last ZCRCQ while the window holds
  uint32_t clean_run = 0;  // bytes confirmed since the last ZRPOS
  bool ask_lost = false;   // no ZACK came for a while: the window does not hold
  int unreadable = 0;      // files reported and skipped
  uint64_t zrinit_ms = 0;  // when the receiver's last ZRINIT was taken
};

// Sends the files (host paths; relative ones lie in options.directory);
// 0 after a complete batch, else the result code that ended it. A file
// that could not be read was skipped and makes the result -604 at the end.
int ZmodemSend(serial_line& port, const std::vector<std::string>& files, xfer_message_fn message,
               xfer_progress_fn progress, int abort_key, const xfer_options& options = {});

// The steps of the sender, on a state prepared by zmodem_state.
void SendBatch(zmodem_sender& z, const std::vector<std::string>& files);
int GetReceiverInit(zmodem_sender& z);
int SendFileHeader(zmodem_sender& z, const std::string& info);
int SendFileData(zmodem_sender& z, uint32_t from);
int SendFinish(zmodem_sender& z);
void SendBinaryHeader(zmodem_sender& z, int type, const uint8_t data[4]);
void SendDataSubpacket(zmodem_sender& z, const uint8_t* data, int count, int end);
int ReadReceiverHeader(zmodem_sender& z);
int CheckReceiverInterrupt(zmodem_sender& z);
void SetEscapes(zmodem_sender& z, uint8_t receiver_flags);
int FlushOutput(zmodem_sender& z);

// SendFileHeader's answers besides a position.
inline constexpr int ZM_FILE_SKIPPED = -2;
inline constexpr int ZM_FILE_FAILED = -1;
