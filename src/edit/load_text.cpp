#include "edit/load_text.h"

#include <string>

#include "edit/editor_field.h"
#include "edit/text_file.h"
#include "ui/dialog.h"
#include "ui/filesel.h"
#include "ui/sounds.h"

int ask_and_load_text(window* editor) {
  std::string name = select_file("*.TXT", 3, 17, 0x1F, 0x17, 0x0F, 0x1C, 0x0C, 0);
  text_engine* t = editor_text(editor);
  bool cut = false;
  if (name.empty() || !t || load_text_file_cut(*t, name, cut) != 1) return 1;
  // Shown now, with its count, also when a button of the dialog is current
  // and the editor does not run again at once.
  editor_show(editor);
  // A letter sent without the file's tail would lose it unseen.
  if (cut) {
    sound_warning();
    message_ok(" " + name + " is longer than the text can hold: \n only its first " + std::to_string(t->char_count()) +
               " characters were loaded. ");
  }
  return 1;
}
