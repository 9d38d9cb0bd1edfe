// The mail desk's basket screens: the paged lists of the three received
// baskets (In-Basket, Archived Mail, Carbon Copy Mail), the Out-Basket, the
// Read Email screen and the notice for an empty basket.
//
// Marks live only in the entry array of an open list and reach the disk
// when the list closes (apply_received_marks, delete_marked_outgoing) or,
// for "S", when a send button of the Out-Basket is used.
#pragma once
#include <span>
#include <string>

#include "session/mailfile.h"

// basket: BASKET_IN, BASKET_ARCHIVE or BASKET_CARBON. Returns when the user
// leaves the list; its marks have then been applied.
void open_received_basket(int basket);

// The Out-Basket: the number of messages queued for sending (0 when none).
// The command that opens it runs send_queued_mail when that is not 0 and
// the line is connected.
int open_out_basket();

// Read Email on entries[current - 1]; current (1-based) follows Next and
// Back. Marks set here stay in the entries for the list to apply.
void read_message_screen(int& current, std::span<basket_entry> entries);

// "You have NO message available!" in a dialog titled by the basket (0..3).
void no_message_notice(int basket);

// Entries a list screen gives room for (a list holds BASKET_MAX).
constexpr int BASKET_ROOM = 500;

// Sets a mark byte to on, or back to a blank when it is on already.
inline void toggle_mark(char& mark, char on) { mark = mark == on ? ' ' : on; }

// Sorts a basket list the way the screens show it: file names in
// descending byte order, so the newest message comes first.
void sort_basket(std::span<basket_entry> entries);

// The In-Basket's carbon-copy rule: true when the sender column of an index
// line (from column 30) begins with name, compared over name's length
// without regard to case; never for an empty name.
bool sender_is_mailname(const std::string& index_line, const char* name);
