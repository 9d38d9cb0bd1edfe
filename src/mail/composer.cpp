#include "mail/composer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "comm/online.h"
#include "config/settings.h"
#include "edit/editor_field.h"
#include "edit/load_text.h"
#include "edit/spell_check.h"
#include "edit/text_file.h"
#include "mail/address_book.h"
#include "mail/message_text.h"
#include "platform/blanks.h"
#include "session/feature_links.h"
#include "session/mailfile.h"
#include "session/host_session.h"
#include "session/mail_scripts.h"
#include "session/mailfile_outgoing.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

// Fields of the composer's dialog.
enum {
  F_TO = 0,
  F_ADDRESS = 1,
  F_NAME = 2,
  F_CC_COUNT = 3,
  F_CC = 4,
  F_SUBJECT = 5,
  F_EDITOR = 6,
  F_OUT_BASKET = 7,
  F_SEND_NOW = 8,
  F_REVIEW = 9,
  F_LOAD_TEXT = 10,
  F_SPELL = 11,
};

// Exit values of the dialog's run.
enum {
  V_LEAVE = 0,
  V_TO = 2,
  V_CC = 3,
  V_OUT_BASKET = 4,
  V_SEND_NOW = 5,
  V_REVIEW = 6,
  V_LOAD_TEXT = 7,
  V_SPELL = 8,
  V_MACRO_FIRST = MACRO_EXIT_FIRST,
  V_MACRO_LAST = MACRO_EXIT_FIRST + MACRO_KEY_COUNT - 1,
};

const char* const titles[4] = {"Write a message", "Reply to a message", "Forward a message", "Edit a message"};

struct composer_run {
  window* dialog = nullptr;
  window* editor = nullptr;
  int next_field = -1;  // where the dialog goes on after a key that ended its run
};
composer_run* running_composer = nullptr;

// The status line the editor shows after a key the composer took.
void show_editor_status(window* editor) {
  text_engine* t = editor_text(editor);
  if (!t) return;
  char line[64];
  snprintf(line, sizeof line, "─ %d:%d ─ %ld characters ", t->cursor_row() + 1, t->cursor_col() + 1, t->char_count());
  window_set_prompt(editor, line);
}

// Ends the run of the window that has the key (an editor's run ends the
// dialog's with the same value) and names the field to go on at.
int end_run(composer_run& c, window& w, int value, int field_after = -1) {
  c.next_field = field_after;
  window_exit(w, value);
  return 1;
}

int composer_key_routine(window& w, key_word key) {
  if (!running_composer) return 0;
  composer_run& c = *running_composer;
  const bool in_editor = &w == c.editor;
  if ((key == KEY_F2 || key == KEY_F3) && dialog_key_routine(*c.dialog, key)) return 1;
  if (feature_links.macro_key_routine && feature_links.macro_key_routine(w, key)) return 1;
  int handled = 0;
  switch (key) {
    case KEY_ESC: handled = end_run(c, w, V_LEAVE); break;
    case KEY_ALT_T: handled = end_run(c, w, V_TO, F_SUBJECT); break;
    case KEY_ALT_C: handled = end_run(c, w, V_CC, F_SUBJECT); break;
    case KEY_ALT_O: handled = end_run(c, w, V_OUT_BASKET); break;
    case KEY_ALT_S: handled = end_run(c, w, V_SEND_NOW, F_SEND_NOW); break;
    case KEY_ALT_R: handled = end_run(c, w, V_REVIEW); break;
    case KEY_ALT_L: handled = end_run(c, w, V_LOAD_TEXT, F_EDITOR); break;
    case KEY_ALT_K: handled = end_run(c, w, V_SPELL, F_SUBJECT); break;
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_TAB:
    case KEY_SHIFT_TAB: {
      const bool back = key == KEY_LEFT || key == KEY_SHIFT_TAB;
      if (key == KEY_LEFT || key == KEY_RIGHT) {
        // The cursor keys edit the text and the dialog's text fields.
        if (in_editor) return 0;
        if (c.dialog->current >= F_ADDRESS && c.dialog->current <= F_SUBJECT) return 0;
      }
      if (in_editor) window_exit(w, back ? UI_EXIT_UP : UI_EXIT_DOWN);  // the dialog moves on from the editor's field
      else if (back) field_move_previous(w, true);
      else field_move_next(w, true);
      handled = 1;
      break;
    }
    default: return 0;
  }
  if (in_editor) show_editor_status(c.editor);
  return handled;
}

// Builds the composer's dialog around its editor window (which it then
// owns): nullptr when it cannot be made.
window* open_composer_dialog(int mode, outgoing_header& h, window* editor, int sent) {
  window* w = open_framed_dialog(titles[mode], 18, 74, screen_colours[COLOURS_COMPOSER], composer_key_routine, nullptr);
  if (!w) return nullptr;
  window_printf(w, "@p[0,6]@fd2h1[ To:] ", nullptr, menu_item_field, nullptr, "2");
  window_printf(w, "@f[@[12,#]]", h.to_address, text_field);
  window_printf(w, "@[14, ]@fp[@[30,#]]", h.to_name, text_field);
  window_printf(w, "@fp[##]", &h.cc_count, decimal_field);
  window_printf(w, "@fd2h1[ CC ]", nullptr, menu_item_field, nullptr, "3");
  window_printf(w, "@p[1,2]Subject: ");
  window_printf(w, "@f[@[25,#]]", h.subject, text_field);
  window_printf(w, "@p[1,51]%5d Sent this Month", sent);
  window_printf(w, "@p[2,1]@fb[]", nullptr, window_field, editor);
  window_printf(w, "@p[17,1]@fd2h2[  Out-Basket  ]", nullptr, menu_item_field, nullptr, "4");
  window_printf(w, " @fd2h3[   Send Now   ]", nullptr, menu_item_field, nullptr, "5");
  window_printf(w, " @fd2h4[    Review   ]", nullptr, menu_item_field, nullptr, "6");
  window_printf(w, " @fd2h2[  Load Text  ]", nullptr, menu_item_field, nullptr, "7");
  window_printf(w, " @fd2h11[ Spell Checker]", nullptr, menu_item_field, nullptr, "8");
  form_end(w->frm);
  window_set_field_colours(w, F_NAME, 0x17, 0x0F);
  auto disable = [&](int n) {
    if (field* f = field_of(w, n)) f->is_protected = true;
    window_set_field_colours(w, n, 0x17, 0x00);
  };
  if (mode == COMPOSE_EDIT) {
    disable(F_OUT_BASKET);
    disable(F_SEND_NOW);
  }
  if (mode != COMPOSE_REPLY) disable(F_REVIEW);
  w->current = mode == COMPOSE_REPLY || mode == COMPOSE_EDIT ? F_EDITOR : F_ADDRESS;
  window_centre(w);
  return w;
}

// The recipient chosen from the address book.
void pick_recipient(window* dialog, outgoing_header& h) {
  char address[13], name[31];
  if (pick_address(address, name) != 1) return;
  copy_cut(h.to_address, address);
  copy_cut(h.to_name, name);
  for (int n : {F_ADDRESS, F_NAME})
    if (field* f = field_of(dialog, n)) f->loaded = false;
}

// The carbon copies edited in the Carbon Copy To dialog; after Complete the
// letter keeps the rows with an address, closed up.
void edit_carbon_copies(window* dialog, outgoing_header& h) {
  carbon_copy_table& t = carbon_copies;
  memcpy(t.address, h.cc_address, sizeof t.address);
  memcpy(t.name, h.cc_name, sizeof t.name);
  memcpy(t.hidden, h.cc_hidden, sizeof t.hidden);
  if (carbon_copy_dialog() != 1) return;
  int n = 0;
  for (int i = 0; i < 12; ++i) {
    if (!t.address[i][0]) continue;
    memcpy(h.cc_address[n], t.address[i], sizeof h.cc_address[n]);
    memcpy(h.cc_name[n], t.name[i], sizeof h.cc_name[n]);
    h.cc_hidden[n] = t.hidden[i] ? 1 : 0;
    ++n;
  }
  h.cc_count = static_cast<int16_t>(n);
  for (int i = n; i < 12; ++i) {
    h.cc_address[i][0] = 0;
    h.cc_name[i][0] = 0;
    h.cc_hidden[i] = 0;
  }
  if (field* f = field_of(dialog, F_CC_COUNT)) f->loaded = false;
}

// The spell checker over the letter's text, with the dictionaries of the
// Path Setup, its window at row 6, column 2.
void spell_check_letter(window* editor) {
  constexpr spell_colours colours{0x1F, 0x17, 0x0F, 0x1C, 0x0C};
  spell_check_editor(DICMAIN, DICUSER, editor, 6, 2, colours, 0);
}

// Writes the letter; a failure is reported and the composer stays open
// with it.
bool store_letter(const std::string& path, window* editor, outgoing_header& h) {
  if (write_outgoing_message(path, *editor_text(editor), h) == 1) return true;
  report_save_failure("The letter");
  return false;
}

}  // namespace

int compose_message(std::string_view target, std::string_view name, std::string_view subject, std::string_view text,
                    std::string_view extra, int mode) {
  if (mode < COMPOSE_NEW || mode > COMPOSE_EDIT) return 0;
  const int sent = sent_counter_get();
  std::unique_ptr<outgoing_header> header(new (std::nothrow) outgoing_header());
  if (!header) return 0;
  outgoing_header& h = *header;
  h.mode = static_cast<int16_t>(mode);
  copy_cut(h.to_name, name);

  window* editor = open_editor_window(composer_editor_setup());
  if (!editor) return 0;
  editor->key_fn = composer_key_routine;
  const std::string edited_path(mode == COMPOSE_EDIT ? target : std::string_view());
  if (mode == COMPOSE_EDIT) {
    // The Out-Basket listed it a moment ago; gone since, there is nothing
    // to edit.
    const int read = read_outgoing_message(edited_path, *editor_text(editor), h);
    if (read != OUTGOING_READ) {
      window_close(editor);
      if (read == OUTGOING_TOO_LONG) {
        // Edited, it would go back cut to what the editor holds.
        sound_warning();
        message_ok(
            "\n  This letter is longer than the editor holds.  \n"
            "  It is not opened, so that none of it is lost.  \n");
      } else {
        sound_error();
      }
      return 0;
    }
  } else {
    copy_cut(h.to_address, target);
    copy_cut(h.subject, subject.substr(0, 25));
    if (EMAILCP && MAIL[0] && MAILNAME[0]) {
      copy_cut(h.cc_address[0], MAIL);
      copy_cut(h.cc_name[0], MAILNAME);
      h.cc_hidden[0] = 1;
      h.cc_count = 1;
    }
    text_engine& letter = *editor_text(editor);
    set_field_text(letter, text);
    if (mode != COMPOSE_REPLY) append_field_text(letter, extra);
  }
  // The text shows from the start, before the editor has the focus.
  editor_show(editor);

  window* dialog = open_composer_dialog(mode, h, editor, sent);
  if (!dialog) {
    window_close(editor);
    return 0;
  }
  composer_run run{dialog, editor};
  composer_run* outer = running_composer;
  running_composer = &run;
  bool send_now = false;
  for (;;) {
    window_paint(dialog);
    const int v = window_run(dialog);
    trim_trailing_blanks(h.to_address);
    trim_trailing_blanks(h.to_name);
    trim_trailing_blanks(h.subject);
    if (run.next_field >= 0) window_goto_field(dialog, run.next_field);
    run.next_field = -1;
    bool leave = false;
    std::string path;
    switch (v) {
      case V_LEAVE: leave = ask_yes_no("Mail", " Do you REALLY Want to Leave? ") == 1; break;
      case V_TO: pick_recipient(dialog, h); break;
      case V_CC: edit_carbon_copies(dialog, h); break;
      case V_OUT_BASKET:
        if (mode == COMPOSE_EDIT) {
          sound_warning();
          break;
        }
        path = name_message_file(2);
        leave = store_letter(path, editor, h);
        break;
      case V_SEND_NOW:
        if (mode == COMPOSE_EDIT || !connected_flag) {
          sound_warning();
          break;
        }
        path = name_message_file(1);
        leave = send_now = store_letter(path, editor, h);
        break;
      case V_REVIEW:
        if (mode == COMPOSE_REPLY) show_text_file(extra);
        else sound_warning();
        break;
      case V_LOAD_TEXT: ask_and_load_text(editor); break;
      case V_SPELL: spell_check_letter(editor); break;
      default:
        if (v >= V_MACRO_FIRST && v <= V_MACRO_LAST) {
          if (feature_links.insert_macro_text && feature_links.insert_macro_text(*editor, v - V_MACRO_FIRST) == 1)
            window_paint(editor);
          break;
        }
        leave = true;
        break;
    }
    // An edited letter goes back to its file however the composer is left.
    if (leave && mode == COMPOSE_EDIT) leave = store_letter(edited_path, editor, h);
    if (leave) break;
  }
  running_composer = outer;
  window_close(dialog);
  if (send_now) {
    // The upload is no mail-desk screen: the keep-alive stays off meanwhile.
    const int16_t keep = host_session().in_desk_flag;
    host_session().in_desk_flag = 0;
    send_queued_mail();
    host_session().in_desk_flag = keep;
  }
  return 0;
}

int write_new_message() { return compose_message("", "", "", "", "", COMPOSE_NEW); }
