#include "main/sample_window.h"

#include <string>

#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/version.h"

key_word run_sample_window() {
  text_screen& s = screen();
  s.fill(0, 0, s.rows, s.cols, 0xB0, 0x71);
  const int h = 7, w = 40, top = (s.rows - h) / 2, left = (s.cols - w) / 2;
  s.fill(top, left, h, w, ' ', 0x17);
  s.fill(top + 1, left + w, h, 1, ' ', 0x07);  // shadow
  s.fill(top + h, left + 1, 1, w, ' ', 0x07);
  std::string edge_top = "\xD5" + std::string(w - 2, '\xCD') + "\xB8";
  std::string edge_bottom = "\xC0" + std::string(w - 2, '\xC4') + "\xD9";
  s.put_text(top, left, edge_top, 0x17);
  s.put_text(top + h - 1, left, edge_bottom, 0x17);
  for (int r = top + 1; r < top + h - 1; ++r) {
    s.put(r, left, 0xB3, 0x17);
    s.put(r, left + w - 1, 0xB3, 0x17);
  }
  std::string title = std::string("\x10 ORU - Version ") + oru_version + " \x11";
  s.put_text(top, left + (w - static_cast<int>(title.size())) / 2, title, 0x17);
  s.put_text(top + 1, left + 1, "[\xFE]", 0x17);
  s.put_text(top + 3, left + (w - 13) / 2, "Press any key", 0x1F);
  s.put_text(top + 4, left + (w - 20) / 2, "(Alt-J: Jump to DOS)", 0x17);
  s.shape = cursor_shape::hidden;
  screen_refresh();
  input_event ev;
  while (screen_poll_input(ev, -1)) {
    if (ev.kind == input_event::key_press && ev.key == KEY_ALT_J) {
      jump_to_dos();
      continue;
    }
    if (ev.kind == input_event::key_press) return ev.key;
    if (ev.kind == input_event::mouse_press) return 0;
  }
  return 0;
}
