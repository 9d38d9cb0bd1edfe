#include "main/help.h"

#include <cctype>
#include <deque>
#include <vector>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/window.h"

std::string help_load_message(const std::string& name, help_load_result result) {
  const char* reason = help_failure_text(result);
  if (!reason || !*reason) return "";
  return "\n\nERROR with the HELP file '" + name + "': " + reason + "\n\nPress a key to continue...";
}

namespace {
// Shows a text on a cleared screen, as a program prints to the console.
void show_console_text(const std::string& text) {
  text_screen& s = screen();
  s.fill(0, 0, s.rows, s.cols, ' ', 0x07);
  int r = 0, c = 0;
  for (unsigned char ch : text) {
    if (ch == '\n') {
      ++r;
      c = 0;
      continue;
    }
    if (c >= s.cols) {
      ++r;
      c = 0;
    }
    s.put(r, c++, ch, 0x07);
  }
  s.cursor_row = r;
  s.cursor_col = c;
  screen_refresh();
}
}  // namespace

int load_help(const char* name) {
  std::string file = name && *name ? name : "ORU.HLP";
  help_load_result r = help_open(program_help(), file);
  if (r == help_loaded) {
    set_help_handler(help_request);
    return 1;
  }
  std::string message = help_load_message(file, r);
  if (!message.empty()) {
    show_console_text(message);
    wait_key();
    text_screen& s = screen();
    s.fill(0, 0, s.rows, s.cols, ' ', 0x07);
  }
  return 0;
}

void unload_help() {
  set_help_handler(nullptr);
  help_close(program_help());
}

std::string help_topic_notation(const std::string& text, std::vector<int>& topics) {
  std::string out;
  topics.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '%') {  // the notation expands printf conversions first
      out += "%%";
      continue;
    }
    if (ch != '@') {
      out += ch;
      continue;
    }
    char next = i + 1 < text.size() ? text[i + 1] : 0;
    if (isdigit(static_cast<unsigned char>(next))) {
      size_t j = i + 1;
      int topic = 0;
      while (j < text.size() && isdigit(static_cast<unsigned char>(text[j])) && topic < 100000)
        topic = topic * 10 + (text[j++] - '0');
      size_t close = j < text.size() && text[j] == '[' ? text.find(']', j) : std::string::npos;
      if (close != std::string::npos && close > j + 1) {
        std::string shown = text.substr(j + 1, close - j - 1);
        // The reference shows its text as it stands.
        std::string picture;
        for (char c : shown) {
          if (c == '@') picture += "@@";
          else if (c == '%') picture += "%%";
          else if (c == '#' || c == '\n') picture += ' ';
          else picture += c;
        }
        out += "@f[" + picture + "]";
        topics.push_back(topic);
        i = close;
        continue;
      }
      out += "@@";  // a lone "@" and a number
      continue;
    }
    // "@@", "@[", "@p" keep their meaning; any other "@" shows as itself.
    if (next == '@' || next == '[' || next == 'p' || next == 'a') {
      out += '@';
      out += next;
      ++i;
      continue;
    }
    out += "@@";
  }
  return out;
}

namespace {
constexpr int help_back = 0x7001;  // the help window's exit value for Backspace

int help_keys(window& w, key_word k) {
  if (k == KEY_BACKSPACE) {
    window_exit(w, help_back);
    return 1;
  }
  // A topic without references scrolls as the text viewer does.
  if (w.frm->fields.empty()) return scroll_rows_key(w, k);
  return 0;
}

bool quiet_notation_failed = false;
void quiet_notation_error(int, int) { quiet_notation_failed = true; }

// Prints a topic into a form; a text whose notation does not read is shown
// as plain characters instead.
form* topic_form(const help_topic& topic, std::vector<int>& topics) {
  std::string notation = help_topic_notation(topic.text, topics);
  std::vector<form_arg> args;
  for (size_t k = 0; k < topics.size(); ++k) {
    args.emplace_back(nullptr);
    args.emplace_back(button_field);
  }
  form* f = form_new();
  quiet_notation_failed = false;
  notation_error_handler old = set_notation_error_handler(quiet_notation_error);
  int ok = form_print_cp437(f, notation, args);
  set_notation_error_handler(old);
  if (ok && !quiet_notation_failed) return f;
  form_discard(f);
  f = form_new();
  topics.clear();
  std::string plain;
  for (char c : topic.text) {
    if (c == '@') plain += "@@";
    else if (c == '%') plain += "%%";
    else plain += c;
  }
  old = set_notation_error_handler(quiet_notation_error);
  form_print_cp437(f, plain, {});
  set_notation_error_handler(old);
  return f;
}

bool help_showing = false;
}  // namespace

void help_request(int chapter, int paragraph) {
  help_file& help = program_help();
  int topic = help_topic_for(help, chapter, paragraph);
  if (topic <= 0 || help_showing) return;
  help_showing = true;
  std::deque<int> history;
  text_screen& s = screen();
  for (;;) {
    help_topic t;
    if (!help_read_topic(help, topic, t)) break;
    std::vector<int> refs;
    form* f = topic_form(t, refs);
    window* w = window_open(f);
    window_set_size(w, s.rows - 2, s.cols - 2);
    window_set_position(w, 1, 1);
    window_set_colours(w, 0x30, 0x31, 0x1E, 0x31, 0x1E);
    window_set_border(w, single_frame, 0x3F);
    w->title = t.title;  // CP437 as the file holds it
    window_set_prompt(w, "Press Esc to leave help, Backspace for previous help screen.");
    w->key_fn = help_keys;
    w->hide_cursor = true;
    int r = window_run(w);
    window_close(w);
    if (r == help_back) {
      if (history.empty()) continue;
      topic = history.back();
      history.pop_back();
      continue;
    }
    if (r >= 1 && r <= static_cast<int>(refs.size())) {
      history.push_back(topic);
      if (history.size() > static_cast<size_t>(help_history_size)) history.pop_front();
      topic = refs[static_cast<size_t>(r - 1)];
      continue;
    }
    break;
  }
  help_showing = false;
}
