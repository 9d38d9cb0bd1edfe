/*
 * Turns the text of an INI-style board list into board entries and back, changing as little of the
 * text as it can. Parsing stores every section line beside the fields it sets, tagged with its
 * key; formatting walks those lines again and rewrites a line only when the field no longer
 * matches what its old text means. set_key and key_value are the two halves of that conversion,
 * and both directions depend on them agreeing. Reading and writing a file wrap these two steps and
 * refuse content that does not look like text. Helpers for dates, sorting, name lookup and
 * keystroke notation complete it.
 */
#include "config/board_directory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dosfile.h"

namespace {

// The names the keys are written under when a section lacks them.
constexpr const char* key_names[BOARD_KEY_COUNT] = {
    "Address",       "Port",       "ConnectionType", "UserName",     "Password",   "SystemPassword",
    "TerminalType",  "Comment",    "DownloadPath",   "UploadPath",   "ANSIMusic",  "Added",
    "LastConnected", "TotalCalls", "PacketCommand",  "ReplyCommand", "SSHKeyFile", "SSHAllowOldCiphers",
};

constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Carriage return is not a blank here, so the parser has to strip line ends before it trims or
// tests a line.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only A to Z, whatever the locale; bytes of accented or UTF-8 letters compare as they
// stand.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

int key_number(std::string_view name) {
  // The position in key_names is the board_key value itself, so that table and the enum must stay
  // in the same order and change together.
  for (int k = 0; k < BOARD_KEY_COUNT; ++k)
    if (same_text(name, key_names[k])) return k;
  return KEY_OTHER;
}

// A whole decimal number of at most nine digits, else -1.
long small_number(std::string_view s) {
  // The limit of nine digits keeps n at or below 999,999,999, which fits a 32-bit long without
  // overflow. A sign, an inner blank or an empty value gives -1, so callers can tell a bad value
  // from 0.
  if (s.empty() || s.size() > 9) return -1;
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A yes/no value: "true", "yes", "on" or "1" (any case) is yes.
bool board_flag(std::string_view v) {
  return same_text(v, "true") || same_text(v, "yes") || same_text(v, "on") || v == "1";
}

// Stores a value already trimmed by the caller. A number or date that does not parse becomes the
// field's unset value instead of an error: port "70000" gives 0, as an absent Port would. The text
// itself survives in the entry's line, so nothing the user wrote is lost by this.
void set_key(board_entry& e, int key, std::string_view value) {
  std::string v(value);
  switch (key) {
    case KEY_ADDRESS: e.address = v; break;
    case KEY_PORT: {
      long n = small_number(value);
      e.port = n >= 1 && n <= 65535 ? static_cast<int>(n) : 0;
      break;
    }
    case KEY_CONNECTION_TYPE:
      // The written name is kept beside the enum because BOARD_UNKNOWN alone could not be turned
      // back into text such as "RLogin".
      e.type_name = v;
      e.type = board_connection_from_name(value);
      break;
    case KEY_USER_NAME: e.user_name = v; break;
    case KEY_PASSWORD: e.password = v; break;
    case KEY_SYSTEM_PASSWORD: e.system_password = v; break;
    case KEY_TERMINAL_TYPE: e.terminal_type = v; break;
    case KEY_COMMENT: e.comment = v; break;
    case KEY_DOWNLOAD_PATH: e.download_path = v; break;
    case KEY_UPLOAD_PATH: e.upload_path = v; break;
    case KEY_ANSI_MUSIC: e.ansi_music = v; break;
    case KEY_PACKET_COMMAND: e.packet_command = v; break;
    case KEY_REPLY_COMMAND: e.reply_command = v; break;
    case KEY_ADDED:
      if (!parse_board_date(value, e.added)) e.added = 0;
      break;
    case KEY_LAST_CONNECTED:
      if (!parse_board_date(value, e.last_connected)) e.last_connected = 0;
      break;
    case KEY_TOTAL_CALLS: {
      long n = small_number(value);
      e.total_calls = n > 0 ? n : 0;
      break;
    }
    case KEY_SSH_KEY_FILE: e.ssh_key_file = v; break;
    case KEY_SSH_OLD_CIPHERS: e.ssh_old_ciphers = board_flag(v); break;
  }
}

// The canonical text of a field, used both for writing and for comparing two entries' values. Any
// new key needs a case here and in set_key, or its changes would not reach the file.
std::string key_value(const board_entry& e, int key) {
  switch (key) {
    case KEY_ADDRESS: return e.address;
    case KEY_PORT: return e.port ? std::to_string(e.port) : std::string();
    // A known type gives its standard spelling, so "telnet" and "Telnet" compare equal; an unknown
    // one gives back the words it was read with.
    case KEY_CONNECTION_TYPE: return e.type == BOARD_UNKNOWN ? e.type_name : board_connection_name(e.type);
    case KEY_USER_NAME: return e.user_name;
    case KEY_PASSWORD: return e.password;
    case KEY_SYSTEM_PASSWORD: return e.system_password;
    case KEY_TERMINAL_TYPE: return e.terminal_type;
    case KEY_COMMENT: return e.comment;
    case KEY_DOWNLOAD_PATH: return e.download_path;
    case KEY_UPLOAD_PATH: return e.upload_path;
    case KEY_ANSI_MUSIC: return e.ansi_music;
    case KEY_PACKET_COMMAND: return e.packet_command;
    case KEY_REPLY_COMMAND: return e.reply_command;
    case KEY_ADDED: return board_date_text(e.added);
    case KEY_LAST_CONNECTED: return board_date_text(e.last_connected);
    case KEY_TOTAL_CALLS: return std::to_string(e.total_calls);
    case KEY_SSH_KEY_FILE: return e.ssh_key_file;
    case KEY_SSH_OLD_CIPHERS: return e.ssh_old_ciphers ? "true" : "false";
  }
  return {};
}

// What an entry of a section that lacks the key holds.
bool key_is_unset(const board_entry& e, int key) {
  // Comparing against a default entry through key_value makes a port of 0, type SSH, a date of
  // "Never", zero calls and a false flag all count as unset.
  board_entry fresh;
  return key_value(e, key) == key_value(fresh, key);
}

// "[name]" (blanks around allowed): the name, or false.
bool section_name(std::string_view line, std::string& name) {
  std::string_view t = trim(line);
  // Three characters is the least a header can have, as in "[a]". "[]" and "[ ]" are refused and
  // so end up as ordinary lines of the section above them.
  if (t.size() < 3 || t.front() != '[' || t.back() != ']') return false;
  std::string_view inside = trim(t.substr(1, t.size() - 2));
  if (inside.empty()) return false;
  name = std::string(inside);
  return true;
}

// A key's line written anew: its old text up to the value, or a tab and the
// key padded as the other program writes it.
std::string key_line(const board_line* old, int key, const std::string& value) {
  if (old) {
    // Only lines the parser tagged with a known key come here, and it tags none without a "=", so
    // the search finds one. Keeping everything up to the value preserves the user's indent, key
    // spelling and alignment: "port =  23" changed to 2323 becomes "port =  2323".
    size_t eq = old->text.find('=');
    size_t start = eq + 1;
    while (start < old->text.size() && is_blank(old->text[start])) ++start;
    return old->text.substr(0, start) + value;
  }
  char head[40];
  // The width pads short names and does not cut long ones: "Port" gets eleven blanks, while the 18
  // letters of "SSHAllowOldCiphers" push the "=" to the right. The longest result is 21
  // characters, well within head.
  std::snprintf(head, sizeof head, "\t%-15s= ", key_names[key]);
  return head + value;
}

void format_entry(const board_entry& e, const char* eol, std::string& out) {
  std::string old_name;
  // The header line is reused, with any blanks it had, only while it still names the board
  // exactly; a rename, even one of case alone, writes a new header.
  bool keep_header = !e.header.empty() && section_name(e.header, old_name) && old_name == e.name;
  out += (keep_header ? e.header : "[" + e.name + "]") + eol;

  bool present[BOARD_KEY_COUNT] = {};
  std::vector<std::string> lines;
  for (const board_line& l : e.lines) {
    if (l.key == KEY_OTHER) {
      lines.push_back(l.text);
      continue;
    }
    present[l.key] = true;
    // A value that still means what it meant keeps its text ("telnet",
    // "0023", a date the other program wrote).
    std::string_view old_value = trim(std::string_view(l.text).substr(l.text.find('=') + 1));
    // The old text is read into an empty entry and both sides are compared in canonical form.
    // "0023" reads as 23 and matches a port of 23, so the line stays; if the port is now 2323,
    // only the value part is replaced. An unparsable date reads as 0 and likewise stays until the
    // field is given a real date.
    board_entry scratch;
    set_key(scratch, l.key, old_value);
    std::string now = key_value(e, l.key);
    lines.push_back(key_value(scratch, l.key) == now ? l.text : key_line(&l, l.key, now));
  }
  // Keys the section lacks go after its last line that is not blank.
  size_t at = lines.size();
  while (at > 0 && trim(lines[at - 1]).empty()) --at;
  std::vector<std::string> added;
  // Only parsed entries have a header line, so an empty one marks an entry made by the program.
  // Such an entry gets the basic keys even when they hold defaults; a section from the file gains
  // only keys that carry a value.
  bool fresh = e.header.empty();
  for (int k = 0; k < BOARD_KEY_COUNT; ++k) {
    if (present[k]) continue;
    bool always = fresh && (k == KEY_ADDRESS || k == KEY_CONNECTION_TYPE || k == KEY_ADDED || k == KEY_LAST_CONNECTED ||
                            k == KEY_TOTAL_CALLS);
    // A section without a ConnectionType is SSH: an SSH entry read that way needs none.
    if (always || !key_is_unset(e, k)) added.push_back(key_line(nullptr, k, key_value(e, k)));
  }
  // Inserting at that point keeps the blank lines that separate sections at the end: with lines
  // Address, Port and an empty one, a new Comment goes in third and the empty line stays last.
  lines.insert(lines.begin() + static_cast<long>(at), added.begin(), added.end());
  for (const std::string& l : lines) out += l + eol;
}

}  // namespace

board_connection board_connection_from_name(std::string_view name) {
  std::string_view t = trim(name);
  if (t.empty() || same_text(t, "SSH")) return BOARD_SSH;
  if (same_text(t, "Telnet")) return BOARD_TELNET;
  if (same_text(t, "Raw")) return BOARD_RAW;
  if (same_text(t, "Modem")) return BOARD_MODEM;
  return BOARD_UNKNOWN;
}

const char* board_connection_name(board_connection type) {
  switch (type) {
    case BOARD_SSH: return "SSH";
    case BOARD_TELNET: return "Telnet";
    case BOARD_RAW: return "Raw";
    case BOARD_MODEM: return "Modem";
    case BOARD_UNKNOWN: break;
  }
  return "";
}

int board_call_port(const board_entry& entry) {
  if (entry.port) return entry.port;
  if (entry.type == BOARD_TELNET) return 23;
  if (entry.type == BOARD_SSH) return 22;
  return 0;
}

bool board_text_is_encrypted(std::string_view text) {
  // One NUL settles it at once. Other control bytes must exceed one in 64: a text of 6400 bytes
  // passes with 100 of them and is refused with 101. An empty text passes.
  size_t control = 0;
  for (unsigned char c : text) {
    if (c == 0) return true;
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1B && c != 0x1A) || c == 0x7F) ++control;
  }
  // A stray control byte is a damaged line; many of them are not text at all.
  return control > 0 && control * 64 > text.size();
}

board_directory parse_board_directory(std::string_view text) {
  board_directory dir;
  while (!text.empty() && text.back() == 0x1A) text.remove_suffix(1);  // a DOS end-of-file mark
  size_t first_lf = text.find('\n');
  // The first line end decides for the whole file, so a file with mixed ends is written back with
  // one kind. Text without any line feed gets CR LF.
  dir.crlf = first_lf == std::string_view::npos || (first_lf > 0 && text[first_lf - 1] == '\r');
  board_entry* current = nullptr;
  bool past_limit = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    // Stepping past the line feed ends the loop when the text ends in one, so no extra empty line
    // is stored and repeated saves do not make the file grow.
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // its line end, and CRs a LF file cannot keep

    std::string name;
    if (section_name(line, name)) {
      // Once set, this stays set: the header of the first section past the limit and every line
      // after it go to beyond in their order, and come out again after the listed boards.
      past_limit = past_limit || dir.boards.size() >= static_cast<size_t>(BOARD_MAX);
      if (past_limit) {
        current = nullptr;
        dir.beyond.emplace_back(line);
        continue;
      }
      // The vector may move its elements as it grows, but current is replaced in the same step, so
      // it does not point at a moved entry.
      current = &dir.boards.emplace_back();
      current->name = name;
      current->header = std::string(line);
      continue;
    }
    if (past_limit) {
      dir.beyond.emplace_back(line);
      continue;
    }
    if (!current) {
      dir.preamble.emplace_back(line);
      continue;
    }
    board_line l{KEY_OTHER, std::string(line)};
    std::string_view t = trim(line);
    size_t eq = t.find('=');
    if (!t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string_view::npos) {
      int key = key_number(trim(t.substr(0, eq)));
      // The first line of a key counts; a repeated one is kept as it stands.
      bool seen = false;
      for (const board_line& o : current->lines) seen = seen || o.key == key;
      if (key != KEY_OTHER && !seen) {
        // Only the first line of a key gets its tag. A repeat stays KEY_OTHER, so it neither
        // overrides the field nor is rewritten when the field changes.
        l.key = key;
        set_key(*current, key, trim(t.substr(eq + 1)));
      }
    }
    current->lines.push_back(std::move(l));
  }
  return dir;
}

std::string format_board_directory(const board_directory& dir) {
  const char* eol = dir.crlf ? "\r\n" : "\n";
  std::string out;
  for (const std::string& l : dir.preamble) out += l + eol;
  for (const board_entry& e : dir.boards) format_entry(e, eol, out);
  for (const std::string& l : dir.beyond) out += l + eol;
  return out;
}

board_read_result read_board_directory(std::string_view path, board_directory& dir) {
  // Cleared first, so every result other than BOARDS_READ leaves the caller an empty directory,
  // not the previous one.
  dir = board_directory{};
  std::string host = dos_host_path(path);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return errno == ENOENT ? BOARDS_MISSING : BOARDS_UNREADABLE;
  if (!S_ISREG(st.st_mode)) return BOARDS_UNREADABLE;
  // Passwords are in it: nobody but its owner reads it.
  if ((st.st_mode & 07777) != 0600) chmod(host.c_str(), 0600);
  std::string text;
  if (!dos_read_file(path, text)) return BOARDS_UNREADABLE;
  if (board_text_is_encrypted(text)) return BOARDS_ENCRYPTED;
  dir = parse_board_directory(text);
  return BOARDS_READ;
}

bool write_board_directory(std::string_view path, const board_directory& dir) {
  std::string now;
  // The file is examined again at the time of writing, since it may have been replaced after it
  // was read. A file that cannot be read, such as one that does not exist yet, does not stop the
  // write.
  if (dos_read_file(path, now) && board_text_is_encrypted(now)) {
    errno = EPERM;
    return false;
  }
  return dos_replace_file(path, format_board_directory(dir), true);
}

std::string board_date_text(time_t t) {
  if (t == 0) return "Never";
  struct tm tm {};
  localtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%s %02d %04d %02d:%02d:%02d", month_names[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

bool parse_board_date(std::string_view text, time_t& out) {
  std::string_view t = trim(text);
  if (same_text(t, "Never")) {
    out = 0;
    return true;
  }
  // "Jan 01 2027 19:27:27"
  if (t.size() != 20 || t[3] != ' ' || t[6] != ' ' || t[11] != ' ' || t[14] != ':' || t[17] != ':') return false;
  int month = -1;
  for (int m = 0; m < 12; ++m)
    if (same_text(t.substr(0, 3), month_names[m])) month = m;
  long day = small_number(t.substr(4, 2)), year = small_number(t.substr(7, 4));
  long hour = small_number(t.substr(12, 2)), minute = small_number(t.substr(15, 2));
  long second = small_number(t.substr(18, 2));
  if (month < 0 || day < 1 || day > 31 || year < 1970 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60)
    return false;
  struct tm tm {};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = month;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  // A negative value lets mktime work out whether daylight saving time applied on that date; 0
  // would shift summer times by an hour where it is observed.
  tm.tm_isdst = -1;
  time_t v = mktime(&tm);
  // 0 is kept for "Never" and mktime reports failure as -1, so neither may come out as a real
  // date. out is left untouched on failure.
  if (v <= 0) return false;
  out = v;
  return true;
}

std::vector<int> board_order(const board_directory& dir) {
  std::vector<int> order(dir.boards.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const std::string &x = dir.boards[a].name, &y = dir.boards[b].name;
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) { return lower(p) < lower(q); });
  });
  return order;
}

int find_board(const board_directory& dir, std::string_view name, int except) {
  // Stored names were trimmed when parsed, so only the name asked for is trimmed here. The default
  // except of -1 matches no index and passes over nothing.
  for (size_t i = 0; i < dir.boards.size(); ++i)
    if (static_cast<int>(i) != except && same_text(trim(name), dir.boards[i].name)) return static_cast<int>(i);
  return -1;
}

std::string board_keystrokes(std::string_view typed) {
  std::string out;
  for (size_t i = 0; i < typed.size(); ++i) {
    char c = typed[i];
    if (c == '^' && i + 1 < typed.size()) {
      // The second character is consumed with the caret. "Q^M" gives Q and byte 13, as M is 77 and
      // "@" is 64; "^m" gives the same. "^@" puts a NUL into the result, so callers must go by its
      // length. A pair with no meaning, such as "^1", and a caret at the very end are kept as
      // typed.
      char n = typed[++i];
      if (n == '^') out.push_back('^');
      else if (n >= '@' && n <= '_') out.push_back(static_cast<char>(n - '@'));
      else if (n >= 'a' && n <= 'z') out.push_back(static_cast<char>(n - 'a' + 1));
      else out.append({'^', n});
      continue;
    }
    out.push_back(c);
  }
  return out;
}
