#include "session/mailfile.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/dos_text.h"
#include "platform/dosfile.h"
#include "platform/ticks.h"
#include "platform/version.h"
#include "platform/user_slot.h"
#include "session/mailfile_io.h"

namespace {

const char* const basket_extensions[] = {"INN", "INO", "STO", "CCM", "OUB", "OUT"};

// "B7L14135" for 14:05:09 on 21 July 1991.
std::string base_name_for(const struct tm& t) {
  const char* base36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char name[16];
  snprintf(name, sizeof name, "%c%X%c%02d%03X", 'A' + (t.tm_year + 1900) % 10, (t.tm_mon + 1) & 0xF,
           base36[t.tm_mday % 36], t.tm_hour % 100, (t.tm_min * 60 + t.tm_sec) & 0xFFF);
  return name;
}

bool base_name_taken(const std::string& dir, const std::string& base) {
  for (const char* ext : basket_extensions)
    if (dos_exists(dir + "\\" + base + "." + ext)) return true;
  return false;
}

// The entry's name with its extension replaced.
std::string with_extension(const basket_entry& e, const char* ext) {
  std::string name(entry_name(e));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return path_in_user_dir(name + "." + ext);
}

std::string entry_path(const basket_entry& e) { return path_in_user_dir(entry_name(e)); }

}  // namespace

std::string_view entry_name(const basket_entry& e) { return {e.name, strnlen(e.name, sizeof e.name)}; }

char basket_status(std::string_view name) { return name_has_extension(name, "INN") ? '*' : ' '; }

std::string name_message_file(int kind) {
  const char* ext = kind == 0 ? "INN" : kind == 1 ? "OUT" : "OUB";
  std::string dir = user_dir();
  time_t t = wall_time();
  std::string base;
  // Stepping one second at a time keeps the order by time; a day of steps is
  // far more than any burst of messages needs.
  for (int step = 0; step < 86400; ++step, ++t) {
    struct tm local {};
    localtime_r(&t, &local);
    base = base_name_for(local);
    if (!base_name_taken(dir, base)) break;
  }
  return dir + "\\" + base + "." + ext;
}

int list_basket(std::span<basket_entry> entries, int basket) {
  const char* pattern = basket == BASKET_IN        ? "*.IN*"
                        : basket == BASKET_ARCHIVE ? "*.STO"
                        : basket == BASKET_CARBON  ? "*.CCM"
                                                   : "*.OUB";
  size_t room = std::min(entries.size(), static_cast<size_t>(BASKET_MAX));
  size_t n = 0;
  // Names sort by time: with more letters than a list holds, it keeps the
  // newest (the ones just fetched), not the oldest.
  std::vector<dos_find_entry> files = dos_find(path_in_user_dir(pattern));
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const dos_find_entry& found = *it;
    if (n >= room) break;
    // Only DOS names (8.3) fit an entry.
    if (found.name.size() > 12) continue;
    basket_entry& e = entries[n++];
    memset(&e, 0, sizeof e);
    memcpy(e.name, found.name.data(), found.name.size());
    e.status = basket_status(found.name);
    e.book = ' ';
  }
  return static_cast<int>(n);
}

void apply_received_marks(std::span<const basket_entry> entries) {
  bool any_book = false;
  for (const basket_entry& e : entries) any_book = any_book || e.book != ' ';
  if (any_book) {
    std::unique_ptr<message_view> view(new (std::nothrow) message_view);
    std::string book_path = path_in_user_dir("GE_ADDRE.BOK");
    bool new_book = !dos_exists(book_path);
    FILE* book = view ? dos_fopen(book_path, "ab") : nullptr;
    if (book) {
      // Readers pass over the first two lines of the book without looking,
      // so a new book starts with its header and count lines; otherwise the
      // first two senders added would never be seen.
      if (new_book) {
        put_file_header(book, book_path);
        dos_text_puts(book, "0\n");
      }
      for (const basket_entry& e : entries) {
        if (e.book == ' ') continue;
        // A message that cannot be read adds nothing (rather than the last
        // sender again), nor does one without a sender's address (a
        // damaged file): an empty entry could never be written to.
        if (!read_received_message(entry_name(e), *view) || !view->from_address[0]) continue;
        mailfile_printf(book, "%-30s %-12s %010u\n", view->from_name, view->from_address, 0u);
      }
      fclose(book);
    }
  }
  for (const basket_entry& e : entries) {
    switch (e.status) {
      case 'A': dos_rename(entry_path(e), with_extension(e, "STO")); break;
      case 'C': dos_rename(entry_path(e), with_extension(e, "CCM")); break;
      case 'R': dos_rename(entry_path(e), with_extension(e, "INO")); break;
      case 'D': dos_remove(entry_path(e)); break;
      default: break;
    }
  }
}

int queue_marked_outgoing(std::span<const basket_entry> entries) {
  int queued = 0;
  for (const basket_entry& e : entries) {
    if (e.status != 'S') continue;
    dos_rename(entry_path(e), with_extension(e, "OUT"));
    ++queued;
  }
  return queued;
}

void delete_marked_outgoing(std::span<const basket_entry> entries) {
  for (const basket_entry& e : entries)
    if (e.status == 'D') dos_remove(entry_path(e));
}

int read_outgoing_index_line(std::string_view name, std::string& line) {
  FILE* f = dos_fopen(path_in_user_dir(name), "rb");
  if (!f) {
    line = "System Error";
    return 0;
  }
  char buf[82];
  if (!mailfile_read_line(buf, sizeof buf, f)) buf[0] = 0;
  fclose(f);
  line = buf;
  return ' ';
}

// ---- monthly sent counter ----

namespace {

struct counter_state {
  sent_counter values{0, 0, -1};
  // Which user and month the values belong to: another user or a new month
  // reads its own file.
  std::string file;
};
counter_state counter;

std::string counter_file_name() {
  struct tm now = local_now();
  char name[32];
  snprintf(name, sizeof name, "ORUGE%d%02d.WRI", (now.tm_year + 1900) % 10, (now.tm_mon + 1) % 100);
  return path_in_user_dir(name);
}

// The counter's file as a key that also tells installations apart.
std::string counter_key(const std::string& file) { return dos_root() + "|" + file; }

void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

int sent_counter_add(long characters, int carbon_copies) {
  std::string file = counter_file_name();
  unsigned char bytes[8] = {};
  FILE* f = nullptr;
  if (!dos_exists(file)) {
    f = dos_fopen(file, "w+b");
    if (f) fwrite(bytes, 1, sizeof bytes, f);
  } else {
    f = dos_fopen(file, "r+b");
    // A short file reads as zeros where it ends.
    if (f && fread(bytes, 1, sizeof bytes, f) < sizeof bytes) clearerr(f);
  }
  if (!f) {
    if (counter.file != counter_key(file)) counter = counter_state{};
    return counter.values.messages < 0 ? 0 : counter.values.messages;
  }
  uint32_t chars = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3])
                                                                                          << 24;
  uint16_t ccs = get16(bytes + 4);
  uint16_t messages = get16(bytes + 6);
  if (characters != 0) {
    chars += static_cast<uint32_t>(characters);
    ccs = static_cast<uint16_t>(ccs + carbon_copies);
    messages = static_cast<uint16_t>(messages + 1);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(chars >> (8 * i));
    put16(bytes + 4, ccs);
    put16(bytes + 6, messages);
    fseek(f, 0, SEEK_SET);
    fwrite(bytes, 1, sizeof bytes, f);
  }
  fclose(f);
  counter.values.characters = static_cast<int32_t>(chars);
  counter.values.carbon_copies = static_cast<int16_t>(ccs);
  counter.values.messages = static_cast<int16_t>(messages);
  counter.file = counter_key(file);
  return counter.values.messages;
}

int sent_counter_get() {
  if (counter.values.messages == -1 || counter.file != counter_key(counter_file_name())) sent_counter_add(0, 0);
  return counter.values.messages < 0 ? 0 : counter.values.messages;
}

sent_counter sent_counter_values() { return counter.values; }
