// A board's mail desk: its letters 16 a page (only the page shown is read
// from the board's list), the reader, the reply form with the short fields a
// REP packet carries, opening a packet by hand and packing the replies.
#include "mail/board_mail.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/dosfile.h"

#include "edit/editor_field.h"
#include "edit/text_file.h"
#include "mail/board_mail_store.h"
#include "mail/message_text.h"
#include "mail/print.h"
#include "platform/blanks.h"
#include "platform/keys.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/filesel.h"
#include "ui/sounds.h"

namespace {

constexpr int PAGE_ROWS = 16;
// Colour records: the list is the In-Basket's, the reader Read Email's, the
// reply form the composer's.
constexpr int LIST_COLOURS = COLOURS_IN_BASKET_LIST, READER_COLOURS = COLOURS_READER, REPLY_COLOURS = COLOURS_COMPOSER;

// Fields and exit values of the list dialog.
enum { f_count = 0, f_page = 1, f_list = 2, f_next_page = 3, f_previous_page = 4, f_open = 5, f_pack = 6 };
// The values from V_NEXT to V_PACK that have a button equal the number printed with that button,
// so key and button meet in one branch. V_ROW + 0 to V_ROW + 15 stand for the rows.
enum { V_ENTER = 2, V_NEXT = 4, V_PREVIOUS = 5, V_DELETE = 6, V_OPEN = 7, V_PACK = 8, V_ROW = 50 };

// State of one visit to the desk. It outlives the dialog, which run_desk_once may build several
// times, so the page and the deletion flag carry over. Only one page of letters is held; status
// changes go straight to the board's list.
struct board_desk {
  std::string board, dir, bbs_id;
  std::vector<qwk_conference> conferences;
  long count = 0;
  int page = 1, pages = 1;
  int16_t page_number = 1;
  std::vector<board_letter_row> shown;  // the rows of the page on screen
  // Set when any letter is marked "D" and not cleared when the mark is taken back. It only decides
  // whether the purge is run at the end.
  bool marked_deleted = false;
  window* dialog = nullptr;
  window* list = nullptr;
};

// An empty board still has one page, which keeps the clamp in reload valid: its upper bound must
// not fall below 1.
int page_count(long letters) { return letters <= 0 ? 1 : static_cast<int>((letters - 1) / PAGE_ROWS + 1); }

std::string cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

std::string row_text(int i, const board_letter_row& r) {
  // The columns add up to 70, the width of the row's field. The precisions cut long texts, while a
  // conference number of more than five digits widens the line; the spare bytes leave room for
  // that.
  char text[80];
  snprintf(text, sizeof text, "  %X %-5d %-30.30s %-19.19s %-8.8s ", i, r.conference, r.subject.c_str(), r.from.c_str(),
           r.date.c_str());
  return text;
}

std::string count_line(const board_desk& s) {
  char line[120];
  // The queue is looked up each time the page is shown, so a reply just written is counted on
  // return from the reader. One letter and two replies read "1 Letter, 2 replies waiting:".
  size_t waiting = queued_board_replies(s.dir).size();
  snprintf(line, sizeof line, "%ld Letter%s, %zu repl%s waiting: %s", s.count, s.count == 1 ? "" : "s", waiting,
           waiting == 1 ? "y" : "ies", s.board.c_str());
  return cut(line, 60);
}

void show_page(board_desk& s) {
  // Rows come from disk on every call, so a change made only in shown would be lost here. Page 3
  // starts at letter 32.
  s.shown = read_board_rows(s.dir, static_cast<long>(s.page - 1) * PAGE_ROWS, PAGE_ROWS);
  form* rows = s.list->frm;
  for (int i = 0; i < PAGE_ROWS; ++i) {
    field* row = form_field(rows, 2 * i);
    field* marks = form_field(rows, 2 * i + 1);
    if (i >= static_cast<int>(s.shown.size())) {
      row->is_protected = true;
      field_set_text(row, "");
      field_set_text(marks, "");
      continue;
    }
    row->is_protected = false;
    field_set_text(row, row_text(i, s.shown[i]).c_str());
    const char mark[3] = {s.shown[i].status, ' ', 0};
    field_set_text(marks, mark);
  }
  field_set_text(form_field(s.dialog->frm, f_count), count_line(s).c_str());
  s.page_number = static_cast<int16_t>(s.page);
  char page[8];
  snprintf(page, sizeof page, "%d", s.page);
  field_set_text(form_field(s.dialog->frm, f_page), page);
  window_paint(s.dialog);
}

void turn_page(board_desk& s, int by) {
  int to = s.page + by;
  if (to < 1 || to > s.pages) {
    sound_warning();
    return;
  }
  s.page = to;
  show_page(s);
}

// Gives the letter's position in the whole list, counted from 0, or -1 for a row without a letter.
// Row 3 of page 2 is letter 19. Zero is a valid letter, so callers must test for a negative
// result.
long letter_of_row(const board_desk& s, int row) {
  if (row < 0 || row >= static_cast<int>(s.shown.size())) return -1;
  return static_cast<long>(s.page - 1) * PAGE_ROWS + row;
}

int desk_keys(window& w, key_word k) {
  switch (k) {
    case KEY_ENTER: window_exit(w, V_ENTER); return 1;
    case KEY_PGDN: window_exit(w, V_NEXT); return 1;
    case KEY_PGUP: window_exit(w, V_PREVIOUS); return 1;
    case KEY_DELETE: window_exit(w, V_DELETE); return 1;
    // Alt-O and Alt-S do the work of the Open Packet and Send Replies buttons.
    case KEY_ALT_O: window_exit(w, V_OPEN); return 1;
    case KEY_ALT_S: window_exit(w, V_PACK); return 1;
    case KEY_UP:
    case KEY_LEFT:
    case KEY_SHIFT_TAB: field_move_previous(w, true); return 1;
    case KEY_DOWN:
    case KEY_RIGHT:
    case KEY_TAB: field_move_next(w, true); return 1;
    default: break;
  }
  return dialog_key_routine(w, k);
}

int list_keys(window& l, key_word k) {
  board_desk& s = *static_cast<board_desk*>(l.user);
  switch (k) {
    case KEY_UP:
    case KEY_LEFT: field_move_previous(l, true); return 1;
    case KEY_DOWN:
    case KEY_RIGHT: field_move_next(l, true); return 1;
    case KEY_TAB:
    case KEY_SHIFT_TAB:
      // The list sits between the page field and the Next Page button in the dialog's order, so
      // Tab goes on to one and Shift-Tab back to the other.
      s.dialog->move = k == KEY_TAB ? f_next_page : f_page;
      window_exit(l, UI_EXIT_MOVED);
      return 1;
    case KEY_ENTER:
    case UI_CLICK: window_exit(l, V_ENTER); return 1;
    case KEY_PGDN:
    case KEY_PGUP:
    case KEY_DELETE: return field_pass_key_out(l, k);
    default: break;
  }
  // A row's hexadecimal digit reads it.
  int c = std::toupper(key_char(k));
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
    // 'B' gives 50 + 11 = 61, and the main loop subtracts V_ROW again to get row 11.
    window_exit(l, V_ROW + (c <= '9' ? c - '0' : c - 'A' + 10));
    return 1;
  }
  return 0;
}

// ---- the reply form ----

struct reply_form {
  window* dialog = nullptr;
  window* editor = nullptr;
};
// Lets reply_keys tell the editor window from the dialog. It points to a local of write_reply and
// is null while no reply form is running.
reply_form* running_reply = nullptr;

// Serves both the dialog and the editor inside it, so leaving and queueing work from either
// window.
int reply_keys(window& w, key_word k) {
  if (!running_reply) return 0;
  reply_form& r = *running_reply;
  if (k == KEY_ESC) {
    window_exit(w, 0);
    return 1;
  }
  if (k == KEY_ALT_Q) {
    // 4 is also the value of the Queue the Reply button.
    window_exit(w, 4);
    return 1;
  }
  if (k == KEY_TAB || k == KEY_SHIFT_TAB) {
    // Inside the editor, Tab has to leave the window with a direction; in the dialog it simply
    // moves between fields.
    if (&w == r.editor) window_exit(w, k == KEY_SHIFT_TAB ? UI_EXIT_UP : UI_EXIT_DOWN);
    else if (k == KEY_SHIFT_TAB) field_move_previous(w, true);
    else field_move_next(w, true);
    return 1;
  }
  // The 0 leaves all other keys in the editor to the editor itself; the dialog's routine would
  // take keys that are meant for typing.
  return &w == r.editor ? 0 : dialog_key_routine(w, k);
}

std::string quoted(const qwk_message& m) {
  std::string q = m.from + " wrote on " + m.date + ":\n";
  size_t pos = 0;
  // The test includes the end position, so an empty text still gives one "> " line, and a text
  // ending in a line break gives a last empty quote line.
  while (pos <= m.text.size()) {
    size_t end = m.text.find('\n', pos);
    if (end == std::string::npos) end = m.text.size();
    // Lines are cut at 66 characters, not wrapped, so with the "> " a quoted line takes at most
    // 68.
    q += "> " + m.text.substr(pos, std::min<size_t>(end - pos, 66)) + "\n";
    pos = end + 1;
  }
  return q + "\n";
}

// The reply to a letter: To and Subject as short as a REP header holds
// them, the text in the editor. Queued for the next REP packet on Alt-Q.
void write_reply(board_desk& s, const qwk_message& m) {
  char to[26], subject[26];
  copy_cut(to, cut(m.from, 25));
  // Looks only at the very start of the subject, so "Re: Hello" is not prefixed again. The test is
  // case-sensitive: "RE: Hello" becomes "Re: RE: Hello".
  std::string re = m.subject.rfind("Re:", 0) == 0 ? m.subject : "Re: " + m.subject;
  copy_cut(subject, cut(re, 25));
  window* editor = open_editor_window(composer_editor_setup());
  if (!editor) return;
  editor->key_fn = reply_keys;
  set_field_text(*editor_text(editor), quoted(m));
  window* d = open_framed_dialog("Reply to a board letter", 18, 74, screen_colours[REPLY_COLOURS], reply_keys, nullptr);
  // Nothing has taken over the editor yet, so it must be closed here.
  if (!d) {
    window_close(editor);
    return;
  }
  window_printf(d, "@p[0,2]To: @f[@[25,#]]", to, text_field);
  window_printf(d, "@p[0,34]Conference: %s",
                notation_safe_text(cut(conference_name(s.conferences, m.conference), 25)).c_str());
  window_printf(d, "@p[1,2]Subject: @f[@[25,#]]", subject, text_field);
  window_printf(d, "@p[2,1]@fb[]", nullptr, window_field, editor);
  window_printf(d, "@p[17,20]@fd2h1[  Queue the Reply  ]", nullptr, menu_item_field, nullptr, "4");
  form_end(d->frm);
  // Field 2 is the editor, after To and Subject; the conference is plain text and takes no number.
  // The user starts in the text.
  d->current = 2;
  window_centre(d);
  reply_form run{d, editor};
  // The previous pointer is put back after the loop, because run ceases to exist when this
  // function returns.
  reply_form* outer = running_reply;
  running_reply = &run;
  for (;;) {
    window_paint(d);
    int v = window_run(d);
    if (v == 4) {
      qwk_reply r;
      r.conference = m.conference;
      r.reference = m.number;
      r.to = trimmed(to);
      r.subject = trimmed(subject);
      r.is_private = m.is_private;
      if (text_engine* t = editor_text(editor)) r.text = t->text();
      // A reply without a recipient is not queued. The form stays open with its text, as it also
      // does when queueing fails, so nothing typed is lost.
      if (r.to.empty()) {
        sound_warning();
        continue;
      }
      if (queue_board_reply(s.dir, r)) {
        sound_confirm();
        break;
      }
      report_save_failure("The reply");
      continue;
    }
    // Reached by every exit value other than 4. Any answer but yes goes back to the form with its
    // contents kept.
    if (ask_yes_no("Board Mail", " Do you REALLY Want to Leave? ") == 1) break;
  }
  running_reply = outer;
  window_close(d);
}

// ---- the reader ----

enum { r_from, r_to, r_date, r_subject, r_conference, r_number, r_text, r_next, r_back, r_reply, r_delete, r_print };

struct reader {
  board_desk* desk = nullptr;
  window* dialog = nullptr;
  window* text = nullptr;
};

int reader_keys(window& w, key_word k) {
  int to = -1;
  switch (std::toupper(key_char(k))) {
    case 'N': to = r_next; break;
    case 'B': to = r_back; break;
    case 'R': to = r_reply; break;
    case 'D': to = r_delete; break;
    case 'P': to = r_print; break;
    default: break;
  }
  if (k == KEY_DELETE) to = r_delete;
  if (to >= 0) {
    window_goto_field(&w, to);
    // The key takes the value of the button it stands for, so the numbers are kept only where the
    // buttons are printed, and the focus shows which one was used.
    window_exit(w, button_value(*form_field(w.frm, to)));
    return 1;
  }
  if (text_view_move_key(k) && w.current != r_text) {
    window_goto_field(&w, r_text);
    // The text view has the focus only after this routine returns, so the key is put back to be
    // read there. The first press then already scrolls.
    push_pending_key(k);
    return 1;
  }
  if (k == KEY_TAB || k == KEY_RIGHT) return field_move_next(w, true), 1;
  if (k == KEY_SHIFT_TAB || k == KEY_LEFT) return field_move_previous(w, true), 1;
  return dialog_key_routine(w, k);
}

void set_shown(window* d, int n, const std::string& text) { field_set_text(form_field(d->frm, n), text.c_str()); }

// Fills the dialog from letter index, counted from 0, and returns false only when its row cannot
// be read. When the row is there but the letter is not, m is emptied, and the number and
// conference still come from the row.
bool show_letter(reader& r, long index, qwk_message& m, board_letter_row& row) {
  auto rows = read_board_rows(r.desk->dir, index, 1);
  if (rows.empty()) return false;
  row = rows[0];
  if (!read_board_letter(r.desk->dir, row, m)) m = qwk_message{};
  window* d = r.dialog;
  set_shown(d, r_from, cut(m.from, 40));
  set_shown(d, r_to, cut(m.to, 40));
  set_shown(d, r_date, m.date + " " + m.time);
  set_shown(d, r_subject, cut(m.subject, 60));
  set_shown(d, r_conference, cut(conference_name(r.desk->conferences, row.conference), 30));
  char n[48];
  snprintf(n, sizeof n, "#%ld  %ld of %ld", row.number, index + 1, r.desk->count);
  set_shown(d, r_number, n);
  std::string text = m.text;
  // The control lines go below the text after an empty line, in the displayed copy only; m.text
  // stays as it was for quoting in a reply.
  if (!m.kludges.empty()) {
    text += "\n";
    for (const std::string& k : m.kludges) text += "\n" + k;
  }
  fill_message_text(r.text, text.c_str());
  // Only the unread mark is cleared, on disk and in the row at once; a letter marked "D" keeps its
  // mark when it is read.
  if (row.status == '*') {
    set_board_row_status(r.desk->dir, index, ' ');  // read now
    row.status = ' ';
  }
  return true;
}

// index is both input and result: Next and Back change it, and the caller uses the final value to
// show the right page and row.
void read_letters(board_desk& s, long& index) {
  reader r;
  r.desk = &s;
  const colour_record& c = screen_colours[READER_COLOURS];
  r.text = make_message_text_window(c);
  r.dialog = open_framed_dialog("Read Board Mail", 20, 74, c, reader_keys, nullptr);
  if (!r.dialog) {
    window_close(r.text);
    return;
  }
  window* d = r.dialog;
  d->user = &r;
  const field_kind& shown = menu_item_field;
  // The fields must be printed in the order of the r_ values. Conference and number therefore come
  // after Subject, although they stand further up on the screen.
  window_printf(d, "@p[0,5]From: @fp[@[40,#]]", nullptr, shown);
  window_printf(d, "@p[1,7]To: @fp[@[40,#]]", nullptr, shown);
  window_printf(d, "@p[2,5]Date: @fp[@[16,#]]", nullptr, shown);
  window_printf(d, "@p[3,2]Subject: @fp[@[60,#]]", nullptr, shown);
  window_printf(d, "@p[0,48]@fp[@[24,#]]", nullptr, shown);
  window_printf(d, "@p[1,48]@fp[@[24,#]]", nullptr, shown);
  window_printf(d, "@p[4,1]@fb[]", nullptr, window_field, r.text);
  window_printf(d, "@p[19,8]@fd2h2[  Next  ]", nullptr, button_field, nullptr, "4");
  window_printf(d, "  @fd2h2[  Back  ]", nullptr, button_field, nullptr, "5");
  window_printf(d, "  @fd2h1[ Reply  ]", nullptr, button_field, nullptr, "6");
  window_printf(d, "  @fd2h1[ Delete ]", nullptr, button_field, nullptr, "18");
  window_printf(d, "  @fd2h1[ Print  ]", nullptr, button_field, nullptr, "17");
  form_end(d->frm);
  window_centre(d);
  window_goto_field(d, r_next);
  qwk_message m;
  board_letter_row row;
  if (!show_letter(r, index, m, row)) {
    window_close(d);
    return;
  }
  for (;;) {
    window_paint(d);
    int v = window_run(d);
    if (v == 0 || v == UI_CANCEL) break;
    switch (v) {
      case 4:
      case 5: {
        long to = index + (v == 4 ? 1 : -1);
        // The limits are those of the whole list, not the page, so Next on letter 15 goes on to
        // letter 16 of the following page.
        if (to < 0 || to >= s.count) {
          sound_error();
          break;
        }
        index = to;
        show_letter(r, index, m, row);
        break;
      }
      case 6: write_reply(s, m); break;
      case 18:
        // Works as a toggle, and taking the mark back leaves a blank. It is written to the board's
        // list right away; the letter itself stays until run_board_mail purges on leaving.
        row.status = row.status == 'D' ? ' ' : 'D';
        set_board_row_status(s.dir, index, row.status);
        if (row.status == 'D') s.marked_deleted = true;
        sound_confirm();
        break;
      case 17:
        if (!print_message_file("PRN", board_letter_file(s.dir, row))) sound_warning();
        break;
      default: break;
    }
  }
  window_close(d);
}

void open_packet_by_hand(board_desk& s) {
  std::string path = select_file("*.QWK", 4, 10, 0x1F, 0x17, 0x70, 0x1E, 0x7E, 0);
  if (path.empty()) return;
  // The result is not needed: take_in_qwk_packet reports success and failure itself, and the desk
  // is rebuilt in both cases.
  take_in_qwk_packet(s.board, path);
}

void pack_replies(board_desk& s) {
  // Used only for the count in the message here. Packing does not count as sending; that is
  // reported separately through board_replies_uploaded.
  std::vector<std::string> packed;
  std::string why;
  std::string path = board_reply_packet(s.board, packed, why);
  if (path.empty()) {
    sound_warning();
    message_ok(why);
    return;
  }
  message_ok(std::to_string(packed.size()) + (packed.size() == 1 ? " reply is" : " replies are") + " packed into\n" +
                 path +
                 "\nThey stay waiting until that packet is uploaded to the board\n(Alt-M at the board sends it).",
             0x70);
}

void reload(board_desk& s) {
  s.count = board_letter_count(s.dir);
  s.pages = page_count(s.count);
  // Must follow the new page total. It keeps the user's page between rounds of the desk unless the
  // list has become too short for it.
  s.page = std::clamp(s.page, 1, s.pages);
  read_board_conferences(s.dir, s.bbs_id, s.conferences);
}

// The dialog is made anew after a packet is read, so its count line and
// page total stay true.
bool run_desk_once(board_desk& s) {
  // Has to come first, since the page total is printed into the dialog as fixed text and is not
  // refreshed by show_page.
  reload(s);
  const colour_record& c = screen_colours[LIST_COLOURS];
  form* f = form_new();
  for (int i = 0; i < PAGE_ROWS; ++i) {
    menu_Printf(f, "@fh2[@[70,#]]", nullptr, menu_item_field);
    menu_Printf(f, "@fp[##]\n", nullptr, menu_item_field);
  }
  form_end(f);
  s.list = window_open(f);
  set_up_framed_window(s.list, PAGE_ROWS, 72, single_frame, c,
                       "─── Conf ─ Subject ──────────────────────── From ─────────────── Date ───");
  s.list->key_fn = list_keys;
  s.list->user = &s;
  s.list->hide_cursor = true;
  s.list->help = c.help;
  s.dialog = open_framed_dialog("Board Mail", 20, 76, c, desk_keys, nullptr);
  if (!s.dialog) {
    window_close(s.list);
    return false;
  }
  window* d = s.dialog;
  d->user = &s;
  window_printf(d, "@p[0,2]@fp[@[60,#]]", nullptr, menu_item_field);
  window_printf(d, "@p[0,63]@f[###]", &s.page_number, list_number_field);
  window_printf(d, " of %d", s.pages);
  window_printf(d, "@p[1,1]@fb[]", nullptr, window_field, s.list);
  window_printf(d, "@p[19,3]@fd2h6[    Next Page    ]", nullptr, button_field, nullptr, "4");
  window_printf(d, "  @fd2h4[  Previous Page  ]", nullptr, button_field, nullptr, "5");
  window_printf(d, "  @fd2h2[  Open Packet  ]", nullptr, button_field, nullptr, "7");
  window_printf(d, "  @fd2h2[ Send Replies ]", nullptr, button_field, nullptr, "8");
  form_end(d->frm);
  window_centre(d);
  // With no letters every row is protected, so the focus starts on Open Packet instead of the
  // list.
  window_goto_field(d, s.count ? f_list : f_open);
  show_page(s);
  bool again = false;
  for (;;) {
    int v = window_run(d);
    if (v == 0 || v == 1 || v == UI_CANCEL) break;
    long letter = -1;
    if (v == V_ENTER) {
      switch (d->current) {
        case f_page:
          s.page = std::clamp<int>(s.page_number, 1, s.pages);
          show_page(s);
          break;
        case f_list: letter = letter_of_row(s, s.list->current / 2); break;
        case f_next_page: turn_page(s, 1); break;
        case f_previous_page: turn_page(s, -1); break;
        default: sound_confirm(); break;
      }
    } else if (v == V_NEXT || v == V_PREVIOUS) {
      turn_page(s, v == V_NEXT ? 1 : -1);
    } else if (v == V_DELETE) {
      long n = letter_of_row(s, s.list->current / 2);
      if (n >= 0) {
        // letter_of_row has confirmed that the row is filled, so the remainder is a valid index
        // into shown: letter 19 is shown[3].
        board_letter_row& r = s.shown[static_cast<size_t>(n % PAGE_ROWS)];
        r.status = r.status == 'D' ? ' ' : 'D';
        if (r.status == 'D') s.marked_deleted = true;
        // The status must reach the disk before show_page, which reads the rows again and would
        // otherwise bring back the old mark.
        set_board_row_status(s.dir, n, r.status);
        show_page(s);
      }
    } else if (v == V_OPEN) {
      open_packet_by_hand(s);
      // Leaves the loop so that the caller builds the desk again, even when no file was chosen;
      // the other ways out return false.
      again = true;
      break;
    } else if (v == V_PACK) {
      pack_replies(s);
    } else if (v >= V_ROW && v < V_ROW + PAGE_ROWS) {
      letter = letter_of_row(s, v - V_ROW);
      if (letter < 0) sound_warning();
    } else {
      sound_warning();
    }
    if (letter >= 0) {
      // letter may come back changed by Next and Back. If reading ended on letter 35, the list
      // shows page 35 / 16 + 1 = 3 and row 3, which is field 6.
      read_letters(s, letter);
      s.page = static_cast<int>(letter / PAGE_ROWS) + 1;
      show_page(s);
      window_goto_field(s.list, 2 * static_cast<int>(letter % PAGE_ROWS));
      window_goto_field(d, f_list);
    }
  }
  window_close(d);
  return again;
}

}  // namespace

void run_board_mail(const std::string& board_name) {
  board_desk s;
  s.board = board_name;
  s.dir = board_mail_dir(board_name);
  if (s.dir.empty()) {
    sound_error();
    message_ok("The board's mail directory cannot be made.");
    return;
  }
  while (run_desk_once(s)) {}
  // Done only after the last dialog has closed, because letters are addressed by position, and
  // removing some would shift the others under an open list.
  if (s.marked_deleted) purge_deleted_board_letters(s.dir);
}

long take_in_qwk_packet(const std::string& board_name, const std::string& host_path) {
  std::string dir = board_mail_dir(board_name);
  std::string error;
  std::vector<std::string> problems;
  show_status_window("\n   Reading the mail packet...", 3, 32, 0x70);
  // An empty directory name skips the storing and leaves error empty; the message below uses that
  // to tell this case from a packet that failed.
  long n = dir.empty() ? -1 : store_qwk_packet_file(dir, host_path, error, problems);
  show_status_window(nullptr, 0, 0, 0);
  if (n < 0) {
    sound_error();
    message_ok(error.empty() ? "The board's mail directory cannot be made." : error);
    return -1;
  }
  // The packet itself stays beside the letters, the last one read.
  std::string bytes;
  std::string kept = dir + "\\LAST.QWK";
  // A failed copy is only added to the problems shown. The letters are already stored by then, so
  // the result stays the number of new ones.
  if (dos_read_file(host_path, bytes) && !dos_replace_file(kept, bytes))
    problems.push_back("The packet could not be kept as LAST.QWK.");
  std::string said = std::to_string(n) + (n == 1 ? " new letter" : " new letters") + " read from the packet.";
  // At most three problems are listed, to keep the message short.
  for (size_t i = 0; i < problems.size() && i < 3; ++i) said += "\n" + problems[i];
  sound_confirm();
  message_ok(said, 0x70);
  return n;
}

// An empty result means failure, with the reason in why. Otherwise it is the path of the packet,
// and packed must be kept for board_replies_uploaded.
std::string board_reply_packet(const std::string& board_name, std::vector<std::string>& packed, std::string& why) {
  std::string dir = board_mail_dir(board_name);
  if (dir.empty()) {
    why = "The board's mail directory cannot be made.";
    return "";
  }
  return pack_board_replies(dir, why, packed);
}

// To be called once the packet has been uploaded, with the list board_reply_packet filled. A reply
// queued after packing is not in that list and so is not reported as sent.
void board_replies_uploaded(const std::string& board_name, const std::vector<std::string>& packed) {
  std::string dir = board_mail_dir(board_name);
  if (!dir.empty()) board_replies_sent(dir, packed);
}
