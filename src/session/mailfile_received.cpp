// Readers of received messages. A received file, as the download step
// captures it from the service:
//
//   Re: lunch                     John Smith                    07/21
//   <empty line>
//   Item    1234567  ...              91/07/21 ...    14:05 ...
//   From:   J.SMITH                          John Smith
//   To:     A.USER                           Ann User
//   cc:     B.USER                           Bob User
//           C.USER                           Carl User
//   <empty line>
//   Sub: Re: lunch
//   <empty line>
//   text ...
//   =END=
//
// The first line is the index line (or its placeholder, "System Error!!!"
// right-aligned, when the capture was cut short). Header fields stand at
// fixed columns; a line is told by its first characters.
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/dosfile.h"
#include "session/mailfile.h"
#include "session/mailfile_io.h"

namespace {

constexpr int LINE = 82;  // line reads take at most 81 characters

const char* const weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1 January 1970 of a date in the proleptic Gregorian calendar.
long days_from_civil(long y, int m, int d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "ORU" at subject positions 25 to 27 marks a message written by this system.
bool has_tag(const char* subject) {
  if (strlen(subject) < 28) return false;
  return toupper(static_cast<unsigned char>(subject[25])) == 'O' &&
         toupper(static_cast<unsigned char>(subject[26])) == 'R' &&
         toupper(static_cast<unsigned char>(subject[27])) == 'U';
}

// The item line: "Item    1234567" with the date and time further on.
void take_item_line(const char* line, message_view& v) {
  take_columns(line, 8, 7, v.item, sizeof v.item);
  v.year = static_cast<int16_t>(two_digit_value(line, 32));
  v.month = static_cast<int16_t>(two_digit_value(line, 35));
  v.day = static_cast<int16_t>(two_digit_value(line, 38));
  int hour = two_digit_value(line, 48);
  int minute = two_digit_value(line, 51);
  const char* weekday = "???";
  const char* month = "???";
  if (v.month >= 1 && v.month <= 12) {
    // Days past the end of the month count on into the next, as mktime does.
    long days = days_from_civil(1900 + v.year, v.month, 1) + v.day - 1;
    weekday = weekday_names[((days + 4) % 7 + 7) % 7];
    month = month_names[v.month - 1];
  }
  int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  // Two-character fields keep every number to two places, so the text fits.
  char text[64];
  snprintf(text, sizeof text, "%3s, %3s %2d, %2d at %2d:%02d %cm", weekday, month, v.day, v.year, hour12, minute,
           hour < 12 ? 'a' : 'p');
  take_columns(text, 0, sizeof v.date_text - 1, v.date_text, sizeof v.date_text);
}

// Appends a piece to the text area only when all of it fits.
bool append_whole(message_view& v, size_t& len, const char* piece) {
  size_t n = strlen(piece);
  if (len + n >= sizeof v.text) return false;
  memcpy(v.text + len, piece, n + 1);
  len += n;
  return true;
}

struct index_fields {
  char subject[31];
  char name[31];
  int month;
  int day;
};

// Scans a captured message from its start for the fields of its index line;
// the subject line ends the scan.
void scan_index_fields(FILE* f, index_fields& out) {
  memset(&out, 0, sizeof out);
  rewind(f);
  char line[LINE];
  while (mailfile_read_line(line, sizeof line, f)) {
    if (starts_with(line, "Item ")) {
      out.month = two_digit_value(line, 35);
      out.day = two_digit_value(line, 38);
    } else if (starts_with(line, "From:  ")) {
      take_columns(line, 40, 30, out.name, sizeof out.name);
    } else if (starts_with(line, "Sub: ")) {
      take_columns(line, 5, 30, out.subject, sizeof out.subject);
      if (has_tag(out.subject)) out.subject[25] = 0;
      break;
    }
  }
}

// Whether a received file begins with its index line, leaving f just after
// the index line and the empty line that follows it, or at the start when
// there is none. An index line is a line of 65 columns followed by an empty
// line; a file that begins with the host's "Item" line in any other shape
// has none (a capture that never finished, or a file of the old form); any
// other first line is taken for an index line, damaged or not. So a subject
// that begins with "Item" ("Items for sale") stays in its index line.
bool pass_index_line(FILE* f) {
  rewind(f);
  char line[LINE];
  int n = mailfile_gets(line, sizeof line, f);
  if (n == 0) return false;
  bool whole = line[n - 1] == '\n';
  if (!whole) mailfile_skip_line(f);
  if (starts_with(line, "Item")) {
    bool index_shape = whole && n == 66;
    int next = index_shape ? mailfile_gets(line, sizeof line, f) : 0;
    if (!index_shape || next != 1 || line[0] != '\n') {
      rewind(f);
      return false;
    }
    return true;
  }
  mailfile_skip_line(f);
  return true;
}

}  // namespace

void read_received_message_from(FILE* f, message_view& v) {
  memset(&v, 0, sizeof v);
  rewind(f);
  char line[LINE];
  int cc = 0;
  size_t len = 0;

  pass_index_line(f);

  bool in_header = true;
  bool ended = false;
  int n;
  while (in_header && (n = mailfile_gets(line, sizeof line, f)) > 0) {
    // A header line is taken by its first 81 characters; the rest of a
    // longer one is passed over. Only the first text line keeps all of its.
    bool whole = line[n - 1] == '\n';
    if (whole) line[n - 1] = 0;
    bool header_line = true;
    if (starts_with(line, "=END=")) {
      // A message without text: the end line is no text line.
      in_header = false;
      ended = true;
    } else if (starts_with(line, "Item ")) {
      take_item_line(line, v);
    } else if (starts_with(line, "From:  ")) {
      take_columns(line, 8, 12, v.from_address, sizeof v.from_address);
      take_columns(line, 40, 30, v.from_name, sizeof v.from_name);
    } else if (starts_with(line, "To:  ")) {
      take_columns(line, 8, 12, v.to_address, sizeof v.to_address);
      take_columns(line, 40, 30, v.to_name, sizeof v.to_name);
      if (!whole) mailfile_skip_line(f);
      whole = true;
      // Further recipients stand on continuation lines, up to the first line
      // that ends before column 8 (its line end counted); that one goes too.
      while ((n = mailfile_gets(line, sizeof line, f)) > 0) {
        if (line[n - 1] != '\n') mailfile_skip_line(f);
        if (n <= 8) break;
      }
    } else if (starts_with(line, "cc:  ")) {
      // This line and every following one that reaches column 8.
      if (!whole) mailfile_skip_line(f);
      for (;;) {
        if (cc < 12) {
          take_columns(line, 8, 12, v.cc_address[cc], sizeof v.cc_address[cc]);
          take_columns(line, 40, 30, v.cc_name[cc], sizeof v.cc_name[cc]);
          ++cc;
        }
        if (!mailfile_read_line(line, sizeof line, f) || strlen(line) <= 8) break;
      }
      whole = true;
    } else if (starts_with(line, "Sub: ")) {
      take_columns(line, 5, 30, v.subject, sizeof v.subject);
      if (has_tag(v.subject)) {
        char digit = v.subject[29];
        v.tag = static_cast<int16_t>(digit ? digit - '0' : 0);
        // Shown as "...  ORU": the tag letters move to the end of the field.
        char oru[3] = {v.subject[25], v.subject[26], v.subject[27]};
        v.subject[25] = v.subject[26] = ' ';
        memcpy(v.subject + 27, oru, 3);
        v.subject[30] = 0;
      }
      if (!whole) mailfile_skip_line(f);
      whole = true;
      mailfile_skip_line(f);
    } else if (starts_with(line, "List: ")) {
      strcpy(v.to_address, "Mailing List");
      take_columns(line, 6, 30, v.to_name, sizeof v.to_name);
      if (!whole) mailfile_skip_line(f);
      whole = true;
      mailfile_skip_line(f);
      in_header = false;
    } else if (line[0]) {
      // The first text line; a longer one goes on in the text loop.
      header_line = false;
      append_whole(v, len, line);
      if (whole) append_whole(v, len, "\n");
      in_header = false;
    }
    if (header_line && !whole) mailfile_skip_line(f);
  }

  while (!ended && len <= static_cast<size_t>(MESSAGE_TEXT_STOP) && mailfile_gets(line, sizeof line, f)) {
    if (starts_with(line, "=END=")) break;
    append_whole(v, len, line);
  }
  append_whole(v, len, "\n");
  while (len > 0 && v.text[len - 1] == '\n') v.text[--len] = 0;

  if (cc > 0) {
    const char* rule =
        "\n---------------------------------------------------------------------\nCarbon Copy sent to:\n";
    if (!append_whole(v, len, rule)) return;
    for (int i = 0; i < cc; ++i) {
      if (len > static_cast<size_t>(MESSAGE_TEXT_STOP)) break;
      if (!v.cc_address[i][0]) continue;
      char row[64];
      snprintf(row, sizeof row, "\n%-30s (%s)", v.cc_name[i], v.cc_address[i]);
      if (!append_whole(v, len, row)) break;
    }
  }
}

int read_received_message(std::string_view name, message_view& v) {
  FILE* f = dos_fopen(path_in_user_dir(name), "rb");
  if (!f) return 0;
  read_received_message_from(f, v);
  fclose(f);
  return 1;
}

char received_list_line(const basket_entry& entry, std::string& line) {
  const std::string_view name = entry_name(entry);
  const char status = basket_status(name);
  line.clear();
  FILE* f = dos_fopen(path_in_user_dir(name), "rb");
  if (!f) return status;
  char first[LINE];
  if (!mailfile_read_line(first, sizeof first, f)) first[0] = 0;
  if (pass_index_line(f)) {
    line = first;
  } else {
    index_fields fields;
    scan_index_fields(f, fields);
    char built[96];
    snprintf(built, sizeof built, "%-30s%-30s%2d/%02d", fields.subject, fields.name, fields.month, fields.day);
    line = built;
  }
  fclose(f);
  return status;
}

void finish_received_index(FILE* f) {
  index_fields fields;
  scan_index_fields(f, fields);
  rewind(f);
  fprintf(f, "%-30s%-30s%02d/%02d", fields.subject, fields.name, fields.month, fields.day);
  fflush(f);
  fseek(f, 0, SEEK_END);
}
