#include "edit/editor_keys.h"

#include <cstdio>

namespace {

constexpr char line_char = '\xC4';  // "─" in CP437

bool is_typed_char(key_word k) {
  const uint8_t c = key_char(k);
  return (c >= 32 && c <= 126) || c >= 128;
}

void copy_block(editor_state& ed, bool cut) {
  if (ed.text.block() == block_kind::none) return;
  if (!ed.clip) ed.clip.emplace();
  ed.text.copy_block(*ed.clip, cut);
}

void toggle_block(editor_state& ed, block_kind kind) {
  if (ed.text.block() == block_kind::none) ed.text.start_block(kind);
  else ed.text.clear_block();
}

// Alt-T: a numbered test text, one line at a time while it fits.
void insert_creation_lines(editor_state& ed, editor_host& host) {
  char line[32];
  for (int i = 0; i < 75; ++i) {
    std::snprintf(line, sizeof line, "Creation Line %3d\n", i);
    if (!ed.text.insert(line)) {
      host.beep();
      return;
    }
  }
}

}  // namespace

std::string& editor_search_pattern() {
  static std::string pattern;
  return pattern;
}

std::string& editor_replacement() {
  static std::string replacement;
  return replacement;
}

std::string editor_status_line(const editor_state& ed) {
  const text_engine& t = ed.text;
  const int rows = t.view_rows();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%c %d:%d %c %ld characters %c %d of %d ", line_char, t.cursor_row() + 1,
                t.cursor_col() + 1, line_char, t.char_count(), line_char, t.cursor_row() / rows + 1,
                (t.row_count() - 1) / rows + 1);
  return buf;
}

bool editor_search(editor_state& ed, editor_host& host) {
  if (host.search_prompt(false) == 0) return false;
  host.show_prompt(" Searching... ");
  if (ed.text.search(editor_search_pattern())) {
    host.show_prompt("");
    return false;
  }
  host.show_prompt(" Pattern not found. ");
  return true;
}

// Every match from the cursor on is marked and, unless the user chose
// Global, asked about. A replacement is never searched again: the search
// goes on after it, so a replacement holding the pattern is safe.
bool editor_search_replace(editor_state& ed, editor_host& host) {
  if (host.search_prompt(true) == 0) return false;
  text_engine& t = ed.text;
  const std::string pattern = editor_search_pattern();
  const std::string replacement = editor_replacement();
  host.show_prompt(" Searching... ");
  const long start = t.cursor();
  long at = t.find(pattern, start);
  if (at < 0) {
    host.show_prompt(" Pattern not found. ");
    return true;
  }
  bool global = false, escaped = false;
  const long plen = long(pattern.size());
  while (at >= 0) {
    t.mark_range(at, plen);
    bool replace = true;
    if (!global) {
      host.show_prompt(" Replace? Yes, No, Global : ");
      const key_word k = host.next_key();
      const uint8_t c = key_char(k);
      if (k == KEY_ESC) {
        t.clear_block();
        escaped = true;
        break;
      }
      if (c == 'G' || c == 'g') {
        global = true;
        host.show_prompt(" Replacing... ");
        host.set_redraw(false);
      } else if (c == 'N' || c == 'n') {
        replace = false;
      }
    }
    t.clear_block();
    long from = at + plen;
    if (replace) {
      if (t.replace_range(at, plen, replacement)) from = at + long(replacement.size());
      else host.beep();  // the text would pass its limit: this match stays
    }
    at = t.find(pattern, from);
  }
  host.show_prompt("");
  host.set_redraw(true);
  if (!escaped) t.move_to_offset(start);
  return false;
}

void editor_delete_all(editor_state& ed, editor_host& host) {
  host.beep();
  host.show_prompt(" Delete all the text? [Y]es or [N]o ");
  const uint8_t c = key_char(host.next_key());
  if (c == 'Y' || c == 'y') ed.text.clear();
}

int editor_key(editor_state& ed, key_word key, editor_host& host, bool& keep_prompt) {
  text_engine& t = ed.text;
  keep_prompt = false;
  switch (key) {
    case KEY_ESC: return 0;
    case KEY_ENTER:
      if (!t.insert_mode()) t.next_row_start();
      else if (!t.insert("\n")) host.beep();
      break;
    case KEY_UP:
    case KEY_CTRL_E: t.move_rows(-1); break;
    case KEY_DOWN: t.move_rows(1); break;
    case KEY_LEFT:
    case KEY_CTRL_S: t.move_cols(-1); break;
    case KEY_RIGHT: t.move_cols(1); break;
    case KEY_CTRL_LEFT:
    case KEY_CTRL_A: t.word_left(); break;
    case KEY_CTRL_RIGHT: t.word_right(); break;
    case KEY_HOME: t.row_home(); break;
    case KEY_END: t.row_end(); break;
    case KEY_PGUP: t.page_up(); break;
    case KEY_PGDN: t.page_down(); break;
    case KEY_CTRL_HOME:
    case KEY_CTRL_PGUP: t.cursor_home(); break;
    case KEY_CTRL_END:
    case KEY_CTRL_PGDN:
      host.show_prompt(" Searching for end of text. ");
      t.text_end();
      host.show_prompt("");
      break;
    case KEY_INSERT:
      t.set_insert_mode(!t.insert_mode());
      host.set_insert_cursor(t.insert_mode());
      break;
    case KEY_BACKSPACE:
      if (t.block() != block_kind::none) t.delete_block();
      else t.backspace();
      break;
    case KEY_DELETE:
      if (t.block() != block_kind::none) t.delete_block();
      else t.delete_char();
      break;
    case KEY_CTRL_T: t.delete_word(); break;
    case KEY_CTRL_Y: t.delete_row(); break;
    case KEY_CTRL_X: t.delete_to_row_end(); break;
    case KEY_CTRL_B:
      if (t.block() == block_kind::none) t.start_block(block_kind::stream);
      break;
    case KEY_ALT_M: toggle_block(ed, block_kind::stream); break;
    case KEY_ALT_C: toggle_block(ed, block_kind::column); break;
    case KEY_CTRL_H: t.clear_block(); break;
    case KEY_CTRL_C: copy_block(ed, false); break;
    case KEY_CTRL_K: copy_block(ed, true); break;
    case KEY_CTRL_P:
      if (!ed.clip || !t.paste(*ed.clip)) host.beep();
      break;
    case KEY_CTRL_W:
      if (!host.paste_desktop(t)) host.beep();
      break;
    case KEY_CTRL_F: keep_prompt = editor_search(ed, host); break;
    case KEY_CTRL_R: keep_prompt = editor_search_replace(ed, host); break;
    case KEY_CTRL_D: editor_delete_all(ed, host); break;
    case KEY_ALT_T: insert_creation_lines(ed, host); break;
    default:
      if (is_typed_char(key) && !t.type_char(key_char(key))) host.beep();
      break;
  }
  return editor_go_on;
}
