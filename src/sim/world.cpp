/*
 * Keeps the simulated service's state as plain files below a data directory and reads them back on
 * request; no contents are cached in memory, so an answer reflects the disk at that moment.
 * Accounts share one text table, while letters and board posts are one file each, with header
 * lines, a blank line and then the text. Names given by callers pass through key_dir or
 * sim_dos_name before they become part of a path. Operations that read, change and rewrite hold
 * one process-wide mutex throughout, and every write goes through sim_write_file, which swaps a
 * finished file into place.
 */
#include "sim/world.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One lock for all data directories in this process. It is not recursive, so code holding it must
// use the unlocked helpers (read_accounts, next_item_locked) and not the sim_ functions that take
// it themselves.
std::mutex& world_lock() {
  static std::mutex m;
  return m;
}

// Blank lines are kept, since the letter and post formats use one to end their headers. A final
// newline adds no extra line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Empty fields are kept so that positions stay fixed: "A||B" gives three fields, and an empty
// string gives one empty field.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// A mailbox or board key made safe as one path component.
std::string key_dir(const std::string& key) {
  std::string k;
  for (char c : sim_upper(key)) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '$') k += c;
  }
  // "." and ".." pass the character filter but would name the parent's own folder or the one above
  // it, and an empty key would do the same as ".", so all three become "_".
  if (k.empty() || k == "." || k == "..") k = "_";
  return k;
}

std::string account_line(const sim_account& a) {
  // A bar or line break inside a value would shift the later fields or start a new record when
  // read_accounts splits the file, so they are removed.
  auto clean = [](std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '|' || c == '\n' || c == '\r'; }), s.end());
    return s;
  };
  return clean(a.id) + "|" + clean(a.password) + "|" + clean(a.mail) + "|" + clean(a.name) + "|" +
         std::string(1, a.prompt ? a.prompt : '?') + "|" + std::to_string(a.page_length) + "\n";
}

// The caller holds world_lock. A missing file gives an empty list, and fields absent from a short
// line keep the defaults of sim_account.
std::vector<sim_account> read_accounts(const std::string& dir) {
  std::vector<sim_account> out;
  std::string text;
  if (!sim_read_file(sim_path(dir, "accounts.txt"), text)) return out;
  for (const std::string& line : split_lines(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '|');
    // A record needs at least an ID and a password field; the password itself may be empty and is
    // taken untrimmed.
    if (f.size() < 2 || sim_trim(f[0]).empty()) continue;
    sim_account a;
    a.id = sim_trim(f[0]);
    a.password = f[1];
    // An account without a mail address gets its ID as address, so mail is never empty after
    // reading.
    a.mail = f.size() > 2 && !sim_trim(f[2]).empty() ? sim_upper(sim_trim(f[2])) : sim_upper(a.id);
    a.name = f.size() > 3 ? sim_trim(f[3]) : "";
    if (f.size() > 4 && !f[4].empty()) a.prompt = f[4][0];
    // Text that is not a number counts as 0, and 250 is cut to 99.
    if (f.size() > 5) a.page_length = std::clamp(std::atoi(f[5].c_str()), 0, 99);
    out.push_back(a);
  }
  return out;
}

// Writes the form parse_letter reads; the two must change together, because sim_mark_read rewrites
// a letter from its parsed fields and a header unknown to parse_letter is lost there.
std::string letter_file_text(const sim_letter& l) {
  std::string t;
  t += "Item: " + std::to_string(l.item) + "\n";
  char date[40];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", l.year, l.month, l.day, l.hour, l.minute);
  t += std::string("Date: ") + date + "\n";
  t += "From: " + l.from.mail + "|" + l.from.name + "\n";
  for (const sim_address& a : l.to) t += "To: " + a.mail + "|" + a.name + "\n";
  for (const sim_address& a : l.cc) t += "Cc: " + a.mail + "|" + a.name + "\n";
  t += "Sub: " + l.subject + "\n";
  if (!l.list.empty()) t += "List: " + l.list + "\n";
  t += std::string("New: ") + (l.is_new ? "1" : "0") + "\n\n";
  for (const std::string& line : l.text) t += line + "\n";
  return t;
}

bool parse_letter(const std::string& text, sim_letter& l) {
  std::vector<std::string> lines = split_lines(text);
  size_t i = 0;
  auto addr = [](const std::string& v) {
    sim_address a;
    size_t bar = v.find('|');
    // Without a bar, find gives npos and substr takes the whole value as the address, leaving the
    // name empty.
    a.mail = sim_trim(v.substr(0, bar));
    if (bar != std::string::npos) a.name = sim_trim(v.substr(bar + 1));
    return a;
  };
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& s = lines[i];
    // Only the first ": " splits the line, so "Sub: Re: Hello" keeps the subject "Re: Hello".
    size_t colon = s.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = s.substr(0, colon), v = s.substr(colon + 2);
    if (key == "Item") l.item = std::atol(v.c_str());
    else if (key == "Date") std::sscanf(v.c_str(), "%d-%d-%d %d:%d", &l.year, &l.month, &l.day, &l.hour, &l.minute);
    else if (key == "From") l.from = addr(v);
    else if (key == "To") l.to.push_back(addr(v));
    else if (key == "Cc") l.cc.push_back(addr(v));
    else if (key == "Sub") l.subject = v;
    else if (key == "List") l.list = v;
    else if (key == "New") l.is_new = v == "1";
  }
  // Steps over the blank line that ended the headers; later blank lines belong to the text.
  if (i < lines.size()) ++i;
  for (; i < lines.size(); ++i) l.text.push_back(lines[i]);
  // Item numbers start above 0, so a file without a usable Item line is rejected as not being a
  // letter.
  return l.item > 0;
}

// An empty ext accepts every regular file. A folder that does not exist yet gives an empty list,
// as the iterator's error ends the loop. The order is that of the path text, not of any number in
// it.
std::vector<fs::path> sorted_files(const fs::path& d, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (!ext.empty() && it->path().extension() != ext) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The caller holds world_lock, so two threads can't draw the same number. The file stores the next
// number to hand out: with no file yet this returns 3050001 and stores 3050002.
long next_item_locked(const std::string& dir) {
  std::string text;
  long item = 3050001;
  if (sim_read_file(sim_path(dir, "next_item"), text)) {
    long v = std::atol(text.c_str());
    if (v > 0) item = v;
  }
  sim_write_file(sim_path(dir, "next_item"), std::to_string(item + 1) + "\n");
  return item;
}

// A mailbox's folder, one of its letters and its folder of XMODEM mail files.
std::string box_path(const std::string& dir, const std::string& mailbox) {
  return sim_path(dir, "mail/" + key_dir(mailbox));
}

std::string letter_path(const std::string& dir, const std::string& mailbox, long item) {
  return box_path(dir, mailbox) + "/" + std::to_string(item) + ".let";
}

std::string box_files_path(const std::string& dir, const std::string& mailbox) {
  return box_path(dir, mailbox) + "/files";
}

// Stores bytes as file `name` (made a DOS name) in folder, under the lock.
bool put_named_file(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::string n = sim_dos_name(name);
  if (n.empty()) return false;
  std::lock_guard<std::mutex> g(world_lock());
  return sim_write_file(folder + "/" + n, bytes);
}

// The files of folder in name order, under the lock; a file still being
// written (its temporary name) is left out.
std::vector<sim_library_file> folder_files(const std::string& folder) {
  std::lock_guard<std::mutex> g(world_lock());
  std::vector<sim_library_file> out;
  for (const fs::path& p : sorted_files(folder, "")) {
    std::string name = p.filename().string();
    // Names from sim_dos_name are upper case, so a stored "A.TMP" is still listed; only the
    // lower-case suffix from sim_write_file is skipped.
    if (name.find(".tmp") != std::string::npos) continue;
    std::error_code ec;
    out.push_back({name, static_cast<long>(fs::file_size(p, ec)), p.string()});
  }
  return out;
}

// The member pointer chooses the field to compare, ignoring case; the first match in file order
// wins, and out is untouched when there is none. The caller must not hold world_lock, because
// sim_accounts takes it.
bool find_by(const std::string& dir, std::string sim_account::*field, const std::string& wanted, sim_account& out) {
  std::string key = sim_upper(sim_trim(wanted));
  for (const sim_account& a : sim_accounts(dir)) {
    if (sim_upper(a.*field) == key) {
      out = a;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string sim_upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string sim_trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// rel must not start with a slash: joining an absolute path would discard dir.
std::string sim_path(const std::string& dir, const std::string& rel) { return (fs::path(dir) / rel).string(); }

namespace {
// The writing process of a temporary name "NAME.tmpPID.COUNT", or 0.
long temporary_writer(const std::string& name) {
  size_t at = name.rfind(".tmp");
  if (at == std::string::npos) return 0;
  const char* p = name.c_str() + at + 4;
  char* end = nullptr;
  long pid = std::strtol(p, &end, 10);
  // Digits and a dot must follow ".tmp", and below the count must run to the end of the name.
  // "next_item.tmp412.7" gives 412, while "next_item.tmp412" and "next_item.tmp412.7x" give 0 and
  // are left alone.
  if (end == p || *end != '.' || pid <= 0) return 0;
  const char* count = end + 1;
  std::strtoul(count, &end, 10);
  return end != count && *end == 0 ? pid : 0;
}
}  // namespace

// Removes temporary files left by processes that ended before their rename, and returns how many
// went.
int sim_clear_stale_temporaries(const std::string& dir) {
  int removed = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    long pid = temporary_writer(it->path().filename().string());
    // Files carrying this process's own number may be in the middle of a write on another thread.
    if (pid == 0 || pid == static_cast<long>(getpid())) continue;
    // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves that
    // it is gone; a refusal for lack of permission means it is running.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to see)
    // A separate error code, since an error left in ec would end the walk at the loop condition.
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

// Writes to a temporary file beside the target, flushes it and renames it over the target, so a
// reader finds either the old contents or the complete new ones. Being in the same folder keeps
// the rename within one file system. The target takes the mode of the new file, less the umask,
// whatever it had before.
bool sim_write_file(const std::string& path, const std::string& bytes, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The process number separates processes and the counter separates threads, so two writers of
  // one path don't share a temporary file. temporary_writer parses this form.
  std::string tmp = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop carries on from done; an interrupted call
    // is simply repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// When the file can't be opened, out keeps its old contents; next to that, an empty file gives
// true and an empty out.
bool sim_read_file(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

// Reduces a typed name or path to an upper-case 8.3 name: "c:\docs\my letter.text" becomes
// "MYLETTER.TEX". The result holds no separator and at most one dot, so it can be appended to a
// folder. Empty means that no usable base was left, as with ".profile", and callers must check for
// it.
std::string sim_dos_name(const std::string& typed) {
  std::string t = sim_upper(sim_trim(typed));
  size_t slash = t.find_last_of("/\\:");
  if (slash != std::string::npos) t = t.substr(slash + 1);
  std::string base, ext;
  bool in_ext = false;
  for (char c : t) {
    if (c == '.') {
      // A second dot ends the name: "a.tar.gz" becomes "A.TAR".
      if (in_ext) break;
      in_ext = true;
      continue;
    }
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '$')) continue;
    if (in_ext) {
      if (ext.size() < 3) ext += c;
    } else if (base.size() < 8) {
      base += c;
    }
  }
  if (base.empty()) return "";
  return ext.empty() ? base : base + "." + ext;
}

// Adds the account, or replaces the one with the same ID regardless of case. The lock spans
// reading and writing, so that simultaneous additions don't overwrite each other. The whole file
// is rewritten from the parsed records, which drops other comment lines and lines read_accounts
// skipped.
bool sim_add_account(const std::string& dir, const sim_account& account) {
  std::lock_guard<std::mutex> g(world_lock());
  std::vector<sim_account> all = read_accounts(dir);
  bool found = false;
  for (sim_account& a : all) {
    if (sim_upper(a.id) == sim_upper(account.id)) {
      a = account;
      found = true;
    }
  }
  if (!found) all.push_back(account);
  std::string text = "# ID|PASSWORD|MAIL|NAME|PROMPT|PAGELEN\n";
  for (sim_account& a : all) {
    if (a.mail.empty()) a.mail = a.id;
    // Addresses are stored in upper case and cut to 12 characters: "Demo.User.Long" becomes
    // "DEMO.USER.LO".
    a.mail = sim_upper(a.mail).substr(0, 12);
    text += account_line(a);
  }
  // The passwords are kept as typed: readable by the owner only.
  return sim_write_file(sim_path(dir, "accounts.txt"), text, 0600);
}

std::vector<sim_account> sim_accounts(const std::string& dir) {
  std::lock_guard<std::mutex> g(world_lock());
  return read_accounts(dir);
}

bool sim_find_account(const std::string& dir, const std::string& id, sim_account& out) {
  return find_by(dir, &sim_account::id, id, out);
}

bool sim_find_mail(const std::string& dir, const std::string& mail, sim_account& out) {
  return find_by(dir, &sim_account::mail, mail, out);
}

// Returns the item number, or 0 when the write fails. The letter is a copy, so a caller learns a
// newly drawn number only from the result.
long sim_deliver(const std::string& dir, const std::string& mailbox, sim_letter letter) {
  std::lock_guard<std::mutex> g(world_lock());
  // A number already set is kept, which lets copies in several mailboxes share one; a letter with
  // that number in the same mailbox is replaced.
  if (letter.item <= 0) letter.item = next_item_locked(dir);
  return sim_write_file(letter_path(dir, mailbox, letter.item), letter_file_text(letter)) ? letter.item : 0;
}

std::vector<sim_letter> sim_mailbox(const std::string& dir, const std::string& mailbox) {
  std::lock_guard<std::mutex> g(world_lock());
  std::vector<sim_letter> out;
  for (const fs::path& p : sorted_files(box_path(dir, mailbox), ".let")) {
    std::string text;
    sim_letter l;
    if (sim_read_file(p.string(), text) && parse_letter(text, l)) out.push_back(l);
  }
  // File names sort as text, which puts "1000.let" before "999.let", so the letters are ordered
  // again by number.
  std::sort(out.begin(), out.end(), [](const sim_letter& a, const sim_letter& b) { return a.item < b.item; });
  return out;
}

bool sim_mark_read(const std::string& dir, const std::string& mailbox, long item) {
  std::lock_guard<std::mutex> g(world_lock());
  std::string path = letter_path(dir, mailbox, item);
  std::string text;
  sim_letter l;
  if (!sim_read_file(path, text) || !parse_letter(text, l)) return false;
  // An already read letter counts as success and spares the rewrite.
  if (!l.is_new) return true;
  l.is_new = false;
  return sim_write_file(path, letter_file_text(l));
}

bool sim_delete_letter(const std::string& dir, const std::string& mailbox, long item) {
  std::lock_guard<std::mutex> g(world_lock());
  std::error_code ec;
  // False also when there was no such letter.
  return fs::remove(letter_path(dir, mailbox, item), ec);
}

int sim_new_letter_count(const std::string& dir, const std::string& mailbox) {
  int n = 0;
  // sim_mailbox takes the lock itself; taking it here as well would lock it twice on one thread.
  for (const sim_letter& l : sim_mailbox(dir, mailbox)) n += l.is_new ? 1 : 0;
  return n;
}

bool sim_put_mail_file(const std::string& dir, const std::string& mailbox, const std::string& name,
                       const std::string& bytes) {
  return put_named_file(box_files_path(dir, mailbox), name, bytes);
}

std::vector<sim_library_file> sim_mail_files(const std::string& dir, const std::string& mailbox) {
  return folder_files(box_files_path(dir, mailbox));
}

bool sim_remove_mail_file(const std::string& dir, const std::string& mailbox, const std::string& name) {
  // The same reduction as when storing, so a typed "notes.txt" finds "NOTES.TXT".
  std::string n = sim_dos_name(name);
  if (n.empty()) return false;
  std::lock_guard<std::mutex> g(world_lock());
  std::error_code ec;
  return fs::remove(box_files_path(dir, mailbox) + "/" + n, ec);
}

// Returns the new post's number, or 0 when it could not be written. Finding the number and writing
// the file happen under one lock, so two posts can't claim the same one.
int sim_post(const std::string& dir, const std::string& board, const sim_board_post& post) {
  std::lock_guard<std::mutex> g(world_lock());
  fs::path d = sim_path(dir, "boards/" + key_dir(board));
  int number = 1;
  // One above the highest existing number, so gaps are not refilled: with 00003.msg and 00007.msg
  // the next is 8. An empty board starts at 1.
  for (const fs::path& p : sorted_files(d, ".msg")) number = std::max(number, std::atoi(p.stem().c_str()) + 1);
  std::string t = "From: " + post.from + "\nDate: " + post.date + "\n\n";
  for (const std::string& line : post.text) t += line + "\n";
  char name[32];
  // The leading zeros make name order equal number order up to 99999, which sim_board relies on,
  // as it does not sort again.
  std::snprintf(name, sizeof name, "%05d.msg", number);
  return sim_write_file((d / name).string(), t) ? number : 0;
}

std::vector<sim_board_post> sim_board(const std::string& dir, const std::string& board) {
  std::lock_guard<std::mutex> g(world_lock());
  std::vector<sim_board_post> out;
  for (const fs::path& p : sorted_files(sim_path(dir, "boards/" + key_dir(board)), ".msg")) {
    std::string text;
    if (!sim_read_file(p.string(), text)) continue;
    sim_board_post post;
    // The number exists only in the file name; the headers don't carry it.
    post.number = std::atoi(p.stem().c_str());
    std::vector<std::string> lines = split_lines(text);
    size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      // rfind with position 0 tests only the start of the line, and 6 is the length of either
      // prefix.
      if (lines[i].rfind("From: ", 0) == 0) post.from = lines[i].substr(6);
      if (lines[i].rfind("Date: ", 0) == 0) post.date = lines[i].substr(6);
    }
    // The first step skips the blank line; if there was none, i is already past the end and the
    // post has no text.
    for (++i; i < lines.size(); ++i) post.text.push_back(lines[i]);
    out.push_back(post);
  }
  return out;
}

bool sim_put_library_file(const std::string& dir, const std::string& library, const std::string& name,
                          const std::string& bytes) {
  return put_named_file(sim_path(dir, "libs/" + key_dir(library)), name, bytes);
}

std::vector<sim_library_file> sim_library(const std::string& dir, const std::string& library) {
  return folder_files(sim_path(dir, "libs/" + key_dir(library)));
}

std::string sim_product_listing(const std::string& dir, unsigned seed) {
  std::string text;
  // An empty products.txt is treated like a missing one, and the listing is then generated from
  // the seed.
  if (sim_read_file(sim_path(dir, "products.txt"), text) && !text.empty()) return text;
  return sim_generate_listing(seed, 300);
}
