// Favourite places: per user, twenty saved page moves with a description,
// a use count and the time of the last use, listed with the one used last
// on top. The file USER%X\FAVORITE.LST holds exactly the twenty records of
// 58 bytes each, little-endian:
//   0  rank (16-bit signed, 0 = used last; the records hold 0..19)
//   2  description, 36 characters and a terminator
//   39 move command sent to the service ("M8001;1"), 12 and a terminator;
//      empty marks a free record
//   52 times chosen (16-bit)
//   54 time of the last choice or of creation (32-bit, seconds since 1970)
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr int favorite_count = 20;
inline constexpr int favorite_record_size = 58;

struct favorite_place {
  int16_t rank = 0;
  char description[37] = "";
  char command[13] = "";
  uint16_t count = 0;
  uint32_t time = 0;
};
using favorite_list = favorite_place[favorite_count];

// The list a user without a file starts with: eight places of the service
// and twelve free records, every one stamped `now`.
void default_favorites(favorite_list& list, time_t now);
// Reads the current user's file. false when there is none (list untouched).
// A short or damaged file is read as far as it goes: the records it lacks
// are free ones stamped `now`, every text ends inside its field, and the
// ranks are put back to 0..19 in their old order; `repaired` tells that the
// list differs from the file.
bool read_favorites(favorite_list& list, time_t now, bool& repaired);
// Writes the twenty records in their order: true when written.
bool write_favorites(const favorite_list& list);

// The list line of a place (CP437, not yet notation-safe).
std::string favorite_line(const favorite_place& p);

// The Favorite Places screen. Non-zero when a place was chosen: out holds
// its move command and a carriage return; otherwise out is empty. The file
// is written when anything changed (always on first use).
int run_favorites(std::string& out);
// Favorite Places from the desk and the terminal: a chosen place is written
// into the terminal window and sent once the service is at its prompt; the
// "Warning" sound while not connected. 1 when the move was sent.
int go_to_favorite_place();
