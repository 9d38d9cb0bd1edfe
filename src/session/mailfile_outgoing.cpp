#include "session/mailfile_outgoing.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "edit/text_file.h"
#include "platform/blanks.h"
#include "platform/dos_text.h"
#include "platform/dosfile.h"
#include "platform/ticks.h"
#include "session/mailfile_io.h"

namespace {

bool is_list_address(const char* address) { return address[0] == '*'; }

int cc_rows(const outgoing_header& h) { return h.cc_count < 0 ? 0 : h.cc_count > 12 ? 12 : h.cc_count; }

// List characters "0".."9" and "A".."V" name the 32 mailing lists.
bool is_list_char(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V') || (c >= 'a' && c <= 'v'); }

}  // namespace

int expand_mailing_list(FILE* f, const outgoing_header& header) {
  std::string address = record_text(header.to_address);
  // "*Mailing %c*": the list character is the tenth; anything else there
  // names no member file.
  char list = address.size() > 9 ? address[9] : 0;
  FILE* members = nullptr;
  if (is_list_char(list)) {
    std::string name = "GE_MAIL";
    name += list;
    name += ".BOK";
    members = dos_fopen(path_in_user_dir(name), "rb");
  }
  if (!members) {
    fputs(" \r\n", f);
    return 0;
  }
  bool blind = address.size() > 10 && address[10] == '*';
  std::string line;
  mailfile_getline(members, line);
  mailfile_getline(members, line);
  int n = 0;
  while (mailfile_getline(members, line)) {
    drop_line_end(line);
    char member[13];
    take_columns(line.c_str(), 31, 12, member, sizeof member);
    // A blank line names nobody.
    if (!member[0]) continue;
    if (n % 6 == 0) fputs(n > 0 ? "\r\n*ATO" : "*ATO", f);
    if (blind) fputs(",BLIND", f);
    fprintf(f, ",%s", member);
    ++n;
  }
  if (n > 0) fputs("\r\n", f);
  fclose(members);
  return 1;
}

void write_outgoing_message_to(FILE* f, const text_engine& text, outgoing_header& h) {
  if (!h.to_name[0]) copy_cut(h.to_name, record_text(h.to_address));
  std::string subject = record_text(h.subject);
  std::string to_name = record_text(h.to_name);
  std::string to_address = record_text(h.to_address);
  struct tm now = local_now();
  mailfile_printf(f, "%-30s%-30s%02d/%02d\n", subject.c_str(), to_name.c_str(), (now.tm_mon + 1) % 100,
                  now.tm_mday % 100);
  mailfile_printf(f, "%ld %d\n", text.char_count(), h.cc_count);
  int ccs = cc_rows(h);
  for (int i = 0; i < 12; ++i) {
    std::string address = record_text(h.cc_address[i]);
    if (i < ccs && !address.empty())
      mailfile_printf(f, "%-12s %-30s %d\n", address.c_str(), record_text(h.cc_name[i]).c_str(),
                      h.cc_hidden[i] ? 1 : 0);
    else mailfile_printf(f, "%-12s %-30s %d\n", "", "", 0);
  }
  bool list = is_list_address(h.to_address);
  mailfile_printf(f, "%s\n", list ? " " : to_address.c_str());
  dos_text_puts(f, " \n");
  // The tag stays at subject position 25 whatever the subject's length.
  mailfile_printf(f, "%-25.25sORU1%X\n", subject.c_str(), h.mode & 0xF);
  if (list) expand_mailing_list(f, h);
  if (ccs > 0 && h.cc_address[0][0]) {
    fputs("*ACC", f);
    for (int i = 0; i < ccs && h.cc_address[i][0]; ++i) {
      if (i == 6) fputs("\r\n*ACC", f);
      if (h.cc_hidden[i]) fputs(",BLIND", f);
      fprintf(f, ",%s", record_text(h.cc_address[i]).c_str());
    }
    fputs("\r\n", f);
  }
  if (list) mailfile_printf(f, "List: %-30s  %s\n\n", to_name.c_str(), to_address.c_str());
  write_editor_rows(f, text);
}

int write_outgoing_message(std::string_view path, text_engine& text, outgoing_header& header) {
  // A disk that fills up must neither pass for a message that was stored nor
  // cost the message as it was before.
  return dos_replace_file_with(path, [&](FILE* f) { write_outgoing_message_to(f, text, header); }) ? 1 : 0;
}

bool read_outgoing_message_from(FILE* f, text_engine& text, outgoing_header& h) {
  text.clear();
  rewind(f);
  std::string line;
  auto next = [&] {
    bool got = mailfile_getline(f, line);
    drop_line_end(line);
    if (!got) line.clear();
    return got;
  };
  next();
  take_columns(line.c_str(), 30, 30, h.to_name, sizeof h.to_name);
  next();
  h.cc_count = 0;
  bool counting = true;
  for (int i = 0; i < 12; ++i) {
    next();
    take_columns(line.c_str(), 0, 12, h.cc_address[i], sizeof h.cc_address[i]);
    take_columns(line.c_str(), 13, 30, h.cc_name[i], sizeof h.cc_name[i]);
    h.cc_hidden[i] = static_cast<int16_t>(line.size() > 44 ? atoi(line.c_str() + 44) : 0);
    if (counting && h.cc_address[i][0]) ++h.cc_count;
    else counting = false;
  }
  next();
  take_columns(line.c_str(), 0, 12, h.to_address, sizeof h.to_address);
  next();
  next();
  take_columns(line.c_str(), 0, 25, h.subject, sizeof h.subject);

  // Member and carbon-copy lines and the list line come before the text. A
  // message to a list (its recipient line a blank) whose member file was
  // missing holds a single blank where the members stand; until its list
  // line that is no text.
  bool before_list = !h.to_address[0];
  while (mailfile_getline(f, line)) {
    if (starts_with(line.c_str(), "*ACC") || starts_with(line.c_str(), "*ATO")) continue;
    if (before_list && line == " \n") continue;
    if (starts_with(line.c_str(), "List: ")) {
      // "List: %-30s  %s": the list name, then its address.
      drop_line_end(line);
      take_columns(line.c_str(), 6, 30, h.to_name, sizeof h.to_name);
      take_columns(line.size() > 38 ? line.c_str() + 38 : "", 0, 12, h.to_address, sizeof h.to_address);
      before_list = false;
      mailfile_getline(f, line);
      continue;
    }
    if (!text.insert(line)) return false;
    break;
  }
  // Lines that no longer fit under the editor's limit are not loaded.
  while (mailfile_getline(f, line))
    if (!text.insert(line)) return false;
  return true;
}

int read_outgoing_message(std::string_view path, text_engine& text, outgoing_header& header) {
  FILE* f = dos_fopen(path, "rb");
  if (!f) return OUTGOING_MISSING;
  bool whole = read_outgoing_message_from(f, text, header);
  fclose(f);
  return whole ? OUTGOING_READ : OUTGOING_TOO_LONG;
}
