// Screens and routines that a lower or sibling module reaches in a module
// that builds on it or beside it: the online desk and the terminal (term)
// open the mail desk (mail) and the index (index), the board directory and
// call (term) a board's mail desk (mail); the received-byte
// routines (session) hand host lines to the terminal writer and start the
// transfer window (term); the composer (mail) takes the keyboard macros
// (term). The program's start (main) fills the table once, before the
// launcher runs, and a debug build stops there on an entry left unset
// (main/links.h). A caller finding an entry unset plays the "Warning" sound
// (or, for the routines that only pass text on, does nothing).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"

struct window;

// The values the entries take and give, named for both sides of a link.
// basket of open_received_basket: BASKET_IN, BASKET_ARCHIVE, BASKET_CARBON
// (session/mailfile.h).
enum : int { INDEX_LEFT = 0, INDEX_GO = 1, INDEX_FETCH = 2 };                    // browse_index's answer
enum : int { TERMINAL_WINDOW = 0, CHAT_WINDOW = 1 };                             // terminal_write's target
enum : int { TERMINAL_PLAIN = 0, TERMINAL_AFTER_LOGON = 1, TERMINAL_CHAT = 2 };  // run_terminal's entry
enum : int { TRANSFER_XMODEM = 1, TRANSFER_YMODEM = 2, TRANSFER_ZMODEM = 3 };    // the transfer window's type
// The keyboard macros: a macro key ends the run of the window it was pressed
// in with MACRO_EXIT_FIRST + the macro's index (0 .. MACRO_KEY_COUNT - 1).
inline constexpr int MACRO_KEY_COUNT = 36;
inline constexpr int MACRO_EXIT_FIRST = 200;

struct feature_link_table {
  // Mail desk (src/mail).
  // basket In-Basket, Archived Mail or Carbon Copy Mail; returns when the
  // user leaves the list, its marks applied.
  void (*open_received_basket)(int basket) = nullptr;
  // The Out-Basket screen: the number of messages queued for sending.
  int (*open_out_basket)() = nullptr;
  // The composer with empty texts (the desk's Write, the terminal's Alt-W).
  int (*write_new_message)() = nullptr;
  void (*address_book_screen)() = nullptr;
  // A board's own mail desk, by the board's name in the directory (its Mail
  // button, Alt-M at the board).
  void (*run_board_mail)(const std::string& board_name) = nullptr;
  // A downloaded QWK packet (a host path) read into that board's desk, with
  // a message saying what came in: the new letters, -1 when unreadable.
  long (*take_in_qwk_packet)(const std::string& board_name, const std::string& host_path) = nullptr;
  // The board's waiting replies packed into its REP packet: the packet's
  // host path, "" with `why` when there is nothing to send; `packed` names
  // the replies, gone once board_replies_uploaded is told the upload ended.
  std::string (*board_reply_packet)(const std::string& board_name, std::vector<std::string>& packed,
                                    std::string& why) = nullptr;
  void (*board_replies_uploaded)(const std::string& board_name, const std::vector<std::string>& packed) = nullptr;

  // Index of services (src/index): INDEX_LEFT, INDEX_GO with the page (at
  // most 4 characters) in page[5], INDEX_FETCH: the index is missing and is
  // to be fetched.
  int (*browse_index)(char* page) = nullptr;

  // Terminal (src/term), for the received-byte routines of src/session.
  // One completed host line into the terminal window or the chat window.
  void (*terminal_write)(int target, const char* text) = nullptr;
  // Terminal mode (TERMINAL_AFTER_LOGON: wait for the logon script first);
  // start_session enters it after a logon.
  void (*run_terminal)(int entry) = nullptr;
  // The banner pick list that build_banner_list fills.
  void (*new_banner_list)() = nullptr;
  void (*add_banner_line)(const char* text, int line_number) = nullptr;
  void (*open_banner_list)() = nullptr;
  // The transfer window: XMODEM-CRC, YMODEM batch or ZMODEM batch; name ""
  // for batches; directory null or "" for the current one. Always 1.
  int (*start_download)(int type, const char* name, const char* directory, int port, int xon) = nullptr;
  int (*start_upload)(int type, const char* name, const char* directory, int port, int xon) = nullptr;

  // Keyboard macros (src/term), for the composer's and the bulletin reply's
  // editors: 1 when the key was a macro key (the run ends with
  // MACRO_EXIT_FIRST + index);
  // insert_macro_text answers 1 when the macro's file exists.
  int (*macro_key_routine)(window& w, key_word key) = nullptr;
  int (*insert_macro_text)(window& editor, int index) = nullptr;
};
extern feature_link_table feature_links;
