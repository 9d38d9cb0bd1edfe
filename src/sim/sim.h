// The simulated GEnie service: one caller per call, served over a byte stream.
//
// The service keeps its whole state in a data directory (accounts, mailboxes,
// bulletin boards, file libraries, the product listing; layout in
// data/hostsim.md). It talks to one caller over a connected descriptor: the
// caller closing its end is a dropped line, the service closing its end is the
// far end hanging up (after "BYE" or the idle drop).
#pragma once
#include <string>

// The number the demo installation dials; the virtual modem maps it to
// sim_connect_embedded on the demo data directory.
inline constexpr const char* sim_demo_phone = "555-4363";
// The demo board: the service answering as a bulletin board by telnet at a
// built-in address the virtual modem dials (".invalid" never reaches a network).
inline constexpr const char* sim_demo_board_name = "oRu Demo Board";
inline constexpr const char* sim_demo_board_address = "demo.oru.invalid";
inline constexpr int sim_demo_board_port = 23;
// The demo account (user slot 1 of the demo installation).
// The ID fits the client's 8-character ID setting; mail goes by the address.
inline constexpr const char* sim_demo_id = "XTX99001";
inline constexpr const char* sim_demo_mail = "DEMO.USER";
inline constexpr const char* sim_demo_name = "Demo User";
inline constexpr const char* sim_demo_password = "DEMO";
// The account a new member signs up with: the offer code as ID and the
// sign-up password. Every demo world has it.
inline constexpr const char* sim_signup_id = "XJM11990";
inline constexpr const char* sim_signup_password = "GENIE";

// How one call behaves. Times in milliseconds; 0 disables the idle timers.
struct sim_options {
  unsigned seed = 1991;            // drives the generated listing and the chat room
  int idle_warn_ms = 600000;       // silence before "YOU HAVE BEEN IDLE TOO LONG...."
  int idle_drop_ms = 120000;       // further silence before the line is dropped
  int wake_up_limit_ms = 30000;    // a caller not woken the service by then is hung up on,
                                   // however steadily it sends other bytes
  int transfer_limit_ms = 300000;  // a file transfer that takes longer is killed
  long upload_limit = 4L << 20;    // bytes; a longer upload is stopped and dropped
};

// Serves one call on fd until the line drops or the caller logs off; closes fd.
// Never throws; a hostile or vanished caller ends the call, nothing more.
void sim_serve(int fd, const std::string& data_dir, const sim_options& options);

// A socketpair whose far end is served by a detached thread running one call
// with default options (or the given ones). Returns the caller's end, -1 on
// failure. The data directory is made (with the demo world) when missing.
int sim_connect_embedded(const std::string& data_dir);
int sim_connect_embedded(const std::string& data_dir, const sim_options& options);

// The demo board on a connected descriptor: telnet on fd (offers made at
// once, the caller's negotiation answered and taken out), an ANSI welcome
// screen, a menu and a file area of the demo world's IBM library files sent
// by ZMODEM (sz). Serves until the caller leaves; closes fd.
void sim_serve_demo_board(int fd, const std::string& data_dir);
// A socketpair whose far end is the demo board on a detached thread; the
// caller's end, -1 on failure.
int sim_connect_demo_board(const std::string& data_dir);

// Creates the demo world in data_dir when it holds no accounts yet: the demo
// account with new mail waiting, a second account, bulletin boards, a library
// with one file per protocol, an XMODEM mail file and the product listing.
// Returns true when the directory holds a usable world afterwards.
bool sim_make_demo(const std::string& data_dir);
