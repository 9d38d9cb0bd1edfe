// ORU: a text-mode front end for the GEnie online service.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "main/sample_window.h"
#include "main/version.h"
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
  run_sample_window();
  screen_install_backend(nullptr);
  printf("\n\rThank You for using ORU - Version %s\n\r", oru_version);
  if (read_only) fputs(read_only, stderr);
  return 1;
}
