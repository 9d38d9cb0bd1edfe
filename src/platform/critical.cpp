#include "platform/critical.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/screen.h"

namespace {

// The texts of the DOS critical-error codes 0..15.
const char* const error_texts[16] = {
    "write protect",       "unknown unit", "drive not ready",    "unknown command",  "data error (CRC)",
    "bad request",         "seek error",   "unknown media type", "sector not found", "printer out of paper",
    "write fault",         "read fault",   "general failure",    "reserved",         "reserved",
    "invalid disk change",
};

// The DOS code each Unix disk error stands for; -1: not a disk error.
int dos_code(int e) {
  switch (e) {
    case EROFS: return 0;
    case ENXIO:
    case ENODEV: return 1;
    case ENOMEDIUM: return 2;
    case EBADMSG: return 4;
    case ESPIPE: return 6;
    case EMEDIUMTYPE: return 7;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 10;
    case EIO:
    case EREMOTEIO: return 12;
    case ESTALE: return 15;
    default: return -1;
  }
}

int (*answer_hook)(const std::string&) = nullptr;

// One key, without echo, from wherever keys come from now.
int read_answer_key(const std::string& prompt) {
  if (answer_hook) return answer_hook(prompt);
  if (screen_backend_now()) {
    input_event ev;
    for (;;) {
      if (!screen_poll_input(ev, -1)) return 'I';
      if (ev.kind == input_event::key_press) return ev.key & 0xFF;
    }
  }
  // No screen yet: the console itself.
  struct termios saved;
  bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char c = 0;
  ssize_t n;
  do n = read(STDIN_FILENO, &c, 1);
  while (n < 0 && errno == EINTR);
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n == 1 ? c : 'I';  // no console to answer: the call fails
}

// Writes text over the screen as DOS's console output does, from the cursor
// on, "\r" and "\n" moving it and the screen scrolling at the bottom.
void console_write(text_screen& s, const std::string& text) {
  for (unsigned char c : text) {
    if (c == '\r') {
      s.cursor_col = 0;
    } else if (c == '\n') {
      if (++s.cursor_row >= s.rows) {
        s.cursor_row = s.rows - 1;
        for (int r = 1; r < s.rows; ++r)
          for (int col = 0; col < s.cols; ++col) s.at(r - 1, col) = s.at(r, col);
        s.fill(s.rows - 1, 0, 1, s.cols, ' ', 0x07);
      }
    } else {
      if (s.cursor_col >= s.cols) console_write(s, "\r\n");
      s.put(s.cursor_row, s.cursor_col++, c, 0x07);
    }
  }
}

// Shows text, waits for one of the answer keys (0 when any key will do).
int ask(const std::string& text, const char* answers) {
  bool on_screen = screen_backend_now() && !answer_hook;
  text_screen saved;
  if (on_screen) {
    text_screen& s = screen();
    saved = s;
    if (!s.inside(s.cursor_row, s.cursor_col)) s.cursor_row = s.cursor_col = 0;
    console_write(s, text);
    s.shape = cursor_shape::normal;
    screen_refresh();
  } else if (!answer_hook) {
    fputs(text.c_str(), stderr);
    fflush(stderr);
  }
  int answer = 0;
  for (;;) {
    int key = read_answer_key(text);
    if (!answers) break;
    for (const char* a = answers; *a; ++a)
      if (key == *a || key == *a + ('a' - 'A')) answer = *a;
    if (answer) break;
  }
  if (on_screen) {
    screen() = saved;
    screen_refresh();
  } else if (!answer_hook) {
    fputs("\r\n", stderr);
  }
  return answer;
}

}  // namespace

void critical_install() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

void child_signal_defaults() {
  signal(SIGXFSZ, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

void spawn_signal_defaults(posix_spawnattr_t& attr) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = 0;
  posix_spawnattr_getflags(&attr, &flags);
  posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF));
}

bool critical_is_disk_error(int errno_value) { return dos_code(errno_value) >= 0; }

const char* critical_error_text(int errno_value) {
  int code = dos_code(errno_value);
  return error_texts[code < 0 ? 12 : code];
}

int critical_error(int errno_value, char drive) {
  char text[128];
  snprintf(text, sizeof text, "Error: %s on drive %c\r\nA)bort, R)etry, I)gnore: ", critical_error_text(errno_value),
           drive);
  int answer = ask(text, "ARI");
  if (answer == 'A') exit(1);  // the terminal is put back by the screen's exit handling
  return answer == 'R' ? CRITICAL_RETRY : CRITICAL_IGNORE;
}

void critical_device_error() { ask("Device error", nullptr); }

bool critical_retry(const std::function<bool()>& op, char drive) {
  for (;;) {
    errno = 0;
    if (op()) return true;
    int e = errno;
    if (!critical_is_disk_error(e)) return false;
    if (critical_error(e, drive) != CRITICAL_RETRY) {
      errno = e;
      return false;
    }
  }
}

void critical_set_answer_hook(int (*hook)(const std::string&)) { answer_hook = hook; }
