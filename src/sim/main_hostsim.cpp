// oru-hostsim: the simulated service on a loopback TCP port, one thread per caller.
//
//   oru-hostsim --listen 127.0.0.1:PORT --data DIR [--seed N]
//               [--idle-warn S] [--idle-drop S] [--max-callers N] [--demo]
//               [--board 127.0.0.1:PORT]
// Prints the bound port on its own line (PORT 0 picks a free one); with
// --board, the demo board's telnet port on the next line ("--listen" may
// then be left out). A caller
// beyond --max-callers, or one no thread can be started for, hears that the
// lines are busy and is hung up on; the callers already on stay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <exception>
#include <thread>

#include "sim/sim.h"
#include "sim/world.h"

namespace {

constexpr int default_max_callers = 64;
const char busy_text[] = "\r\nALL LINES ARE BUSY. PLEASE CALL AGAIN LATER.\r\n";

std::atomic<int> callers{0};

void refuse(int c) {
  ssize_t n = ::send(c, busy_text, sizeof busy_text - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)n;  // a caller that does not read it is hung up on all the same
  ::close(c);
}

void usage(FILE* out) {
  std::fprintf(out,
               "usage: oru-hostsim --listen 127.0.0.1:PORT --data DIR [--seed N]\n"
               "                   [--idle-warn SECONDS] [--idle-drop SECONDS]\n"
               "                   [--max-callers N] [--demo] [--board 127.0.0.1:PORT]\n"
               "Serves the simulated GEnie service on a loopback port; PORT 0 picks a free\n"
               "port, which is printed on standard output.  At most N callers (default %d)\n"
               "are served at once.  --demo fills an empty data directory with the demo\n"
               "world (account %s, password %s).  --board also serves the demo board\n"
               "(\"%s\") by telnet on a second loopback port, printed on the next line.\n",
               default_max_callers, sim_demo_id, sim_demo_password, sim_demo_board_name);
}

bool parse_seconds(const char* text, int& ms) {
  char* end = nullptr;
  double s = std::strtod(text, &end);
  if (!end || *end || s < 0 || s > 86400) return false;
  ms = static_cast<int>(s * 1000 + 0.5);
  return true;
}

// Only loopback addresses: the simulation is for this machine alone.
bool parse_listen(const std::string& text, sockaddr_in& addr) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host == "localhost") host = "127.0.0.1";
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
  if ((ntohl(addr.sin_addr.s_addr) >> 24) != 127) return false;
  char* end = nullptr;
  long p = std::strtol(port.c_str(), &end, 10);
  if (port.empty() || *end || p < 0 || p > 65535) return false;
  addr.sin_port = htons(static_cast<uint16_t>(p));
  return true;
}

// A listening socket on a loopback address, -1 (with a message) when it fails.
int listen_on(const std::string& text, sockaddr_in& addr) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, SOMAXCONN) != 0) {
    std::fprintf(stderr, "oru-hostsim: cannot listen on %s: %s\n", text.c_str(), std::strerror(errno));
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return s;
}

// Takes the next caller; -1 when the socket fails for good.
int next_caller(int s) {
  for (;;) {
    int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return c;
    if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
      if (errno != EINTR && errno != ECONNABORTED) ::usleep(100000);
      continue;
    }
    std::perror("oru-hostsim: accept");
    return -1;
  }
}

// Serves callers with `serve` on threads of their own, the lines shared
// with every other listener.
template <class Serve>
int serve_callers(int s, int max_callers, Serve serve) {
  for (;;) {
    int c = next_caller(s);
    if (c < 0) return 1;
    if (callers.fetch_add(1) >= max_callers) {
      callers.fetch_sub(1);
      refuse(c);
      continue;
    }
    try {
      std::thread([c, serve] {
        serve(c);
        callers.fetch_sub(1);
      }).detach();
    } catch (const std::exception&) {  // no thread now (a task or memory limit): this caller only
      callers.fetch_sub(1);
      refuse(c);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen, data, board;
  bool demo = false;
  int max_callers = default_max_callers;
  sim_options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--demo") {
      demo = true;
    } else if (a == "--listen" && (v = value())) {
      listen = v;
    } else if (a == "--board" && (v = value())) {
      board = v;
    } else if (a == "--data" && (v = value())) {
      data = v;
    } else if (a == "--seed" && (v = value())) {
      options.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    } else if (a == "--idle-warn" && (v = value())) {
      if (!parse_seconds(v, options.idle_warn_ms)) return usage(stderr), 2;
    } else if (a == "--idle-drop" && (v = value())) {
      if (!parse_seconds(v, options.idle_drop_ms)) return usage(stderr), 2;
    } else if (a == "--max-callers" && (v = value())) {
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (!*v || *end || n < 1 || n > 100000) return usage(stderr), 2;
      max_callers = static_cast<int>(n);
    } else {
      usage(stderr);
      return 2;
    }
  }
  sockaddr_in addr{}, board_addr{};
  if ((listen.empty() && board.empty()) || data.empty()) {
    usage(stderr);
    return 2;
  }
  for (const std::string* text : {&listen, &board}) {
    if (!text->empty() && !parse_listen(*text, text == &listen ? addr : board_addr)) {
      std::fprintf(stderr, "oru-hostsim: %s is not a loopback address and port (127.x.x.x:PORT)\n", text->c_str());
      return 2;
    }
  }
  sim_clear_stale_temporaries(data);
  if ((demo || !board.empty()) && !sim_make_demo(data)) {
    std::fprintf(stderr, "oru-hostsim: cannot make the demo world in %s\n", data.c_str());
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  int s = listen.empty() ? -1 : listen_on(listen, addr);
  int b = board.empty() ? -1 : listen_on(board, board_addr);
  if ((!listen.empty() && s < 0) || (!board.empty() && b < 0)) return 1;
  if (s >= 0) std::printf("%u\n", ntohs(addr.sin_port));
  if (b >= 0) std::printf("%u\n", ntohs(board_addr.sin_port));
  std::fflush(stdout);
  auto serve_service = [data, options](int c) { sim_serve(c, data, options); };
  auto serve_board = [data](int c) { sim_serve_demo_board(c, data); };
  if (s < 0) return serve_callers(b, max_callers, serve_board);
  if (b >= 0) {
    try {
      std::thread([b, max_callers, serve_board] { serve_callers(b, max_callers, serve_board); }).detach();
    } catch (const std::exception&) {
      std::fprintf(stderr, "oru-hostsim: cannot serve the board\n");
      return 1;
    }
  }
  return serve_callers(s, max_callers, serve_service);
}
