#include "session/session_script.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/online.h"
#include "platform/ticks.h"
#include "config/settings.h"
#include "platform/dosfile.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "session/mailfile.h"
#include "ui/sounds.h"

namespace {

// ---- end of the logon ----

void logon_at_menu() {
  send_text("\r");
  build_banner_list();
  host_session().terminal_state = TERMINAL_STATE_BANNERS;
}

void logon_fetch_now() { host_session().terminal_state = TERMINAL_STATE_NEW_MAIL; }

void logon_mail_prompt() {
  send_text("\r");
  build_banner_list();
  arm_slot_with_prompt(1, "?", logon_fetch_now);
}

void logon_no_mail() {
  disarm_slot(2);
  arm_slot_with_prompt(1, "continue?", logon_at_menu);
}

void logon_mail_waiting() {
  sound_confirm();
  arm_slot_with_prompt(1, "continue?", EMAIL ? logon_mail_prompt : logon_at_menu);
}

// ---- new mail ----

void mail_list_end() {
  sound_confirm();
  disarm_slot(2);
  close_script_capture();
  if (EMAILHU) send_text("BYE\r");
  host_session().script_done_flag = SCRIPT_DONE;
}

void letter_begins();

void letter_ends() {
  arm_slot_with_prompt(1, "?", mail_list_end);
  arm_slot(2, "Item    ", letter_begins);
  if (FILE* letter = host_session().script_capture_file) {
    finish_received_index(letter);
    close_script_capture();
  }
}

void letter_begins() {
  disarm_slot(1);
  // Only an "=END=" that begins a line ends the letter: one inside a line
  // of its text is text. (Every host line ends with a line feed here.)
  arm_slot(2, "\n=END=", letter_ends);
  close_script_capture();
  std::string name = name_message_file(0);
  // Opened for update: the index line is written over its placeholder at
  // the letter's end.
  FILE* letter = dos_fopen(name, "w+b");
  host_session().script_capture_file = letter;
  if (letter) std::fprintf(letter, "%65s\r\n\r\nItem    ", "System Error!!!");
}

void no_new_mail() {
  disarm_slot(2);
  sound_error();
  host_session().script_done_flag = SCRIPT_NO_MAIL;
}

// ---- another user ----

void send_logon_line() {
  std::string id_line = std::string(ID) + "," + PASSWD;
  if (PAGE[0]) id_line += std::string(",") + PAGE;
  id_line += "\r";
  send_text(id_line.c_str());
  arm_end_of_logon();
  host_session().script_done_flag = SCRIPT_DONE;
}

}  // namespace

void arm_end_of_logon() {
  arm_slot(1, " waiting.", logon_no_mail);
  arm_slot(2, " WAITING.", logon_mail_waiting);
}

void build_banner_list() {
  billing_clock& billing = host_session().billing;
  billing.bucket[0] = billing.bucket[1] = 0;
  const session_text_buffer& session_text = host_session().session_text;
  if (!session_text.bytes) return;
  const char* text = reinterpret_cast<const char*>(session_text.bytes);
  const char* start = std::strchr(text, '*');
  const char* end = std::strrchr(text, '\n');
  if (feature_links.new_banner_list) feature_links.new_banner_list();
  int number = 0;
  if (start && end && start < end && feature_links.add_banner_line) {
    const char* p = start;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!lf) break;  // the line the last line feed ends is not added
      std::string one(p, static_cast<size_t>(lf - p));
      if (one.size() > 78) one.resize(78);
      feature_links.add_banner_line(one.c_str(), number++);
      p = lf + 1;
    }
  }
  if (feature_links.add_banner_line)
    feature_links.add_banner_line(" 0. Select this line in case no keyword was defined ..............M100;4", number);
  if (feature_links.open_banner_list) feature_links.open_banner_list();
  session_text_clear();
}

int get_new_mail(int variant) {
  send_text(variant == GET_MAIL_HERE ? "*R\r" : "M8004;2\r");
  arm_slot(1, "You have no new letters waiting.", no_new_mail);
  arm_slot(2, "Item    ", letter_begins);
  return show_working(STAGE_NONE);
}

int log_on_other_user() {
  // The new user's logon script starts afresh, as a new call's does.
  if (host_session().terminal_state != TERMINAL_STATE_NONE) host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  send_text("Hello\r");
  arm_slot(1, "U#=", send_logon_line);
  disarm_slot(2);
  return show_working(STAGE_NONE);
}

int open_session(const char* page) {
  if (!log_on(page)) return 0;
  // A logon script of an earlier call may have left its banner or mail
  // state unseen (a first logon does not wait for it): this call's script
  // starts afresh.
  if (host_session().terminal_state != TERMINAL_STATE_NONE) host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  host_session().type_ahead_state = TYPE_AHEAD_ARMED;
  refresh_type_ahead_indicator();
  session_text_clear();
  restart_billing();
  arm_end_of_logon();
  connection_changed();
  return 1;
}

int start_session(const char* page) {
  bool first = page && std::strcmp(page, "FIRST") == 0;
  if (!open_session(first ? nullptr : page)) return 0;
  if (feature_links.run_terminal) feature_links.run_terminal(first ? TERMINAL_PLAIN : TERMINAL_AFTER_LOGON);
  return 1;
}

int end_session() {
  // The call ends within seconds whatever the service does (a break left it
  // without a prompt, idle warnings keep the line busy): the logoff waits
  // for the prompt, nudges the service with a carriage return, and hangs up.
  int r = wait_for_prompt_within(STAGE_NONE, ticks_from_ms(5000));
  if (r == WAIT_ESCAPED) return 0;
  if (r == 0 && connected_flag) {
    send_char(13);
    if (wait_for_prompt_within(STAGE_NONE, ticks_from_ms(10000)) == WAIT_ESCAPED) return 0;
  }
  hang_up();
  connection_changed();
  return 1;
}
