// GE Mail: reading letters, the upload command prompt, text entry.
#include <cstdio>
#include <cstring>
#include <cctype>
#include <ctime>

#include "sim/call.h"

namespace {

// Prints letters, takes typed ones and passes mail files on. The reading commands fetch the
// mailbox anew through sim_mailbox, and a letter is marked read after it is printed. An upload
// goes from sim_collect_text, which gathers raw lines, to send_letter, which parses them, checks
// the addresses and delivers a copy to each mailbox. A mail file is stored first and then
// announced by an ordinary letter. The sim_mail functions for menu choices return a FLOW value
// that tells the caller how the call goes on.
constexpr size_t max_letter_lines = 2000;

// "Item    3050001         Sent on   91/07/21   at   14:05 EDT"
std::string item_line(const sim_letter& l) {
  // A row of blanks into which each field is written at its column; a replacement as long as what
  // it covers leaves the later columns where they are.
  std::string line(58, ' ');
  auto put = [&](size_t col, const std::string& s) { line.replace(col, s.size(), s); };
  char buf[16];
  put(0, "Item");
  // The column holds seven digits, so the remainder keeps the last seven: item 13050001 is shown
  // as 3050001.
  std::snprintf(buf, sizeof buf, "%-7ld", l.item % 10000000);
  put(8, buf);
  put(18, "Sent on");
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", l.year % 100, l.month, l.day);
  put(32, buf);
  put(43, "at");
  std::snprintf(buf, sizeof buf, "%02d:%02d", l.hour, l.minute);
  put(48, buf);
  put(54, "EDT");
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// An address line: the label, the address from column 8, the name from 40.
std::string address_line(const char* label, const sim_address& a) {
  std::string line(40, ' ');
  line.replace(0, std::strlen(label), label);
  // Twelve characters from column 8 end at column 19, well before the name at 40. Cutting the name
  // to 30 keeps the line within 70 characters.
  std::string mail = a.mail.substr(0, 12);
  line.replace(8, mail.size(), mail);
  return line + a.name.substr(0, 30);
}

std::string letter_text(const sim_letter& l) {
  std::string t = item_line(l) + "\n";
  t += address_line("From:", l.from) + "\n";
  // The label stands on the first address only; the others line up under it.
  for (size_t i = 0; i < l.to.size(); ++i) t += address_line(i == 0 ? "To:" : "", l.to[i]) + "\n";
  // The list is empty when the recipients were all blind or carbon, since send_letter puts neither
  // into l.to.
  if (l.to.empty()) t += "To:     (undisclosed)\n";
  t += "\n";
  if (!l.cc.empty()) {
    for (size_t i = 0; i < l.cc.size(); ++i) t += address_line(i == 0 ? "cc:" : "", l.cc[i]) + "\n";
    t += "\n";
  }
  t += "Sub: " + l.subject.substr(0, 30) + "\n\n";
  if (!l.list.empty()) t += "List: " + l.list.substr(0, 30) + "\n\n";
  for (const std::string& line : l.text) t += line + "\n";
  t += "=END=\n";
  return t;
}

// Sends the letters and marks each one read once it has gone out whole.
void send_letters(sim_call& call, const std::vector<sim_letter>& letters) {
  for (const sim_letter& l : letters) {
    sim_say(call, "\n" + letter_text(l));
    // Checked before the marking, so a letter cut off by a dropped line is still new on the next
    // call.
    if (call.gone) return;
    sim_mark_read(call.dir, call.user.mail, l.item);
  }
}

// Accepts one to nine digits and nothing else, which fits even a 32-bit long. On a break, a
// dropped line or anything else it returns false and leaves out alone.
bool read_number(sim_call& call, const char* question, long& out) {
  sim_say(call, "\n");
  sim_say(call, question);
  std::string line;
  if (sim_read_line(call, line, 20) != SIM_LINE) return false;
  line = sim_trim(line);
  if (line.empty() || line.size() > 9 || line.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::atol(line.c_str());
  return true;
}

// One address as typed in the upload, in capitals and not yet looked up. A blind one gets its copy
// but is not named in the letter.
struct recipient {
  std::string mail;
  bool blind = false;
  bool carbon = false;
};

// ",A,BLIND,B" after "*ATO" or "*ACC".
void parse_address_list(const std::string& rest, bool carbon, std::vector<recipient>& out) {
  bool blind = false;
  size_t start = 0;
  // The test includes the position just after the end, where substr still gives an empty word, so
  // an empty list or a trailing comma ends without adding anyone.
  while (start <= rest.size()) {
    size_t comma = rest.find(',', start);
    std::string word =
        sim_upper(sim_trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    // BLIND applies to the next address only. From ",A,BLIND,B" come an empty word that is
    // skipped, A in the open and B blind.
    if (word == "BLIND") {
      blind = true;
    } else if (!word.empty()) {
      out.push_back({word, blind, carbon});
      blind = false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// The uploaded lines: recipient, blank, subject, "*ATO"/"*ACC" lines,
// "List:" and its blank line, then the text.
void send_letter(sim_call& call, const std::vector<std::string>& lines) {
  size_t i = 0;
  std::vector<recipient> rcpt;
  std::string first = i < lines.size() ? lines[i++] : "";
  // The first line may itself be a list with commas, and BLIND works there too.
  parse_address_list(first, false, rcpt);
  while (i < lines.size() && sim_trim(lines[i]).empty() && i < 2) ++i;
  // At most one blank line, the second of the upload, is skipped before this. If the third line is
  // blank as well, it is taken as an empty subject and not searched past.
  std::string subject = i < lines.size() ? lines[i++] : "";
  while (!subject.empty() && subject.back() == ' ') subject.pop_back();
  if (subject.size() > 30) subject.resize(30);
  std::string list;
  while (i < lines.size()) {
    const std::string& s = lines[i];
    std::string up = sim_upper(s.substr(0, 4));
    if (up == "*ATO" || up == "*ACC") {
      // The command matches in capitals or small letters. A match means that s has at least four
      // characters, so the rest can be taken even when it is empty.
      parse_address_list(s.substr(4), up == "*ACC", rcpt);
      ++i;
    } else if (s.rfind("List: ", 0) == 0) {
      // Unlike the star commands, "List: " must be typed just so, with its blank. Up to 30
      // characters after it are kept, the width at which letter_text prints them.
      list = sim_trim(s.substr(6, 30));
      ++i;
      if (i < lines.size() && sim_trim(lines[i]).empty()) ++i;
    } else if (sim_trim(s).empty() && i + 1 < lines.size() && (lines[i + 1].rfind("*A", 0) == 0)) {
      ++i;  // the blank line that stands for an unreadable member list
    } else {
      break;
    }
  }
  sim_letter l;
  l.from = {call.user.mail, call.user.name};
  l.subject = subject;
  l.list = list;
  for (; i < lines.size(); ++i) l.text.push_back(lines[i]);
  while (!l.text.empty() && sim_trim(l.text.back()).empty()) l.text.pop_back();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills a tm of our own; plain localtime shares one buffer among the threads, and
  // each call has its own.
  localtime_r(&now, &tm);
  l.year = tm.tm_year + 1900, l.month = tm.tm_mon + 1, l.day = tm.tm_mday;
  l.hour = tm.tm_hour, l.minute = tm.tm_min;

  std::vector<std::string> valid;
  std::string report;
  for (const recipient& r : rcpt) {
    sim_account a;
    // An unknown address is reported to the sender and left out, and the letter still goes to the
    // others.
    if (!sim_find_mail(call.dir, r.mail, a)) {
      report += r.mail.substr(0, 12) + " is not a GE Mail address; not sent there.\n";
      continue;
    }
    bool dup = false;
    for (const std::string& v : valid) dup = dup || v == a.mail;
    // The comparison uses the address from the account, so someone named twice gets one copy. The
    // heading below still names them each time they were listed in the open.
    if (!dup) valid.push_back(a.mail);
    if (r.blind) continue;
    (r.carbon ? l.cc : l.to).push_back({a.mail, a.name});
  }
  if (valid.empty()) {
    sim_say(call, "\n" + report + "Letter not sent: no valid address.\n");
    return;
  }
  long item = 0;
  int sent = 0;
  for (const std::string& box : valid) {
    sim_letter copy = l;
    // The first copy goes in with item 0; the number that sim_deliver returns for it is then put
    // on the remaining copies.
    copy.item = item;  // every copy carries the same item number
    long got = sim_deliver(call.dir, box, copy);
    // A zero from sim_deliver means this copy is not counted, and the loop goes on with the next
    // mailbox.
    if (got) {
      item = got;
      ++sent;
    }
  }
  char buf[120];
  std::snprintf(buf, sizeof buf, "Letter sent to %d address%s as item %ld.\n", sent, sent == 1 ? "" : "es", item);
  sim_say(call, "\n" + report + buf);
}

// Sends the new letters only, or all of them; none is the text when there are
// none, done the text after the last one.
int read_letters(sim_call& call, bool only_new, const char* none, const char* done) {
  std::vector<sim_letter> letters;
  for (const sim_letter& l : sim_mailbox(call.dir, call.user.mail))
    if (!only_new || l.is_new) letters.push_back(l);
  if (letters.empty()) {
    sim_say(call, none);
    return FLOW_OK;
  }
  send_letters(call, letters);
  sim_say(call, done);
  return FLOW_OK;
}

void mail_command_help(sim_call& call) {
  sim_say(call,
          "\nGE Mail commands:\n"
          "  TBA   upload a letter: address, blank line, subject, text, then *S\n"
          "  EXI   back to the GE Mail menu\n"
          "  BYE   log off\n");
}

}  // namespace

// Printed letters are marked read, so asking again without new mail gives the first of the two
// messages.
int sim_mail_read_new(sim_call& call) {
  return read_letters(call, true, "\nYou have no new letters waiting.\n", "\nNo more new letters.\n");
}

int sim_mail_read_all(sim_call& call) {
  return read_letters(call, false, "\nYour mailbox is empty.\n", "\nNo more letters.\n");
}

int sim_mail_index(sim_call& call) {
  std::string t = "\n Item     From          Date      Subject\n";
  int n = 0;
  for (const sim_letter& l : sim_mailbox(call.dir, call.user.mail)) {
    // Only new letters are listed, and listing does not mark them read.
    if (!l.is_new) continue;
    char line[120];
    // The address is cut to 12 characters and the subject to 30, so long ones do not push the
    // columns out or overrun the buffer.
    std::snprintf(line, sizeof line, " %-8ld %-12.12s  %02d/%02d/%02d  %.30s\n", l.item, l.from.mail.c_str(),
                  l.year % 100, l.month, l.day, l.subject.c_str());
    t += line;
    ++n;
  }
  if (n == 0) t = "\nYou have no new letters waiting.\n";
  sim_say_long(call, t);
  return FLOW_OK;
}

int sim_mail_read_item(sim_call& call) {
  long item = 0;
  if (!read_number(call, "Item number:", item)) return call.gone ? FLOW_GONE : FLOW_OK;
  for (const sim_letter& l : sim_mailbox(call.dir, call.user.mail)) {
    if (l.item == item) {
      // Reading by number marks the letter read just as the other ways do.
      send_letters(call, {l});
      return FLOW_OK;
    }
  }
  sim_say(call, "\nThere is no item " + std::to_string(item) + " in your mailbox.\n");
  return FLOW_OK;
}

int sim_mail_delete_item(sim_call& call) {
  long item = 0;
  if (!read_number(call, "Item number to delete:", item)) return call.gone ? FLOW_GONE : FLOW_OK;
  if (sim_delete_letter(call.dir, call.user.mail, item))
    sim_say(call, "\nItem " + std::to_string(item) + " deleted.\n");
  else sim_say(call, "\nThere is no item " + std::to_string(item) + " in your mailbox.\n");
  return FLOW_OK;
}

// Returns 1 when the text is to be sent, 0 when it was cancelled and -1 when the line dropped. In
// the last two cases lines may hold part of a letter, which the caller must not use.
int sim_collect_text(sim_call& call, std::vector<std::string>& lines) {
  lines.clear();
  sim_say(call, "\nREADY FOR INPUT\n");
  for (;;) {
    std::string line;
    int r = sim_read_line(call, line);
    if (r == SIM_GONE) return -1;
    if (r == SIM_LINE) {
      // The command must stand alone on its line, blanks and case aside; "*S now" is ordinary
      // text.
      std::string t = sim_upper(sim_trim(line));
      if (t == "*S") return 1;
      if (t == "*Q") {
        sim_say(call, "\nCancelled.\n");
        return 0;
      }
      // The line is stored as typed, not in the trimmed capitals used for the comparison. Lines
      // past the limit are dropped but still read, so *S and *Q go on working.
      if (lines.size() < max_letter_lines) lines.push_back(line);
      continue;
    }
    // A break ends the typing: the editor prompt.
    for (;;) {
      sim_say(call, "\nType *S to send, *Q to cancel, or RETURN to go on typing>");
      r = sim_read_line(call, line);
      if (r == SIM_GONE) return -1;
      // Another break at the prompt just asks again.
      if (r == SIM_BREAK) continue;
      std::string t = sim_upper(sim_trim(line));
      if (t == "*S") return 1;
      if (t == "*Q") {
        sim_say(call, "\nCancelled.\n");
        return 0;
      }
      // An empty answer goes back to the typing with the lines so far kept. Any other answer
      // repeats the question and does not become part of the letter.
      if (t.empty()) {
        sim_say(call, "\nREADY FOR INPUT\n");
        break;
      }
    }
  }
}

int sim_mail_command(sim_call& call) {
  sim_say(call, "\nGE Mail letter upload.  TBA uploads a letter, EXI leaves, HEL helps.\n");
  for (;;) {
    sim_prompt(call, "Command?");
    std::string line;
    int r;
    do r = sim_read_line(call, line);
    while (r == SIM_BREAK);  // a break here is nothing to do
    if (r == SIM_GONE) return FLOW_GONE;
    std::string cmd = sim_upper(sim_trim(line));
    // This also makes the look at cmd[0] further down valid.
    if (cmd.empty()) continue;
    if (cmd == "TBA") {
      std::vector<std::string> lines;
      int got = sim_collect_text(call, lines);
      if (got < 0) return FLOW_GONE;  // a letter cut off by a dropped line is not sent
      if (got > 0) send_letter(call, lines);
      sim_say(call, "\n");
      continue;
    }
    // Leaving returns FLOW_OK, while BYE and HELLO below are passed up for the caller to act on.
    if (cmd == "EXI" || cmd == "EXIT" || cmd == "Q") return FLOW_OK;
    if (cmd == "HEL" || cmd == "HELP" || cmd == "H") {
      mail_command_help(call);
      continue;
    }
    if (cmd == "BYE") return FLOW_BYE;
    if (cmd == "HELLO") return FLOW_HELLO;
    // A page command such as "M615;2" is not carried out here: it is left in call.pending, and
    // FLOW_COMMAND tells the caller to look there. The cast matters because isdigit must not be
    // given a negative char.
    if (cmd[0] == 'M' && cmd.size() > 1 && std::isdigit(static_cast<unsigned char>(cmd[1]))) {
      call.pending = cmd;
      return FLOW_COMMAND;
    }
    sim_say(call, "\nUnknown command.  HEL lists the commands.\n");
  }
}

// The sender's copy of an XMODEM mail file is kept with the letter that names it.
int sim_mail_file_download(sim_call& call) {
  std::vector<sim_library_file> files = sim_mail_files(call.dir, call.user.mail);
  if (files.empty()) {
    sim_say(call, "\nYou have no XMODEM mail files waiting.\n");
    return FLOW_OK;
  }
  // One file is sent for each choice of the menu, the first in the list; the next one comes when
  // the choice is made again.
  const sim_library_file& f = files.front();
  char size[64];
  std::snprintf(size, sizeof size, "%ld bytes", f.size);
  sim_say(call, "\nSub: XMODEM File: " + f.name + "\n" + "Size: " + size + "\n\n" +
                    "XMODEM File is ready. Start your receive file.\n");
  bool ok = sim_run_transfer(call, {"sx", "-q", f.path});
  // Returning here comes before the removal, so a file is kept when the line dropped, even if the
  // program reported success.
  if (call.gone) return FLOW_GONE;
  if (ok) {
    // Removed only after the transfer program ended well; after a failure the same file can be
    // asked for again.
    sim_remove_mail_file(call.dir, call.user.mail, f.name);
    sim_say(call, "\nFile transfer complete.\n");
  } else {
    sim_say(call, "\nFile transfer failed; the file stays in your mailbox.\n");
  }
  return FLOW_OK;
}

int sim_mail_file_upload(sim_call& call) {
  std::string name;
  int flow;
  if (!sim_ask_upload_name(call, "\nSend an XMODEM mail file.\nFile name:", "\nNo file name; nothing sent.\n", name,
                           flow))
    return flow;
  sim_say(call, "\nSend to (RETURN for yourself):");
  std::string to;
  if (sim_read_line(call, to, 64) != SIM_LINE) return call.gone ? FLOW_GONE : FLOW_OK;
  to = sim_upper(sim_trim(to));
  if (to.empty()) to = call.user.mail;
  sim_account dest;
  // The address is looked up before the transfer, so a wrong one costs the caller no upload.
  if (!sim_find_mail(call.dir, to, dest)) {
    sim_say(call, "\n" + to.substr(0, 12) + " is not a GE Mail address.\n");
    return FLOW_OK;
  }
  std::string bytes;
  int got = sim_receive_xmodem(call, "mailfile", bytes);
  if (got < 0) return FLOW_GONE;
  if (got == 0) {
    sim_say(call, "\nFile transfer failed; nothing sent.\n");
    return FLOW_OK;
  }
  // The file is stored before the letter goes out, so the recipient is not told of a file that has
  // yet to be put in place.
  sim_put_mail_file(call.dir, dest.mail, name, bytes);
  sim_letter l;
  l.from = {call.user.mail, call.user.name};
  l.to.push_back({dest.mail, dest.name});
  l.subject = "XMODEM File: " + name;
  // The size is that of the bytes received, which includes any padding of the last XMODEM block.
  l.text = {"An XMODEM mail file is waiting for you: " + name + " (" + std::to_string(bytes.size()) + " bytes).",
            "Receive it with choice 12 of page 200 (M200;12)."};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  l.year = tm.tm_year + 1900, l.month = tm.tm_mon + 1, l.day = tm.tm_mday, l.hour = tm.tm_hour, l.minute = tm.tm_min;
  // The announcement goes to the same mailbox as the file, which is the sender's own when the
  // address was left empty.
  sim_deliver(call.dir, dest.mail, l);
  sim_say(call,
          "\nFile " + name + " received, " + std::to_string(bytes.size()) + " bytes, sent to " + dest.mail + ".\n");
  return FLOW_OK;
}
