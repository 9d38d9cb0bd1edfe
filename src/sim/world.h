// The simulated service's data directory: accounts, mailboxes, bulletin
// boards, file libraries and the product listing, all plain text files.
//
// Layout (see data/hostsim.md):
//   accounts.txt                 ID|PASSWORD|MAIL|NAME|PROMPT|PAGELEN per line
//   next_item                    the next letter item number
//   mail/<MAIL>/<item>.let       one letter per file (header lines, blank, text)
//   mail/<MAIL>/files/<NAME>     XMODEM mail files waiting for their owner
//   boards/<key>/<n>.msg         bulletin board messages in posting order
//   libs/<key>/<NAME>            library files, offered in name order
//   products.txt                 the product listing in its block format
// Every file is replaced through a temporary file and a rename, and every
// change is made under one lock, so a call that dies half way never leaves a
// torn file and callers on several threads do not mix their writes.
#pragma once
#include <string>
#include <vector>

struct sim_account {
  std::string id;        // what the caller types at "U#="
  std::string password;  // compared exactly
  std::string mail;      // mail address, at most 12 characters
  std::string name;      // full name, at most 30 characters
  char prompt = '?';     // the caller's prompt character
  int page_length = 0;   // lines before a pause in long texts; 0 none
};

struct sim_address {
  std::string mail;
  std::string name;
};

struct sim_letter {
  long item = 0;
  int year = 1991, month = 7, day = 21, hour = 14, minute = 5;  // four-digit year
  sim_address from;
  std::vector<sim_address> to;  // first is the addressee; blind ones left out
  std::vector<sim_address> cc;  // shown carbon copies
  std::string subject;
  std::string list;               // mailing-list name, or empty
  std::vector<std::string> text;  // lines without line ends
  bool is_new = true;
};

struct sim_board_post {
  int number = 0;
  std::string from;  // mail address of the writer
  std::string date;  // "91/07/21 14:05"
  std::vector<std::string> text;
};

struct sim_library_file {
  std::string name;  // DOS name, upper case
  long size = 0;
  std::string path;  // host path
};

// The data directory's host path for a relative name.
std::string sim_path(const std::string& dir, const std::string& rel);

// Accounts. Adding replaces an account with the same ID.
bool sim_add_account(const std::string& dir, const sim_account& account);
std::vector<sim_account> sim_accounts(const std::string& dir);
bool sim_find_account(const std::string& dir, const std::string& id, sim_account& out);
bool sim_find_mail(const std::string& dir, const std::string& mail, sim_account& out);

// Mail. Delivery numbers the letter (item stays as given when non-zero) and
// returns the item number, 0 on failure.
long sim_deliver(const std::string& dir, const std::string& mailbox, sim_letter letter);
std::vector<sim_letter> sim_mailbox(const std::string& dir, const std::string& mailbox);
bool sim_mark_read(const std::string& dir, const std::string& mailbox, long item);
bool sim_delete_letter(const std::string& dir, const std::string& mailbox, long item);
int sim_new_letter_count(const std::string& dir, const std::string& mailbox);

// XMODEM mail files waiting for a mailbox.
bool sim_put_mail_file(const std::string& dir, const std::string& mailbox, const std::string& name,
                       const std::string& bytes);
std::vector<sim_library_file> sim_mail_files(const std::string& dir, const std::string& mailbox);
bool sim_remove_mail_file(const std::string& dir, const std::string& mailbox, const std::string& name);

// Bulletin boards.
int sim_post(const std::string& dir, const std::string& board, const sim_board_post& post);
std::vector<sim_board_post> sim_board(const std::string& dir, const std::string& board);

// Libraries.
bool sim_put_library_file(const std::string& dir, const std::string& library, const std::string& name,
                          const std::string& bytes);
std::vector<sim_library_file> sim_library(const std::string& dir, const std::string& library);

// The product listing: the stored one, or one generated from the seed.
std::string sim_product_listing(const std::string& dir, unsigned seed);
std::string sim_generate_listing(unsigned seed, int count);

// A text in upper case; a text without white space at either end.
std::string sim_upper(std::string s);
std::string sim_trim(const std::string& s);
// A DOS 8.3 name made from what a caller typed (upper case, no path, no
// odd characters); empty when nothing usable is left.
std::string sim_dos_name(const std::string& typed);
// A file replaced atomically: written to a temporary name (the file's name,
// ".tmp", the writing process's id, "." and a count), then renamed.
bool sim_write_file(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// Removes the temporary files under dir whose writing process has gone (a
// service killed while it wrote); those of running services stay. Returns
// how many it removed.
int sim_clear_stale_temporaries(const std::string& dir);
bool sim_read_file(const std::string& path, std::string& out);
