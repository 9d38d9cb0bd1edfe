// The demo board's offline mail: a message base of a few conferences in the
// world's "board" folder, handed out as a QWK packet and added to from the
// REP packets callers upload.
//   board/base.dat   the messages, in MESSAGES.DAT's block layout
#pragma once
#include <string>

// The demo board's BBSID.
extern const char sim_board_bbs_id[];

// Writes the caller's packet (every message of the base) as BBSID.QWK into
// `out_dir`: its host path, or "" when it cannot be made.
std::string sim_board_packet(const std::string& world_dir, const std::string& out_dir, const std::string& user_name);
// Posts the replies of an uploaded REP packet, each under the next number
// of its conference and from `user_name`: how many were posted, -1 when the
// file is no REP packet for this board.
int sim_board_post_replies(const std::string& world_dir, const std::string& rep_path, const std::string& user_name);
