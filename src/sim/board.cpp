// RoundTable bulletin boards: read the messages, post a reply with *U.
#include <algorithm>
#include <cstdio>

#include "sim/call.h"

namespace {

std::string post_text(const sim_board_post& p) {
  char head[120];
  std::snprintf(head, sizeof head, "\nMessage %d   From %s   %s\n", p.number, p.from.c_str(), p.date.c_str());
  std::string t = head;
  for (const std::string& line : p.text) t += line + "\n";
  return t;
}

}  // namespace

int sim_board(sim_call& call, const std::string& board, const std::string& title) {
  std::vector<sim_board_post> posts = sim_board(call.dir, board);
  sim_say(call, "\n" + title + "\n" + std::to_string(posts.size()) + (posts.size() == 1 ? " message" : " messages") +
                    " on this board.\n");
  for (;;) {
    sim_say(call, "\nBoard: R read, R # one message, *U reply, Q quit>");
    std::string line;
    int r;
    do r = sim_read_line(call, line);
    while (r == SIM_BREAK);
    if (r == SIM_GONE) return FLOW_GONE;
    std::string cmd = sim_upper(sim_trim(line));
    if (cmd.empty()) continue;
    if (cmd == "Q" || cmd == "QUIT" || cmd == "EXI") return FLOW_OK;
    if (cmd == "BYE") return FLOW_BYE;
    if (cmd == "HELLO") return FLOW_HELLO;
    if (cmd == "H" || cmd == "HEL" || cmd == "HELP") {
      sim_say(call,
              "\nR reads every message, R and a number reads one.  *U posts: type\n"
              "your text, send a BREAK, then *S to post it (*Q cancels).\n");
      continue;
    }
    if (cmd == "R" || cmd.rfind("R ", 0) == 0) {
      posts = sim_board(call.dir, board);
      long want = cmd.size() > 2 ? std::max(0L, sim_number(cmd.substr(2))) : 0;
      std::string t;
      for (const sim_board_post& p : posts)
        if (want == 0 || p.number == want) t += post_text(p);
      if (t.empty()) t = want ? "\nThere is no message " + std::to_string(want) + ".\n" : "\nNo messages yet.\n";
      sim_say_long(call, t);
      continue;
    }
    if (cmd == "*U") {
      std::vector<std::string> lines;
      int got = sim_collect_text(call, lines);
      if (got < 0) return FLOW_GONE;
      while (!lines.empty() && sim_trim(lines.back()).empty()) lines.pop_back();
      if (got > 0 && !lines.empty()) {
        sim_board_post p;
        p.from = call.user.mail;
        p.date = sim_stamp_text();
        p.text = lines;
        int n = sim_post(call.dir, board, p);
        sim_say(call, n ? "\nMessage " + std::to_string(n) + " posted.\n" : "\nThe message could not be posted.\n");
      } else if (got > 0) {
        sim_say(call, "\nNothing to post.\n");
      }
      continue;
    }
    if (cmd[0] == 'M' || cmd == "P" || cmd == "TOP" || cmd == "*R") {
      call.pending = cmd;
      return FLOW_COMMAND;
    }
    sim_say(call, "\nInvalid entry.  H for help.\n");
  }
}
