#include "term/favorites.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/online.h"
#include "platform/blanks.h"
#include "platform/dosfile.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "session/mailfile_io.h"
#include "term/terminal.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

namespace {

const char* const favorites_file = "FAVORITE.LST";

// Exit values of the list's own keys.
enum : int { exit_delete = 101, exit_insert = 102, exit_by_description = 103, exit_by_rank = 104 };

struct default_place {
  const char* description;
  const char* command;
};
const default_place default_places[] = {
    {"GENIEus RoundTable Bulletin Board", "M8001;1"}, {"GENIEus Real-Time Conference", "M150;2"},
    {"GENIEus Software Libraries", "M150;3"},         {"IBM PC RoundTable Bulletin Board", "M615;1"},
    {"IBM PC Real-Time Conference", "M615;2"},        {"IBM Software Libraries", "M615;3"},
    {"Send (Upload) XMODEM Mail File", "M200;11"},    {"Receive (Download) XMODEM Mail File", "M200;12"},
};

void free_place(favorite_place& p, time_t now) {
  copy_cut(p.description, "ZZZ");
  p.command[0] = 0;
  p.count = 0;
  p.time = static_cast<uint32_t>(now);
}

bool is_used(const favorite_place& p) { return p.command[0] != 0; }

// Little-endian fields of a record.
uint32_t get_le(const unsigned char* at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | at[i];
  return v;
}
void put_le(std::string& out, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
// A text field of the record; false when it had no terminator (it is cut
// to its field).
template <size_t N>
bool get_text(char (&field)[N], const unsigned char* at) {
  memcpy(field, at, N);
  bool terminated = memchr(field, 0, N) != nullptr;
  field[N - 1] = 0;
  return terminated;
}
template <size_t N>
void put_text(std::string& out, const char (&field)[N]) {
  size_t n = strnlen(field, N - 1);
  out.append(field, n);
  out.append(N - n, '\0');
}

// Ranks that are not 0..19 once each are given back in the order they
// stood in, ties and strays after the rest in file order.
bool repair_ranks(favorite_list& list) {
  bool seen[favorite_count] = {};
  bool ok = true;
  for (const favorite_place& p : list) {
    if (p.rank < 0 || p.rank >= favorite_count || seen[p.rank]) ok = false;
    else seen[p.rank] = true;
  }
  if (ok) return false;
  int order[favorite_count];
  for (int i = 0; i < favorite_count; ++i) order[i] = i;
  auto key = [&](int i) { return list[i].rank >= 0 && list[i].rank < favorite_count ? list[i].rank : favorite_count; };
  std::stable_sort(order, order + favorite_count, [&](int a, int b) { return key(a) < key(b); });
  for (int r = 0; r < favorite_count; ++r) list[order[r]].rank = static_cast<int16_t>(r);
  return true;
}

// The used places lead the list, by recency or (Alt-Q) by description in
// byte order; the free records follow.
void sort_places(favorite_list& list, bool by_description) {
  std::stable_sort(list, list + favorite_count, [&](const favorite_place& a, const favorite_place& b) {
    if (is_used(a) != is_used(b)) return is_used(a);
    if (by_description) return strcmp(a.description, b.description) < 0;
    return a.rank < b.rank;
  });
}

void choose_place(favorite_list& list, favorite_place& chosen, time_t now) {
  if (chosen.count < UINT16_MAX) ++chosen.count;
  chosen.time = static_cast<uint32_t>(now);
  for (favorite_place& p : list)
    if (p.rank < chosen.rank) ++p.rank;
  chosen.rank = 0;
}

void delete_place(favorite_list& list, favorite_place& gone) {
  gone.command[0] = 0;
  for (favorite_place& p : list)
    if (p.rank > gone.rank) --p.rank;
  gone.rank = favorite_count - 1;
}

int favorite_keys(window& w, key_word key) {
  switch (key) {
    case KEY_ALT_Q: window_exit(w, exit_by_description); return 1;
    case KEY_ALT_W: window_exit(w, exit_by_rank); return 1;
    case KEY_DELETE: window_exit(w, exit_delete); return 1;
    case KEY_INSERT: window_exit(w, exit_insert); return 1;
    default: return dialog_key_routine(w, key);
  }
}

bool confirm_delete(favorite_place& p) {
  window* w = open_framed_dialog("Delete this Favorite Place", 9, 53, screen_colours[COLOURS_FAVORITE_PLACES], nullptr,
                                 nullptr);
  if (!w) return false;
  window_printf(w, "@p[2,2]Description: @fp[@[36,#]]", p.description, text_field);
  window_printf(w, "@p[4,1]Move Command: @fp[@[12,#]]", p.command, text_field);
  window_printf(w, "@p[ 6,13]┌──────────┐   ┌──────────┐");
  window_printf(w, "@p[ 7,13]│@fd2h3[   Yes    ]│", nullptr, button_field, nullptr, "1");
  window_printf(w, "   │@fd2h4[    No    ]│", nullptr, button_field, nullptr, "0");
  window_printf(w, "@p[ 8,13]└──────────┘   └──────────┘");
  window_centre(w);
  sound_confirm();
  sparkle_window(w);
  window_paint(w);
  int r = window_run(w);
  window_close(w);
  // The protected fields hand back their texts padded with blanks.
  trim_trailing_blanks(p.description);
  trim_trailing_blanks(p.command);
  return r == 1;
}

void add_place(favorite_place& p, time_t now) {
  free_place(p, now);
  window* w =
      open_framed_dialog("Add a New Favorite Place", 6, 53, screen_colours[COLOURS_FAVORITE_PLACES], nullptr, nullptr);
  if (!w) return;
  window_printf(w, "@p[2,2]Description: @f[@[36,#]]", p.description, text_field);
  window_printf(w, "@p[4,1]Move Command: @f[@[12,#]]", p.command, text_field);
  window_centre(w);
  window_paint(w);
  window_run(w);
  window_close(w);
  trim_trailing_blanks(p.description);
  trim_trailing_blanks(p.command);
}

}  // namespace

void default_favorites(favorite_list& list, time_t now) {
  for (int i = 0; i < favorite_count; ++i) {
    list[i].rank = static_cast<int16_t>(i);
    free_place(list[i], now);
  }
  int i = 0;
  for (const default_place& d : default_places) {
    copy_cut(list[i].description, d.description);
    copy_cut(list[i].command, d.command);
    ++i;
  }
}

bool read_favorites(favorite_list& list, time_t now, bool& repaired) {
  std::string bytes;
  repaired = false;
  if (!dos_read_file(path_in_user_dir(favorites_file), bytes)) return false;
  repaired = bytes.size() != static_cast<size_t>(favorite_count) * favorite_record_size;
  for (int i = 0; i < favorite_count; ++i) {
    favorite_place& p = list[i];
    const size_t at = static_cast<size_t>(i) * favorite_record_size;
    if (at + favorite_record_size > bytes.size()) {
      p.rank = static_cast<int16_t>(i);
      free_place(p, now);
      continue;
    }
    const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    p.rank = static_cast<int16_t>(get_le(r, 2));
    if (!get_text(p.description, r + 2)) repaired = true;
    if (!get_text(p.command, r + 39)) repaired = true;
    p.count = static_cast<uint16_t>(get_le(r + 52, 2));
    p.time = get_le(r + 54, 4);
  }
  if (repair_ranks(list)) repaired = true;
  return true;
}

bool write_favorites(const favorite_list& list) {
  std::string out;
  out.reserve(static_cast<size_t>(favorite_count) * favorite_record_size);
  for (const favorite_place& p : list) {
    put_le(out, static_cast<uint16_t>(p.rank), 2);
    put_text(out, p.description);
    put_text(out, p.command);
    put_le(out, p.count, 2);
    put_le(out, p.time, 4);
  }
  return dos_replace_file(path_in_user_dir(favorites_file), out);
}

std::string favorite_line(const favorite_place& p) {
  time_t t = static_cast<time_t>(p.time);
  struct tm tm {};
  localtime_r(&t, &tm);
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char line[128];
  snprintf(line, sizeof line, " %-36s %-12s%5u  %02d/%02d %2d:%02d %cm ", p.description, p.command,
           static_cast<unsigned>(p.count), tm.tm_mon + 1, tm.tm_mday, hour12, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
  return line;
}

int run_favorites(std::string& out) {
  out.clear();
  const time_t now = time(nullptr);
  favorite_list list;
  bool changed = false;
  if (!read_favorites(list, now, changed)) {
    default_favorites(list, now);
    changed = true;
  }
  int chosen = 0;
  bool by_description = false;
  for (;;) {
    sort_places(list, by_description);
    by_description = false;
    const int n = static_cast<int>(std::count_if(list, list + favorite_count, is_used));
    window* w = open_framed_dialog("Favorite Places", n == favorite_count ? n : n + 1, 72,
                                   screen_colours[COLOURS_FAVORITE_PLACES], favorite_keys, nullptr);
    if (!w) break;
    // A description or command cannot form notation inside its item.
    for (int i = 0; i < n; ++i)
      window_printf(w, "@p[%d,0]@f[%s]", i, nullptr, menu_item_field, notation_safe_text(favorite_line(list[i])));
    if (n < favorite_count)
      window_printf(w, "@p[%d,0]@f[ %-70s ]", n, nullptr, menu_item_field, "Add a New Favorite Place");
    window_centre(w);
    window_paint(w);
    const int e = window_run(w);
    const int l = w->current;
    window_close(w);
    if (e == exit_delete) {
      if (l < 0 || l >= n) sound_warning();  // on "Add a New Favorite Place"
      else if (confirm_delete(list[l])) {
        delete_place(list, list[l]);
        changed = true;
      }
    } else if (e == exit_by_description) {
      by_description = true;
    } else if (e == exit_by_rank || e == exit_insert) {
      // The next pass, in recency order.
    } else if (e == n + 1 && n < favorite_count) {
      changed = true;
      add_place(list[n], now);
    } else if (e >= 1 && e <= n) {
      changed = true;
      favorite_place& p = list[e - 1];
      choose_place(list, p, now);
      out = std::string(p.command) + "\r";
      chosen = 1;
      break;
    } else if (e == 0 || e == UI_CANCEL) {
      break;
    }
  }
  if (changed) write_favorites(list);
  return chosen;
}

int go_to_favorite_place() {
  std::string command;
  if (!run_favorites(command)) return 0;
  if (!connected_flag) {
    sound_warning();
    return 0;
  }
  if (!wait_for_prompt(STAGE_NONE)) return 0;
  terminal_write(TERMINAL_WINDOW, command.c_str());
  send_text(command.c_str());
  return 1;
}
