// A board's offline mail: the letters read out of its QWK packets and the
// replies waiting to go back in a REP packet, kept in a directory of the
// current user's own ("USER1\BOARDS\DEMOBOAR-1A2B").
//
// Each letter is a file named by its conference and number ("7-1234.LTR"),
// so a packet of thousands never collides and reading the same packet twice
// adds nothing. INDEX.DAT lists them in fixed 256-byte rows (the order they
// arrived in), so a list screen reads only the rows it shows, however many
// letters there are. CONFS.LST keeps the board's conference names and its
// BBSID from the last packet. Replies are REPLY0001.REQ and on, until the
// upload that carried them is reported complete.
#pragma once
#include <string>
#include <vector>

#include "mail/qwk_packet.h"

// The board's directory (a DOS name) for a board's name in the directory;
// made when missing. Empty when it cannot be made.
std::string board_mail_dir(const std::string& board_name);

// One row of INDEX.DAT.
struct board_letter_row {
  int conference = 0;
  long number = 0;
  char status = '*';  // '*' unread, ' ' read, 'D' deleted
  std::string date, time, from, to, subject;
};
enum : int { BOARD_ROW_BYTES = 256 };

// Stores a packet's messages (killed ones left out) and its conference
// names. The count of letters new to this board, or -1 with `error` set.
long store_qwk_packet(const std::string& dir, const qwk_packet& packet, std::string& error);
// Reads the packet at a host path and stores it.
long store_qwk_packet_file(const std::string& dir, const std::string& host_path, std::string& error,
                           std::vector<std::string>& problems);

long board_letter_count(const std::string& dir);
// Rows first..first+count-1 (0-based), as many as there are.
std::vector<board_letter_row> read_board_rows(const std::string& dir, long first, long count);
bool set_board_row_status(const std::string& dir, long row, char status);
// The letter file of a row (a DOS name), as printing reads it.
std::string board_letter_file(const std::string& dir, const board_letter_row& row);
// Takes the rows marked 'D' out of the list and deletes their letters.
bool purge_deleted_board_letters(const std::string& dir);
// The whole letter of a row.
bool read_board_letter(const std::string& dir, const board_letter_row& row, qwk_message& out);

// The board's BBSID and conference names, from the last packet stored.
bool read_board_conferences(const std::string& dir, std::string& bbs_id, std::vector<qwk_conference>& out);
std::string conference_name(const std::vector<qwk_conference>& list, int number);

// Replies waiting to be sent.
bool queue_board_reply(const std::string& dir, const qwk_reply& reply);
// In the order they were written; `names` gets their file names.
std::vector<qwk_reply> queued_board_replies(const std::string& dir, std::vector<std::string>* names = nullptr);
// Packs the waiting replies into BBSID.REP in the board's directory: the
// packet's host path, or "" with `error` set (no replies, no BBSID yet).
// `packed` names the replies it holds.
std::string pack_board_replies(const std::string& dir, std::string& error, std::vector<std::string>& packed);
// After the upload was reported complete: the replies it carried are gone
// (replies written since stay).
void board_replies_sent(const std::string& dir, const std::vector<std::string>& packed);
