#include "main/startup.h"

#include <unistd.h>

#include <cstdio>

#include "comm/port_map.h"
#include "main/demo_install.h"
#include "main/help.h"
#include "main/install.h"
#include "main/launcher.h"
#include "main/links.h"
#include "main/users.h"
#include "platform/critical.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/term_backend.h"
#include "platform/version.h"

start_options scan_command_line(const std::vector<std::string>& args) {
  start_options o;
  for (const std::string& a : args) {
    int mapped = port_map_argument(a);
    if (mapped < 0 && o.bad_argument.empty()) o.bad_argument = a;
    if (mapped != 0) continue;
    if (a == "--version") o.version = true;
    if (a == "--help") o.help = true;
    if (a == "--demo") {
      // The demo reaches the simulated service through the built-in modem;
      // a /COM1= mapping after it still wins.
      o.demo = true;
      port_map_argument(std::string("/COM1=") + PORT_VIRTUAL);
    }
    if (a.size() < 2 || a[0] != '/') continue;
    if (a[1] == 'C' || a[1] == 'c') o.display_mode = DISPLAY_COLOUR;
    if (a[1] == 'M' || a[1] == 'm') o.display_mode = DISPLAY_MONO;
  }
  return o;
}

std::string usage_text() {
  return std::string(
             "Usage: oru [/C | /M] [options]\n"
             "  /C           force colour\n"
             "  /M           force monochrome\n") +
         std::string(PORT_MAP_USAGE) +
         "  --demo       COM1 on the built-in modem; a new installation is set up to\n"
         "               dial the simulated GEnie service as its demo account\n"
         "  --version    print the version and exit\n"
         "  --help       print this text and exit\n"
         "ORU is started in its installation directory, which holds SYS and USER1..USER9,\n"
         "through the starting script SYS/ORU.SH, which runs a chosen application and\n"
         "starts ORU again.\n";
}

std::string closing_text() {
  char buf[160];
  snprintf(buf, sizeof buf, "\n\rThank You for using ORU - Version %s\n\r", oru_version);
  return std::string(buf) +
         "Your mail, settings and users stay in this directory.\n\r"
         "Start ORU again from here whenever you want to go online.\n\r";
}

int run_program(const start_options& options) {
  critical_install();
  int display_mode = options.display_mode;
  bool writable = access(".", W_OK) == 0;
  if (!writable)
    fprintf(stderr, "ORU: this installation directory cannot be written; settings and mail will not be saved.\n");
  // The terminal first: a start that is refused leaves the directory as it was.
  bool own_terminal = false;
  if (!screen_backend_now()) {
    if (!use_terminal_screen()) return 1;
    own_terminal = true;
  }
  install_new_installation();
  if (options.demo) prepare_demo_installation();
  int scrsize = load_user_table();
  register_embedded_service();
  install_feature_links();
  set_shell_prompt();
  if (!scrsize || (!screen_set_mode(0x203) && !screen_set_mode(0x103))) screen_set_mode(3);
  // Mouse reports come with the keys from the terminal backend.
  if (display_mode == DISPLAY_AUTO) display_mode = screen_backend_now()->colours() > 2 ? DISPLAY_COLOUR : DISPLAY_MONO;
  screen().mono = display_mode == DISPLAY_MONO;
  load_help(nullptr);
  int result = launcher();
  unload_help();
  if (own_terminal) screen_install_backend(nullptr);
  fputs(closing_text().c_str(), stdout);
  fflush(stdout);
  if (access(".", W_OK) != 0)
    fprintf(stderr, "ORU: this installation directory cannot be written; settings and mail were not saved.\n");
  return result == 0 ? 2 : 1;
}
