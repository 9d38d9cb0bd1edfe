/*
 * Reads and writes QWK mail packets and their REP replies, ZIP archives whose message file is a
 * run of 128-byte blocks. Reading goes from the archive to member texts in memory, which the parse
 * functions turn into structures; writing builds the member texts first and then packs them.
 * message_blocks and parse_qwk_messages are two sides of one header layout and must change
 * together, as must build_qwk_control and parse_qwk_control. Damage that can be worked around is
 * noted in `problems` and reading goes on, while `error` with a false result means nothing usable
 * was read. zip_ready must succeed before any other libzip call.
 */
#include "mail/qwk_packet.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/blanks.h"
#include "platform/shared_library.h"

namespace {

// The libzip functions packets are read and written with. libzip is
// loaded when the first packet is, not at start (it brings libcrypto with
// it); without it a packet cannot be read or written and nothing else
// changes.
// clang-format off
#define ZIP_FUNCTIONS(X) X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init_with_code) \
  X(zip_error_strerror) X(zip_fclose) X(zip_file_add) X(zip_fopen_index) X(zip_fread) X(zip_get_name) \
  X(zip_get_num_entries) X(zip_name_locate) X(zip_open) X(zip_source_buffer) X(zip_source_free) X(zip_strerror)
// clang-format on

LIBRARY_FUNCTION_TABLE(zip_functions, ZIP_FUNCTIONS)
library_functions<zip_functions> libzip(QWK_ZIP_LIBRARY, bind_zip_functions);

// Whether libzip is there; `error` says why not, for the screen.
bool zip_ready(std::string& error) {
  // load is asked before each archive operation, since the function pointers behind `libzip` can
  // be used only after it has succeeded.
  std::string why;
  if (libzip.load(why)) return true;
  error = "ZIP packets cannot be read or written here: " + why + ". Install libzip (Debian's libzip4).";
  return false;
}

// The unit of the message file: a header fills one block, and text is padded to whole blocks.
constexpr size_t BLOCK = 128;
// Stands for a line end inside message text; message_text turns it into a line feed and
// message_blocks turns it back.
constexpr unsigned char QWK_LINE_END = 0xE3;
// Written into each header at offset 122. The reader is more lenient: there, any value but 226
// counts as active.
constexpr unsigned char QWK_ACTIVE = 225;

// `at` must lie within the block, as substr throws beyond its end; the callers pass whole 128-byte
// headers.
std::string field(std::string_view block, size_t at, size_t len) { return trimmed(block.substr(at, len)); }

// Reads a blank-padded decimal field: " 42 " gives 42. Blank fields, signs, other characters and
// more than 9 digits give -1. The limit of 9 digits keeps stol within a 32-bit long, so it cannot
// throw.
long number_in(std::string_view text) {
  std::string t = trimmed(text);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) return -1;
  if (t.size() > 9) return -1;
  return std::stol(t);
}

// The lines are views into `text`, which must outlive them. Empty lines are kept, because
// CONTROL.DAT is read by line number, but a final line feed adds none: "a\r\n\r\nb\n" gives "a",
// "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Long fields from HEADERS.DAT: "[hex offset]" sections of "Key: value" or
// "Key = value" lines, keyed by where the message's header block starts.
struct long_fields {
  std::string to, from, subject;
};

// Returns the sections sorted by offset, which the binary search in parse_qwk_messages relies on.
// `now` points into the vector and is set anew after each push_back, since growth may move the
// elements.
std::vector<std::pair<long, long_fields>> parse_headers_dat(std::string_view text) {
  std::vector<std::pair<long, long_fields>> out;
  long_fields* now = nullptr;
  for (std::string_view line : split_lines(text)) {
    std::string t = trimmed(line);
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') {
      std::string hex = t.substr(1, t.size() - 2);
      char* end = nullptr;
      long at = std::strtol(hex.c_str(), &end, 16);
      // A section with an unreadable offset leaves `now` null, so its lines are skipped instead of
      // landing in the section before it.
      now = nullptr;
      if (end && *end == 0 && !hex.empty() && at >= 0) {
        out.push_back({at, {}});
        now = &out.back().second;
      }
      continue;
    }
    if (!now) continue;
    // The first of either sign separates, so "Subject: a=b" keeps the value "a=b".
    size_t sep = t.find_first_of(":=");
    if (sep == std::string::npos) continue;
    std::string key = trimmed(std::string_view(t).substr(0, sep));
    std::string value = trimmed(std::string_view(t).substr(sep + 1));
    if (value.size() > 255) value.resize(255);
    // Prefix and length together make an exact match without regard to case. A repeated key
    // replaces the earlier value.
    if (starts_with_nocase(key, "subject") && key.size() == 7) now->subject = value;
    else if (starts_with_nocase(key, "to") && key.size() == 2) now->to = value;
    else if (starts_with_nocase(key, "sender") && key.size() == 6) now->from = value;
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
  return out;
}

// Takes the kludge lines off the top of a message's text: "@VIA:", "@MSGID:"
// and their kin are kept apart, and the extended "To:", "From:", "Subject:"
// lines replace the short header fields.
void take_kludges(qwk_message& m) {
  // Start of the first line not yet taken; the text itself is cut only once, at the end, so the
  // views into it hold throughout the loop.
  size_t pos = 0;
  bool took_field = false;
  while (pos < m.text.size()) {
    size_t end = m.text.find('\n', pos);
    if (end == std::string::npos) end = m.text.size();
    std::string_view line(m.text.data() + pos, end - pos);
    std::string* target = nullptr;
    size_t skip = 0;
    // `skip` is the length of the prefix with its blank, so "To: " takes 4 characters off the
    // line.
    if (starts_with_nocase(line, "To: ")) target = &m.to, skip = 4;
    else if (starts_with_nocase(line, "From: ")) target = &m.from, skip = 6;
    else if (starts_with_nocase(line, "Subject: ")) target = &m.subject, skip = 9;
    if (target) {
      *target = trimmed(line.substr(skip));
      took_field = true;
    } else if (line.size() > 2 && line[0] == '@' && line.find(':') != std::string_view::npos &&
               std::isalpha(static_cast<unsigned char>(line[1]))) {
      m.kludges.emplace_back(line);
    } else {
      // The first ordinary line ends the search, so a "To: " further down in the letter stays
      // text.
      break;
    }
    pos = end + 1;
  }
  if (pos == 0) return;
  // The extended fields are followed by an empty line that belongs to them.
  if (took_field && pos < m.text.size() && m.text[pos] == '\n') ++pos;
  // pos can be one past the end when the last line taken has no line feed, hence the min.
  m.text.erase(0, std::min(pos, m.text.size()));
}

std::string message_text(std::string_view blocks) {
  // The padding of the last block goes first, so that it does not count towards the size limit. A
  // zero byte inside the text becomes a blank.
  size_t end = blocks.size();
  while (end > 0 && (blocks[end - 1] == ' ' || blocks[end - 1] == 0)) --end;
  if (end > static_cast<size_t>(QWK_MAX_TEXT_BYTES)) end = static_cast<size_t>(QWK_MAX_TEXT_BYTES);
  std::string text;
  text.reserve(end);
  for (size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(blocks[i]);
    if (c == QWK_LINE_END) text.push_back('\n');
    else if (c == '\r') continue;  // some doors write CR LF as well
    else if (c == 0) text.push_back(' ');
    else text.push_back(static_cast<char>(c));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Always exactly `width` characters, cut or filled with blanks; the fixed header offsets depend on
// it.
std::string padded(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// Fills in only what is empty, each of the two on its own, so a date already given survives. The
// form is month-day-year with two digits each, and tm_year counts from 1900: 124 gives 24.
void today(std::string& date, std::string& time_of_day) {
  time_t now = ::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char d[40], t[32];  // room for any int the compiler can imagine
  snprintf(d, sizeof d, "%02d-%02d-%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  snprintf(t, sizeof t, "%02d:%02d", tm.tm_hour, tm.tm_min);
  if (date.empty()) date = d;
  if (time_of_day.empty()) time_of_day = t;
}

// One message's header block and text blocks.
std::string message_blocks(char status, std::string_view number_field, std::string date, std::string time_of_day,
                           std::string_view to, std::string_view from, std::string_view subject, long reference,
                           int conference, int logical, std::string_view text) {
  today(date, time_of_day);
  std::string body;
  body.reserve(text.size() + 1);
  for (char c : text) {
    if (c == '\r') continue;
    body.push_back(c == '\n' ? static_cast<char>(QWK_LINE_END) : c);
  }
  // A closing line end is ensured even for an empty text, so each message has at least one text
  // block.
  if (body.empty() || static_cast<unsigned char>(body.back()) != QWK_LINE_END)
    body.push_back(static_cast<char>(QWK_LINE_END));
  // Rounds up: a body of 300 bytes needs (300 + 127) / 128 = 3 blocks and is filled to 384.
  size_t text_blocks = (body.size() + BLOCK - 1) / BLOCK;
  body.resize(text_blocks * BLOCK, ' ');
  std::string h;
  // The fields up to the block count take 1 + 7 + 8 + 5 + 25 + 25 + 25 + 12 + 8 + 6 = 122 bytes;
  // the six single bytes after them complete the 128.
  h.reserve(BLOCK);
  h.push_back(status);
  h += padded(number_field, 7);
  h += padded(date, 8);
  h += padded(time_of_day, 5);
  h += padded(to, 25);
  h += padded(from, 25);
  h += padded(subject, 25);
  h += padded("", 12);
  // No reference is written as blanks, which parse_qwk_messages reads back as 0.
  h += padded(reference > 0 ? std::to_string(reference) : "", 8);
  // The count includes the header block, so 3 text blocks are written as 4.
  h += padded(std::to_string(text_blocks + 1), 6);
  h.push_back(static_cast<char>(QWK_ACTIVE));
  // Low byte first: conference 300 becomes 44 and 1, read back as 44 + 1 * 256.
  h.push_back(static_cast<char>(conference & 0xFF));
  h.push_back(static_cast<char>((conference >> 8) & 0xFF));
  h.push_back(static_cast<char>(logical & 0xFF));
  h.push_back(static_cast<char>((logical >> 8) & 0xFF));
  h.push_back(' ');
  return h + body;
}

bool read_member(zip_t* z, const char* name, bool needed, std::string& out, std::string& error,
                 std::vector<std::string>& problems) {
  // Finds the member in any letter case and in any folder of the archive.
  zip_int64_t index = libzip->zip_name_locate(z, name, ZIP_FL_NOCASE | ZIP_FL_NODIR);
  if (index < 0) {
    // A missing optional member returns false without touching `error`; a member that is there but
    // cannot be opened sets it either way.
    if (needed) error = std::string("The packet holds no ") + name + ".";
    return false;
  }
  zip_file_t* f = libzip->zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!f) {
    error = std::string(name) + " in the packet cannot be read (" + libzip->zip_strerror(z) + ").";
    return false;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    zip_int64_t n = libzip->zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      // Damage partway still returns true with the bytes read so far, so the caller must look at
      // `problems` to learn of it.
      problems.push_back(std::string(name) + " is damaged; what could be read before the damage is kept.");
      break;
    }
    if (n == 0) break;
    // Cannot wrap, since `out` never grows past the limit. A member of exactly the limit ends
    // normally, because its next read gives 0.
    size_t room = static_cast<size_t>(QWK_MAX_MEMBER_BYTES) - out.size();
    if (static_cast<size_t>(n) > room) {
      out.append(buf, room);
      problems.push_back(std::string(name) + " is larger than ORU reads; its first 256 MB were read.");
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  libzip->zip_fclose(f);
  return true;
}

// On failure there is no archive to ask for the reason, so the text is made from the bare code in
// a temporary zip_error_t, which has to be released.
zip_t* open_archive(const std::string& host_path, std::string& error) {
  int code = 0;
  zip_t* z = libzip->zip_open(host_path.c_str(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t e;
    libzip->zip_error_init_with_code(&e, code);
    error = std::string("The packet cannot be opened: ") + libzip->zip_error_strerror(&e) + ".";
    libzip->zip_error_fini(&e);
  }
  return z;
}

}  // namespace

bool parse_qwk_control(std::string_view control_dat, qwk_packet& out, std::string& error) {
  std::vector<std::string_view> lines = split_lines(control_dat);
  if (lines.size() < 11) {
    error = "CONTROL.DAT is too short to be a packet's.";
    return false;
  }
  out.board_name = trimmed(lines[0]);
  out.city = trimmed(lines[1]);
  out.phone = trimmed(lines[2]);
  out.sysop = trimmed(lines[3]);
  std::string serial = trimmed(lines[4]);
  // The line is "serial,id": "00000,BOARD" gives "BOARD". Without a comma the whole line is taken
  // as the id.
  size_t comma = serial.find(',');
  out.bbs_id = trimmed(comma == std::string::npos ? serial : serial.substr(comma + 1));
  out.packet_date = trimmed(lines[5]);
  out.user = trimmed(lines[6]);
  long last = number_in(lines[10]);
  out.conferences.clear();
  // Still a success: messages carry their own conference numbers, so they can be read without the
  // list.
  if (last < 0) {
    out.problems.push_back("CONTROL.DAT gives no count of conferences.");
    return true;
  }
  // The file gives one less than the number of conferences, so "2" means three.
  size_t wanted = static_cast<size_t>(last) + 1;
  size_t at = 11;
  // Each conference takes two lines, number and name. A list that ends early, or at a bad number,
  // keeps what came before it and is reported below; a number without a name line gets an empty
  // name.
  for (size_t i = 0; i < wanted && at < lines.size(); ++i, at += 2) {
    long number = number_in(lines[at]);
    if (number < 0 || number > 65535) {
      out.problems.push_back("CONTROL.DAT has a conference without a number.");
      break;
    }
    out.conferences.push_back({static_cast<int>(number), at + 1 < lines.size() ? trimmed(lines[at + 1]) : ""});
  }
  if (out.conferences.size() < wanted)
    out.problems.push_back("CONTROL.DAT lists fewer conferences than it says it has.");
  return true;
}

void parse_qwk_messages(std::string_view data, std::string_view headers_dat, qwk_packet& out) {
  // Rounds down, so a partial last block is left out.
  const size_t blocks = data.size() / BLOCK;
  if (data.size() % BLOCK) out.problems.push_back("MESSAGES.DAT does not end on a whole block.");
  auto long_ones = parse_headers_dat(headers_dat);
  size_t b = 1;  // block 0 is the producer's notice
  while (b < blocks) {
    if (out.messages.size() >= static_cast<size_t>(QWK_MAX_MESSAGES)) {
      out.problems.push_back("The packet holds more messages than ORU reads at once; the first 200000 were read.");
      break;
    }
    std::string_view h = data.substr(b * BLOCK, BLOCK);
    long count = number_in(h.substr(116, 6));
    if (count < 1) {
      out.problems.push_back("A message header at block " + std::to_string(b) + " is damaged and was passed over.");
      // The length of a damaged message is unknown, so the next block is tried as a header. Its
      // text blocks may each be reported too before a readable header is found.
      ++b;
      continue;
    }
    size_t n = static_cast<size_t>(count);
    // With 12 blocks in all, a message at block 10 claiming 5 is cut to 2: its header and one text
    // block. The loop condition keeps blocks - b above zero.
    if (n > blocks - b) {
      out.problems.push_back("The last message's block count runs past the end of MESSAGES.DAT; it was cut there.");
      n = blocks - b;
    }
    qwk_message m;
    m.status = h[0];
    // strchr also matches the closing zero of the string, so a status of 0 has to be excluded
    // separately.
    m.is_private = std::strchr("+*~`", m.status) != nullptr && m.status != 0;
    // A number that cannot be read comes as -1 and is stored as 0.
    m.number = std::max(0L, number_in(h.substr(1, 7)));
    m.date = field(h, 8, 8);
    m.time = field(h, 16, 5);
    m.to = field(h, 21, 25);
    m.from = field(h, 46, 25);
    m.subject = field(h, 71, 25);
    m.reference = std::max(0L, number_in(h.substr(108, 8)));
    m.active = static_cast<unsigned char>(h[122]) != 226;
    m.conference = static_cast<unsigned char>(h[123]) | (static_cast<unsigned char>(h[124]) << 8);
    m.text = message_text(data.substr((b + 1) * BLOCK, (n - 1) * BLOCK));
    // The order sets which name wins: the short header field, then the lines at the top of the
    // text, then HEADERS.DAT, where an empty value replaces nothing.
    take_kludges(m);
    // Sections are keyed by byte offset: block 5 starts at 640, which HEADERS.DAT writes as [280].
    long offset = static_cast<long>(b * BLOCK);
    auto it = std::lower_bound(long_ones.begin(), long_ones.end(), offset,
                               [](const auto& e, long at) { return e.first < at; });
    if (it != long_ones.end() && it->first == offset) {
      if (!it->second.to.empty()) m.to = it->second.to;
      if (!it->second.from.empty()) m.from = it->second.from;
      if (!it->second.subject.empty()) m.subject = it->second.subject;
    }
    out.messages.push_back(std::move(m));
    b += n;
  }
}

bool read_qwk_packet(const std::string& host_path, qwk_packet& out, std::string& error) {
  // Starts from an empty packet, so nothing of an earlier read remains, even when this one fails.
  out = qwk_packet{};
  if (!zip_ready(error)) return false;
  zip_t* z = open_archive(host_path, error);
  if (!z) return false;
  std::string control, messages, headers, ignored;
  bool ok = read_member(z, "CONTROL.DAT", true, control, error, out.problems) &&
            read_member(z, "MESSAGES.DAT", true, messages, error, out.problems);
  // HEADERS.DAT is optional: its result is not looked at, and its error goes to `ignored` so that
  // it cannot reach the caller.
  if (ok) read_member(z, "HEADERS.DAT", false, headers, ignored, out.problems);
  // Closes the archive without writing; the member texts are copies and stay valid.
  libzip->zip_discard(z);
  if (!ok) return false;
  if (!parse_qwk_control(control, out, error)) return false;
  parse_qwk_messages(messages, headers, out);
  return true;
}

std::string build_rep_messages(std::string_view bbs_id, const std::vector<qwk_reply>& replies) {
  // The first block holds the board's id, where a QWK message file has the producer's notice.
  std::string out = padded(bbs_id, BLOCK);
  // A reply has no message number; that field carries the conference in digits, beside the binary
  // one in the header.
  for (const qwk_reply& r : replies)
    out += message_blocks(r.is_private ? '+' : ' ', std::to_string(r.conference), r.date, r.time, r.to, r.from,
                          r.subject, r.reference, r.conference, 0, r.text);
  return out;
}

bool parse_rep_messages(std::string_view msg, std::string& bbs_id, std::vector<qwk_reply>& out, std::string& error) {
  if (msg.size() < BLOCK) {
    error = "The reply packet is empty.";
    return false;
  }
  bbs_id = trimmed(msg.substr(0, BLOCK));
  qwk_packet p;
  // A reply file has the layout of MESSAGES.DAT, so the same reader serves, skipping the id block
  // as it skips the notice.
  parse_qwk_messages(msg, "", p);
  out.clear();
  for (qwk_message& m : p.messages) {
    qwk_reply r;
    r.conference = m.conference;
    r.to = m.to;
    r.from = m.from;
    r.subject = m.subject;
    r.reference = m.reference;
    r.is_private = m.is_private;
    r.text = std::move(m.text);
    r.date = m.date;
    r.time = m.time;
    out.push_back(std::move(r));
  }
  // `error` can be filled although the result is true: it then names the first problem in a file
  // that was otherwise read. Callers must go by the result.
  if (!p.problems.empty()) error = p.problems.front();
  return true;
}

std::string build_qwk_control(const qwk_packet& p) {
  std::string s;
  auto line = [&](std::string_view t) {
    s.append(t);
    s += "\r\n";
  };
  line(p.board_name);
  line(p.city);
  line(p.phone);
  line(p.sysop);
  line("00000," + p.bbs_id);
  line(p.packet_date);
  line(p.user);
  line("");
  line("0");
  line(std::to_string(p.messages.size()));
  // The cast comes before the subtraction, since an unsigned size of 0 would wrap round instead of
  // giving -1.
  line(std::to_string(static_cast<long>(p.conferences.size()) - 1));
  for (const qwk_conference& c : p.conferences) {
    line(std::to_string(c.number));
    line(c.name);
  }
  line("WELCOME");
  line("NEWS");
  line("GOODBYE");
  return s;
}

std::string build_qwk_messages(const qwk_packet& p) {
  std::string out = padded("Produced by ORU", BLOCK);
  int logical = 0;
  for (const qwk_message& m : p.messages) {
    std::string text;
    // Puts the lines that take_kludges set apart back on top of the text, so a packet read again
    // yields them again.
    for (const std::string& k : m.kludges) text += k + "\n";
    text += m.text;
    out += message_blocks(m.status, std::to_string(m.number), m.date, m.time, m.to, m.from, m.subject, m.reference,
                          m.conference, ++logical, text);
  }
  return out;
}

bool write_qwk_archive(const std::string& host_path, const std::vector<std::pair<std::string, std::string>>& members,
                       std::string& error) {
  if (!zip_ready(error)) return false;
  // The archive is built under a temporary name in the same folder and renamed at the end, so a
  // failure leaves an existing packet as it was. A leftover of that name is removed first, because
  // ZIP_EXCL refuses an existing file.
  std::string temp = host_path + "~zip" + std::to_string(getpid());
  ::unlink(temp.c_str());
  int code = 0;
  zip_t* z = libzip->zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (!z) {
    error = "The packet could not be written.";
    return false;
  }
  for (const auto& [name, bytes] : members) {
    // The final 0 leaves the bytes with the caller: libzip reads them when zip_close writes the
    // archive, so `members` must stay unchanged until then.
    zip_source_t* src = libzip->zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src || libzip->zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      // A successful zip_file_add takes over the source; it is freed here only because the add
      // failed.
      if (src) libzip->zip_source_free(src);
      error = "The packet could not be written (" + std::string(libzip->zip_strerror(z)) + ").";
      libzip->zip_discard(z);
      ::unlink(temp.c_str());
      return false;
    }
  }
  // The actual writing happens here. A failed zip_close leaves the archive open, so the reason can
  // still be asked for and zip_discard has to release it.
  if (libzip->zip_close(z) < 0) {
    error = "The packet could not be written (" + std::string(libzip->zip_strerror(z)) + ").";
    libzip->zip_discard(z);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), host_path.c_str()) != 0) {
    error = "The packet could not be written.";
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool write_rep_packet(const std::string& host_path, std::string_view bbs_id, const std::vector<qwk_reply>& replies,
                      std::string& error) {
  std::string name = std::string(bbs_id) + ".MSG";
  return write_qwk_archive(host_path, {{name, build_rep_messages(bbs_id, replies)}}, error);
}

// Finds the reply file by its ending, as its name depends on the board. The first match is taken,
// and problems met while unpacking are not passed on.
bool read_rep_packet(const std::string& host_path, std::string& bbs_id, std::vector<qwk_reply>& out,
                     std::string& error) {
  if (!zip_ready(error)) return false;
  zip_t* z = open_archive(host_path, error);
  if (!z) return false;
  // The one member whose name ends in ".MSG".
  zip_int64_t count = libzip->zip_get_num_entries(z, 0);
  std::string msg, member;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = libzip->zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    std::string n = name;
    if (n.size() > 4 && starts_with_nocase(std::string_view(n).substr(n.size() - 4), ".MSG")) {
      // read_member compares names without their folder, so "mail/BOARD.MSG" is reduced to
      // "BOARD.MSG".
      member = n.substr(n.find_last_of('/') == std::string::npos ? 0 : n.find_last_of('/') + 1);
      break;
    }
  }
  std::vector<std::string> problems;
  bool ok = !member.empty() && read_member(z, member.c_str(), true, msg, error, problems);
  libzip->zip_discard(z);
  if (member.empty()) {
    error = "The reply packet holds no .MSG file.";
    return false;
  }
  return ok && parse_rep_messages(msg, bbs_id, out, error);
}
