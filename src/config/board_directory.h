// The board directory, SYS\BOARDS.LST: the boards a user calls, in the INI
// layout today's BBS terminals keep their dialing directories in, so a user
// can copy a directory file in and the other program can still read ours:
//
//   [Some Board]
//   	Address        = bbs.example.org
//   	Port           = 23
//   	ConnectionType = Telnet
//   	UserName       = Jo
//   	Added          = Jan 01 2027 19:27:27
//   	LastConnected  = Never
//
// Section names and keys match without regard to case, blanks around them
// are ignored. Lines ORU does not understand (unknown keys, comments, damaged
// lines, text before the first section) are kept where they stand when the
// file is written again, and known keys keep the names they were written
// under. Passwords are kept as they stand (the other program must read them):
// the file is readable by its owner only.
//
// Pure: no screen. The caller reports failures.
#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* board_directory_file = "SYS\\BOARDS.LST";
// The directory lists at most this many boards; sections past it are kept in
// the file as they stand but not listed, and Add refuses once it is full.
inline constexpr int BOARD_MAX = 500;

enum board_connection : int {
  BOARD_SSH,  // also a section without a ConnectionType
  BOARD_TELNET,
  BOARD_RAW,
  BOARD_MODEM,    // Address is a phone number dialled through the user's modem
  BOARD_UNKNOWN,  // RLogin, TelnetS, Shell and the others: listed, never called
};

// The keys ORU reads, in the order it writes the ones a section lacks.
enum board_key : int {
  KEY_ADDRESS,
  KEY_PORT,
  KEY_CONNECTION_TYPE,
  KEY_USER_NAME,
  KEY_PASSWORD,
  KEY_SYSTEM_PASSWORD,
  KEY_TERMINAL_TYPE,
  KEY_COMMENT,
  KEY_DOWNLOAD_PATH,
  KEY_UPLOAD_PATH,
  KEY_ANSI_MUSIC,
  KEY_ADDED,
  KEY_LAST_CONNECTED,
  KEY_TOTAL_CALLS,
  KEY_PACKET_COMMAND,   // keystrokes that ask the board for a QWK mail packet ("Q^M")
  KEY_REPLY_COMMAND,    // keystrokes that make it take a REP packet
  KEY_SSH_KEY_FILE,     // ORU's own: the private key an ssh call logs on with
  KEY_SSH_OLD_CIPHERS,  // ORU's own: "Allow old ciphers" for an ssh call
  BOARD_KEY_COUNT,
  KEY_OTHER = -1,  // a line that is no known key: kept as it stands
};

// A line of a section as it was read (without its line end), and the known
// key it sets, if any.
struct board_line {
  int key = KEY_OTHER;
  std::string text;
};

struct board_entry {
  std::string name;
  std::string address;
  int port = 0;  // 0: the connection type's usual port
  board_connection type = BOARD_SSH;
  std::string type_name;  // as written ("Telnet", "RLogin"); empty when absent
  std::string user_name, password, system_password;
  std::string terminal_type, comment, download_path, upload_path, ansi_music;
  std::string packet_command, reply_command;
  time_t added = 0;           // 0: "Never"
  time_t last_connected = 0;  // 0: "Never"
  long total_calls = 0;
  std::string ssh_key_file;      // "" none
  bool ssh_old_ciphers = false;  // CBC ciphers, SHA-1 key exchange, ssh-rsa host keys

  std::string header;             // the "[name]" line as read; empty for a new entry
  std::vector<board_line> lines;  // the section's lines after its header, as read
};

struct board_directory {
  std::vector<std::string> preamble;  // lines before the first section
  std::vector<board_entry> boards;    // in file order, at most BOARD_MAX
  std::vector<std::string> beyond;    // the lines of sections past BOARD_MAX
  bool crlf = true;                   // line ends to write: those the file had
};

enum board_read_result : int {
  BOARDS_READ,        // the file was read
  BOARDS_MISSING,     // no file: an empty directory
  BOARDS_ENCRYPTED,   // not a text file in this layout: refused, never written
  BOARDS_UNREADABLE,  // the file exists but cannot be read
};

// The connection type named by a ConnectionType value (any case); empty is SSH.
board_connection board_connection_from_name(std::string_view name);
// "Telnet", "Raw", "SSH", "Modem"; "" for BOARD_UNKNOWN.
const char* board_connection_name(board_connection type);
// The port a call uses: the entry's, else 23 for telnet, 22 for ssh, 0 else.
int board_call_port(const board_entry& entry);

// True when bytes that cannot be in a text file of this layout (NUL and the
// other control bytes but tab, CR, LF, Esc and Ctrl-Z) make up the file: an
// encrypted or binary directory.
bool board_text_is_encrypted(std::string_view text);

// Reads a whole file's text. Never fails: what it cannot take is kept as it
// stands in the lines of the section it is in.
board_directory parse_board_directory(std::string_view text);
// The file text for a directory: what was read, with the known keys' values
// brought up to date (a value whose meaning did not change keeps its old
// text), keys a section lacks added after its last line, new entries last.
std::string format_board_directory(const board_directory& dir);

// Reads `path` (a DOS name). A file found readable by others is made the
// owner's only.
board_read_result read_board_directory(std::string_view path, board_directory& dir);
// Replaces the file in one step (a crash leaves the old file or the new one),
// readable by its owner only. False, errno saying why, when it cannot be
// written or when the file now there is encrypted (it is never overwritten).
bool write_board_directory(std::string_view path, const board_directory& dir);

// "Jan 01 2027 19:27:27" in local time; "Never" for 0. Reading takes either;
// false for anything else.
std::string board_date_text(time_t t);
bool parse_board_date(std::string_view text, time_t& out);

// Indexes of the listed boards sorted by name without regard to case (file
// order among equal names).
std::vector<int> board_order(const board_directory& dir);
// The index of the board of that name (without regard to case), -1 if none;
// `except` is passed over (the entry being edited).
int find_board(const board_directory& dir, std::string_view name, int except = -1);

// The bytes of keystrokes written in an entry ("Q^M"): "^" and a letter is
// that control key ("^M" Enter, "^[" Esc), "^^" a caret.
std::string board_keystrokes(std::string_view typed);
