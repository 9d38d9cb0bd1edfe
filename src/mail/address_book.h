// The address book, the 32 mailing lists and the carbon-copy table.
//
// Files, all DOS text files in the current user's directory, each opening
// with the line "ORU Version 1.12 - <its path> - <ctime text>" and a count
// line that readers pass over:
//   GE_ADDRE.BOK  entries "%-43s %010lu" (name in 30 columns, a blank, the
//                 address in 12, then the list mask), then one line
//                 "%-30s %-12s %010u" per list with members ("*" in column 31)
//   GE_MAILZ.BOK  32 lines "%-30s %-12s %u": list name, address, member count
//   GE_MAIL%c.BOK the member list of list c ("0".."9", "A".."V"): entry texts
//
// A list is numbered 0..31 and named by its character; its address is
// "*Mailing %c*". An entry's mask has bit n set when it belongs to list n.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct book_entry {
  char mark[2] = {' ', 0};  // ">" marked for deletion, else a blank
  char text[44] = {};       // name (30), a blank, address (12)
  uint32_t lists = 0;
};

struct mailing_list {
  char address[13] = {};  // "*Mailing %c*"
  char name[31] = {};
  int16_t members = 0;
};

// The book holds at most this many entries; loading stops there, and
// Insert refuses once the book is this full.
constexpr int BOOK_ENTRY_MAX = 499;
constexpr int LIST_COUNT = 32;

// The list character of list n: '0'..'9', 'A'..'V'; and back (-1: none).
char list_char(int n);
int list_number(char c);

// Fills the defaults ("*Mailing %c*", "<Not Defined>", 0; list V is the
// developers' team) and reads GE_MAILZ.BOK over them: 1, or 0 when it is
// missing.
int load_list_directory(std::span<mailing_list, LIST_COUNT> lists);
// Writes GE_MAILZ.BOK whole or not at all: 1, or 0 when it failed.
int save_list_directory(std::span<const mailing_list, LIST_COUNT> lists);

// The entries of GE_ADDRE.BOK in file order, at most `most`, its list lines
// passed over unless with_lists (a list line's text holds the list's name
// and address). Bytes that cannot be shown read as blanks. The entry lines
// past `most` go into rest as they stand, when it is given. False when the
// file is missing.
bool load_address_book(std::vector<book_entry>& book, bool with_lists = false, int most = BOOK_ENTRY_MAX,
                       std::vector<std::string>* rest = nullptr);
// Sorts by text, byte by byte, and marks every entry equal to the one
// before it with ">": the number marked.
int sort_address_book(std::vector<book_entry>& book);
// The two support entries a new book starts with, both on list V.
void seed_address_book(std::vector<book_entry>& book);
// The member counts: entries not marked ">" with the list's bit.
void count_list_members(const std::vector<book_entry>& book, std::span<mailing_list, LIST_COUNT> lists);
// Writes the book (entries not marked ">", then the entry lines of rest as
// they stand, then the list lines of lists with members), each file whole
// or not at all: 1, or 0 when it failed.
int save_address_book(const std::vector<book_entry>& book, std::span<const mailing_list, LIST_COUNT> lists,
                      std::span<const std::string> rest = {});
// Writes the member file of every list with members (an older file of a
// list without members stays): 1, or 0 when one failed.
int save_member_files(const std::vector<book_entry>& book, std::span<const mailing_list, LIST_COUNT> lists);

// The recipients the composer hands to the Carbon Copy To dialog and takes
// back after "Complete".
struct carbon_copy_table {
  char address[12][13];
  char name[12][31];
  int16_t hidden[12];
};
extern carbon_copy_table carbon_copies;

// The Address Book screen (the online desk's and the terminal's command).
void address_book_screen();
// The address book as a pick list: 1 with the chosen entry's or list's
// address (13 bytes) and name (31 bytes), trailing blanks removed; 0 when
// the book is missing (with the "Warning" sound) or nothing was chosen.
int pick_address(char* address, char* name);
// Edits carbon_copies: 1 after "Complete", 0 after Esc.
int carbon_copy_dialog();
