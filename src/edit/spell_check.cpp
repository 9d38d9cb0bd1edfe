#include "edit/spell_check.h"

#include <algorithm>
#include <cstdio>

#include "edit/editor_field.h"
#include "edit/spell_dict.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/window.h"

namespace {

// Field numbers of the Spell Checker form.
enum : int {
  f_context = 0,
  f_done = 1,
  f_total = 2,
  f_percent = 3,
  f_word = 4,
  f_first_suggestion = 5,
  f_skip = 14,
  f_add = 15,
  f_exit = 16,
};
// Exit values: a field's number + 1.
enum : int {
  v_correct = f_word + 1,
  v_first_suggestion = f_first_suggestion + 1,
  v_skip = f_skip + 1,
  v_add = f_add + 1,
  v_exit = f_exit + 1,
};
constexpr int context_width = 68;
// The context line shows where the word lies only while its hot-key
// position is one of the first 16 columns.
constexpr size_t context_mark_columns = 16;

// Enter or a click on any field ends the run with that field's number + 1.
int spell_key_routine(window& w, key_word k) {
  if (k != KEY_ENTER && k != UI_CLICK) return 0;
  window_exit(w, w.current + 1);
  return 1;
}

window* open_spell_window(int row, int col, const spell_colours& c, int help) {
  form* f = form_new();
  if (!f) return nullptr;
  menu_Printf(f, " ┌@[70,─]┐\n │@[70, ]│\n └@[70,─]┘\n      ┌@[31,─]┐\n Edit:│@[31, ]");
  menu_Printf(f, "│ Words Checked:      of        99%%\n      └@[31,─]┘");
  menu_Printf(f, "@p[1,3]@fp[@[68,#]]", nullptr, text_field);
  menu_Printf(f, "@p[4,55]@fp[####]", nullptr, text_field);
  menu_Printf(f, "@p[4,63]@fp[####]", nullptr, text_field);
  menu_Printf(f, "@p[4,70]@fp[#####]", nullptr, text_field);
  menu_Printf(f, "@p[4,8]@f[@[29,#]]", nullptr, text_field);
  for (int i = 0; i < spell_suggestions_shown; ++i)
    menu_Printf(f, "@p[%d,%2d]@fpw23h0[@[38,#]]", 7 + i / 3, 2 + 24 * (i % 3), nullptr, button_field);
  menu_Printf(f, "@p[12,1]@fh4[    Skip this word    ]", nullptr, button_field);
  menu_Printf(f, " @fh1[ Add to User Dictionary ]", nullptr, button_field);
  menu_Printf(f, " @fh4[   Exit Spell Checker   ]", nullptr, button_field);
  form_end(f);
  window* w = window_open(f);
  if (!w) return nullptr;
  window_set_colours(w, c.text, c.field, c.current, c.hot, c.current_hot);
  window_set_border(w, single_frame, c.text);
  window_set_title(w, " Spell Checker ");
  window_set_size(w, 13, 74);
  window_set_position(w, row, col);
  window_set_shadow(w, true);
  w->standard_mouse = true;
  w->help = help;
  w->key_fn = spell_key_routine;
  return w;
}

void set_field(window* w, int n, std::string_view text) { field_set_text(field_of(w, n), text); }

std::string number_text(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4d", n);
  return buf;
}

// A suggestion as the word was written: all capitals stay capitals, else
// small letters with a capital first when the word had one.
std::string shaped_like(std::string_view suggestion, std::string_view word) {
  std::string s(suggestion);
  if (word.size() > 1 && word[1] >= 'A' && word[1] <= 'Z') return s;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z' && !s.empty() && s[0] >= 'a' && s[0] <= 'z')
    s[0] = char(s[0] - 'a' + 'A');
  return s;
}

// The buttons of the filled suggestions (at most nine), each "n. word";
// the others empty and protected. Returns the suggestions as shown.
std::vector<std::string> show_suggestions(window* w, std::string_view word) {
  std::vector<std::string> shown;
  for (const spell_suggestion& s : spell_suggestions()) {
    if (int(shown.size()) == spell_suggestions_shown) break;
    if (!s.word.empty()) shown.push_back(shaped_like(s.word, word));
  }
  for (int i = 0; i < spell_suggestions_shown; ++i) {
    field* f = field_of(w, f_first_suggestion + i);
    const bool filled = i < int(shown.size());
    f->is_protected = !filled;
    field_set_text(f, filled ? std::to_string(i + 1) + ". " + shown[size_t(i)] : std::string());
  }
  return shown;
}

// At most 68 characters of the text from `from`, control characters shown
// as blanks, the word's first character marked when it is near the start.
void show_context(window* w, std::string_view text, size_t from, size_t word_at) {
  std::string line(text.substr(from, context_width));
  for (char& c : line)
    if (uint8_t(c) < 32) c = ' ';
  field* f = field_of(w, f_context);
  field_set_text(f, line);
  const size_t offset = word_at - from;
  f->hot = offset < context_mark_columns && offset < line.size() ? int(offset) : -1;
}

void clear_stop(window* w) {
  for (int i = 0; i < spell_suggestions_shown; ++i) {
    field* f = field_of(w, f_first_suggestion + i);
    field_set_text(f, "");
    f->is_protected = true;
  }
  set_field(w, f_context, "");
  field_of(w, f_context)->hot = -1;
}

void show_no_dictionary() {
  window* m = show_message("\n  ERROR: No dictionary!  \n ", 0x40, -1, -1, double_frame);
  wait_key();
  window_close(m);
}

// Characters of the word field ("Edit:").
constexpr size_t word_field_width = 29;

// The place of the word the check stopped at.
struct stop_place {
  size_t start = 0, length = 0;
  int done_before = 0;  // words counted before it
};

}  // namespace

int spell_check_text(std::string_view main_path, std::string_view user_path, std::string& text, size_t max_chars,
                     int row, int col, const spell_colours& colours, int help) {
  int total = count_words(text);
  int done = 0;
  const bool have_dictionary = open_main_dictionary(main_path) != 0;
  window* w = open_spell_window(row, col, colours, help);
  if (!w) {
    close_main_dictionary();
    return 0;
  }
  set_field(w, f_word, "");
  set_field(w, f_percent, "0%");
  size_t pos = 0, previous_start = 0;
  int result = 0;
  bool first_pass = true;
  std::string word;
  for (;;) {
    clear_stop(w);
    window_paint(w);
    screen_refresh();
    if (first_pass && !have_dictionary) {
      show_no_dictionary();
      break;
    }
    first_pass = false;
    // Take words until one is not known.
    bool stopped = false;
    stop_place at;
    while (!stopped) {
      const size_t scan_start = pos;
      size_t word_start = 0;
      pos = next_word(text, pos, word, &word_start);
      if (++done > total) break;
      const int percent = std::min(100, int(int64_t(done) * 100 / std::max(total, 1)));
      set_field(w, f_done, number_text(done));
      set_field(w, f_total, number_text(total));
      set_field(w, f_percent, std::to_string(percent) + "%");
      set_field(w, f_word, word);
      window_paint(w);
      screen_refresh();
      if (suggest_words(word, user_path)) {
        show_context(w, text, previous_start, word_start);
        at = {word_start, word.size(), done - 1};
        stopped = true;
      } else {
        previous_start = scan_start;
      }
    }
    if (!stopped) {
      result = 1;  // the whole text has been gone through
      break;
    }
    const std::vector<std::string> shown = show_suggestions(w, word);
    int v;
    std::string correction;
    for (;;) {
      window_goto_field(w, f_skip);
      window_paint(w);
      v = window_run(w);
      if (v == v_correct) {
        correction = trimmed(field_text(field_of(w, f_word)));
        // The field shows only the start of a longer word: Enter on it
        // unchanged keeps the word instead of cutting it to that start.
        if (correction.size() == word_field_width && word.size() > correction.size() &&
            word.compare(0, correction.size(), correction) == 0)
          correction = word;
      } else if (v >= v_first_suggestion && v < v_first_suggestion + int(shown.size()))
        correction = shown[size_t(v - v_first_suggestion)];
      else break;
      if (text.size() - at.length + correction.size() <= max_chars) break;
      window* m = show_message(spell_too_long_message, 0x40, -1, -1, double_frame);
      wait_key();
      window_close(m);
    }
    if (v == v_correct || (v >= v_first_suggestion && v < v_first_suggestion + spell_suggestions_shown)) {
      // The correction is looked up next, and the words after it are counted
      // anew, since it may hold more or fewer of them.
      text.replace(at.start, at.length, correction);
      pos = at.start;
      done = at.done_before;
      total = done + count_words(std::string_view(text).substr(at.start));
    } else if (v == v_skip) {
      skip_word(word);
    } else if (v == v_add) {
      add_user_word(word, user_path);
    } else {
      break;  // "Exit Spell Checker", Esc, or the run cancelled
    }
  }
  window_close(w);
  close_main_dictionary();
  return result;
}

int spell_check_editor(std::string_view main_path, std::string_view user_path, window* editor_window, int row, int col,
                       const spell_colours& colours, int help) {
  text_engine* t = editor_text(editor_window);
  if (!t) return 0;
  std::string text = t->text();
  size_t room = text.size() + 100;
  if (t->limit() > 0) room = std::min(room, size_t(std::max(t->limit(), t->char_count())));
  if (spell_check_text(main_path, user_path, text, room, row, col, colours, help)) {
    t->clear();
    t->insert(text);
    t->cursor_home();
    editor_show(editor_window);
  }
  return 1;
}
