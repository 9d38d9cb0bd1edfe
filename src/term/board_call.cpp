#include "term/board_call.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "comm/vmodem.h"
#include "config/settings.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/ticks.h"
#include "session/feature_links.h"
#include "session/text_matcher.h"
#include "term/board_screen.h"
#include "term/board_ssh.h"
#include "term/macros.h"
#include "term/online_helpers.h"
#include "term/transfer_window.h"
#include "term/zmodem.h"
#include "ui/dialog.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

// What the key-wait hook hands the call's loop when the line needs it (a
// ZMODEM start, the board hanging up): no key makes it.
constexpr key_word board_line_event = 0x46E0;
// The status line's row, under the board's 24.
constexpr int status_row = board_rows;
constexpr uint8_t status_attr = 0x70;
// A dial waits this long for the modem's answer (the modem's own wait for
// carrier is shorter and ends it first).
constexpr uint64_t dial_wait_ms = 60000;

// The state of one board call.
struct board_call {
  const board_entry* entry = nullptr;
  int port = BOARD_PORT;
  std::unique_ptr<board_screen> screen = std::make_unique<board_screen>();
  uint64_t connect_ms = 0;
  text_matcher zmodem_start;     // "**" ZDLE "B00": the sender's first header
  bool zmodem_waiting = false;   // seen; the loop starts the download
  text_matcher zmodem_receiver;  // "**" ZDLE "B01": a receiver asking for files
  bool upload_waiting = false;   // seen; the loop asks which files go
  bool line_gone = false;        // the board hung up (carrier dropped)
  FILE* capture = nullptr;
  time_t status_second = 0;  // the time the status line shows
  // A window of ORU's lies over the board (a message, the file prompt, the
  // scroll-back): the board's bytes are taken but not drawn, and a ZMODEM
  // start or a hang-up waits for the call's loop.
  bool nested = false;
  // Alt-M asked the board for its mail packet: once it is read in, the
  // board's mail desk opens.
  bool mail_asked = false;
  // Alt-M's REP packet, waiting for the board's receiver to start, and the
  // replies it holds (gone once its upload is complete); then the packet
  // is asked for.
  std::string reply_packet;
  std::vector<std::string> packed_replies;
  // After the REP upload the packet is asked for once the board has been
  // quiet a moment (it answers the upload and shows its prompt first: keys
  // sent sooner would be lost to its receiver's end).
  bool ask_when_quiet = false;
  uint64_t last_byte_ms = 0;
};
constexpr uint64_t quiet_before_asking_ms = 1000;

// While it lives, the call is nested.
struct over_board {
  board_call& c;
  explicit over_board(board_call& call) : c(call) { c.nested = true; }
  ~over_board() { c.nested = false; }
};
board_call* active = nullptr;

// ---- the status line ----

std::string online_time(const board_call& c) {
  uint64_t s = (clock_ms() - c.connect_ms) / 1000;
  char t[24];
  std::snprintf(t, sizeof t, "%lu:%02lu:%02lu", static_cast<unsigned long>(s / 3600),
                static_cast<unsigned long>(s / 60 % 60), static_cast<unsigned long>(s % 60));
  return t;
}

void draw_status(board_call& c) {
  text_screen& t = screen();
  if (t.rows <= status_row) return;
  std::string name = c.entry->name.substr(0, 26);
  char line[128];
  std::snprintf(line, sizeof line, " %-26s \xB3 %8s \xB3 %-3s \xB3 %-7s \xB3 Alt-H Hang up  F1 Help", name.c_str(),
                online_time(c).c_str(), c.capture ? "CAP" : "", c.line_gone ? "OFFLINE" : "ONLINE");
  std::string text(line);
  text.resize(static_cast<size_t>(t.cols), ' ');
  for (int col = 0; col < t.cols; ++col) t.at(status_row, col) = cell{static_cast<uint8_t>(text[col]), status_attr};
  ++t.version;
  c.status_second = wall_time();
}

void draw_all(board_call& c) {
  board_screen_draw(*c.screen);
  draw_status(c);
}

// ---- what the board sends ----

void send_bytes(board_call& c, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) port_put_char(c.port, static_cast<uint8_t>(bytes[i]));
}

// Bytes from the line: onto the board screen and into the capture file, up
// to a ZMODEM start (the rest is the sender's header, which the receiver
// does not need: it answers with its own).
void take_bytes(board_call& c, const uint8_t* bytes, int n) {
  int shown = n;
  for (int i = 0; i < n; ++i) {
    if (c.zmodem_start.feed(bytes[i])) {
      c.zmodem_waiting = true;
      shown = std::max(0, i + 1 - static_cast<int>(c.zmodem_start.length));
      break;
    }
    if (c.zmodem_receiver.feed(bytes[i])) {
      c.upload_waiting = true;
      shown = std::max(0, i + 1 - static_cast<int>(c.zmodem_receiver.length));
      break;
    }
  }
  if (c.capture) std::fwrite(bytes, 1, static_cast<size_t>(shown), c.capture);
  board_screen_feed(*c.screen, bytes, static_cast<size_t>(shown));
  std::string replies;
  board_screen_take_replies(*c.screen, replies);
  if (!replies.empty()) send_bytes(c, replies.data(), replies.size());
  board_screen_play_sounds(*c.screen);
}

// The key-wait hook while a call is on: whatever the board sent reaches the
// screen as it arrives, the status line keeps time.
void ask_for_mail_packet(board_call& c);

int board_poll(int code) {
  if (!active || (code != 0 && code != 1)) return UI_NO_KEY;
  board_call& c = *active;
  const int event = c.nested ? static_cast<int>(UI_NO_KEY) : static_cast<int>(board_line_event);
  if (c.zmodem_waiting || c.upload_waiting || c.line_gone) return event;
  uint8_t buf[4096];
  int n = port_read_block(c.port, buf, sizeof buf, 0);
  if (n > 0) c.last_byte_ms = clock_ms();
  if (n <= 0 && c.ask_when_quiet && !c.nested && clock_ms() - c.last_byte_ms >= quiet_before_asking_ms) {
    c.ask_when_quiet = false;
    ask_for_mail_packet(c);
  }
  if (n > 0) {
    take_bytes(c, buf, n);
    if (!c.nested) draw_all(c);
  } else if (c.status_second != wall_time() && !c.nested) {
    draw_status(c);
  }
  if (c.zmodem_waiting || c.upload_waiting) return event;
  serial_line* line = port_line(c.port);
  if (n <= 0 && (!line || !line->carrier() || port_line_gone(c.port))) {
    c.line_gone = true;
    return event;
  }
  return n == static_cast<int>(sizeof buf) ? UI_NO_KEY_MORE : UI_NO_KEY;
}

// ---- making the call ----

// Opens the port a call of this entry goes over and gives the number its
// modem dials. Telnet and raw entries use the built-in modem's network side
// whatever COM port is set; a Modem entry dials through the user's modem.
// The port, or -1 when the entry's type cannot be called (a message said why).
int open_board_port(const board_entry& e, std::string& dial) {
  switch (e.type) {
    case BOARD_TELNET:
    case BOARD_RAW: {
      dial = e.address + ":" + std::to_string(board_call_port(e));
      network_options net;
      net.telnet = e.type == BOARD_TELNET;
      if (!e.terminal_type.empty()) net.terminal_type = e.terminal_type;
      net.columns = board_cols;
      net.rows = board_rows;
      if (port_open_line(BOARD_PORT, open_virtual_modem(2400, net), 65536, 16384) < 0) return -1;
      return BOARD_PORT;
    }
    case BOARD_MODEM:
      dial = e.address;
      if (!port_device_available(PORT) || port_open(PORT, 3, 65536, 16384, line_speed(BAUD), 0, 1, 8, 1, 1) < 0) {
        sound_error();
        message_ok("\n  The modem's port cannot be opened.  \n");
        return -1;
      }
      if (RTS) port_rtscts(PORT, 30, 70, 1, 1);
      if (XON) port_xonxoff_on(PORT, 30, 70, 0, 0);
      modem_set_dial_mode(PORT, DIAL == 1 ? DIAL_PULSE : DIAL_TONE);
      if (INIT[0]) modem_command_wait(PORT, INIT);
      return PORT;
    case BOARD_SSH: return open_ssh_board_port(e);  // connected once open: nothing to dial
    case BOARD_UNKNOWN: break;
  }
  sound_warning();
  return -1;
}

bool starts_with(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// Dials and waits for the modem's answer under a "Calling" message, Esc
// giving up. The modem's result line, "" when the user gave up.
std::string dial_board(const board_entry& e, int port, const std::string& dial) {
  if (!dial_string_is_safe(dial.c_str())) return "NO DIALTONE";
  window* m = show_message("\n  Calling " + e.name.substr(0, 40) + "...  \n\n  Esc gives up.  \n");
  modem_dial(port, dial.c_str());
  std::string line, result;
  uint64_t start = clock_ms();
  while (result.empty() && clock_ms() - start < dial_wait_ms) {
    if (key_ready()) {
      if (wait_key() == KEY_ESC) {
        port_put_char(port, 13);  // any byte abandons the dial
        break;
      }
      continue;
    }
    int b = port_get_char(port);
    if (b < 0) {
      ui_idle();
      continue;
    }
    if (b == 13 || b == 10) {
      for (const char* word : {"CONNECT", "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER", "ERROR"})
        if (starts_with(line, word)) result = line;
      line.clear();
    } else if (line.size() < 80) {
      line += static_cast<char>(b);
    }
  }
  window_close(m);
  return result;
}

void hang_up_board(board_call& c) {
  port_set_dtr(c.port, 0);
  if (c.port != BOARD_PORT) ticks_delay(18);  // a modem on a port hangs up on DTR
  port_close(c.port);
}

// ---- the keys ----

const char help_text[] =
    "Keys at a board\n"
    "\n"
    "  Typed keys, Esc, Tab, Ctrl keys, arrows    go to the board\n"
    "  Alt-H     hang up (back to the directory)\n"
    "  Alt-X     hang up and leave to the launcher\n"
    "  Alt-L     send the user name and password\n"
    "  Alt-M     the board's mail: its packet fetched, or its mail desk\n"
    "  Alt-B     scroll back through what the board sent\n"
    "  Alt-C     capture what the board sends to a file, on/off\n"
    "  Alt-U     upload files (ZMODEM) or a file (XMODEM-CRC)\n"
    "  Alt-J     Jump to DOS\n"
    "  Alt/Ctrl/Shift-F1..F12   keyboard macros\n"
    "\n"
    "A ZMODEM download the board starts is received by itself, and\n"
    "when the board starts a ZMODEM receiver the files are asked for;\n"
    "a QWK mail packet goes into the board's mail desk.\n";

void toggle_board_capture(board_call& c) {
  if (c.capture) {
    std::fclose(c.capture);
    c.capture = nullptr;
    return;
  }
  char name[81] = "BOARD.CAP";
  int answer = ask_file_name("Capture to File", name, sizeof name, NAME_TO_WRITE);
  if (answer == NAME_CANCELLED) return;
  c.capture = dos_fopen(name, answer == NAME_APPEND ? "ab" : "wb");
  if (!c.capture) {
    sound_error();
    message_ok("\n  The capture file cannot be opened.  \n");
  }
}

// The files of a ZMODEM upload, asked for one at a time until Esc.
std::vector<std::string> ask_upload_files() {
  std::vector<std::string> names;
  for (;;) {
    char name[81] = "";
    if (!ask_file_name(names.empty() ? "Upload ZMODEM File" : "Another File (Esc: send)", name, sizeof name,
                       NAME_OF_EXISTING_FILE))
      return names;
    names.emplace_back(name);
  }
}

// A ZMODEM upload; `asked` when the board's receiver is waiting already,
// which is told to stop (as a failed transfer tells it) when no file is
// chosen.
// Alt-M's REP packet to the board's receiver: its replies leave the desk
// only when the upload completed; then the new packet is asked for.
void upload_reply_packet(board_call& c) {
  std::string packet;
  packet.swap(c.reply_packet);
  serial_line* line = port_line(c.port);
  int result = line ? run_zmodem_upload_window(*line, {packet}, nullptr) : -1;
  if (result == 0 && feature_links.board_replies_uploaded)
    feature_links.board_replies_uploaded(c.entry->name, c.packed_replies);
  c.packed_replies.clear();
  if (result == 0) {
    c.ask_when_quiet = true;
    c.last_byte_ms = clock_ms();
  }
}

void zmodem_upload_to_board(board_call& c, bool asked) {
  c.upload_waiting = false;
  c.zmodem_receiver.reset();
  if (asked && !c.reply_packet.empty()) {
    upload_reply_packet(c);
    return;
  }
  std::vector<std::string> names = ask_upload_files();
  if (!names.empty()) {
    start_zmodem_upload(names, nullptr, c.port, 0);
  } else if (asked) {
    static const char stop[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";
    send_bytes(c, stop, sizeof stop - 1);
  }
}

// ZMODEM unless the user asks for XMODEM-CRC (No and Esc keep ZMODEM;
// Esc at the file prompt then cancels).
void upload_to_board(board_call& c) {
  if (!ask_yes_no("Upload", "One file by XMODEM-CRC instead of ZMODEM?")) {
    zmodem_upload_to_board(c, false);
    return;
  }
  char name[81] = "";
  if (!ask_file_name("Upload XMODEM (CRC) File", name, sizeof name, NAME_OF_EXISTING_FILE)) return;
  start_upload(TRANSFER_XMODEM, name, nullptr, c.port, 0);
}

// The QWK packets (".QWK", any case) in a directory written since `since`.
std::vector<std::string> packets_written_since(const std::string& dos_dir, std::filesystem::file_time_type since) {
  std::vector<std::string> found;
  std::error_code ec;
  std::string host = dos_dir.empty() ? dos_root() : dos_host_path(dos_dir);
  for (const auto& e : std::filesystem::directory_iterator(host, ec)) {
    std::string ext = e.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (ext != ".QWK" || !e.is_regular_file(ec)) continue;
    if (e.last_write_time(ec) >= since) found.push_back(e.path().string());
  }
  return found;
}

void download_from_board(board_call& c) {
  c.zmodem_waiting = false;
  c.zmodem_start.reset();
  const char* into =
      !c.entry->download_path.empty() && dos_is_dir(c.entry->download_path) ? c.entry->download_path.c_str() : POUT;
  // A file's time has the file system's grain: a second back is safe, and a
  // packet written that long before the download is read in again at worst,
  // which adds nothing (letters already in the desk are passed over).
  const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
  start_download(TRANSFER_ZMODEM, "", into, c.port, 0);
  // A mail packet the board sent goes straight into its mail desk.
  bool read_in = false;
  if (feature_links.take_in_qwk_packet)
    for (const std::string& packet : packets_written_since(into, started))
      read_in = feature_links.take_in_qwk_packet(c.entry->name, packet) >= 0 || read_in;
  if (c.mail_asked && read_in && feature_links.run_board_mail) feature_links.run_board_mail(c.entry->name);
  c.mail_asked = false;
}

void ask_for_mail_packet(board_call& c) {
  std::string keys = board_keystrokes(c.entry->packet_command);
  send_bytes(c, keys.data(), keys.size());
  c.mail_asked = true;
}

// Alt-M: with the entry's packet command, the replies waiting go first (the
// reply command, then the REP packet by ZMODEM when the board's receiver
// starts) and the board is then asked for its mail packet, which is read
// into the desk when it comes and the desk opens; without a packet command
// the board's mail desk opens over the call.
void board_mail(board_call& c) {
  const board_entry& e = *c.entry;
  if (e.packet_command.empty() || c.line_gone) {
    if (feature_links.run_board_mail) feature_links.run_board_mail(e.name);
    else sound_warning();
    return;
  }
  if (!e.reply_command.empty() && feature_links.board_reply_packet) {
    std::string why;
    c.reply_packet = feature_links.board_reply_packet(e.name, c.packed_replies, why);
    if (!c.reply_packet.empty()) {
      std::string keys = board_keystrokes(e.reply_command);
      send_bytes(c, keys.data(), keys.size());
      return;  // the packet is asked for once the replies are up
    }
  }
  ask_for_mail_packet(c);
}

void send_log_on(board_call& c) {
  const board_entry& e = *c.entry;
  if (e.user_name.empty()) {
    sound_warning();
    return;
  }
  std::string text = e.user_name + "\r" + e.password + "\r";
  send_bytes(c, text.data(), text.size());
}

enum class after_key { stay, directory, launcher };

after_key call_key(board_call& c, key_word k) {
  // Every key but those that go to the board opens something over it.
  std::unique_ptr<over_board> over;
  if (k == KEY_ALT_X || k == KEY_ALT_B || k == KEY_ALT_C || k == KEY_ALT_U || k == KEY_ALT_J || k == KEY_F1 ||
      k == KEY_ALT_M)
    over = std::make_unique<over_board>(c);
  switch (k) {
    case KEY_ALT_H: return after_key::directory;
    case KEY_ALT_X:
      if (!c.line_gone && !ask_yes_no("Leave", "Hang up and leave the board directory?")) return after_key::stay;
      return after_key::launcher;
    case KEY_ALT_L: send_log_on(c); break;
    case KEY_ALT_M: board_mail(c); break;
    case KEY_ALT_B: run_board_scrollback(*c.screen); break;
    case KEY_ALT_C: toggle_board_capture(c); break;
    case KEY_ALT_U: upload_to_board(c); break;
    case KEY_ALT_J: jump_to_dos(); break;
    case KEY_F1: view_text(help_text, "Board Keys", 17, 62, 0x1F, 0); break;
    default: {
      int macro = macro_index_of_key(k);
      if (macro >= 0) {
        char line[80];
        if (read_macro_line(macro, line)) send_bytes(c, line, std::strlen(line));
        else sound_warning();
        break;
      }
      char bytes[8];
      int n = board_key_bytes(k, bytes);
      if (n > 0) send_bytes(c, bytes, static_cast<size_t>(n));
      return after_key::stay;  // nothing was drawn over the board
    }
  }
  return after_key::stay;
}

}  // namespace

board_call_result call_board(const board_entry& entry) {
  board_call_result result;
  std::string dial;
  int port = open_board_port(entry, dial);
  if (port < 0) return result;
  std::string answer = entry.type == BOARD_SSH ? "CONNECT" : dial_board(entry, port, dial);
  if (!starts_with(answer, "CONNECT")) {
    port_close(port);
    if (!answer.empty()) {
      sound_error();
      message_ok("\n  " + entry.name.substr(0, 40) + ": " + answer + "  \n");
    }
    return result;
  }
  result.connected = true;

  // What lies under the board screen (the launcher's background) comes back
  // when the call ends.
  const std::vector<cell> under = screen().cells;
  board_call c;
  c.entry = &entry;
  c.port = port;
  c.connect_ms = clock_ms();
  c.zmodem_start.set(ZMODEM_SENDER_START);
  c.zmodem_receiver.set(ZMODEM_RECEIVER_START);
  // ANSIMusic is a number (0, 1, 2); anything else is the usual setting.
  const std::string& m = entry.ansi_music;
  int music = !m.empty() && m[0] >= '0' && m[0] <= '9' ? std::atoi(m.c_str()) : board_music_default;
  board_screen_reset(*c.screen, false, music);
  board_call* outer = active;
  active = &c;
  key_wait_hook old_hook = set_key_wait_hook(board_poll);
  draw_all(c);
  after_key how = after_key::stay;
  while (how == after_key::stay) {
    key_word k = wait_key();
    if (k == board_line_event) {
      over_board over(c);
      if (c.zmodem_waiting) {
        download_from_board(c);
      } else if (c.upload_waiting) {
        zmodem_upload_to_board(c, true);
      } else if (c.line_gone) {
        draw_status(c);
        sound_error();
        message_ok("\n  " + entry.name.substr(0, 40) + " hung up.  \n");
        how = after_key::directory;
      }
    } else {
      how = call_key(c, k);
    }
    // A window may have lain over the board: it is drawn again.
    if (how == after_key::stay) draw_all(c);
  }
  set_key_wait_hook(old_hook);
  active = outer;
  if (c.capture) std::fclose(c.capture);
  hang_up_board(c);
  board_screen_release();
  if (screen().cells.size() == under.size()) {
    screen().cells = under;
    ++screen().version;
  }
  result.to_launcher = how == after_key::launcher;
  return result;
}
