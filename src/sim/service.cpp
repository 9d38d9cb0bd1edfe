// The call: wake-up, logon, the menu loop and the line routines.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>

#include "sim/call.h"

namespace {

constexpr int max_logon_tries = 3;
constexpr int write_stall_ms = 30000;  // a caller that reads nothing for this long is gone

bool send_all(sim_call& call, const char* p, size_t n) {
  while (n > 0 && !call.gone) {
    ssize_t w = ::send(call.fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == ENOTSOCK) w = ::write(call.fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{call.fd, POLLOUT, 0};
      if (::poll(&pf, 1, write_stall_ms) <= 0 || (pf.revents & (POLLERR | POLLHUP | POLLNVAL))) call.gone = true;
      continue;
    }
    call.gone = true;
  }
  return !call.gone;
}

// Takes what the caller has sent without waiting. Returns false when the line is gone.
bool take_input(sim_call& call, int wait_ms) {
  pollfd pf{call.fd, POLLIN, 0};
  int r = ::poll(&pf, 1, wait_ms);
  if (r < 0) {
    if (errno == EINTR) return true;
    call.gone = true;
    return false;
  }
  if (r == 0) return true;
  char buf[4096];
  ssize_t n = ::read(call.fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    call.gone = true;
    return false;
  }
  // A flood of bytes nobody reads would grow without end: keep a bounded backlog.
  if (call.input.size() < 65536) call.input.append(buf, static_cast<size_t>(n));
  call.last_input_ms = sim_now_ms();
  call.idle_warned = false;
  return true;
}

// While a long text goes out: a break cuts it short, ^S holds it until ^Q.
void watch_output(sim_call& call) {
  for (;;) {
    size_t before = call.input.size();
    if (!take_input(call, 0)) return;
    bool held = false;
    for (size_t i = before; i < call.input.size(); ++i) {
      char c = call.input[i];
      if (c == 3) {
        call.output_aborted = true;
        call.input.erase(before);  // the break also throws away type-ahead
        return;
      }
      if (c == 19) held = true;
      if (c == 17) held = false;
    }
    if (!held) return;
    // Held by ^S: wait for the ^Q (or anything from the caller).
    uint64_t start = sim_now_ms();
    while (!call.gone && sim_now_ms() - start < 60000) {
      size_t mark = call.input.size();
      if (!take_input(call, 100)) return;
      if (call.input.find('\x11', mark) != std::string::npos) break;
    }
    return;
  }
}

bool parse_move(const std::string& cmd, int& page, int& item) {
  // "M615", "M8004;2", "m 200;12"
  size_t i = 1;
  while (i < cmd.size() && cmd[i] == ' ') ++i;
  if (i >= cmd.size() || !std::isdigit(static_cast<unsigned char>(cmd[i]))) return false;
  page = 0;
  for (; i < cmd.size() && std::isdigit(static_cast<unsigned char>(cmd[i])); ++i) {
    page = page * 10 + (cmd[i] - '0');
    if (page > 99999) return false;
  }
  item = 0;
  if (i < cmd.size() && cmd[i] == ';') {
    ++i;
    if (i >= cmd.size() || !std::isdigit(static_cast<unsigned char>(cmd[i]))) return false;
    for (; i < cmd.size() && std::isdigit(static_cast<unsigned char>(cmd[i])); ++i) {
      item = item * 10 + (cmd[i] - '0');
      if (item > 9999) return false;
    }
  }
  return i == cmd.size();
}

bool all_digits(const std::string& s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Waits for the caller's "HHH" after the connection is made.
bool wait_for_wake_up(sim_call& call) {
  size_t seen = 0;
  const uint64_t start = sim_now_ms();
  while (!call.gone) {
    for (size_t i = 0; i < call.input.size(); ++i) {
      char c = call.input[i];
      seen = (c == 'H' || c == 'h') ? seen + 1 : 0;
      if (seen >= 3) {
        // Further H's of the wake-up go with it; its line end is passed over at "U#=".
        while (i + 1 < call.input.size() && (call.input[i + 1] == 'H' || call.input[i + 1] == 'h')) ++i;
        call.input.erase(0, i + 1);
        return true;
      }
    }
    call.input.clear();
    uint64_t quiet = sim_now_ms() - call.last_input_ms;
    int limit = call.options.idle_warn_ms + call.options.idle_drop_ms;
    if (limit > 0 && quiet >= static_cast<uint64_t>(limit)) return false;
    uint64_t spent = sim_now_ms() - start;
    if (spent >= static_cast<uint64_t>(call.options.wake_up_limit_ms)) return false;
    int wait = limit > 0 ? static_cast<int>(static_cast<uint64_t>(limit) - quiet) : 1000;
    wait = std::min(wait, static_cast<int>(static_cast<uint64_t>(call.options.wake_up_limit_ms) - spent));
    if (!take_input(call, std::min(wait, 1000))) return false;
  }
  return false;
}

const char* announcement_lines[] = {
    " 1. New to GEnie? Visit the GENIEus RoundTable for help",
    " 2. IBM PC RoundTable: new programs in the Software Library",
    " 3. Real-Time Conference tonight with the IBM PC staff",
    " 4. GE Mail can send XMODEM mail files to every member",
    " 5. The Index of Services lists every product with its page",
    " 6. Set your prompt character and page length",
};
const char* announcement_moves[] = {"M150", "M615;3", "M615;2", "M200", "M8150", "M905"};

void show_logon_text(sim_call& call) {
  int letters = sim_new_letter_count(call.dir, call.user.mail);
  std::string t = "\n\nGEnie(R) General Electric Network for Information Exchange\n";
  t += "Copyright (C) 1991 General Electric Information Services\n\n";
  t += "Welcome, " + (call.user.name.empty() ? call.user.id : call.user.name) + ".\n\n";
  if (letters > 0)
    t += "GE Mail - You have " + std::to_string(letters) + (letters == 1 ? " new letter" : " new letters") +
         " WAITING.\n";
  else t += "GE Mail - You have no letters waiting.\n";
  t += "\n";
  // The keyword lines: text filled with dots, the move from column 67 on.
  t += "*** GEnie Announcements ***\n";
  for (size_t i = 0; i < std::size(announcement_lines); ++i) {
    std::string line = std::string(announcement_lines[i]) + " ";
    while (line.size() < 66) line += '.';
    t += line + announcement_moves[i] + "\n";
  }
  t += "\n";
  sim_say(call, t);
  sim_prompt(call, "Press RETURN to continue?");
}

// The logon exchange: "U#=", the ID line, the checks. True once logged on.
bool log_on(sim_call& call) {
  for (int tries = 0; tries < max_logon_tries && !call.gone; ++tries) {
    sim_say(call, "\nU#=");
    std::string line;
    int r;
    do {  // blank lines and breaks at "U#=" are passed over
      r = sim_read_line(call, line, 200);
      if (r == SIM_GONE) return false;
      line = sim_trim(line);
    } while (r == SIM_BREAK || line.empty());
    // ID,password[,page]
    size_t c1 = line.find(',');
    std::string id = sim_trim(line.substr(0, c1));
    std::string password, page;
    if (c1 != std::string::npos) {
      size_t c2 = line.find(',', c1 + 1);
      password = line.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
      if (c2 != std::string::npos) page = sim_trim(line.substr(c2 + 1));
    }
    sim_account a;
    if (password.empty() || !sim_find_account(call.dir, id, a) || a.password != password) {
      sim_say(call, "\nInvalid user ID or password.  Please try again.\n");
      continue;
    }
    call.user = a;
    call.logon_ms = sim_now_ms();
    call.history.clear();
    call.in_basic = false;
    show_logon_text(call);
    std::string answer;
    r = sim_read_line(call, answer);
    if (r == SIM_GONE) return false;
    int start = 1, item = 0;
    if (!page.empty()) {
      int p = 0;
      std::string m = page[0] == 'M' || page[0] == 'm' ? page : "M" + page;
      if (parse_move(m, p, item) && sim_page_exists(p)) start = p;
      else if (int k = sim_keyword_page(page)) start = k, item = 0;
      else sim_say(call, "\nPage " + page + " is not available; starting at the TOP page.\n");
    }
    call.page = 0;
    sim_move_to(call, start, item == 0);
    if (item > 0) call.pending = "#" + std::to_string(item);
    return !call.gone;
  }
  if (!call.gone) sim_say(call, "\nToo many invalid attempts.  Disconnecting.\n");
  return false;
}

void log_off_text(sim_call& call, bool another) {
  if (call.in_basic) sim_say(call, "\nLeaving GEnie*Basic Services\n");
  call.in_basic = false;
  uint64_t minutes = (sim_now_ms() - call.logon_ms) / 60000;
  char buf[160];
  std::snprintf(buf, sizeof buf, "\nConnect time %llu hr %02llu min for %s.\n",
                static_cast<unsigned long long>(minutes / 60), static_cast<unsigned long long>(minutes % 60),
                call.user.id.c_str());
  sim_say(call, buf);
  if (!another) sim_say(call, "Thank you for using GEnie.  Goodbye.\n");
}

// "P n" and "M n;i": the move to page n, then item i of it when i is not 0.
int go_to(sim_call& call, int page, int item) {
  if (!sim_page_exists(page)) {
    sim_say(call, "\nPage " + std::to_string(page) + " is not available.\n");
    return FLOW_OK;
  }
  sim_move_to(call, page, item == 0);
  if (item == 0) return FLOW_OK;
  return sim_run_item(call, item);
}

// Handles one command typed at a page prompt.
int dispatch(sim_call& call, std::string line) {
  line = sim_trim(line);
  std::string up = sim_upper(line);
  if (up.empty()) return FLOW_OK;
  if (up[0] == '#' && all_digits(up.substr(1))) return sim_run_item(call, std::atoi(up.c_str() + 1));
  if (all_digits(up)) return sim_run_item(call, std::atoi(up.c_str()));
  if (up == "BYE" || up == "OFF" || up == "LOGOFF" || up == "QUIT") return FLOW_BYE;
  if (up == "HELLO") return FLOW_HELLO;
  if (up == "HEL" || up == "HELP" || up == "H" || up == "?") {
    sim_show_help(call);
    return FLOW_OK;
  }
  if (up == "P" || up == "PREV") {
    if (call.history.empty()) {
      sim_say(call, "\nYou are at the first page of this call.\n");
      return FLOW_OK;
    }
    int back = call.history.back();
    call.history.pop_back();
    int keep = call.page;
    sim_move_to(call, back, true);
    if (!call.history.empty() && call.history.back() == keep) call.history.pop_back();
    return FLOW_OK;
  }
  if (up.size() > 2 && up.rfind("P ", 0) == 0 && all_digits(sim_trim(up.substr(2))))
    return go_to(call, std::atoi(up.c_str() + 2), 0);
  if (up == "TOP") {
    sim_move_to(call, 1, true);
    return FLOW_OK;
  }
  if (up == "*R") return sim_mail_read_new(call);
  if (up[0] == 'M') {
    int page = 0, item = 0;
    if (parse_move(up, page, item)) return go_to(call, page, item);
  }
  if (int k = sim_keyword_page(up)) {
    sim_move_to(call, k, true);
    return FLOW_OK;
  }
  sim_say(call, "\nInvalid entry.  Please try again.\n");
  return FLOW_OK;
}

// The menu loop of one logged-on user.
int menu_loop(sim_call& call) {
  bool show_prompt = call.pending.empty();
  for (;;) {
    if (call.gone) return FLOW_GONE;
    std::string line;
    if (!call.pending.empty()) {
      line.swap(call.pending);
    } else {
      if (show_prompt) sim_show_page_prompt(call);
      int r = sim_read_line(call, line);
      if (r == SIM_GONE) return FLOW_GONE;
      if (r == SIM_BREAK) {
        show_prompt = false;  // a break at a prompt is ignored
        continue;
      }
    }
    int flow = dispatch(call, line);
    show_prompt = flow != FLOW_PROMPTED;
    if (flow == FLOW_OK || flow == FLOW_COMMAND || flow == FLOW_PROMPTED) continue;
    return flow;
  }
}

}  // namespace

uint64_t sim_now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

long sim_number(const std::string& typed) {
  size_t i = 0;
  while (i < typed.size() && typed[i] == ' ') ++i;
  if (i >= typed.size() || !std::isdigit(static_cast<unsigned char>(typed[i]))) return -1;
  long n = 0;
  for (int k = 0; k < 9 && i < typed.size() && std::isdigit(static_cast<unsigned char>(typed[i])); ++k, ++i)
    n = n * 10 + (typed[i] - '0');
  return n;
}

std::string sim_stamp_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return buf;
}

void sim_say(sim_call& call, std::string_view text, bool abortable) {
  if (call.gone || (abortable && call.output_aborted)) return;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') out += "\r\n";
    else out += c;
    if (abortable && out.size() >= 512) {
      watch_output(call);
      if (call.output_aborted) return;
      if (!send_all(call, out.data(), out.size())) return;
      out.clear();
    }
  }
  if (abortable) {
    watch_output(call);
    if (call.output_aborted) return;
  }
  send_all(call, out.data(), out.size());
}

void sim_say_long(sim_call& call, std::string_view text) {
  if (call.user.page_length <= 0) {
    sim_say(call, text, true);
    return;
  }
  int lines = 0;
  size_t start = 0;
  while (start < text.size() && !call.gone && !call.output_aborted) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    sim_say(call, text.substr(start, end - start), true);
    start = end;
    if (++lines >= call.user.page_length && start < text.size()) {
      lines = 0;
      sim_prompt(call, "Press RETURN for more, or BREAK to stop?");
      std::string answer;
      int r = sim_read_line(call, answer);
      if (r != SIM_LINE || !sim_trim(answer).empty()) call.output_aborted = true;
      sim_say(call, "\n");
    }
  }
}

void sim_prompt(sim_call& call, std::string_view text) {
  std::string t(text);
  if (!t.empty() && t.back() == '?') t.back() = call.user.prompt ? call.user.prompt : '?';
  sim_say(call, t);
}

int sim_read_line(sim_call& call, std::string& line, size_t max_len) {
  line.clear();
  call.output_aborted = false;
  for (;;) {
    size_t i = 0;
    int got = 0;
    while (i < call.input.size() && !got) {
      unsigned char c = static_cast<unsigned char>(call.input[i++]);
      bool was_cr = call.last_cr;
      call.last_cr = c == '\r';
      if (c == 3) got = SIM_BREAK;
      else if (c == '\r') got = SIM_LINE;
      else if (c == '\n') got = was_cr ? 0 : SIM_LINE;
      else if (c == 8 || c == 127) {
        if (!line.empty()) line.pop_back();
      } else if (c >= 32 && line.size() < max_len) {
        line += static_cast<char>(c);
      }
    }
    call.input.erase(0, i);
    if (got) return got;
    if (call.gone) return SIM_GONE;
    // Idle watch.
    uint64_t quiet = sim_now_ms() - call.last_input_ms;
    int wait = 1000;
    if (call.options.idle_warn_ms > 0) {
      if (!call.idle_warned) {
        if (quiet >= static_cast<uint64_t>(call.options.idle_warn_ms)) {
          sim_say(call, "\n\nYOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND\n");
          call.idle_warned = true;
          call.last_input_ms = sim_now_ms();
          quiet = 0;
        } else {
          wait = static_cast<int>(std::min<uint64_t>(call.options.idle_warn_ms - quiet, 1000));
        }
      }
      if (call.idle_warned) {
        if (quiet >= static_cast<uint64_t>(call.options.idle_drop_ms)) {
          sim_say(call, "\n\nNo response.  Your call has been disconnected.\n");
          call.gone = true;
          return SIM_GONE;
        }
        wait = static_cast<int>(std::min<uint64_t>(call.options.idle_drop_ms - quiet, 1000));
      }
    }
    bool warned = call.idle_warned;
    if (!take_input(call, std::max(wait, 1))) return SIM_GONE;
    // The answer to an idle warning is a bare carriage return; it is not a command.
    if (warned && !call.idle_warned && line.empty() && !call.input.empty() &&
        (call.input[0] == '\r' || call.input[0] == '\n')) {
      call.last_cr = call.input[0] == '\r';
      call.input.erase(0, 1);
    }
  }
}

bool sim_drain_input(sim_call& call, int quiet_ms) {
  bool any = false;
  uint64_t last = sim_now_ms();
  while (!call.gone && sim_now_ms() - last < static_cast<uint64_t>(quiet_ms)) {
    size_t before = call.input.size();
    if (!take_input(call, 50)) break;
    if (call.input.size() != before) {
      last = sim_now_ms();
      any = true;
    }
    call.input.clear();
  }
  call.last_input_ms = sim_now_ms();
  call.idle_warned = false;
  return any;
}

void sim_serve(int fd, const std::string& data_dir, const sim_options& options) {
  sim_call call;
  call.fd = fd;
  call.dir = data_dir;
  call.options = options;
  call.last_input_ms = sim_now_ms();
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // A small send buffer keeps the output close to the caller, as on a real
  // line: a break or ^S then stops a long text within a few lines.
  int sndbuf = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  if (wait_for_wake_up(call)) {
    while (!call.gone && log_on(call)) {
      int flow = menu_loop(call);
      if (flow == FLOW_HELLO && !call.gone) {
        log_off_text(call, true);
        continue;
      }
      if (flow == FLOW_BYE && !call.gone) log_off_text(call, false);
      break;
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}
