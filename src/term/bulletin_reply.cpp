#include "term/bulletin_reply.h"

#include <string>
#include <string_view>

#include "comm/online.h"
#include "edit/editor_field.h"
#include "edit/load_text.h"
#include "edit/text_file.h"
#include "session/host_session.h"
#include "session/mail_scripts.h"
#include "term/macros.h"
#include "term/online_helpers.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/sounds.h"

namespace {

enum : int { exit_bulletins = 2, exit_load_text = 3, exit_send_now = 4 };

// The dialog's and the editor window's key routine: the macro keys, Tab and
// Shift-Tab around the fields (from inside the editor too), the buttons'
// Alt keys. Left and Right stay the editor's.
int bulletin_keys(window& w, key_word key) {
  if (macro_key_routine(w, key) || tab_around_fields(w, key)) return 1;
  switch (key) {
    case KEY_ALT_B: window_exit(w, exit_bulletins); return 1;
    case KEY_ALT_L: window_exit(w, exit_load_text); return 1;
    case KEY_ALT_S: window_exit(w, exit_send_now); return 1;
    default: return w.parent ? 0 : dialog_key_routine(w, key);
  }
}

bool at_service_prompt() {
  std::string_view text = host_session().session_text.view();
  return !text.empty() && text.back() == '>';
}

}  // namespace

void run_bulletin_reply() {
  if (!at_service_prompt()) {
    sound_warning();
    return;
  }
  window* editor = open_editor_window(bulletin_editor_setup());
  if (!editor) return;
  editor->key_fn = bulletin_keys;
  window* w =
      open_framed_dialog("Reply Bulletin Board", 17, 74, screen_colours[COLOURS_COMPOSER], bulletin_keys, nullptr);
  if (!w) {
    window_close(editor);
    return;
  }
  window_printf(w, "@p[1,1]@fb[]", nullptr, window_field, editor);
  window_printf(w, "@p[16,3]@fd2h5[     Bulletins     ]", nullptr, button_field, nullptr, "2");
  window_printf(w, "     @fd2h5[     Load Text     ]", nullptr, button_field, nullptr, "3");
  window_printf(w, "     @fd2h5[     Send Now      ]", nullptr, button_field, nullptr, "4");
  window_centre(w);
  bool send = false;
  for (;;) {
    window_paint(w);
    const int v = window_run(w);
    if (v == 0) {
      if (ask_yes_no("Reply", " Do you REALLY Want to Leave? ")) break;
    } else if (v == UI_CANCEL) {
      break;
    } else if (v == exit_bulletins) {
      show_session_text();
    } else if (v == exit_load_text) {
      // The composer's file dialog and loading; the text shows at once
      // though the cursor is on the button.
      ask_and_load_text(editor);
    } else if (v == exit_send_now) {
      if (!connected_flag) {
        sound_warning();
      } else if (save_text_file(*editor_text(editor), bulletin_reply_file)) {
        send = true;
        break;
      } else {
        // Nothing would be uploaded: the reply stays in the editor.
        report_save_failure(bulletin_reply_file);
      }
    } else if (int m = macro_of_exit(v); m >= 0) {
      insert_macro_text(*editor, m);
    }
  }
  window_close(w);
  if (send) upload_bulletin_reply();
}
