// One call to the simulated service: the line, the caller's state and the
// small input and output routines every part of the service uses.
//
// The call owns its descriptor for its whole life. Input is read only here,
// with the idle watch: after idle_warn_ms of silence the caller is warned, and
// after a further idle_drop_ms the line is dropped. Output turns "\n" into the
// service's "\r\n" line ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"
#include "sim/world.h"

enum sim_read : int {
  SIM_LINE = 1,   // a line was read (without its line end)
  SIM_BREAK = 2,  // the caller sent a break (byte 3)
  SIM_GONE = 0,   // the line dropped, was dropped for idleness, or failed
};

// What a part of the service hands back to the menu loop.
enum sim_flow : int {
  FLOW_OK = 0,        // done; show the current page's prompt
  FLOW_COMMAND = 1,   // a command for the menu loop is in call.pending
  FLOW_HELLO = 2,     // another user signs on in the same call
  FLOW_BYE = 3,       // the caller logged off
  FLOW_GONE = 4,      // the line is gone
  FLOW_PROMPTED = 5,  // done, and the page's prompt has been shown already
};

struct sim_call {
  int fd = -1;
  std::string dir;
  sim_options options;
  std::string input;  // received bytes not yet taken
  bool gone = false;  // the line dropped or we hung up
  bool idle_warned = false;
  bool last_cr = false;  // the last byte taken was a carriage return
  uint64_t last_input_ms = 0;
  bool output_aborted = false;  // a break cut a long text short

  sim_account user;  // valid once logged on
  uint64_t logon_ms = 0;
  int page = 1;              // the current page
  std::vector<int> history;  // pages left behind, for "P"
  bool in_basic = false;     // billing class of the current place
  std::string pending;       // a command a sub-mode passes back
};

uint64_t sim_now_ms();

// Output. Long texts pass abortable = true: a break from the caller then cuts
// them short (output_aborted is set) and ^S/^Q pause and resume them.
void sim_say(sim_call& call, std::string_view text, bool abortable = false);
// A long text paged by the caller's page length ("--More--" pauses).
void sim_say_long(sim_call& call, std::string_view text);
// The caller's prompt character after a text: "Command" gives "Command?".
void sim_prompt(sim_call& call, std::string_view text);

// Reads one line of at most max_len characters (the rest of a longer line
// is dropped). Nulls, line feeds after a carriage return and other control
// bytes are dropped; backspace and delete remove the last character.
int sim_read_line(sim_call& call, std::string& line, size_t max_len = 255);
// Throws away whatever the caller sends until ms of quiet (after a
// transfer); true when anything came.
bool sim_drain_input(sim_call& call, int quiet_ms);

// Page moves and the billing texts that go with them.
void sim_move_to(sim_call& call, int page, bool show_menu);
// The menu page or the prompt of the current page.
void sim_show_page(sim_call& call);
void sim_show_page_prompt(sim_call& call);
// Runs item number `item` of the current page.
int sim_run_item(sim_call& call, int item);
bool sim_page_exists(int page);
// The page a keyword names, or 0.
int sim_keyword_page(const std::string& word);
// Help text for the current page.
void sim_show_help(sim_call& call);

// The parts of the service, each entered from a page item.
int sim_mail_read_new(sim_call& call);
int sim_mail_index(sim_call& call);
int sim_mail_read_all(sim_call& call);
int sim_mail_read_item(sim_call& call);
int sim_mail_delete_item(sim_call& call);
int sim_mail_command(sim_call& call);
int sim_mail_file_download(sim_call& call);
int sim_mail_file_upload(sim_call& call);
int sim_board(sim_call& call, const std::string& board, const std::string& title);
int sim_chat(sim_call& call, const std::string& room, const std::string& title);
int sim_library_directory(sim_call& call, const std::string& library);
int sim_library_download(sim_call& call, const std::string& library);
int sim_library_upload(sim_call& call, const std::string& library);
int sim_index_listing(sim_call& call);
int sim_index_search(sim_call& call);
int sim_terminal_settings(sim_call& call);
int sim_change_password(sim_call& call);

// Collects typed text until "*S" (send) or a break and the editor prompt.
// Returns 1 with the lines to send, 0 cancelled, SIM_GONE-like -1 gone.
int sim_collect_text(sim_call& call, std::vector<std::string>& lines);

// Runs one lrzsz program with the line as its standard input and output, in
// directory cwd when given. Returns true when it exited with status 0. An
// incoming file (growing, a host path) that passes options.upload_limit bytes
// stops the transfer, or fails it when the program finished first.
bool sim_run_transfer(sim_call& call, const std::vector<std::string>& argv, const std::string& cwd = "",
                      const std::string& growing = "");

// The name of a file the caller is about to send: question asks for it, and
// what was typed is made a DOS name. False when there is none (no_name is
// said when nothing usable was typed); flow is then what the part returns.
bool sim_ask_upload_name(sim_call& call, const char* question, const char* no_name, std::string& name, int& flow);
// Receives one file by XMODEM into bytes, with the billing texts around the
// transfer; the partial file in the tmp folder is removed either way. Returns
// 1 received, 0 failed, -1 the line is gone (the clock text is then not sent).
int sim_receive_xmodem(sim_call& call, const char* what, std::string& bytes);

// A fresh file name in the data directory's tmp folder for an incoming file
// (the receivers take names relative to their working directory only).
std::string sim_temp_name(sim_call& call, const char* what);
std::string sim_temp_dir(sim_call& call);

// The number a caller typed (leading blanks skipped, at most 9 digits
// taken); -1 when the text does not start with a digit.
long sim_number(const std::string& typed);
// "91/07/21 14:05" for now.
std::string sim_stamp_text();
