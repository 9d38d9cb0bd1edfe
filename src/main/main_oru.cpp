// ORU: a text-mode front end for the GEnie online service.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "main/version.h"
#include "platform/cp437.h"
#include "platform/critical.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/term_backend.h"

namespace {
void print_help() {
  printf(
      "Usage: oru [/C | /M] [options]\n"
      "  /C           force colour\n"
      "  /M           force monochrome\n"
      "  --version    print the version and exit\n"
      "  --help       print this text and exit\n"
      "ORU is started in its installation directory, which holds SYS and USER1..USER9.\n");
}

// A framed box with a title in the middle of the screen; waits for a key.
void sample_window() {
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
  s.put_text(top + 3, left + (w - 15) / 2, "Press any key", 0x1F);
  s.put_text(top + 4, left + (w - 26) / 2, "(Alt-J: Jump to DOS)", 0x17);
  s.shape = cursor_shape::hidden;
  screen_refresh();
  input_event ev;
  while (screen_poll_input(ev, -1)) {
    if (ev.kind == input_event::key_press && ev.key == KEY_ALT_J) {
      jump_to_dos();
      continue;
    }
    if (ev.kind == input_event::key_press || ev.kind == input_event::mouse_press) break;
  }
}
}  // namespace

int main(int argc, char** argv) {
  int display_mode = 2;  // 0 monochrome, 1 colour, 2 decided by the display
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      printf("ORU - Version %s\n", oru_version);
      return 0;
    }
    if (strcmp(argv[i], "--help") == 0) {
      print_help();
      return 0;
    }
    if (argv[i][0] == '/' && (argv[i][1] == 'C' || argv[i][1] == 'c')) display_mode = 1;
    if (argv[i][0] == '/' && (argv[i][1] == 'M' || argv[i][1] == 'm')) display_mode = 0;
  }
  critical_install();
  set_shell_prompt();
  const char* read_only =
      access(".", W_OK) != 0 ? "ORU: this installation directory cannot be written; settings and mail will not be saved.\n"
                             : nullptr;
  if (read_only) fputs(read_only, stderr);
  if (!use_terminal_screen()) return 1;
  if (display_mode == 2) display_mode = screen_backend_now()->colours() > 2 ? 1 : 0;
  screen().mono = display_mode == 0;
  sample_window();
  screen_install_backend(nullptr);
  printf("\n\rThank You for using ORU - Version %s\n\r", oru_version);
  if (read_only) fputs(read_only, stderr);
  return 1;
}
