// The upload, bulletin-reply and index chains. Each step runs inside the
// key-wait hook when the host text its slot waits for has arrived; the
// service's texts and commands are its own and go out exactly as written.
#include "session/mail_scripts.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "comm/online.h"
#include "platform/dosfile.h"
#include "session/host_session.h"
#include "session/mailfile.h"
#include "session/mailfile_io.h"
#include "session/mailfile_outgoing.h"
#include "ui/dialog.h"
#include "ui/sounds.h"

namespace {

// ---- queued letters ----

// The letter on its way up: its file, and what the month's counter adds
// once the service has taken it.
struct letter_upload {
  std::string path;
  long characters = 0;
  int carbon_copies = 0;
  bool refused = false;  // the service answered the "*S" with its refusal
  std::string stopped;   // why the chain stopped, shown when it has ended
  std::string returned;  // letters the service refused, back in the Out-Basket
  std::string skipped;   // addresses the service left out of this letter
  std::string left_out;  // those of the letters it took
};
letter_upload upload;

// The queued letters, oldest first (names are made from the time).
std::vector<std::string> queued_letters() {
  std::vector<std::string> names;
  for (const dos_find_entry& e : dos_find(path_in_user_dir("*.OUT")))
    if (!e.is_dir) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

void send_letter();
void letter_taken();
void letter_refused();

void mail_page_left() {
  host_session().script_done_flag = SCRIPT_DONE;
  sound_confirm();
}

void leave_mail_page() {
  host_session().stage_counter = STAGE_LEAVING;
  send_text("EXI\r");
  arm_slot_with_prompt(1, "?", mail_page_left);
}

void chain_stopped() { host_session().script_done_flag = SCRIPT_DONE; }

// At the mail page's "Command?": "TBA" starts a letter.
void start_letter() {
  host_session().stage_counter = STAGE_LETTER;
  send_text("TBA\r");
  arm_slot(1, "READY FOR INPUT", send_letter);
}

// The service waits for the letter's lines: everything from the recipient
// line on (the index line, the counts and the twelve carbon-copy rows are
// this system's own).
void send_letter() {
  host_session().stage_counter = STAGE_TEXT_OPEN;
  std::vector<std::string> names = queued_letters();
  if (names.empty()) return;  // gone meanwhile: nothing to send, Esc ends it
  upload.path = path_in_user_dir(names.front());
  FILE* f = dos_fopen(upload.path, "rb");
  if (!f) {
    sound_error();
    return;
  }
  host_session().stage_counter = STAGE_TEXT_SENDING;
  char line[160];
  mailfile_read_line(line, sizeof line, f);
  long characters = 0;
  int copies = 0;
  if (mailfile_read_line(line, sizeof line, f)) std::sscanf(line, "%ld %d", &characters, &copies);
  for (int i = 0; i < 12; ++i) mailfile_skip_line(f);
  send_text_lines(f, 157);
  fclose(f);
  upload.characters = characters;
  upload.carbon_copies = copies;
  host_session().stage_counter = STAGE_TEXT_SENT;
  send_text("\r*S\r");
  send_break();
  upload.refused = false;
  upload.skipped.clear();
  arm_slot_with_prompt(1, "Command?", letter_taken);
  arm_slot(2, "not sent", letter_refused);
}

// Before its "Command?" the service names each address that is none of its
// members ("X is not a GE Mail address; not sent there."), and when no
// address is left it stores nothing ("Letter not sent: ...").
// The host's line so far, as the session text holds it.
std::string_view line_so_far() {
  std::string_view text = host_session().session_text.view();
  size_t start = text.find_last_of("\r\n");
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

void letter_refused() {
  // Only the service's own lines count, not a text line that says the same.
  std::string_view line = line_so_far();
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  constexpr std::string_view not_member = " is not a GE Mail address; not sent";
  if (line == "Letter not sent") {
    upload.refused = true;
  } else if (line.size() > not_member.size() && line.ends_with(not_member)) {
    std::string address(line.substr(0, line.size() - not_member.size()));
    if (upload.skipped.find(" " + address + " ") == std::string::npos) upload.skipped += " " + address + " ";
  }
  arm_slot(2, "not sent", letter_refused);
}

// The refused letter as the user knows it: the addresses the service named
// (else the letter's own) and its subject.
std::string refused_letter_line() {
  text_engine text;
  text.set_width(69);
  text.set_limit(50000);
  outgoing_header h{};
  read_outgoing_message(upload.path, text, h);
  std::string addresses;
  auto add = [&](std::string_view a) {
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    if (a.empty()) return;
    if (!addresses.empty()) addresses += ", ";
    addresses += a;
  };
  if (!upload.skipped.empty()) {
    for (size_t at = 0; at < upload.skipped.size();) {
      size_t end = upload.skipped.find("  ", at + 1);
      if (end == std::string::npos) end = upload.skipped.size();
      add(std::string_view(upload.skipped).substr(at, end - at));
      at = end + 1;
    }
  } else {
    add(h.to_address);
    for (int i = 0; i < std::clamp<int>(h.cc_count, 0, 12); ++i) add(h.cc_address[i]);
  }
  std::string subject = h.subject;
  while (!subject.empty() && subject.back() == ' ') subject.pop_back();
  std::string line = addresses + " - \"" + subject + "\"";
  constexpr size_t widest = 70;
  if (line.size() > widest) line = line.substr(0, widest - 3) + "...";
  return " " + line + " \n";
}

// A refused letter goes back to the Out-Basket (".OUB"), where its address
// can be mended, instead of being deleted as sent or queued again forever.
bool return_refused_letter() {
  std::string said = refused_letter_line();
  std::string back = upload.path.substr(0, upload.path.size() - 3) + "OUB";
  if (!dos_rename(upload.path, back)) return false;
  upload.returned += said;
  return true;
}

// "Command?" after "*S": the service has stored the letter. Only now does
// its file go, so a call that drops before leaves it queued.
void letter_taken() {
  disarm_slot(2);
  if (upload.refused) {
    if (!return_refused_letter()) {
      upload.stopped = " " + upload.path + " was refused and cannot be put back. \n The step was stopped. ";
      send_text("EXI\r");
      arm_slot_with_prompt(1, "?", chain_stopped);
      return;
    }
  } else if (!dos_remove(upload.path) && dos_exists(upload.path)) {
    // Sending on would send this letter again and again.
    upload.stopped = " " + upload.path + " was sent but cannot be deleted. \n The step was stopped. ";
    send_text("EXI\r");
    arm_slot_with_prompt(1, "?", chain_stopped);
    return;
  }
  if (!upload.refused) {
    sent_counter_add(upload.characters, upload.carbon_copies);
    upload.left_out += upload.skipped;
  }
  upload.skipped.clear();
  if (queued_letters().empty()) leave_mail_page();
  else start_letter();
}

// ---- bulletin reply ----

void bulletin_stored() {
  host_session().stage_counter = STAGE_STORED;
  send_text("*S\r");
  // Stored with the "*S": the reply can go now.
  dos_remove("BULLETIN.TMP");
  host_session().script_done_flag = SCRIPT_DONE;
  sound_confirm();
}

void send_bulletin() {
  host_session().stage_counter = STAGE_TEXT_OPEN;
  FILE* f = dos_fopen("BULLETIN.TMP", "rb");
  if (!f) {
    sound_error();
    return;
  }
  host_session().stage_counter = STAGE_TEXT_SENDING;
  send_text_lines(f, 179);
  fclose(f);
  host_session().stage_counter = STAGE_TEXT_SENT;
  send_text("\r");
  send_break();
  arm_slot(1, ">", bulletin_stored);
}

// ---- index of services ----

void index_listed() {
  disarm_slot(2);
  sound_confirm();
  close_script_capture();
  send_text("M1\r");
  host_session().script_done_flag = SCRIPT_DONE;
}

void index_starts() {
  close_script_capture();
  host_session().script_capture_file = dos_fopen("SYS\\GE_INDEX.TXT", "wb");
  send_text("\r");
  arm_slot_with_prompt(1, "P 8150?", index_listed);
  arm_slot_with_prompt(2, "<H>elp?", index_listed);
}

}  // namespace

long send_text_lines(FILE* f, int piece) {
  std::vector<char> buf(static_cast<size_t>(piece) + 1);
  long read = 0;
  while (int n = mailfile_gets(buf.data(), piece + 1, f)) {
    read += n;
    std::string out(buf.data(), static_cast<size_t>(n));
    if (out.back() == '\n') {
      out.back() = '\r';
      // The service's editor ends the text at an empty line.
      if (out == "\r") out = " \r";
    }
    // A NUL byte would end the text early; the line goes up as it reads.
    for (char& c : out)
      if (!c) c = ' ';
    send_text(out.c_str());
  }
  return read;
}

int send_queued_mail() {
  upload = letter_upload{};
  if (!wait_for_prompt(STAGE_NONE)) return 0;
  send_text("M8004;9\r");
  arm_slot_with_prompt(1, "Command?", start_letter);
  disarm_slot(2);
  int r = show_working(STAGE_ASKED);
  disarm_slot(2);
  if (!upload.returned.empty()) {
    sound_error();
    message_ok(
        " The service has no member at the address of: \n" + upload.returned + " Not sent; back in the Out-Basket. ",
        0x4F);
  }
  if (!upload.left_out.empty()) {
    sound_error();
    message_ok(
        " The service has no member at: \n" + upload.left_out + "\n Each letter went to its other addresses only. ",
        0x4F);
  }
  if (!upload.stopped.empty()) {
    sound_error();
    message_ok(upload.stopped, 0x4F);
    return 0;
  }
  return r;
}

int upload_bulletin_reply() {
  send_text("*U\r");
  arm_slot(1, "READY FOR INPUT", send_bulletin);
  disarm_slot(2);
  return show_working(STAGE_ASKED);
}

int download_service_index() {
  if (!wait_for_prompt(STAGE_NONE)) return 0;
  send_text("M8150;3\r");
  arm_slot(1, "stop.?", index_starts);
  disarm_slot(2);
  return show_working(STAGE_NONE);
}
