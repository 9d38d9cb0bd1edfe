// The host session: every received byte, the two expect slots of the
// session scripts, the host triggers, the billing clock, type-ahead, the
// indicator boxes and the desk's status lines.
//
// All of it is the state of the one call, kept in one record
// (host_session()) of the one thread. Bytes reach it only through
// session_poll, which the online desk installs as the key-wait hook
// while it is open, so trigger and script actions run nested inside whatever
// screen is waiting for a key. The record holds the session text buffer,
// which go_online allocates and close_online frees with the port
// (comm/online.h): the desk hands them the record's.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "comm/online.h"
#include "session/text_matcher.h"

struct window;

// ---- the state of the call ----

// A step of a session script: run when its slot's text has arrived.
using script_step = void (*)();
inline constexpr int slot_text_size = 80;  // at most 79 characters

struct expect_slot {
  char text[slot_text_size] = "";  // "" when the slot is empty
  script_step step = nullptr;
  text_matcher matcher;  // built for text when the slot is armed
};

// The billing clock's rate classes: charged by RATE, or by RATESTAR inside
// GEnie*Basic. Each is also its bucket's index.
enum : int16_t { RATE_CLASS_STANDARD = 0, RATE_CLASS_BASIC = 1 };
struct billing_clock {
  int16_t rate_class = RATE_CLASS_STANDARD;
  int32_t bucket[2] = {0, 0};  // whole seconds charged in each class
  uint32_t segment_start = 0;  // ticks
  uint32_t session_start = 0;  // ticks
};

// The texts the service sends that act by themselves (billing class,
// downloads, the idle warning, NO CARRIER).
inline constexpr int host_trigger_count = 9;
// The host line being assembled: 81 characters and the terminator.
inline constexpr int host_line_limit = 80;

// The script done flag's values. A chain that stops short ends with it
// still running, which its caller is answered as SCRIPT_ABORTED.
enum : int16_t { SCRIPT_RUNNING = 0, SCRIPT_DONE = 1, SCRIPT_NO_MAIL = 2 };
inline constexpr int SCRIPT_ABORTED = SCRIPT_RUNNING;
// A chain starts the working indicator at STAGE_NONE or STAGE_ASKED and
// its steps count up one digit at a time, so the user sees how far it has
// come.
enum : int32_t {
  STAGE_NONE = 0,
  STAGE_ASKED = 1,            // the chain's command has gone to the service
  STAGE_LETTER = 21,          // a letter begun ("TBA")
  STAGE_TEXT_OPEN = 321,      // the text's file being opened
  STAGE_TEXT_SENDING = 4321,  // its lines going up
  STAGE_TEXT_SENT = 54321,    // the text ended for the service's editor
  STAGE_STORED = 654321,      // the reply stored ("*S")
  STAGE_LEAVING = 7654321,    // leaving the mail page ("EXI")
};
// The terminal state: written by the session scripts, read by the terminal.
enum : int16_t {
  TERMINAL_STATE_NONE = 0,      // no terminal yet in this desk
  TERMINAL_STATE_ACTIVE = 1,    // terminal active (waiting for the logon's end)
  TERMINAL_STATE_BANNERS = 2,   // logon ended with the banner list to show
  TERMINAL_STATE_NEW_MAIL = 3,  // logon ended with new mail to fetch
};
// Type-ahead: lines typed while the host is busy, released at its prompts.
enum : int16_t {
  TYPE_AHEAD_OFF = 0,
  TYPE_AHEAD_ARMED = 1,
  TYPE_AHEAD_RELEASED = 2,  // a line was released and host output is awaited
};
inline constexpr int type_ahead_size = 100;

// Everything the received-byte path, the scripts, the desk and the terminal
// keep between two bytes of one call, at its value at program start.
struct host_session_state {
  // ---- shared with the scripts, the desk and the terminal ----

  // The most recent host text (session_text_add, session_text_clear);
  // allocated only while the desk has the port open.
  session_text_buffer session_text;

  // SCRIPT_DONE at start, SCRIPT_RUNNING while show_working waits; a
  // script's last step sets SCRIPT_DONE or SCRIPT_NO_MAIL.
  int16_t script_done_flag = SCRIPT_DONE;
  // 0 only while wait_for_prompt waits for the host's prompt character.
  int16_t waiting_flag = 1;
  // Shown in the indicator boxes: set by the steps, +1 for every byte
  // captured by a script.
  int32_t stage_counter = STAGE_NONE;
  // Host text of a running script goes here instead of the session text
  // buffer while it is open (a letter being fetched, the index listing).
  FILE* script_capture_file = nullptr;
  // The terminal's capture file, its byte count and its status marker.
  FILE* capture_file = nullptr;
  int32_t capture_count = 0;
  char capture_marker[4] = "";  // "CAP" or ""
  // 1 while a mail-desk screen is open from the desk or the terminal: the
  // minute's keep-alive carriage return is sent then (TIMEOUT).
  int16_t in_desk_flag = 0;
  // Set by logon, logoff and a lost carrier; the desk relabels Logon/Logoff.
  int16_t status_changed_flag = 0;
  int16_t terminal_state = TERMINAL_STATE_NONE;
  // Filled by the terminal's keyboard, released at the host's prompts.
  char type_ahead_buffer[type_ahead_size + 1] = "";
  int16_t type_ahead_length = 0;
  int16_t type_ahead_state = TYPE_AHEAD_OFF;
  // The desk's title line and status bar while it is open.
  window* desk_title_line = nullptr;
  window* desk_status_bar = nullptr;

  // ---- the received-byte path's own ----

  // The current host line, kept only while the terminal state is non-zero.
  char line_buffer[host_line_limit + 2] = "";
  int16_t line_length = 0;
  // Slot 1 and 2 of the running session script.
  expect_slot expect_slots[2];
  // How far each host trigger's text has been matched, and bit i set while
  // trigger i is past its start (the byte path then must feed it).
  uint8_t host_trigger_position[host_trigger_count] = {};
  uint16_t host_triggers_started = 0;
  billing_clock billing;
  // The working or waiting indicator while one is open, and the seven
  // digits of the stage counter it shows.
  window* indicator = nullptr;
  char indicator_count[8] = "";
  // The minute and hour last drawn on the title line (99: draw at the next
  // poll) and the wall-clock second of the last look at them.
  int shown_minute = 99, shown_hour = 99;
  time_t last_wall_second = 0;
  // Non-zero while a transfer started by a trigger has the port: nested
  // key waits do not read from it.
  int port_taken = 0;
  // The last byte the host sent and the tick of the poll that took it.
  uint8_t last_host_byte = 0;
  uint32_t last_host_byte_tick = 0;
};
// The one record of the call.
host_session_state& host_session();
// Every member back to its value at program start (a test's fresh call);
// a capture file still open is closed. The session text stays allocated
// (it goes with the port) and is emptied.
void reset_host_session_state();
// Closes the script capture file if one is open.
void close_script_capture();

// ---- type-ahead ----

// "     ", "AHEAD", "ahead" for off, armed, released.
const char* type_ahead_text(int state);
// Writes the state text into the status bar and shows it with the length.
void refresh_type_ahead_indicator();

// ---- the desk's status lines, which the session keeps up to date ----

// The desk builds its title line and status bar and sets them in the
// record while it is open (null: nothing to update); their fields are
// numbered from 0 in printing order.
enum : int { TITLE_DATE = 0, TITLE_CLOCK = 1 };
enum : int {
  STATUS_HELP = 0,               // "Help" and a vertical line
  STATUS_CAPTURE_MARKER = 1,     // "CAP" or ""
  STATUS_CAPTURE_COUNT = 2,      // the capture's byte count
  STATUS_TYPE_AHEAD_TEXT = 3,    // type_ahead_text
  STATUS_TYPE_AHEAD_LENGTH = 4,  // the typed-ahead characters
  STATUS_CONNECTION = 5,         // " LOCAL " or "CONNECT"
  STATUS_SESSION_LENGTH = 6,     // the session text's length
  STATUS_COST = 7,
  STATUS_CONNECT_TIME = 8,
  STATUS_FIELDS = 9
};
// Writes a text into a status-bar field and has it painted at the next flush.
void set_status_field(int field_number, const char* text);
// The capture marker and its byte count.
void show_capture_status();
// The count in six places: "%6ld", or kilobytes ("%5ldK") or megabytes
// ("%5ldM") when it has more digits.
void format_capture_count(char* out, size_t size, int32_t bytes);
// The connection field from the connected flag: "CONNECT" in 0x74 or
// " LOCAL " in the line's own colours.
void show_connection_status();
// The call came or went: the status bar shows it and the desk relabels its
// Logon/Logoff button.
void connection_changed();

// ---- expect slots ----

// Slot 1 or 2 waits for the text; its step runs once the last character has
// arrived, after which the slot is empty. Every occurrence is seen, also one
// that begins inside a partial match ("CCommand?").
void arm_slot(int slot, const char* text, script_step step);
// The same with the text's last character replaced by the PROMPT character
// ("Command?" waits for "Command" and the prompt).
void arm_slot_with_prompt(int slot, const char* text, script_step step);
void disarm_slot(int slot);
void disarm_slots();
// The text a slot waits for ("" when it is empty).
const char* slot_text(int slot);

// ---- the received-byte path ----

// One received byte: capture files, the session text buffer (or the script
// capture file), the host line and its prompt, the two slots, then the nine
// host triggers. line_end non-zero ends the host line (session_poll passes a
// line feed with line_end 1 for every carriage return). The terminal calls
// it too, for its local echo.
void receive_char(uint8_t c, int line_end);
// The key-wait hook: drains the port (one host line per call), keeps the
// clock, cost and connect time on the status lines, sends the keep-alive.
// Answers UI_NO_KEY_MORE while host bytes are still waiting, else UI_NO_KEY.
int session_poll(int code);
// What the desk forgets when it opens: the line buffer, type-ahead, the
// terminal state, the stage counter, the capture count, the trigger match
// positions, the host's last byte and the script capture file (not closed).
// The slots, the billing clock and the flags stay (reset_host_session_state
// forgets everything).
void reset_host_session();
// Appends one byte to the session text buffer (backspace removes one).
void session_text_add(uint8_t c);
void session_text_clear();

// The current host line (for tests and the terminal's echo handling).
const char* host_line();

// ---- billing clock (host_session().billing) ----

// Seconds between two tick counts (signed difference / 18.2, truncated).
int32_t seconds_between(uint32_t from, uint32_t to);
// Starts the connect time and the buckets afresh (logon, another user).
void restart_billing();
// Closes the running segment into its bucket and switches class.
void close_billing_segment(int new_class);
// Cents so far with the running segment's seconds; never overflows.
int64_t session_cost_cents(int32_t segment_seconds);
// "%c$%02ld.%02ld%c" with the class marker (" " or "*") on both sides;
// without the markers from $100 on and without the cents from $10000 on
// (the status field has eight places).
void format_cost_text(char* out, size_t size, int64_t cents, int rate_class);
// "%ld:%02ld:%02ld".
void format_connect_time(char* out, size_t size, int32_t seconds);

// ---- status, type-ahead, carrier ----

// date and clock may be null (not redrawn).
void update_status(const char* date, const char* clock, int32_t total_seconds, int32_t segment_seconds);
// At host prompts: sends the first typed-ahead line (up to and including
// its carriage return) and echoes it.
void release_type_ahead();
// "NO CARRIER": not connected, status LOCAL.
void carrier_lost();
// After a transfer: the modem's "NO CARRIER" during it went to the protocol,
// so the line is asked whether the call is still up; carrier_lost when not.
void check_call_after_transfer();
// True when the last byte the host sent is an XMODEM receiver's "C" and it
// came within the last five seconds: the receiver asked for the upload
// while ORU was still asking for the file's name, so the sender may start
// at once instead of waiting for the next request.
bool receiver_asked_for_upload();

// ---- waiting for the host ----

// A lost carrier ends a wait for the host as Esc does, and so does a line
// silent both ways for 120 seconds while an indicator box is open: why a
// wait that began with the carrier (or without) has to end now, silence
// counted from last_line_activity when it counts; nullptr while all is well.
const char* line_trouble(bool began_connected, bool silence_counts);
// The "Error" sound and a notice with the reason, until a key.
void report_line_trouble(const char* why);
// The *WORKING* box until a script step sets the done flag or Esc (which
// sends a break, empties the slots and closes the script capture file), a
// lost carrier or a silent line (the same, and a notice says why).
// SCRIPT_ABORTED, else the done flag (SCRIPT_DONE, SCRIPT_NO_MAIL).
int show_working(int32_t start);
// 1 when the host is at its prompt (at once when the session text already
// ends with it), 0 when Esc ended the *WAITING* box.
int wait_for_prompt(int32_t start);
// The same box for at most limit_ticks and without a notice: 1 at the
// prompt, 0 when the time ran out or the line dropped, WAIT_ESCAPED after Esc.
inline constexpr int WAIT_ESCAPED = -1;
int wait_for_prompt_within(int32_t start, uint32_t limit_ticks);

// ---- logging on and off from the desk ----

// page null, "" or a page; "FIRST" for a first logon (the terminal is then
// entered without waiting for the logon script). 1 online, 0 failed.
int start_session(const char* page);
// Ends the call, whatever the service is doing: the prompt is waited for
// 5 seconds, then a carriage return is sent and it is waited for 10 more,
// then the line is hung up all the same. 1, or 0 when Esc in the wait kept
// the call.
int end_session();
