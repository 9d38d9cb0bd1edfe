// The Real-Time Conference: a room of a few regulars who answer by the seed,
// and the slash commands.
//
// A line from a member is shown as "(job,HANDLE) text" with /JOB on, else
// "(HANDLE) text"; a line that starts with "/" is a command.
#include <cstdio>
#include <ctime>
#include <random>

#include "sim/call.h"

namespace {

constexpr int chat_leave = 100;  // /EXI or /QUI: back to the page

struct regular {
  int job;
  const char* handle;
  int channel;
};
const regular regulars[] = {{7, "SYSOP.JIM", 1}, {12, "PCFAN", 1}, {19, "MODEM.MAGE", 1}, {23, "NIGHTOWL", 2}};
const char* chatter[] = {"Welcome to the conference!",
                         "Has anyone tried the new ZMODEM front end",
                         "The library has a new version today.",
                         "I run at 2400 baud here.",
                         "Good evening, everybody.",
                         "That RoundTable is worth a visit.",
                         "Brb, coffee.",
                         "Ask the sysop about the upload area."};

struct chat_state {
  std::string handle;
  int my_job = 31;
  int channel = 1;
  int room = 0;  // 0 the open channel, else a private room
  bool blank = false, echo = false, show_job = false;
  int private_job = 0;
  std::string scramble;
  std::string address;  // /NAM: added to the address of the next messages
  std::vector<int> squelch;
  std::mt19937 rng;  // the regulars' answers and the dice; seeded from the room on entry
};

const regular* find_job(int job) {
  for (const regular& r : regulars)
    if (r.job == job) return &r;
  return nullptr;
}

std::string member_line(const chat_state& s, int job, const std::string& handle, const std::string& text) {
  std::string who = s.show_job ? "(" + std::to_string(job) + "," + handle + ")" : "(" + handle + ")";
  return (s.blank ? "\n" : "") + who + " " + text + "\n";
}

int arg_number(const std::string& arg) { return static_cast<int>(sim_number(arg)); }

bool contains(const std::vector<int>& v, int x) {
  for (int i : v)
    if (i == x) return true;
  return false;
}

std::string users_on(const chat_state& s, int channel) {
  std::string t;
  char line[80];
  for (const regular& r : regulars) {
    if (channel && r.channel != channel) continue;
    std::snprintf(line, sizeof line, "  Job %2d  %-12s  channel %d\n", r.job, r.handle, r.channel);
    t += line;
  }
  if (!channel || channel == s.channel) {
    std::snprintf(line, sizeof line, "  Job %2d  %-12s  channel %d\n", s.my_job, s.handle.c_str(), s.channel);
    t += line;
  }
  return t.empty() ? "  Nobody is on channel " + std::to_string(channel) + ".\n" : t;
}

// Returns FLOW_OK to stay, another flow to leave the room.
int command(sim_call& call, chat_state& s, const std::string& typed) {
  std::string word = typed.substr(1, typed.find(' ') == std::string::npos ? std::string::npos : typed.find(' ') - 1);
  std::string cmd = sim_upper(word).substr(0, 3);
  std::string arg = typed.find(' ') == std::string::npos ? "" : sim_trim(typed.substr(typed.find(' ') + 1));
  auto say = [&](const std::string& t) { sim_say(call, t + "\n"); };
  if (cmd == "BLA") s.blank = true, say("Blank line mode on.");
  else if (cmd == "BYE") return FLOW_BYE;
  else if (cmd == "CAL") {
    const regular* r = find_job(arg_number(arg));
    say(r ? "Job " + arg + " (" + r->handle + ") has been called." : "Job " + arg + " is not on line.");
  } else if (cmd == "CHA") {
    int c = arg_number(arg);
    if (c < 1 || c > 40) say("Channels are 1 to 40.");
    else s.channel = c, s.room = 0, say("You are now on channel " + std::to_string(c) + ".");
  } else if (cmd == "ECH") s.echo = true, say("Echo mode on.");
  else if (cmd == "EXI" || cmd == "QUI") return chat_leave;
  else if (cmd == "HAN") {
    std::string h = sim_upper(arg).substr(0, 12);
    if (h.empty()) say("Give a handle: /HAN name.");
    else s.handle = h, say("Your handle is now " + h + ".");
  } else if (cmd == "JOB") s.show_job = true, say("Job numbers are shown.");
  else if (cmd == "KNO") {
    if (arg.empty()) say("Knock on which room?");
    else say("You knock on the door of room " + arg + ".  Nobody answers.");
  } else if (cmd == "MON") {
    int c = arg_number(arg);
    if (c < 1 || c > 40) say("Channels are 1 to 40.");
    else say("Monitoring channel " + std::to_string(c) + ".");
  } else if (cmd == "NAM") {
    s.address = sim_upper(arg).substr(0, 12);
    say(s.address.empty() ? "Address cleared." : "Name " + s.address + " added to your address.");
  } else if (cmd == "NOS") {
    say("Job " + std::to_string(arg_number(arg)) + " can no longer send you messages.");
  } else if (cmd == "PRI") {
    const regular* r = find_job(arg_number(arg));
    if (!r) say("Job " + arg + " is not on line.");
    else s.private_job = r->job, say(std::string("Private conversation with ") + r->handle + " begun.");
  } else if (cmd == "RAI") say("Your hand is raised; the leader will call on you.");
  else if (cmd == "ROL") {
    int n = 1, sides = 6;
    std::sscanf(sim_upper(arg).c_str(), "%dD%d", &n, &sides);
    if (n < 1 || n > 10 || sides < 2 || sides > 100) {
      say("Roll 1 to 10 dice of 2 to 100 sides, for example /ROL 2D6.");
    } else {
      std::string t = s.handle + " rolls " + std::to_string(n) + "D" + std::to_string(sides) + " and gets";
      int total = 0;
      for (int i = 0; i < n; ++i) {
        int d = 1 + static_cast<int>(s.rng() % static_cast<unsigned>(sides));
        total += d;
        t += " " + std::to_string(d);
      }
      say(t + ", total " + std::to_string(total) + ".");
    }
  } else if (cmd == "ROO") {
    if (arg.empty()) say("Move to which room?");
    else s.room = arg_number(arg), say("You are now in room " + arg + ".  You are alone here.");
  } else if (cmd == "SCR") {
    if (arg.empty()) say("Give a key: /SCR kkkk.");
    else s.scramble = arg, say("Scramble mode on.");
  } else if (cmd == "SEN") {
    size_t sp = arg.find(' ');
    const regular* r = find_job(arg_number(arg));
    if (!r || sp == std::string::npos) say("Use /SEN job message, to a job that is on line.");
    else say("Message sent to job " + std::to_string(r->job) + ".");
  } else if (cmd == "SHO") {
    std::string h = sim_upper(arg);
    const regular* found = nullptr;
    for (const regular& r : regulars)
      if (h == r.handle) found = &r;
    if (found) say(h + " is job " + std::to_string(found->job) + ".");
    else if (h == s.handle) say(h + " is job " + std::to_string(s.my_job) + ".");
    else say("Nobody uses the handle " + h + ".");
  } else if (cmd == "SQU") {
    int j = arg_number(arg);
    if (s.squelch.size() >= 4 && !contains(s.squelch, j)) say("You can squelch at most 4 jobs.");
    else {
      if (!contains(s.squelch, j)) s.squelch.push_back(j);
      say("Job " + std::to_string(j) + " squelched.");
    }
  } else if (cmd == "STA") {
    if (arg == "*") sim_say(call, "Users on all channels\n" + users_on(s, 0));
    else {
      int c = arg.empty() ? s.channel : arg_number(arg);
      sim_say(call, "Users on channel " + std::to_string(c) + "\n" + users_on(s, c));
    }
  } else if (cmd == "TIM") {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "It is %A, %B %d, %Y, %I.%M %p.", &tm);
    say(buf);
  } else if (cmd == "USE") say("There are " + std::to_string(std::size(regulars) + 1) + " users in the conference.");
  else if (cmd == "WHO") {
    int j = arg_number(arg);
    const regular* r = find_job(j);
    if (r) say("Job " + std::to_string(j) + " is " + r->handle + ".");
    else if (j == s.my_job) say("Job " + std::to_string(j) + " is " + s.handle + ".");
    else say("Job " + std::to_string(j) + " is not on line.");
  } else if (cmd == "XBL") s.blank = false, say("Blank line mode off.");
  else if (cmd == "XEC") s.echo = false, say("Echo mode off.");
  else if (cmd == "XJO") s.show_job = false, say("Job numbers are no longer shown.");
  else if (cmd == "XMO") say("Monitor mode off.");
  else if (cmd == "XNO") say("Nosend mode off.");
  else if (cmd == "XPR") s.private_job = 0, say("Private mode off.");
  else if (cmd == "XSC") s.scramble.clear(), say("Scramble mode off.");
  else if (cmd == "XSQ") s.squelch.clear(), say("Squelch mode off.");
  else say("Unknown command /" + sim_upper(word) + ".");
  return FLOW_OK;
}

}  // namespace

int sim_chat(sim_call& call, const std::string& room, const std::string& title) {
  chat_state s;
  s.handle = sim_upper(call.user.mail).substr(0, 12);
  sim_say(call, "\n" + title + "\nYou are job " + std::to_string(s.my_job) + " on channel 1 as " + s.handle +
                    ".  /EXI leaves, /STA * shows who is here.\n");
  s.rng.seed(call.options.seed + static_cast<unsigned>(sim_number(room)));
  sim_say(call, member_line(s, regulars[0].job, regulars[0].handle, chatter[0]));
  for (;;) {
    std::string line;
    int r = sim_read_line(call, line);
    if (r == SIM_GONE) return FLOW_GONE;
    if (r == SIM_BREAK) continue;
    std::string t = sim_trim(line);
    if (t.empty()) continue;
    if (t[0] == '/') {
      int flow = command(call, s, t);
      if (flow == chat_leave) {
        sim_say(call, "\nLeaving the conference.\n");
        return FLOW_OK;
      }
      if (flow != FLOW_OK) return flow;
      continue;
    }
    std::string text = s.scramble.empty() ? t : "(scrambled) " + t;
    if (s.private_job) {
      if (s.echo) sim_say(call, member_line(s, s.my_job, s.handle, "(private) " + text));
      const regular* r = find_job(s.private_job);
      if (r) sim_say(call, member_line(s, r->job, r->handle, "(private) Got it."));
      continue;
    }
    if (s.echo) sim_say(call, member_line(s, s.my_job, s.handle, (s.address.empty() ? "" : s.address + ", ") + text));
    if (s.room) continue;  // a private room: nobody else is here
    // One of the regulars on this channel answers, chosen by the seed.
    std::vector<const regular*> here;
    for (const regular& m : regulars)
      if (m.channel == s.channel && !contains(s.squelch, m.job)) here.push_back(&m);
    if (here.empty()) continue;
    const regular* who = here[s.rng() % here.size()];
    sim_say(call, member_line(s, who->job, who->handle, chatter[s.rng() % std::size(chatter)]));
  }
}
