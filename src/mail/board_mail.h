// A board's offline mail desk: the letters of its QWK packets, listed a page
// at a time, read, replied to and packed into REP packets for the upload.
// The board directory's Mail button and Alt-M at a board call open it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The desk of the board with that name in the directory.
void run_board_mail(const std::string& board_name);

// Reads a packet at a host path into the board's desk and says what came
// in (and anything wrong with the packet). The count of new letters, -1
// when the packet could not be read.
long take_in_qwk_packet(const std::string& board_name, const std::string& host_path);

// The board's REP packet of the replies waiting, packed now: its host path,
// or "" when there are none (or no packet was read from that board yet;
// `why` says so). `packed` names the replies it holds, for
// board_replies_uploaded once the upload is reported complete.
std::string board_reply_packet(const std::string& board_name, std::vector<std::string>& packed, std::string& why);
void board_replies_uploaded(const std::string& board_name, const std::vector<std::string>& packed);
