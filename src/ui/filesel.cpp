// The file selection dialog. The main window holds the name field, the
// directory line, Ok and Cancel, and two inner list windows (files and
// directories) whose entries are menu items.
#include "ui/filesel.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/dosfile.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/window.h"

namespace {

// Lets the user pick a file from a list matched against a pattern while moving through
// directories, and returns its full path. select_file() keeps one selector on its stack and hangs
// it on the main window and both list windows, so their routines share the same state. A new
// pattern rebuilds the lists from name_events(); a new directory does so through a queued key that
// main_keys() picks up. Ok returns the file list's current entry, not the text typed. These
// numbers must match the order in which select_file() prints the fields.
enum { f_name = 0, f_directory = 1, f_ok = 2, f_cancel = 3, f_files = 4, f_dirs = 5 };

std::string kept_name;

// Entry n of file_names or dir_names is field n of its list window. entry_path() and dirs_keys()
// index the names by the window's current field, so names and fields must be refilled together.
struct selector {
  window* main = nullptr;
  window* files = nullptr;
  window* dirs = nullptr;
  std::vector<std::string> file_names, dir_names;
  // 64 writable positions plus the terminating NUL, as text_field requires.
  char name[65] = "";
  char dir_line[65] = "";
  // The name text as last entered or accepted; name_events() searches again only when the field
  // differs from it.
  std::string name_before;
  std::string chosen;  // the whole path, which may be longer than the field
  uint8_t current_colour = 0;
};

selector* sel_of(window& w) { return static_cast<selector*>(w.user); }

std::string current_dir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "/";
  return buf;
}

// The root already ends in a separator: "/" and "A.TXT" give "/A.TXT", while "/home" and "A.TXT"
// give "/home/A.TXT".
std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// A name shown in a list: notation characters made literal.
std::string as_notation(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '@') out += "@@";
    else if (c == ']') out += "@]";
    else out += c;
  }
  return out;
}

// Rows and field numbers both count from 0 in the order of names. An empty list gets current -1,
// which entry_path() turns into an empty path.
void fill_list(window* list, const std::vector<std::string>& names) {
  form_clear(list->frm);
  int row = 0;
  for (const std::string& n : names) {
    menu_printf_cp437(list->frm, "@p[%d, 0]@f[ %-12s ]\n", row++, nullptr, menu_item_field, as_notation(n));
    // "#" in a name is a writable position of the picture: fill it back in.
    field* f = form_field(list->frm, form_field_count(list->frm) - 1);
    if (f) field_set_text(f, std::string(f->writable(), '#'));
  }
  list->current = names.empty() ? -1 : 0;
  list->view_row = 0;
}

// The field holds at most 64 characters, but chosen keeps the whole text: of an 80-character path,
// the field shows the first 64 and the caller still gets all 80.
void set_name_field(selector& s, std::string_view text) {
  s.chosen = std::string(text);
  snprintf(s.name, sizeof s.name, "%.*s", static_cast<int>(text.size()), text.data());
  field_set_text(form_field(s.main->frm, f_name), s.name);
}

// Clears the old mark from every entry first, so at most one stays marked. Both the normal and the
// current colour are set, which keeps the entry highlighted when the focus is elsewhere.
void mark_current_file(selector& s, bool on) {
  for (field* f : s.files->frm->fields) f->own_colours = false;
  if (!on) return;
  field* cur = form_field(s.files->frm, s.files->current);
  if (cur) {
    cur->attr_normal = cur->attr_current = s.current_colour;
    cur->own_colours = true;
  }
}

// Needs s.main and both lists in place, since it changes fields of the main form as well as the
// lists. The pattern applies to files only; directories are searched with "*.*".
void rebuild(selector& s, std::string_view pattern) {
  window* working =
      show_message(" Working... ", s.files->colour[colour_current], s.files->row, s.files->col + 16, single_frame);
  std::string dir = current_dir();
  s.file_names.clear();
  s.dir_names.clear();
  for (const dos_find_entry& e : dos_find(join(dir, std::string(pattern)), false))
    if (!e.is_dir) s.file_names.push_back(e.name);
  if (dir != "/") s.dir_names.push_back("..");
  for (const dos_find_entry& e : dos_find(join(dir, "*.*"), true))
    if (e.is_dir && e.name != "." && e.name != "..") s.dir_names.push_back(e.name);
  // Only the root can get here with no entries. The added ".." keeps the directory list from being
  // empty, so it can still be entered.
  if (s.dir_names.empty()) s.dir_names.push_back("..");
  fill_list(s.files, s.file_names);
  fill_list(s.dirs, s.dir_names);
  bool none = s.file_names.empty();
  // With no match there is no entry to return, so both the file list and Ok are closed to the
  // focus until a later rebuild finds files.
  form_field(s.main->frm, f_files)->is_protected = none;
  form_field(s.main->frm, f_ok)->is_protected = none;
  if (!none) mark_current_file(s, true);
  window_close(working);
}

std::string entry_path(window* list, const std::vector<std::string>& names) {
  if (list->current < 0 || list->current >= static_cast<int>(names.size())) return {};
  return join(current_dir(), names[list->current]);
}

void show_directory(selector& s) {
  snprintf(s.dir_line, sizeof s.dir_line, "%s", abbreviate_directory(current_dir()).c_str());
  field_set_text(form_field(s.main->frm, f_directory), s.dir_line);
}

// An inner list tells the main window where to go.
void outer_goto(window& list, int n) {
  selector* s = sel_of(list);
  s->main->move = n;
  window_exit(list, UI_EXIT_MOVED);
}

// Keys both lists share, tried after a list's own. The letters O and C only move to the button and
// do not choose it. Up on the first entry leaves for the name field; Down on the last wraps to the
// first.
int list_common(window& list, key_word k) {
  int n = form_field_count(list.frm);
  uint8_t ch = key_char(k);
  if (ch == 'O' || ch == 'o') {
    outer_goto(list, f_ok);
    return 1;
  }
  if (ch == 'C' || ch == 'c') {
    outer_goto(list, f_cancel);
    return 1;
  }
  if (k == KEY_UP && list.current <= 0) {
    outer_goto(list, f_name);
    return 1;
  }
  if (k == KEY_DOWN && list.current == n - 1) {
    window_goto_field(&list, 0);
    return 1;
  }
  return 0;
}

// Follows the main window's field order: back to Cancel (3), on to the directories (5). Enter
// copies the entry's path into the name field but leaves the dialog running.
int files_keys(window& list, key_word k) {
  selector* s = sel_of(list);
  if (k == KEY_SHIFT_TAB || k == KEY_LEFT) {
    outer_goto(list, f_cancel);
    return 1;
  }
  if (k == KEY_TAB || k == KEY_ALT_D || k == KEY_RIGHT) {
    outer_goto(list, f_dirs);
    return 1;
  }
  if (k == KEY_ENTER || k == UI_CLICK) {
    set_name_field(*s, entry_path(&list, s->file_names));
    // The full path contains "/", which valid_file_name() refuses. Recording it as the known text
    // lets the name field be left without that check.
    s->name_before = trimmed(s->name);
    window_paint(s->main);
    return 1;
  }
  return list_common(list, k);
}

int dirs_keys(window& list, key_word k) {
  selector* s = sel_of(list);
  if (k == KEY_SHIFT_TAB || k == KEY_ALT_F || k == KEY_LEFT) {
    outer_goto(list, f_files);
    return 1;
  }
  if (k == KEY_TAB || k == KEY_RIGHT) {
    outer_goto(list, f_name);
    return 1;
  }
  if (k == KEY_ENTER || k == UI_CLICK) {
    if (list.current >= 0 && list.current < static_cast<int>(s->dir_names.size())) {
      std::string to = join(current_dir(), s->dir_names[list.current]);
      // After a failure the current directory is unchanged, and the steps below simply list it
      // again.
      if (chdir(to.c_str()) != 0)
        message_ok(" Error changing directories! ", 0x4F, s->main->row - 1 + 4, s->main->col - 1 + 7, double_frame,
                   0x08);
    }
    show_directory(*s);
    // The lists are not rebuilt here, because this list's own run is still active and its fields
    // would be cleared under it. The queued key reaches main_keys() once the focus is on Cancel, a
    // field rebuild() never protects, and the focus then returns to the directories.
    push_pending_key(UI_REBUILD_LISTS);
    outer_goto(list, f_cancel);
    return 1;
  }
  return list_common(list, k);
}

void files_paint(window& list, int event) {
  selector* s = sel_of(list);
  mark_current_file(*s, event == 1);
}

int main_keys(window& w, key_word k) {
  selector* s = sel_of(w);
  int cur = w.current;
  if (k == KEY_SHIFT_TAB) {
    field_move_previous(w, true);
    return 1;
  }
  if (k == KEY_TAB) {
    field_move_next(w, true);
    return 1;
  }
  if (k == KEY_ALT_D) {
    window_goto_field(&w, f_dirs);
    return 1;
  }
  if (k == KEY_ALT_F) {
    window_goto_field(&w, f_files);
    return 1;
  }
  if ((k == KEY_ENTER || k == UI_CLICK) && cur == f_ok) {
    // Takes the list's current entry whatever the name field shows, so pressing Enter in the list
    // beforehand is not required.
    set_name_field(*s, entry_path(s->files, s->file_names));
    window_paint(&w);
    return 0;  // the run ends through the button
  }
  if ((k == KEY_ENTER || k == UI_CLICK) && cur == f_cancel) {
    set_name_field(*s, "");
    return 0;
  }
  if (k == UI_REBUILD_LISTS) {
    rebuild(*s, trimmed(field_text(form_field(w.frm, f_name))));
    if (!s->dir_names.empty()) window_goto_field(&w, f_dirs);
    window_set_colours(&w, s->dirs->colour[colour_text], s->dirs->colour[colour_field], s->dirs->colour[colour_current],
                       s->dirs->colour[colour_hot], s->dirs->colour[colour_current_hot]);
    window_paint(&w);
    return 1;
  }
  return 0;
}

// On event 0 an empty list is replaced by the name field as the target, and -1 leaves the target
// alone. For other events, 1 lets the field be left and 0 holds the focus there.
int name_events(window& w, int event, field& f) {
  selector* s = sel_of(w);
  if (event == 0) {
    if ((f.number == f_files && s->file_names.empty()) || (f.number == f_dirs && s->dir_names.empty())) return f_name;
    if (f.number == f_name) s->name_before = trimmed(f.record);
    return -1;
  }
  if (f.number != f_name) return 1;
  std::string now = trimmed(f.record);
  if (now == s->name_before) return 1;
  if (!valid_file_name(now, true)) {
    ui_beep();
    window_set_prompt(&w, " Invalid filename! ");
    return 0;
  }
  window_set_prompt(&w, "");
  field_set_text(&f, now);
  // Recorded before the search, so a pattern without matches holds the user only once: the next
  // attempt to leave with the same text finds no change and passes.
  s->name_before = now;
  rebuild(*s, now);
  if (s->file_names.empty()) return 0;
  return 1;
}

window* list_window(selector& s, const char* title, uint8_t fc, uint8_t tc, uint8_t cc, uint8_t hc, uint8_t chc,
                    int help, key_routine keys) {
  window* w = window_open(form_new());
  window_set_border(w, single_scroll_frame, tc);
  // Fourteen columns fit one entry: a blank, twelve characters for an 8.3 name with its dot, and a
  // blank.
  window_set_size(w, 10, 14);
  window_set_colours(w, tc, fc, cc, hc, chc);
  window_set_title(w, title);
  window_set_shadow(w, true, 0x08);
  w->help = help;
  w->key_fn = keys;
  w->user = &s;
  w->hide_cursor = true;
  return w;
}

}  // namespace

// At most 8 characters, then optionally a dot and at most 3 more. "README.TXT" counts 6 and 3 and
// passes; "A.B.C" fails at its second dot and ".TXT" at its leading one. "*.*" passes only when
// patterns are allowed.
bool valid_file_name(std::string_view name, bool pattern_allowed) {
  if (name.empty()) return false;
  int dots = 0, before = 0, after = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '.') {
      if (i == 0 || ++dots > 1) return false;
      continue;
    }
    bool ok = isalnum(c) || strchr("#$%&'()@!-{}_^~`", c) || (pattern_allowed && (c == '*' || c == '?'));
    // strchr() also finds the terminating NUL, so a zero byte inside the name has to be refused
    // separately.
    if (!ok || c == 0) return false;
    (dots ? after : before)++;
  }
  return before <= 8 && after <= 3;
}

// "/home/user/projects/demo" has 24 characters: the first name ends at 5, the last separator is at
// 19, and the result is "/home/.../demo". With fewer than three names nothing lies between the
// first and the last, so the text comes back whole, even beyond 21 characters.
std::string abbreviate_directory(std::string_view dir) {
  if (dir.size() <= 21) return std::string(dir);
  // The root, the first name, "...", the last name.
  size_t root = dir.size() > 2 && dir[1] == ':' ? 3 : 1;
  size_t first_end = dir.find_first_of("/\\", root);
  size_t last = dir.find_last_of("/\\");
  if (first_end == std::string_view::npos || last == std::string_view::npos || last <= first_end)
    return std::string(dir);
  char sep = dir[first_end];
  std::string out(dir.substr(0, first_end));
  out += sep;
  out += "...";
  out += dir.substr(last);
  return out;
}

// Refers to the one kept string, so a reference held by a caller changes with the next
// select_file(). After Cancel it is empty.
const std::string& last_chosen_file() { return kept_name; }

std::string select_file(std::string_view pattern, int row, int col, uint8_t fc, uint8_t tc, uint8_t cc, uint8_t hc,
                        uint8_t chc, int help) {
  std::string remembered = current_dir();
  selector s;
  s.current_colour = cc;
  snprintf(s.name, sizeof s.name, "%.*s", static_cast<int>(std::min<size_t>(pattern.size(), 64)), pattern.data());
  snprintf(s.dir_line, sizeof s.dir_line, "%s", abbreviate_directory(remembered).c_str());

  // The lists are opened first because the main form takes their windows as field arguments.
  s.files = list_window(s, " Files ", fc, tc, cc, hc, chc, help, files_keys);
  s.files->paint_fn = files_paint;
  s.dirs = list_window(s, " Directories ", fc, tc, cc, hc, chc, help, dirs_keys);

  form* f = form_new();
  menu_Printf(f, "@p[0,10]┌@[22,─]┐");
  menu_Printf(f, "@p[2,10]└@[22,─]┘");
  menu_Printf(f, "@p[1,1]Filename:│ ");
  menu_Printf(f, "@f{filename}d3w20[@[64,#]] │", s.name, text_field, nullptr, nullptr, "U");
  menu_Printf(f, "@p[4,1]Directory: @f{directory}pw21[@[64,#]]", s.dir_line, text_field);
  menu_Printf(f, "@p[0,35]┌@[10,─]┐");
  menu_Printf(f, "@p[2,35]└@[10,─]┘");
  menu_Printf(f, "@p[3,35]┌@[10,─]┐");
  menu_Printf(f, "@p[5,35]└@[10,─]┘");
  menu_Printf(f, "@p[1,35]│@fh4{ok}[    Ok    ]│", nullptr, menu_item_field);
  menu_Printf(f, "@p[4,35]│@fh2{cancel}[  Cancel  ]│", nullptr, menu_item_field);
  menu_Printf(f, "@p[6,1]@f{files}b[]", nullptr, window_field, s.files);
  menu_Printf(f, "@p[6,18]@f{directories}b[]", nullptr, window_field, s.dirs);
  form_end(f);

  window* w = window_open(f);
  s.main = w;
  w->user = &s;
  window_set_colours(w, tc, fc, cc, hc, chc);
  window_set_border(w, single_frame, tc);
  window_set_size(w, 18, 48);
  window_set_position(w, row + 1, col + 1);
  window_set_shadow(w, true, 0x08);
  window_set_field_colours(w, f_directory, tc, tc);
  w->key_fn = main_keys;
  w->field_fn = name_events;
  w->help = help;

  window_paint(w);
  rebuild(s, trimmed(s.name));
  window_paint(w);
  int r = window_run(w);
  // A button ends the run with its number plus one, so Ok (1) gives 2. Any other value, such as
  // Cancel's 4, yields an empty result.
  std::string result = r == f_ok + 1 ? s.chosen : std::string();
  window_close(w);
  // The result was built as a full path beforehand, so moving back does not affect it.
  if (chdir(remembered.c_str()) != 0) {
    // the directory we came from is gone: nothing better to do
  }
  kept_name = result;
  return result;
}
