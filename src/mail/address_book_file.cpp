// The address book, list directory and member files on disk.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/address_book.h"
#include "platform/blanks.h"
#include "platform/dosfile.h"
#include "session/mailfile_io.h"

namespace {

// Longest line a reader takes; the rest of a longer one is passed over.
constexpr int LINE_MAX = 80;

std::string book_path() { return path_in_user_dir("GE_ADDRE.BOK"); }
std::string directory_path() { return path_in_user_dir("GE_MAILZ.BOK"); }
// List 10 gives GE_MAILA.BOK and list 31 gives GE_MAILV.BOK; the characters stop at V for list 31,
// so a member file cannot take the directory's name, GE_MAILZ.BOK.
std::string member_path(int list) {
  std::string name = "GE_MAIL";
  name += list_char(list);
  return path_in_user_dir(name + ".BOK");
}

// An entry text as the files hold it: 43 columns, blank-padded, with
// anything that is not printable turned into a blank so a damaged file
// cannot put control bytes on the screen.
void set_entry_text(book_entry& e, const char* line) {
  size_t n = strnlen(line, 43);
  for (size_t i = 0; i < 43; ++i) {
    unsigned char c = i < n ? static_cast<unsigned char>(line[i]) : ' ';
    // Bytes of 128 and above are kept. The test works on an unsigned char because a signed one
    // would make them negative and blank them too.
    e.text[i] = c < 32 || c == 127 ? ' ' : static_cast<char>(c);
  }
  e.text[43] = 0;
}

// Writes a file of the user's directory whole through a writer that
// prints its lines after the header.
template <class Body>
int replace_user_file(const std::string& path, Body body) {
  return dos_replace_file_with(path,
                               [&](FILE* f) {
                                 put_file_header(f, path);
                                 body(f);
                               })
             ? 1
             : 0;
}

}  // namespace

char list_char(int n) { return static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10); }

// Inverse of list_char, taking either case: 'v' and 'V' both give 31. Anything outside 0-9 and A-V
// gives -1, which a caller must check before using the result as an index.
int list_number(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'V') return c - 'A' + 10;
  if (c >= 'a' && c <= 'v') return c - 'a' + 10;
  return -1;
}

int load_list_directory(std::span<mailing_list, LIST_COUNT> lists) {
  // The defaults go in before the file is opened, so the table is usable even when the result is
  // 0.
  for (int i = 0; i < LIST_COUNT; ++i) {
    snprintf(lists[i].address, sizeof lists[i].address, "*Mailing %c*", list_char(i));
    copy_cut(lists[i].name, i == 31 ? "< oRu developers team >" : "<Not Defined>");
    lists[i].members = 0;
  }
  FILE* f = dos_fopen(directory_path(), "rb");
  if (!f) return 0;
  char line[LINE_MAX];
  mailfile_skip_line(f);
  mailfile_skip_line(f);
  // A short directory keeps the defaults of the lists it does not reach.
  for (int i = 0; i < LIST_COUNT && mailfile_read_line(line, sizeof line, f); ++i) {
    // The columns mirror the format in save_list_directory: name in 0-29, a blank, address in
    // 31-42, a blank, and the count from 44. Changing one side means changing the other.
    take_columns(line, 0, 30, lists[i].name, sizeof lists[i].name);
    take_columns(line, 31, 12, lists[i].address, sizeof lists[i].address);
    long count = strlen(line) > 44 ? atol(line + 44) : 0;
    // The clamp comes before the narrowing, so a huge or negative number in the file cannot wrap
    // around in the 16-bit field.
    lists[i].members = static_cast<int16_t>(std::clamp(count, 0L, long(BOOK_ENTRY_MAX)));
  }
  fclose(f);
  return 1;
}

int save_list_directory(std::span<const mailing_list, LIST_COUNT> lists) {
  return replace_user_file(directory_path(), [&](FILE* f) {
    mailfile_printf(f, "%d\n", LIST_COUNT);
    for (const mailing_list& l : lists) mailfile_printf(f, "%-30s %-12s %u\n", l.name, l.address, unsigned(l.members));
  });
}

bool load_address_book(std::vector<book_entry>& book, bool with_lists, int most, std::vector<std::string>* rest) {
  if (rest) rest->clear();
  book.clear();
  FILE* f = dos_fopen(book_path(), "rb");
  if (!f) return false;
  char line[LINE_MAX];
  mailfile_skip_line(f);
  mailfile_skip_line(f);
  // The size is tested before a line is read. When the book is full the next line is therefore
  // still unread, and the loop for rest starts with it instead of losing it.
  while (static_cast<int>(book.size()) < most && mailfile_read_line(line, sizeof line, f)) {
    size_t n = strlen(line);
    if (!with_lists && n > 31 && line[31] == '*') continue;  // a list line
    book_entry e;
    set_entry_text(e, line);
    // The list membership is a decimal bit mask, bit i standing for list i. A line that ends
    // before column 44 belongs to no list.
    e.lists = n > 44 ? static_cast<uint32_t>(strtoul(line + 44, nullptr, 10)) : 0;
    book.push_back(e);
  }
  while (rest && mailfile_read_line(line, sizeof line, f)) {
    size_t n = strlen(line);
    if (n > 31 && line[31] == '*') continue;  // a list line: written anew from the counts
    rest->emplace_back(line);
  }
  fclose(f);
  return true;
}

int sort_address_book(std::vector<book_entry>& book) {
  // Equal texts keep their order, so the first of them stays unmarked and the later ones get '>'.
  // Marked entries stay in the vector, but the counting and saving functions pass them over.
  std::stable_sort(book.begin(), book.end(),
                   [](const book_entry& a, const book_entry& b) { return strcmp(a.text, b.text) < 0; });
  int marked = 0;
  for (size_t i = 1; i < book.size(); ++i)
    if (strcmp(book[i].text, book[i - 1].text) == 0) {
      book[i].mark[0] = '>';
      ++marked;
    }
  return marked;
}

void seed_address_book(std::vector<book_entry>& book) {
  static const char* const support[2] = {"oRu Support Desk               ORU.SUPPORT",
                                         "oRu Developers                 ORU.DEVTEAM"};
  book.clear();
  for (const char* s : support) {
    book_entry e;
    set_entry_text(e, s);
    // Bit 31 puts both entries in the last list, V. The constant is unsigned so that the shift
    // does not run into a sign bit.
    e.lists = 1u << 31;
    book.push_back(e);
  }
}

void count_list_members(const std::vector<book_entry>& book, std::span<mailing_list, LIST_COUNT> lists) {
  for (int i = 0; i < LIST_COUNT; ++i) {
    int n = 0;
    for (const book_entry& e : book)
      if (e.mark[0] == ' ' && (e.lists >> i & 1)) ++n;
    lists[i].members = static_cast<int16_t>(n);
  }
}

// Call count_list_members first: the list lines at the end are written from the member counts, and
// only for lists that have members. The count line covers unmarked entries and the lines in rest,
// not those list lines.
int save_address_book(const std::vector<book_entry>& book, std::span<const mailing_list, LIST_COUNT> lists,
                      std::span<const std::string> rest) {
  return replace_user_file(book_path(), [&](FILE* f) {
    int kept = static_cast<int>(rest.size());
    for (const book_entry& e : book) kept += e.mark[0] == ' ';
    mailfile_printf(f, "%d\n", kept);
    for (const book_entry& e : book)
      if (e.mark[0] == ' ') mailfile_printf(f, "%-43s %010lu\n", e.text, static_cast<unsigned long>(e.lists));
    for (const std::string& line : rest) mailfile_printf(f, "%s\n", line.c_str());
    for (const mailing_list& l : lists)
      if (l.members > 0) mailfile_printf(f, "%-30s %-12s %010u\n", l.name, l.address, unsigned(l.members));
  });
}

int save_member_files(const std::vector<book_entry>& book, std::span<const mailing_list, LIST_COUNT> lists) {
  int ok = 1;
  for (int i = 0; i < LIST_COUNT; ++i) {
    if (lists[i].members <= 0) continue;
    // A failed file clears ok but does not stop the loop, so the remaining lists are still
    // written. The count printed comes from members and the lines from the bits, which agree only
    // after count_list_members has run on the same book.
    ok &= replace_user_file(member_path(i), [&](FILE* f) {
      mailfile_printf(f, "%d\n", lists[i].members);
      for (const book_entry& e : book)
        if (e.mark[0] == ' ' && (e.lists >> i & 1)) mailfile_printf(f, "%s\n", e.text);
    });
  }
  return ok;
}
