#include "mail/board_mail_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/blanks.h"
#include "platform/dosfile.h"
#include "platform/user_slot.h"

namespace {

// A row: fixed columns, blank padded, ended by a line feed so the file reads
// as text too.
//   0 status  2-7 conference  9-18 number  20-27 date  29-33 time
//  35-74 from  76-115 to  117-254 subject
struct column {
  size_t at, width;
};
constexpr column C_STATUS{0, 1}, C_CONF{2, 6}, C_NUMBER{9, 10}, C_DATE{20, 8}, C_TIME{29, 5}, C_FROM{35, 40},
    C_TO{76, 40}, C_SUBJECT{117, 138};

void put(std::string& row, column c, std::string_view text) {
  std::string t(text.substr(0, c.width));
  for (char& ch : t)
    if (ch == '\n' || ch == '\r' || ch == 0) ch = ' ';
  row.replace(c.at, t.size(), t);
}

std::string get(std::string_view row, column c) { return trimmed(row.substr(c.at, c.width)); }

std::string make_row(const board_letter_row& r) {
  std::string row(BOARD_ROW_BYTES - 1, ' ');
  row[C_STATUS.at] = r.status;
  put(row, C_CONF, std::to_string(r.conference));
  put(row, C_NUMBER, std::to_string(r.number));
  put(row, C_DATE, r.date);
  put(row, C_TIME, r.time);
  put(row, C_FROM, r.from);
  put(row, C_TO, r.to);
  put(row, C_SUBJECT, r.subject);
  return row + '\n';
}

board_letter_row parse_row(std::string_view row) {
  board_letter_row r;
  r.status = row[C_STATUS.at];
  r.conference = atoi(get(row, C_CONF).c_str());
  r.number = atol(get(row, C_NUMBER).c_str());
  r.date = get(row, C_DATE);
  r.time = get(row, C_TIME);
  r.from = get(row, C_FROM);
  r.to = get(row, C_TO);
  r.subject = get(row, C_SUBJECT);
  return r;
}

std::string host_dir(const std::string& dir) { return dos_host_path(dir); }

std::string letter_name(int conference, long number) {
  return std::to_string(conference) + "-" + std::to_string(number) + ".LTR";
}

// A letter file: header lines, an empty line, the text.
std::string letter_bytes(const qwk_message& m) {
  std::string s;
  s += "From: " + m.from + "\n";
  s += "To: " + m.to + "\n";
  s += "Subject: " + m.subject + "\n";
  s += "Date: " + m.date + " " + m.time + "\n";
  s += "Conference: " + std::to_string(m.conference) + "\n";
  s += "Number: " + std::to_string(m.number) + "\n";
  s += "Reference: " + std::to_string(m.reference) + "\n";
  s += std::string("Private: ") + (m.is_private ? "yes" : "no") + "\n";
  for (const std::string& k : m.kludges) s += "Kludge: " + k + "\n";
  s += "\n";
  s += m.text;
  s += "\n";
  return s;
}

bool write_whole(const std::string& host_path, std::string_view bytes, const char* mode = "wb") {
  FILE* f = fopen(host_path.c_str(), mode);
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::string reply_bytes(const qwk_reply& r) {
  std::string s;
  s += "Conference: " + std::to_string(r.conference) + "\n";
  s += "To: " + r.to + "\n";
  s += "From: " + r.from + "\n";
  s += "Subject: " + r.subject + "\n";
  s += "Reference: " + std::to_string(r.reference) + "\n";
  s += std::string("Private: ") + (r.is_private ? "yes" : "no") + "\n";
  s += "\n" + r.text;
  return s;
}

// Reads "Key: value" lines up to the first empty line; the rest is the text.
template <typename F>
std::string read_fields(const std::string& bytes, F on_field) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + pos, end - pos);
    pos = end + 1;
    if (line.empty()) break;
    size_t colon = line.find(": ");
    if (colon != std::string_view::npos) on_field(line.substr(0, colon), line.substr(colon + 2));
  }
  return pos < bytes.size() ? bytes.substr(pos) : "";
}

}  // namespace

std::string board_mail_dir(const std::string& board_name) {
  // Letters and digits of the name, and a hash of the whole name so boards
  // whose names differ only in other characters keep apart.
  std::string stem;
  for (unsigned char c : board_name)
    if (std::isalnum(c) && stem.size() < 8) stem.push_back(static_cast<char>(std::toupper(c)));
  if (stem.empty()) stem = "BOARD";
  uint32_t h = 2166136261u;
  for (unsigned char c : board_name) h = (h ^ static_cast<uint32_t>(std::tolower(c))) * 16777619u;
  char tail[8];
  snprintf(tail, sizeof tail, "%04X", (h ^ (h >> 16)) & 0xFFFF);
  std::string boards = user_dir() + "\\BOARDS";
  if (!dos_is_dir(boards) && !dos_mkdir(boards)) return "";
  std::string dir = boards + "\\" + stem + "-" + tail;
  if (!dos_is_dir(dir) && !dos_mkdir(dir)) return "";
  return dir;
}

long store_qwk_packet(const std::string& dir, const qwk_packet& packet, std::string& error) {
  const std::string hd = host_dir(dir);
  std::string rows;
  long added = 0;
  bool failed = false;
  struct stat st;
  for (const qwk_message& m : packet.messages) {
    if (!m.active) continue;
    std::string path = hd + "/" + letter_name(m.conference, m.number);
    if (::stat(path.c_str(), &st) == 0) continue;  // this board gave us that letter before
    if (!write_whole(path, letter_bytes(m))) {
      ::unlink(path.c_str());  // a part-written letter would be taken for one already stored
      error = "A letter could not be written into the board's mail directory.";
      failed = true;
      break;
    }
    board_letter_row r;
    r.conference = m.conference;
    r.number = m.number;
    r.date = m.date;
    r.time = m.time;
    r.from = m.from;
    r.to = m.to;
    r.subject = m.subject;
    rows += make_row(r);
    ++added;
  }
  if (!rows.empty() && !write_whole(hd + "/INDEX.DAT", rows, "ab")) {
    error = "The board's letter list could not be written.";
    return -1;
  }
  if (!packet.bbs_id.empty()) {
    std::string confs = "BBSID: " + packet.bbs_id + "\nBoard: " + packet.board_name + "\n";
    for (const qwk_conference& c : packet.conferences) confs += std::to_string(c.number) + ": " + c.name + "\n";
    if (!dos_replace_file(dir + "\\CONFS.LST", confs)) {
      error = "The board's conference list could not be written.";
      return -1;
    }
  }
  return failed ? -1 : added;
}

long store_qwk_packet_file(const std::string& dir, const std::string& host_path, std::string& error,
                           std::vector<std::string>& problems) {
  qwk_packet p;
  if (!read_qwk_packet(host_path, p, error)) return -1;
  problems = p.problems;
  return store_qwk_packet(dir, p, error);
}

long board_letter_count(const std::string& dir) {
  struct stat st;
  if (::stat((host_dir(dir) + "/INDEX.DAT").c_str(), &st) != 0) return 0;
  return static_cast<long>(st.st_size / BOARD_ROW_BYTES);
}

std::vector<board_letter_row> read_board_rows(const std::string& dir, long first, long count) {
  std::vector<board_letter_row> out;
  if (first < 0 || count <= 0) return out;
  FILE* f = fopen((host_dir(dir) + "/INDEX.DAT").c_str(), "rb");
  if (!f) return out;
  if (fseek(f, first * BOARD_ROW_BYTES, SEEK_SET) == 0) {
    std::string buf(static_cast<size_t>(BOARD_ROW_BYTES), 0);
    for (long i = 0; i < count; ++i) {
      if (fread(buf.data(), 1, buf.size(), f) != buf.size()) break;
      out.push_back(parse_row(buf));
    }
  }
  fclose(f);
  return out;
}

bool set_board_row_status(const std::string& dir, long row, char status) {
  FILE* f = fopen((host_dir(dir) + "/INDEX.DAT").c_str(), "r+b");
  if (!f) return false;
  bool ok = fseek(f, row * BOARD_ROW_BYTES + static_cast<long>(C_STATUS.at), SEEK_SET) == 0 && fputc(status, f) != EOF;
  return fclose(f) == 0 && ok;
}

std::string board_letter_file(const std::string& dir, const board_letter_row& row) {
  return dir + "\\" + letter_name(row.conference, row.number);
}

bool purge_deleted_board_letters(const std::string& dir) {
  std::string rows;
  if (!dos_read_file(dir + "\\INDEX.DAT", rows)) return false;
  std::string kept;
  std::vector<board_letter_row> gone;
  for (size_t at = 0; at + BOARD_ROW_BYTES <= rows.size(); at += BOARD_ROW_BYTES) {
    std::string_view row(rows.data() + at, BOARD_ROW_BYTES);
    if (row[C_STATUS.at] == 'D') gone.push_back(parse_row(row));
    else kept.append(row);
  }
  if (gone.empty()) return true;
  // The list first: a crash between the two leaves letters no row names,
  // never a row without its letter.
  if (!dos_replace_file(dir + "\\INDEX.DAT", kept)) return false;
  for (const board_letter_row& r : gone) dos_remove(board_letter_file(dir, r));
  return true;
}

bool read_board_letter(const std::string& dir, const board_letter_row& row, qwk_message& out) {
  std::string bytes;
  if (!dos_read_file(board_letter_file(dir, row), bytes)) return false;
  out = qwk_message{};
  out.conference = row.conference;
  out.number = row.number;
  out.text = read_fields(bytes, [&](std::string_view key, std::string_view value) {
    std::string v(value);
    if (key == "From") out.from = v;
    else if (key == "To") out.to = v;
    else if (key == "Subject") out.subject = v;
    else if (key == "Date") {
      size_t blank = v.find(' ');
      out.date = v.substr(0, blank);
      out.time = blank == std::string::npos ? "" : v.substr(blank + 1);
    } else if (key == "Reference") out.reference = atol(v.c_str());
    else if (key == "Private") out.is_private = v == "yes";
    else if (key == "Kludge") out.kludges.push_back(v);
  });
  while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
  return true;
}

bool read_board_conferences(const std::string& dir, std::string& bbs_id, std::vector<qwk_conference>& out) {
  std::string bytes;
  if (!dos_read_file(dir + "\\CONFS.LST", bytes)) return false;
  out.clear();
  bytes += "\n";
  read_fields(bytes, [&](std::string_view key, std::string_view value) {
    if (key == "BBSID") bbs_id = value;
    else if (!key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); }))
      out.push_back({atoi(std::string(key).c_str()), std::string(value)});
  });
  return true;
}

std::string conference_name(const std::vector<qwk_conference>& list, int number) {
  for (const qwk_conference& c : list)
    if (c.number == number) return c.name;
  return "Conference " + std::to_string(number);
}

bool queue_board_reply(const std::string& dir, const qwk_reply& reply) {
  // The number after the highest waiting, so replies go out in the order
  // they were written.
  int next = 1;
  for (const dos_find_entry& e : dos_find(dir + "\\REPLY*.REQ")) next = std::max(next, atoi(e.name.c_str() + 5) + 1);
  if (next > 9999) return false;
  char name[32];
  snprintf(name, sizeof name, "\\REPLY%04d.REQ", next);
  return dos_replace_file(dir + name, reply_bytes(reply));
}

std::vector<qwk_reply> queued_board_replies(const std::string& dir, std::vector<std::string>* names) {
  std::vector<qwk_reply> out;
  for (const dos_find_entry& e : dos_find(dir + "\\REPLY*.REQ")) {
    std::string bytes;
    if (!dos_read_file(dir + "\\" + e.name, bytes)) continue;
    qwk_reply r;
    r.text = read_fields(bytes, [&](std::string_view key, std::string_view value) {
      std::string v(value);
      if (key == "Conference") r.conference = atoi(v.c_str());
      else if (key == "To") r.to = v;
      else if (key == "From") r.from = v;
      else if (key == "Subject") r.subject = v;
      else if (key == "Reference") r.reference = atol(v.c_str());
      else if (key == "Private") r.is_private = v == "yes";
    });
    out.push_back(std::move(r));
    if (names) names->push_back(e.name);
  }
  return out;
}

std::string pack_board_replies(const std::string& dir, std::string& error, std::vector<std::string>& packed) {
  packed.clear();
  std::vector<qwk_reply> replies = queued_board_replies(dir, &packed);
  if (replies.empty()) {
    error = "There are no replies waiting to be sent.";
    return "";
  }
  std::string bbs_id;
  std::vector<qwk_conference> confs;
  if (!read_board_conferences(dir, bbs_id, confs) || bbs_id.empty()) {
    error = "No packet from this board has been read yet, so its BBSID is not known.";
    return "";
  }
  std::string path = host_dir(dir) + "/" + bbs_id + ".REP";
  if (!write_rep_packet(path, bbs_id, replies, error)) return "";
  return path;
}

void board_replies_sent(const std::string& dir, const std::vector<std::string>& packed) {
  for (const std::string& name : packed) dos_remove(dir + "\\" + name);
}
