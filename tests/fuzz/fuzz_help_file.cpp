// libFuzzer target: the help file's index and topics on any bytes, and the
// notation a topic's text is turned into.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/help.h"
#include "main/helpfile.h"
#include "platform/dosfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/oru-fuzz-help-XXXXXX";
    std::string d = mkdtemp(tmpl);
    dos_set_root(d);
    return d;
  }();
  FILE* f = fopen((dir + "/ORU.HLP").c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  help_file help;
  if (help_open(help, "") == help_loaded) {
    for (int c = 0; c <= help.highest_chapter && c < 40; ++c)
      for (int p = 0; p <= help.highest_paragraph && p < 40; ++p) {
        help_topic t;
        int topic = help_topic_for(help, c, p);
        if (topic > 0 && help_read_topic(help, topic, t)) {
          if (t.text.size() > help_text_limit) abort();
          std::vector<int> refs;
          help_topic_notation(t.text, refs);
        }
      }
    help_close(help);
  }
  return 0;
}
