#include "edit/desktop_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/critical.h"
#include "platform/cp437.h"

extern char** environ;

namespace {

// UTF-8 takes up to three bytes for a CP437 character; more than this many
// bytes can only become too many characters.
constexpr size_t read_cap = size_t(desktop_clipboard_refused) * 3 + 3;

enum run_result { not_started, failed, answered };

// Runs one tool with its output on a pipe; more than read_cap bytes of
// output make it a failure.
run_result run_tool(const char* const argv[], std::string& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return not_started;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  spawn_signal_defaults(attr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return not_started;
  }

  bool complete = false;
  // A real clock, whatever the program's tick clock is doing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(desktop_clipboard_timeout_ms);
  char buf[4096];
  for (;;) {
    const long left = long(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    out.append(buf, size_t(n));
    if (out.size() > read_cap) break;
  }
  close(fds[0]);
  if (!complete) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!complete) return failed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return not_started;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answered : failed;
}

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

int read_desktop_clipboard(std::string& cp437_text) {
  cp437_text.clear();
  static const char* const wl_paste[] = {"wl-paste", "--no-newline", nullptr};
  static const char* const xclip[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
  static const char* const xsel[] = {"xsel", "--clipboard", "--output", nullptr};
  const char* const* tools[3];
  int count = 0;
  if (set("WAYLAND_DISPLAY")) tools[count++] = wl_paste;
  if (set("DISPLAY")) {
    tools[count++] = xclip;
    tools[count++] = xsel;
  }
  for (int i = 0; i < count; ++i) {
    std::string raw;
    const run_result r = run_tool(tools[i], raw);
    if (r == not_started) continue;
    if (r == failed) return 0;
    std::string text = utf8_to_cp437(raw);
    if (long(text.size()) >= desktop_clipboard_refused) return 0;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (text.empty()) return 0;
    cp437_text = std::move(text);
    return 1;
  }
  return 0;
}

int paste_windows_clipboard(text_engine& text) {
  std::string clip;
  if (!read_desktop_clipboard(clip)) return 0;
  return text.insert(clip) ? 1 : 0;
}
