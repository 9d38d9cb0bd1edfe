// The message store: one DOS text file per message in the current user's
// directory, its basket told by the extension alone.
//
//   INN  In-Basket, unread          INO  In-Basket, read
//   STO  Archived Mail              CCM  Carbon Copy Mail
//   OUB  Out-Basket                 OUT  queued for the send script
//
// The base name is made from the time of creation (see name_message_file),
// so the screens list the newest message first by sorting names downwards.
// The first line of every message file is its 65-column index line:
// subject in 30 columns, a name in 30 columns, then "mm/dd".
//
// Routines that take a "name" take a file's name inside the current user's
// directory ("B7L14135.INN"); those that take a "path" take a full DOS path.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

// What the reader of received messages shows: 16691 bytes of fields (the
// compiler adds one byte before the 16-bit tag).
struct message_view {
  int16_t year;  // two digits, from the item line
  int16_t month;
  int16_t day;
  char item[8];        // item number
  char date_text[28];  // "Sun, Jul 21, 91 at  2:05 pm"
  char from_address[13];
  char from_name[31];
  char to_address[13];
  char to_name[31];
  char subject[31];
  char cc_address[12][13];
  char cc_name[12][31];
  int16_t tag;  // the composer mode digit of a message written by this system
  char text[16000];
};

// The composer's record of an outgoing message: 631 bytes of fields (one
// byte of alignment before each 16-bit group).
struct outgoing_header {
  char to_address[13];  // "*Mailing %c*" for a mailing list
  char to_name[31];     // recipient name, or the mailing list's name
  char subject[31];     // 25 characters go into the tag line
  int16_t cc_count;
  char cc_address[12][13];
  char cc_name[12][31];
  int16_t cc_hidden[12];  // 1 hidden (",BLIND"), 0 not
  int16_t mode;           // 0 new, 1 reply, 2 forward, 3 edit; the tag digit
};

// One row of a basket list (16 bytes). Status: "*" unread, blank, or a mark
// the screens set: "A" archive, "C" to Carbon Copy Mail, "D" delete, "R" read,
// "S" send. Address-book byte: blank, or anything else to add the sender.
struct basket_entry {
  char name[13];
  char status;
  char book;
  char end;  // terminator after the two mark bytes, so they print as a text
};
static_assert(sizeof(basket_entry) == 16);
// The entry's file name, without the zero bytes that fill its field.
std::string_view entry_name(const basket_entry& e);
// The status a listed file starts with: "*" for an unread message (INN),
// blank for any other.
char basket_status(std::string_view name);

// Baskets as list_basket numbers them.
enum { BASKET_IN = 0, BASKET_ARCHIVE = 1, BASKET_CARBON = 2, BASKET_OUT = 3 };
// A list holds at most this many entries (callers give room for 500).
constexpr int BASKET_MAX = 499;
// Loading a message text stops once it is longer than this, leaving room in
// the 16000-byte area for the last line read.
constexpr int MESSAGE_TEXT_STOP = 15910;

// A new message file's full path, "USER%X\%c%X%c%02d%03X" plus ".INN" (kind 0),
// ".OUT" (kind 1) or ".OUB" (any other kind): year letter ('A' + last digit),
// month in hex, day in base 36, hour, minute*60+second in hex, all of the
// local time. When a message of that base name exists in any basket, the next
// free second is taken, so two messages of one second keep apart and names
// still sort by time.
std::string name_message_file(int kind);

// Reads a received message into the record: 1, or 0 when it cannot be opened.
int read_received_message(std::string_view name, message_view& view);
// The same from an open file (read from its current position).
void read_received_message_from(FILE* f, message_view& view);

// The status character for an entry ('*' for an ".INN" file, else a blank);
// line gets its index line, or an empty text when the file cannot be opened.
// A file whose first line is the host's "Item" line (its capture never
// finished) gets an index line built from its headers, month blank-padded.
char received_list_line(const basket_entry& entry, std::string& line);

// Fills entries from the current user's directory: BASKET_IN (".IN*"),
// BASKET_ARCHIVE (".STO"), BASKET_CARBON (".CCM"), BASKET_OUT (".OUB").
// At most BASKET_MAX entries (fewer when entries is smaller), the newest by
// name when there are more; returns how many.
int list_basket(std::span<basket_entry> entries, int basket);

// After a received basket closes: adds the senders of entries whose
// address-book byte is set to "USER%X\GE_ADDRE.BOK", then renames by mark
// ("A" to STO, "C" to CCM, "R" to INO) or deletes ("D").
void apply_received_marks(std::span<const basket_entry> entries);

// Out-Basket: entries marked "S" become ".OUT"; returns how many.
int queue_marked_outgoing(std::span<const basket_entry> entries);
// Out-Basket: entries marked "D" are deleted.
void delete_marked_outgoing(std::span<const basket_entry> entries);

// 32 (a blank) with the first line of an outgoing file, its last character
// removed; 0 with "System Error" when the file cannot be opened.
int read_outgoing_index_line(std::string_view name, std::string& line);

// Writes the index line of a message just captured over its placeholder.
// The file must be open for update ("w+b"); it stays open.
void finish_received_index(FILE* f);

// Adds one uploaded message to this month's counter file
// "USER%X\ORUGE%d%02d.WRI" (an empty text is not counted) and returns the
// number of messages sent this month.
int sent_counter_add(long characters, int carbon_copies);
// Messages sent this month, read from the file on first use.
int sent_counter_get();
// The three values of the counter as last read or written.
struct sent_counter {
  int32_t characters;
  int16_t carbon_copies;
  int16_t messages;  // -1 until the file has been read
};
sent_counter sent_counter_values();
