#include "session/host_session.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/online.h"
#include "comm/serial_port.h"
#include "config/settings.h"
#include "platform/sound.h"
#include "platform/ticks.h"
#include "session/feature_links.h"
#include "session/text_matcher.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

host_session_state call;

// session_poll hands host bytes out a run at a time from where they wait at
// the port, and takes them from the port in one go: `handled` of them are
// done with but still there. They are taken before anything runs that may
// read the port itself or poll again (a trigger, a slot's step, the terminal
// writer, a sound, the status bar); `takes` tells the run that its view of
// the port is out of date.
//
// Inside a run of plain bytes (see receive_plain_run) only the matchers see
// each byte at once; `plain` of them wait to be stored in the capture, the
// session text and the host line, which happens in one go before anything
// runs that may look at those (so it sees them as if stored byte by byte).
struct received_run {
  int handled = 0;
  unsigned takes = 0;
  const uint8_t* plain_bytes = nullptr;
  int plain = 0;
};
received_run run;

void store_plain_bytes();

void take_handled_bytes() {
  store_plain_bytes();
  if (!run.handled) return;
  receive_taken(run.handled);
  run.handled = 0;
  ++run.takes;
}

enum trigger_action : uint8_t {
  enter_basic,
  leave_basic,
  ymodem_ready,
  zmodem_ready,
  xmodem_ready,
  idle_warning,
  no_carrier
};
struct trigger {
  const char* text;
  trigger_action action;
};
// Examined in this order for every byte.
const trigger triggers[] = {
    {"Entering GEnie*Basic Services", enter_basic},
    {"Leaving GEnie*Basic Services", leave_basic},
    {"Billing clock stopped", enter_basic},
    {"Billing clock started", leave_basic},
    {"File is ready. Start your YMODEM ", ymodem_ready},
    {"File is ready.  Start your ZMODEM ", zmodem_ready},
    {"XMODEM File is ready. Start your receive file.", xmodem_ready},
    {"YOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND", idle_warning},
    {"NO CARRIER", no_carrier},
};
static_assert(sizeof triggers / sizeof triggers[0] == host_trigger_count, "one position per trigger");
static_assert(host_trigger_count <= 16, "one bit per trigger in a uint16_t");
// Built once at start-up (the texts are constants), so no received byte
// asks whether the tables exist; the call's state holds only how far each
// text has been matched. Most bytes leave every matcher where it was, at
// the start of its text: only the matchers part-way through a text and
// those whose text the byte begins need to see it.
struct trigger_matcher_table {
  text_matcher at[host_trigger_count];
  uint16_t starts[256] = {};  // bit i: the byte moves matcher i off its start
  trigger_matcher_table() {
    for (int i = 0; i < host_trigger_count; ++i) {
      at[i].set(triggers[i].text);
      for (int c = 0; c < 256; ++c)
        if (at[i].next[0][c]) starts[c] |= static_cast<uint16_t>(1u << i);
    }
  }
};
const trigger_matcher_table trigger_matchers;

void forget_trigger_matches() {
  std::memset(call.host_trigger_position, 0, sizeof call.host_trigger_position);
  call.host_triggers_started = 0;
}

constexpr uint8_t cost_class0_attr = 0x74;
// At most this many bytes per poll without a line end, so a flood of text
// with no carriage return still leaves the keyboard answered.
constexpr int bytes_per_poll = 2048;

const char* const type_ahead_texts[3] = {"     ", "AHEAD", "ahead"};  // by type-ahead state

field* status_field(int n) { return call.desk_status_bar ? field_of(call.desk_status_bar, n) : nullptr; }

void hand_line_to_terminal() {
  take_handled_bytes();
  if (feature_links.terminal_write) feature_links.terminal_write(TERMINAL_WINDOW, call.line_buffer);
  call.line_length = 0;
  call.line_buffer[0] = 0;
}

// The host line with its prompt rule: the prompt character, ":" or a ">"
// that is not the end of a one- or two-character marker such as "<H>".
void add_to_line(uint8_t c, int line_end) {
  char* line = call.line_buffer;
  line[call.line_length++] = static_cast<char>(c);
  line[call.line_length] = 0;
  int n = call.line_length;
  bool marker = c == '>' && ((n >= 3 && line[n - 3] == '<') || (n >= 4 && line[n - 4] == '<'));
  if (c == PROMPT || (c == '>' && !marker) || c == ':') {
    hand_line_to_terminal();
    release_type_ahead();
  } else if (line_end || n > host_line_limit || c == '>') {
    hand_line_to_terminal();
  }
}

// The XMODEM file named in the last "Sub: XMODEM File: " of the session text.
bool xmodem_file_name(char* name, size_t size) {
  static constexpr std::string_view marker = "Sub: XMODEM File: ";
  const session_text_buffer& text = call.session_text;
  size_t at = text.view().rfind(marker);
  if (at == std::string_view::npos) return false;
  const uint8_t* found = text.bytes + at + marker.size();
  const uint8_t* end = text.bytes + text.length;
  size_t n = 0;
  while (found < end && n < 12 && n + 1 < size && *found > ' ' && *found < 127)
    name[n++] = static_cast<char>(std::toupper(*found++));
  name[n] = 0;
  return true;
}

void start_download(int type, const char* name) {
  if (!feature_links.start_download) {
    sound_warning();
    return;
  }
  ++call.port_taken;
  feature_links.start_download(type, name, POUT, PORT, XON);
  --call.port_taken;
  check_call_after_transfer();
  // The transfer was the line's activity: the poll that started it read the
  // clock before it and does not read it again.
  last_line_activity = ticks_now();
}

void run_trigger(trigger_action a) {
  switch (a) {
    case enter_basic: close_billing_segment(RATE_CLASS_BASIC); break;
    case leave_basic:
      close_billing_segment(RATE_CLASS_STANDARD);
      sound_confirm();
      break;
    case ymodem_ready: start_download(TRANSFER_YMODEM, ""); break;
    case zmodem_ready: start_download(TRANSFER_ZMODEM, ""); break;
    case xmodem_ready: {
      char name[13];
      if (xmodem_file_name(name, sizeof name)) start_download(TRANSFER_XMODEM, name);
      else sound_warning();
      break;
    }
    case idle_warning: send_char(13); break;
    case no_carrier: carrier_lost(); break;
  }
}

void arm(int slot, const char* text, script_step step, bool with_prompt) {
  if (slot < 1 || slot > 2) return;
  expect_slot& s = call.expect_slots[slot - 1];
  size_t n = std::min(std::strlen(text), sizeof s.text - 1);
  std::memcpy(s.text, text, n);
  s.text[n] = 0;
  if (with_prompt && n > 0) s.text[n - 1] = static_cast<char>(PROMPT);
  s.step = step;
  s.matcher.set(s.text);
}

void advance_slot(int i, uint8_t c) {
  expect_slot& s = call.expect_slots[i];
  if (!s.text[0] || !s.matcher.feed(c)) return;
  script_step step = s.step;
  disarm_slot(i + 1);
  take_handled_bytes();
  if (step) step();
}

void seconds_at(uint32_t now, int32_t& total, int32_t& segment) {
  total = seconds_between(call.billing.session_start, now);
  segment = seconds_between(call.billing.segment_start, now);
}
void now_seconds(int32_t& total, int32_t& segment) { seconds_at(ticks_now(), total, segment); }

void repaint_status() {
  if (call.desk_status_bar && call.desk_status_bar->shown) window_paint_later(call.desk_status_bar);
}

void open_indicator(const char* label) {
  window*& indicator = call.indicator;
  char* indicator_count = call.indicator_count;
  if (indicator) window_close(indicator);
  form* f = form_new();
  indicator = window_open(f);
  window_printf(indicator, "@p[0,0] @p[ 1,0]");
  window_printf(indicator, label);
  // The counter's own text is its field's variable: the first paint loads
  // the field from it.
  std::snprintf(indicator_count, sizeof call.indicator_count, "%7" PRId32, call.stage_counter);
  window_printf(indicator, "@p[ 3,4]@fp[@[7,#]]", indicator_count, text_field);
  window_set_size(indicator, 4, 15);
  window_set_position(indicator, 2 + 1, screen().cols - 20 + 1);
  window_set_colours(indicator, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F);
  window_set_border(indicator, single_frame, 0x4F);
  window_set_shadow(indicator, true);
  window_paint(indicator);
  ui_show_changes();
}

void close_indicator() {
  if (call.indicator) window_close(call.indicator);
  call.indicator = nullptr;
}

void refresh_indicator() {
  if (!call.indicator) return;
  std::snprintf(call.indicator_count, sizeof call.indicator_count, "%7" PRId32, call.stage_counter);
  field_set_text(field_of(call.indicator, 0), call.indicator_count);
  window_paint_later(call.indicator);
}

// Esc waiting in the keyboard; other keys are read and dropped.
bool escape_pressed() {
  while (key_ready()) {
    if (read_key() == KEY_ESC) return true;
  }
  return false;
}

}  // namespace

host_session_state& host_session() { return call; }

void reset_host_session_state() {
  close_script_capture();
  if (call.capture_file) std::fclose(call.capture_file);
  session_text_buffer text = call.session_text;
  call = host_session_state{};
  call.session_text = text;
  session_text_clear();
}

void close_script_capture() {
  if (call.script_capture_file) std::fclose(call.script_capture_file);
  call.script_capture_file = nullptr;
}

const char* type_ahead_text(int state) {
  return type_ahead_texts[state >= TYPE_AHEAD_OFF && state <= TYPE_AHEAD_RELEASED ? state : TYPE_AHEAD_OFF];
}

void refresh_type_ahead_indicator() {
  set_status_field(STATUS_TYPE_AHEAD_TEXT, type_ahead_text(call.type_ahead_state));
  char n[8];
  std::snprintf(n, sizeof n, "%2d", call.type_ahead_length);
  set_status_field(STATUS_TYPE_AHEAD_LENGTH, n);
}

void set_status_field(int n, const char* text) {
  field* f = status_field(n);
  if (!f) return;
  field_set_text(f, text);
  repaint_status();
}

void format_capture_count(char* out, size_t size, int32_t bytes) {
  // Six places: a count that does not fit them is shown in kilobytes, then
  // megabytes, never cut to its first digits.
  long n = bytes < 0 ? 0 : static_cast<long>(bytes);
  if (n <= 999999) std::snprintf(out, size, "%6ld", n);
  else if (n / 1024 <= 99999) std::snprintf(out, size, "%5ldK", n / 1024);
  else std::snprintf(out, size, "%5ldM", n / (1024 * 1024));
}

void show_capture_status() {
  set_status_field(STATUS_CAPTURE_MARKER, call.capture_marker);
  char count[16];
  format_capture_count(count, sizeof count, call.capture_count);
  set_status_field(STATUS_CAPTURE_COUNT, count);
}

void show_connection_status() {
  field* f = status_field(STATUS_CONNECTION);
  if (!f) return;
  if (connected_flag) {
    f->own_colours = true;
    f->attr_normal = f->attr_current = cost_class0_attr;
  } else {
    f->own_colours = false;
  }
  set_status_field(STATUS_CONNECTION, connected_flag ? "CONNECT" : " LOCAL ");
}

void connection_changed() {
  call.status_changed_flag = 1;
  show_connection_status();
}

void arm_slot(int slot, const char* text, script_step step) { arm(slot, text, step, false); }
void arm_slot_with_prompt(int slot, const char* text, script_step step) { arm(slot, text, step, true); }

void disarm_slot(int slot) {
  if (slot < 1 || slot > 2) return;
  expect_slot& s = call.expect_slots[slot - 1];
  s.text[0] = 0;
  s.step = nullptr;
  s.matcher.reset();
}

void disarm_slots() {
  disarm_slot(1);
  disarm_slot(2);
}

const char* slot_text(int slot) { return slot >= 1 && slot <= 2 ? call.expect_slots[slot - 1].text : ""; }

void session_text_clear() {
  session_text_buffer& t = call.session_text;
  t.length = 0;
  if (t.bytes) t.bytes[0] = 0;
}

void session_text_add(uint8_t c) {
  session_text_buffer& t = call.session_text;
  if (!t.bytes) return;
  if (c == 8) {
    if (t.length > 0) t.bytes[--t.length] = 0;
    return;
  }
  if (t.length + 2 > session_text_size - 1) {
    // Keep the newer half: the text from offset 10000 on moves to the start.
    constexpr int keep_from = session_text_size / 2;
    size_t rest = t.length > keep_from ? t.length - keep_from : 0;
    std::memmove(t.bytes, t.bytes + keep_from, rest);
    t.bytes[rest] = 0;
    t.length = static_cast<uint16_t>(std::strlen(reinterpret_cast<char*>(t.bytes)));
  }
  t.bytes[t.length++] = c;
  t.bytes[t.length] = 0;
}

const char* host_line() { return call.line_buffer; }

namespace {

// A printable byte (its high bit aside) that no rule of the host line acts
// on: not the prompt character, ":" or ">".
bool plain_byte(uint8_t c, bool in_line) {
  int low = c & 0x7F;
  if (low < 32 || low > 126) return false;
  return !in_line || (c != PROMPT && c != ':' && c != '>');
}

// What receive_char(c, 0) stores for each of n plain bytes, in one go.
void store_plain_bytes() {
  int n = run.plain;
  if (!n) return;
  const uint8_t* p = run.plain_bytes;
  run.plain = 0;
  run.plain_bytes += n;
  run.handled += n;
  call.last_host_byte = p[n - 1];
  if (!call.waiting_flag) {
    const void* prompt = std::memchr(p, PROMPT, static_cast<size_t>(n));
    if (prompt) {
      call.stage_counter += static_cast<int32_t>(static_cast<const uint8_t*>(prompt) - p);
      call.waiting_flag = 1;
    } else {
      call.stage_counter += n;
    }
  }
  if (call.capture_file) {
    std::fwrite(p, 1, static_cast<size_t>(n), call.capture_file);
    call.capture_count += n;
  }
  if (call.script_capture_file) {
    std::fwrite(p, 1, static_cast<size_t>(n), call.script_capture_file);
    call.stage_counter += n;
  } else if (call.session_text.bytes) {
    session_text_buffer& t = call.session_text;
    for (int i = 0; i < n;) {
      // Up to where session_text_add keeps the newer half; that byte goes
      // through it.
      int room = std::max(0, session_text_size - 2 - static_cast<int>(t.length));
      if (!room) {
        session_text_add(p[i++]);
        continue;
      }
      int k = std::min(room, n - i);
      std::memcpy(t.bytes + t.length, p + i, static_cast<size_t>(k));
      t.length = static_cast<uint16_t>(t.length + k);
      t.bytes[t.length] = 0;
      i += k;
    }
  }
  if (call.terminal_state != TERMINAL_STATE_NONE) {
    std::memcpy(call.line_buffer + call.line_length, p, static_cast<size_t>(n));
    call.line_length = static_cast<int16_t>(call.line_length + n);
    call.line_buffer[call.line_length] = 0;
  }
}

[[gnu::always_inline]] inline void match_byte(uint8_t c);

// A slot at its start that this byte leaves there.
bool slot_stays(const expect_slot& s, uint8_t c) {
  const text_matcher& m = s.matcher;
  return !s.text[0] || (m.state == 0 && (!m.length || !m.next[0][c]));
}

// Every slot and trigger at its start, and this byte moves none of them:
// match_byte would do nothing.
bool byte_moves_nothing(uint8_t c) {
  return !(call.host_triggers_started | trigger_matchers.starts[c]) && slot_stays(call.expect_slots[0], c) &&
         slot_stays(call.expect_slots[1], c);
}

// Hands out the plain bytes at the start of p[0..n) as receive_char(c, 0)
// would, one at a time: the bytes the host line takes without handing it to
// the terminal. Returns how many it took (at least one: a byte that is not
// plain goes through receive_char). It stops after anything that ran and
// may have read the port.
int receive_plain_run(const uint8_t* p, int n) {
  bool in_line = call.terminal_state != TERMINAL_STATE_NONE;
  int m = 0;
  int most = in_line ? std::min(n, host_line_limit - call.line_length) : n;
  while (m < most && plain_byte(p[m], in_line)) ++m;
  if (m == 0) {
    ++run.handled;
    call.last_host_byte = p[0];
    receive_char(p[0], 0);
    return 1;
  }
  unsigned takes = run.takes;
  run.plain_bytes = p;
  for (int i = 0; i < m; ++i) {
    if (byte_moves_nothing(p[i])) continue;
    run.plain = i + 1;
    match_byte(p[i]);
    if (run.takes != takes) return i + 1;
  }
  run.plain = m;
  store_plain_bytes();
  return m;
}

}  // namespace

namespace {
constexpr uint32_t upload_request_ticks = 91;  // five seconds
}  // namespace

void reset_host_session() {
  call.last_host_byte = 0;
  call.line_length = 0;
  call.line_buffer[0] = 0;
  call.type_ahead_buffer[0] = 0;
  call.type_ahead_length = 0;
  call.type_ahead_state = TYPE_AHEAD_OFF;
  call.terminal_state = TERMINAL_STATE_NONE;
  call.stage_counter = STAGE_NONE;
  call.capture_count = 0;
  forget_trigger_matches();
  call.script_capture_file = nullptr;
}

// A host character into a capture: the files are DOS text, a line ends with
// CR LF. Returns the bytes written.
int capture_put(FILE* f, uint8_t c) {
  if (c == '\n') std::fputc('\r', f);
  std::fputc(c, f);
  return c == '\n' ? 2 : 1;
}

bool receiver_asked_for_upload() {
  return call.last_host_byte == 'C' && ticks_now() - call.last_host_byte_tick <= upload_request_ticks;
}

void receive_char(uint8_t c, int line_end) {
  if (!call.waiting_flag) {
    if (c == PROMPT) call.waiting_flag = 1;
    else ++call.stage_counter;
  }
  if (call.capture_file) {
    call.capture_count += capture_put(call.capture_file, c);
    // On disk at each host line. A capture that cannot be written (its
    // pipe's reader gone, a full disk) ends: the status bar loses "CAP".
    if (c == '\n' && (std::fflush(call.capture_file) != 0 || std::ferror(call.capture_file))) {
      take_handled_bytes();
      std::fclose(call.capture_file);
      call.capture_file = nullptr;
      call.capture_count = 0;
      call.capture_marker[0] = 0;
      sound_error();
      show_capture_status();
    }
  }
  if (call.script_capture_file) {
    capture_put(call.script_capture_file, c);
    ++call.stage_counter;
  } else {
    session_text_add(c);
  }
  if (call.terminal_state != TERMINAL_STATE_NONE) add_to_line(c, line_end);
  match_byte(c);
}

namespace {
[[gnu::always_inline]] inline void match_byte(uint8_t c) {
  advance_slot(0, c);
  advance_slot(1, c);
  // In table order, as every trigger saw every byte; the others stay at
  // their start, where this byte leaves them.
  const trigger_matcher_table& t = trigger_matchers;
  uint16_t& started = call.host_triggers_started;
  for (unsigned todo = started | t.starts[c]; todo; todo &= todo - 1) {
    int i = __builtin_ctz(todo);
    auto bit = static_cast<uint16_t>(1u << i);
    uint8_t& position = call.host_trigger_position[i];
    bool matched = t.at[i].advance(position, c);
    if (position) started |= bit;
    else started &= static_cast<uint16_t>(~bit);
    if (matched) {
      take_handled_bytes();
      run_trigger(triggers[i].action);
    }
  }
}
}  // namespace

int session_poll(int code) {
  host_session_state& s = call;
  if (code == 2) {
    s.shown_minute = s.shown_hour = 99;
    s.last_wall_second = 0;
    return UI_NO_KEY;
  }
  if (code != 0 && code != 1) return UI_NO_KEY;
  time_t wall = wall_time();
  if (wall != s.last_wall_second) {
    s.last_wall_second = wall;
    struct tm now = local_now();
    if (now.tm_min != s.shown_minute) {
      int32_t total, segment;
      now_seconds(total, segment);
      s.shown_minute = now.tm_min;
      if (TIMEOUT && call.in_desk_flag == 1 && connected_flag) send_char(13);
      char clock[16];
      format_time_text(clock, now.tm_hour, now.tm_min);
      if (now.tm_hour != s.shown_hour) {
        s.shown_hour = now.tm_hour;
        char date[40];
        format_date_text(date, now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
        update_status(date, clock, total, segment);
      } else {
        update_status(nullptr, clock, total, segment);
      }
    }
  }
  if (s.port_taken) return UI_NO_KEY;
  // A run of what waits at the port: each byte is handed out where it is
  // and the run is taken from the port in one go, or earlier (see
  // received_run) when something may read the port meanwhile.
  const uint8_t* bytes = nullptr;
  int waiting = 0, at = 0;
  unsigned takes = run.takes;
  for (int taken = 0; taken < bytes_per_poll;) {
    if (at == waiting || run.takes != takes) {
      take_handled_bytes();
      takes = run.takes;
      waiting = receive_waiting(&bytes);
      at = 0;
      if (!waiting) return UI_NO_KEY;
    }
    if (taken == 0) s.last_host_byte_tick = last_line_activity = ticks_now();  // once per poll, not per byte
    uint8_t c = bytes[at];
    int low = c & 0x7F;
    if (low >= 32 && low <= 126 && call.type_ahead_state != TYPE_AHEAD_RELEASED) {
      int k = receive_plain_run(bytes + at, std::min(waiting - at, bytes_per_poll - taken));
      at += k;
      taken += k;
      continue;
    }
    ++at;
    ++taken;
    ++run.handled;
    s.last_host_byte = c;
    if (low >= 32 && low <= 126) {
      if (call.type_ahead_state == TYPE_AHEAD_RELEASED) {
        take_handled_bytes();
        call.type_ahead_state = TYPE_AHEAD_ARMED;
        refresh_type_ahead_indicator();
      }
      receive_char(c, 0);
    } else if (c == 10) {
      take_handled_bytes();
      release_type_ahead();
    } else if (c == 13) {
      receive_char('\n', 1);
      take_handled_bytes();
      // The line's time: this poll's, or later when a transfer or an answer
      // went out since.
      int32_t total, segment;
      seconds_at(last_line_activity, total, segment);
      update_status(nullptr, nullptr, total, segment);
      return UI_NO_KEY_MORE;  // one host line per poll
    } else if (c == 7) {
      take_handled_bytes();
      ring_bell();
    }
  }
  take_handled_bytes();
  return UI_NO_KEY_MORE;
}

// The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x14 is 36
// ticks, 1.97 seconds, returned as 1.
int32_t seconds_between(uint32_t from, uint32_t to) {
  int32_t ticks = static_cast<int32_t>(to - from);
  return static_cast<int32_t>(ticks / 18.2);
}

void restart_billing() {
  billing_clock& billing = call.billing;
  billing.session_start = ticks_now();
  billing.bucket[0] = billing.bucket[1] = 0;
  billing.segment_start = ticks_now();
}

void close_billing_segment(int new_class) {
  billing_clock& billing = call.billing;
  int32_t elapsed = seconds_between(billing.segment_start, ticks_now());
  billing.bucket[billing.rate_class ? RATE_CLASS_BASIC : RATE_CLASS_STANDARD] += elapsed;
  billing.segment_start = ticks_now();
  billing.rate_class = new_class ? RATE_CLASS_BASIC : RATE_CLASS_STANDARD;
}

int64_t session_cost_cents(int32_t segment_seconds) {
  const int64_t rate[2] = {RATE, RATESTAR};  // by rate class
  const billing_clock& billing = call.billing;
  int64_t cents = int64_t{billing.bucket[0]} * rate[0] + int64_t{billing.bucket[1]} * rate[1] +
                  int64_t{segment_seconds} * rate[billing.rate_class ? RATE_CLASS_BASIC : RATE_CLASS_STANDARD];
  return cents / 3600;
}

void format_cost_text(char* out, size_t size, int64_t cents, int rate_class) {
  char mark = rate_class == RATE_CLASS_STANDARD ? ' ' : '*';
  std::snprintf(out, size, "%c$%02" PRId64 ".%02" PRId64 "%c", mark, cents / 100, cents % 100, mark);
  // The status field has eight places: from $100 on the markers give way
  // (the field's colour still tells the class), from $10000 the cents, so
  // that no digit of the dollars is cut off.
  if (std::strlen(out) > 8) std::snprintf(out, size, "$%" PRId64 ".%02" PRId64, cents / 100, cents % 100);
  if (std::strlen(out) > 8) std::snprintf(out, size, "$%" PRId64, cents / 100);
}

void format_connect_time(char* out, size_t size, int32_t seconds) {
  std::snprintf(out, size, "%" PRId32 ":%02" PRId32 ":%02" PRId32, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void update_status(const char* date, const char* clock, int32_t total_seconds, int32_t segment_seconds) {
  int64_t cents = session_cost_cents(segment_seconds);
  const billing_clock& billing = call.billing;
  refresh_indicator();
  if (connected_flag && call.desk_status_bar) {
    char text[32];
    std::snprintf(text, sizeof text, "%5u", static_cast<unsigned>(call.session_text.length));
    set_status_field(STATUS_SESSION_LENGTH, text);
    format_cost_text(text, sizeof text, cents, billing.rate_class);
    if (field* f = status_field(STATUS_COST)) {
      f->own_colours = billing.rate_class == RATE_CLASS_STANDARD;
      f->attr_normal = f->attr_current = cost_class0_attr;
    }
    set_status_field(STATUS_COST, text);
    format_connect_time(text, sizeof text, total_seconds);
    set_status_field(STATUS_CONNECT_TIME, text);
  }
  if (call.capture_file) show_capture_status();  // the count grows with the host text
  if (call.desk_title_line && (clock || date)) {
    if (clock) field_set_text(field_of(call.desk_title_line, TITLE_CLOCK), clock);
    if (date) field_set_text(field_of(call.desk_title_line, TITLE_DATE), date);
    if (call.desk_title_line->shown) window_paint_later(call.desk_title_line);
  }
}

void release_type_ahead() {
  if (call.type_ahead_state != TYPE_AHEAD_ARMED) return;
  call.type_ahead_state = TYPE_AHEAD_RELEASED;
  char first[type_ahead_size + 1];
  const char* rest = "";
  const char* cr = std::strchr(call.type_ahead_buffer, '\r');
  if (cr && cr[1]) {
    call.type_ahead_state = TYPE_AHEAD_ARMED;
    size_t n = static_cast<size_t>(cr + 1 - call.type_ahead_buffer);
    std::memcpy(first, call.type_ahead_buffer, n);
    first[n] = 0;
    rest = cr + 1;
  } else {
    std::strcpy(first, call.type_ahead_buffer);
  }
  send_text(first);
  for (char* p = first; *p; ++p) {
    if (*p == '\r') *p = '\n';
    session_text_add(static_cast<uint8_t>(*p));
  }
  if (first[0] && feature_links.terminal_write) feature_links.terminal_write(TERMINAL_WINDOW, first);
  std::memmove(call.type_ahead_buffer, rest, std::strlen(rest) + 1);
  call.type_ahead_length = static_cast<int16_t>(std::strlen(call.type_ahead_buffer));
  refresh_type_ahead_indicator();
}

void check_call_after_transfer() {
  if (!connected_flag) return;
  serial_line* line = port_line(PORT);
  if (!line) return;  // no port to ask
  if (port_line_gone(PORT) == 1 || !line->call_up()) carrier_lost();
}

void carrier_lost() {
  // The service ended the call (BYE, a dropped line): it was a connection
  // all the same, and the next Go Online shows the logon screen.
  if (connected_flag) stamp_last_connection();
  connected_flag = 0;
  connection_changed();
}

namespace {
// A line silent both ways this long ends a wait with an indicator open: a
// host text that will never come would keep it open for good.
constexpr uint32_t silence_limit_ticks = 120 * 182 / 10;
}  // namespace

// Returns null while the wait may go on. The limit is 120 * 182 / 10 = 2184 ticks, and the
// unsigned difference holds when the counter wraps. A wait that began offline cannot lose the
// line.
const char* line_trouble(bool began_connected, bool silence_counts) {
  if (began_connected && !connected_flag) return " The line was lost (NO CARRIER). ";
  if (silence_counts && ticks_now() - last_line_activity >= silence_limit_ticks)
    return " No answer from the service for 120 seconds. ";
  return nullptr;
}

void report_line_trouble(const char* why) {
  sound_error();
  message_ok(std::string(why) + "The step was stopped. ", 0x4F);
}

int show_working(int32_t start) {
  close_indicator();
  call.stage_counter = start;
  open_indicator("   *WORKING*");
  call.script_done_flag = SCRIPT_RUNNING;
  bool began_connected = connected_flag != 0;
  last_line_activity = ticks_now();
  const char* trouble = nullptr;
  for (;;) {
    if (escape_pressed()) {
      send_break();
      disarm_slots();
      close_script_capture();
      sound_error();
      break;
    }
    // Done first: a line that drops after the last step (the "BYE" after a
    // download) ends nothing.
    if (call.script_done_flag != SCRIPT_RUNNING) break;
    if ((trouble = line_trouble(began_connected, true))) {
      if (connected_flag) send_break();
      disarm_slots();
      close_script_capture();
      break;
    }
    ui_idle();
  }
  close_indicator();
  if (trouble) report_line_trouble(trouble);
  return call.script_done_flag;
}

namespace {
// The *WAITING* box: limit_ticks 0 waits with the silence limit and says
// why a wait ended by trouble; otherwise it ends quietly at the limit.
int wait_in_box(int32_t start, uint32_t limit_ticks, bool& escaped) {
  escaped = false;
  std::string_view text = call.session_text.view();
  if (!text.empty() && static_cast<uint8_t>(text.back()) == PROMPT) return 1;
  call.stage_counter = start;
  call.waiting_flag = 0;
  open_indicator("   *WAITING*");
  bool began_connected = connected_flag != 0;
  last_line_activity = ticks_now();
  const uint32_t began = ticks_now();
  const char* trouble = nullptr;
  for (;;) {
    if (call.waiting_flag) break;
    if (escape_pressed()) {
      disarm_slots();
      sound_error();
      escaped = true;
      break;
    }
    if ((trouble = line_trouble(began_connected, limit_ticks == 0))) {
      disarm_slots();
      break;
    }
    if (limit_ticks && ticks_now() - began >= limit_ticks) break;
    ui_idle();
  }
  call.script_done_flag = call.waiting_flag;
  call.waiting_flag = 1;
  close_indicator();
  if (trouble && limit_ticks == 0) report_line_trouble(trouble);
  return call.script_done_flag;
}
}  // namespace

int wait_for_prompt(int32_t start) {
  bool escaped;
  return wait_in_box(start, 0, escaped);
}

int wait_for_prompt_within(int32_t start, uint32_t limit_ticks) {
  bool escaped;
  int r = wait_in_box(start, limit_ticks ? limit_ticks : 1, escaped);
  return escaped ? WAIT_ESCAPED : r;
}
