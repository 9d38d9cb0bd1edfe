// ORU: a text-mode front end for the GEnie online service.
#include <cstdio>
#include <cstring>

#include "main/version.h"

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
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      printf("ORU - Version %s\n", oru_version);
      return 0;
    }
    if (strcmp(argv[i], "--help") == 0) {
      print_help();
      return 0;
    }
  }
  print_help();
  return 1;
}
