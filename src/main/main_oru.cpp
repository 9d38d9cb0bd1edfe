// ORU: a text-mode front end for the GEnie online service.
#include <cstdio>
#include <string>
#include <vector>

#include "main/startup.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  start_options options = scan_command_line(args);
  if (options.version) {
    printf("ORU - Version %s\n", oru_version);
    return 0;
  }
  if (!options.bad_argument.empty()) {
    fprintf(stderr, "oru: %s: no such port or device (try --help)\n", options.bad_argument.c_str());
    return 1;
  }
  if (options.help) {
    fputs(usage_text().c_str(), stdout);
    return 0;
  }
  return run_program(options);
}
