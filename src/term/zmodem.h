// The ZMODEM batch receiver (the published protocol, receiving side).
//
// It answers with hex headers (ZRINIT, ZACK, ZRPOS, ZFIN), offers 32-bit
// CRCs in its ZRINIT, accepts hex headers and binary headers with 16- or
// 32-bit CRC, data subpackets with the CRC of the header before them, and
// writes every announced file into the download directory under the last
// component of its name. It never runs commands from the sender. All I/O
// goes through the transfer framework of comm/xfer.h. The sender is
// term/zmodem_send.h.
#pragma once
#include "comm/xfer.h"

// Frame types and protocol bytes.
enum : int {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
};
inline constexpr int ZPAD = '*';
inline constexpr int ZDLE = 24;
inline constexpr int ZBIN = 'A';
inline constexpr int ZHEX = 'B';
inline constexpr int ZBIN32 = 'C';
inline constexpr int ZCRCE = 'h';
inline constexpr int ZCRCG = 'i';
inline constexpr int ZCRCQ = 'j';
inline constexpr int ZCRCW = 'k';
// Escaped forms of DEL and 0xFF.
inline constexpr int ZRUB0 = 'l';
inline constexpr int ZRUB1 = 'm';
// ZRINIT capability flags (its fourth data byte, ZF0).
enum : uint8_t {
  CANFDX = 0x01,
  CANOVIO = 0x02,
  CANBRK = 0x04,
  CANCRY = 0x08,
  CANLZW = 0x10,
  CANFC32 = 0x20,
  ESCCTL = 0x40,
  ESC8 = 0x80,
};
// How a ZMODEM start looks on the line: a receiver's ZRINIT as far as its
// type (it asks for files), a sender's ZRQINIT (it offers some).
inline constexpr char ZMODEM_RECEIVER_START[] =
    "**\x18"
    "B01";
inline constexpr char ZMODEM_SENDER_START[] =
    "**\x18"
    "B00";
// ZFILE's conversion option (ZF0): binary, nothing converted.
inline constexpr uint8_t ZCBIN = 1;
// ReadDataSubpacket: more than 1024 data bytes.
inline constexpr int ZM_SUBPACKET_TOO_LONG = -31;
// ReadDataSubpacket: the subpacket holds the signature of two subpackets run
// together by a lost ZDLE; its first data_length bytes are good. Ended
// mid-frame, the two parts had the lengths a sender gives its subpackets;
// ended by ZCRCE, the second one may be short and the sender's next header
// tells (merged_length and merged_end describe the whole).
inline constexpr int ZM_SUBPACKET_MERGED = -32;

// Receives a batch; 0 after ZFIN, else the result code that ended it.
int ZmodemReceive(serial_line& port, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                  const xfer_options& options = {});

// The steps of the receiver, on a state prepared as ZmodemReceive does.
void ReceiveBatch(xfer_state& s);
int GetFileName(xfer_state& s);
void ReadFileData(xfer_state& s);
int ReadFrameHeader(xfer_state& s);
int GetPad(xfer_state& s);
int GetHeaderType(xfer_state& s);
int ReadHeaderChar(xfer_state& s);
int ReadHexByte(xfer_state& s);
int ReadHexFrameHeaderData(xfer_state& s);
int ReadBinaryHeaderData(xfer_state& s);
int ReadBinary32HeaderData(xfer_state& s);
int ReadByte(xfer_state& s);
int ReadDataSubpacket(xfer_state& s);
int CheckSubpacketCrc(xfer_state& s, uint16_t crc);
int CheckSubpacketCrc32(xfer_state& s, uint32_t crc);
int SendHexHeader(xfer_state& s, int type, const uint8_t data[4]);
int SendPositionHeader(xfer_state& s, int type);

// One more error; past 50 the result becomes -610.
void zmodem_count_error(xfer_state& s);
// The position a header carries (ZP0 least significant).
int32_t header_position(const xfer_state& s);

// A state for the steps above: ZMODEM kind, callbacks, the port.
xfer_state zmodem_state(xfer_port& port, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                        const xfer_options& options);
