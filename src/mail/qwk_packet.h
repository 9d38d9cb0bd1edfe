// QWK mail packets from boards, and the REP packets that carry replies back.
//
// A QWK packet is a ZIP archive. CONTROL.DAT is text, one item a line: the
// board's name, city, phone, sysop, "serial,BBSID", the packet's date, the
// user, a menu name, a NetMail conference, the message count, the number of
// conferences less one, then a number and a name line for each conference.
// MESSAGES.DAT is 128-byte blocks: the first is the producer's notice; each
// message is a header block followed by its text blocks, lines ended by
// 0xE3 and the last block padded with blanks (or NULs). The header:
//    0     status flag (' ' '-' public, '+' '*' private, ...)
//    1- 7  message number, ASCII          8-15  date MM-DD-YY
//   16-20  time HH:MM                    21-45  To
//   46-70  From                          71-95  Subject
//   96-107 password                     108-115 reference number, ASCII
//  116-121 block count including the header, ASCII
//  122     225 active, 226 killed       123-124 conference, 16-bit little-endian
//  125-126 the message's number in the packet   127 network tag
// A REP packet (BBSID.REP) holds BBSID.MSG in the same layout: its first
// block is the BBSID, and each reply's message-number field carries the
// conference number instead.
//
// The archives are read and written with libzip, loaded with the first
// packet rather than with the program; on a machine without it the routines
// below that open or write an archive fail with a message saying so.
//
// Readers never trust the archive: only the three member names above are
// read (nothing is extracted to disk, so names with paths do nothing), each
// member is read up to a bound whatever size the archive declares, and block
// counts that run past the end are cut off and reported.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct qwk_conference {
  int number = 0;
  std::string name;
};

struct qwk_message {
  char status = ' ';
  long number = 0;
  int conference = 0;
  std::string date;  // MM-DD-YY as the board wrote it
  std::string time;  // HH:MM
  std::string to, from, subject;
  long reference = 0;
  bool active = true;
  bool is_private = false;
  // Lines of the text joined with '\n'; kludge lines taken out of it.
  std::string text;
  // "@VIA: ...", "@MSGID: ..." and their kin, as they stood.
  std::vector<std::string> kludges;
};

struct qwk_packet {
  std::string board_name, city, phone, sysop, bbs_id, packet_date, user;
  std::vector<qwk_conference> conferences;
  std::vector<qwk_message> messages;
  // What was wrong with the packet but could be read past ("message 12's
  // block count runs past the end of MESSAGES.DAT").
  std::vector<std::string> problems;
};

// The library archives are read and written with.
inline constexpr const char* QWK_ZIP_LIBRARY = "libzip.so.4";

// Limits that keep a hostile packet from taking the machine.
enum : long {
  QWK_MAX_MEMBER_BYTES = 256L * 1024 * 1024,  // MESSAGES.DAT read at most this far
  QWK_MAX_MESSAGES = 200000,
  QWK_MAX_TEXT_BYTES = 1024L * 1024,  // one message's text
};

// The parts, from bytes already in memory.
bool parse_qwk_control(std::string_view control_dat, qwk_packet& out, std::string& error);
// Reads every message of MESSAGES.DAT. `headers_dat` may be empty; where it
// names a message (by its header's byte offset) its long To, From and
// Subject win over the 25-character fields.
void parse_qwk_messages(std::string_view messages_dat, std::string_view headers_dat, qwk_packet& out);

// Opens the archive at a host path and reads the packet. False with a
// message naming what was wrong when it is no packet at all.
bool read_qwk_packet(const std::string& host_path, qwk_packet& out, std::string& error);

// A reply to be sent to a board.
struct qwk_reply {
  int conference = 0;
  std::string to, from, subject;
  long reference = 0;
  bool is_private = false;
  std::string text;        // lines joined with '\n'
  std::string date, time;  // MM-DD-YY and HH:MM; now when empty
};

// The bytes of BBSID.MSG for these replies.
std::string build_rep_messages(std::string_view bbs_id, const std::vector<qwk_reply>& replies);
// Writes BBSID.REP (a ZIP holding BBSID.MSG) at a host path, through a file
// of its own beside it that replaces the path only when complete.
bool write_rep_packet(const std::string& host_path, std::string_view bbs_id, const std::vector<qwk_reply>& replies,
                      std::string& error);
// Reads a REP packet's replies back (the board side of the demo, and tests).
bool read_rep_packet(const std::string& host_path, std::string& bbs_id, std::vector<qwk_reply>& out,
                     std::string& error);
bool parse_rep_messages(std::string_view msg, std::string& bbs_id, std::vector<qwk_reply>& out, std::string& error);

// Builds a QWK packet's archive from parts (the demo board serves one).
bool write_qwk_archive(const std::string& host_path, const std::vector<std::pair<std::string, std::string>>& members,
                       std::string& error);
// The bytes of CONTROL.DAT and MESSAGES.DAT for a packet.
std::string build_qwk_control(const qwk_packet& p);
std::string build_qwk_messages(const qwk_packet& p);
