#include "platform/term_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "platform/cp437.h"
#include "platform/input_wake.h"
#include "platform/keydecode.h"
#include "platform/write_all.h"

#include <curses.h>
#include <term.h>

// curses.h and term.h define macros with everyday names.
#undef lines
#undef columns
#undef timeout

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to curses.
const short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Mouse reports: buttons with drags, in the SGR encoding when the terminal has it.
const char mouse_on[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
const char mouse_off[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

const char* cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

struct term_backend;

// What the signal handlers need, prepared while the terminal is open: they
// may only write bytes and call tcsetattr.
term_backend* open_terminal = nullptr;
int restore_in_fd = -1;
int restore_out_fd = -1;
bool restore_have_termios = false;
struct termios restore_termios;
char restore_bytes[512];
size_t restore_len = 0;
int winch_pipe[2] = {-1, -1};

// Every signal that can be caught and whose default ends the program (one
// ignored when the terminal opens, as SIGPIPE and SIGXFSZ are, stays so).
const int fatal_signals[] = {
    SIGTERM,   SIGINT,  SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL, SIGABRT, SIGTRAP,
    SIGSYS,    SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,  SIGPIPE, SIGXFSZ,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
struct sigaction saved_actions[sizeof fatal_signals / sizeof fatal_signals[0]];
struct sigaction saved_winch;

// Keys typed while the program ends (at a last message, before a signal
// struck) are the program's: the shell that gets the terminal back must not
// run them.
void put_terminal_back() {
  if (restore_out_fd >= 0 && restore_len) write_all(restore_out_fd, restore_bytes, restore_len);
  if (restore_have_termios) {
    tcflush(restore_in_fd, TCIFLUSH);
    tcsetattr(restore_in_fd, TCSANOW, &restore_termios);
  }
}

bool caught[sizeof fatal_signals / sizeof fatal_signals[0]];

// Puts the terminal back, then lets the signal do what it did before the
// terminal was opened (end the program, or a sanitizer's report), once this
// handler returns.
void on_fatal_signal(int sig) {
  int saved = errno;
  if (open_terminal) put_terminal_back();
  open_terminal = nullptr;
  for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
    if (fatal_signals[i] == sig) sigaction(sig, &saved_actions[i], nullptr);
  errno = saved;
  raise(sig);
}

void on_winch(int) {
  int saved = errno;
  if (winch_pipe[1] >= 0) {
    char c = 1;
    if (write(winch_pipe[1], &c, 1) < 0) {
      // the pipe is full: a resize is already noted
    }
  }
  errno = saved;
}

using steady = std::chrono::steady_clock;

struct term_backend : screen_backend {
  term_options opt;
  SCREEN* scr = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  int colour_count = 2;
  bool sixteen = false;      // bright foregrounds as colours 8..15
  bool pairs_by_16 = false;  // pair = 1 + bg * 16 + fg
  bool bright_bgs = false;   // pairs for backgrounds 8..15 too
  bool mouse = false;
  const char* cursor_style = nullptr;  // Ss: DECSCUSR
  const char* cursor_reset = nullptr;  // Se
  int rows = 25, cols = 80;
  bool suspended = false;
  bool too_small = false;
  bool full_redraw = true;
  text_screen front;  // what the terminal shows
  text_screen last;   // what the program last asked to show
  bool have_last = false;
  cursor_shape shown_shape = cursor_shape::normal;
  bool shape_known = false;
  key_decoder decoder;
  std::deque<input_event> queue;
  steady::time_point last_byte{};
  // The last look at the keyboard without waiting. While host text floods,
  // the key wait looks after every host line; the descriptors are asked at
  // most once a step of the coarse clock.
  timespec last_zero_poll{};

  ~term_backend() override { close_terminal(); }

  bool open(const term_options& o, std::string* error) {
    opt = o;
    out = fdopen(dup(opt.out_fd), "w");
    in = fdopen(dup(opt.in_fd), "r");
    if (!out || !in) {
      if (error) *error = "cannot use the terminal's file descriptors";
      return false;
    }
    if (isatty(opt.in_fd) && tcgetattr(opt.in_fd, &restore_termios) == 0) restore_have_termios = true;
    restore_in_fd = opt.in_fd;
    if (opt.catch_signals) install_signals();
    scr = newterm(opt.term, out, in);
    if (!scr) {
      if (error) {
        const char* t = opt.term ? opt.term : getenv("TERM");
        *error = t && *t ? std::string("the terminal type \"") + t + "\" is not known" : "TERM is not set";
      }
      remove_signals();
      return false;
    }
    set_term(scr);
    if (!cap("cup")) {
      // A terminal that cannot place the cursor ("dumb") would get a garbled screen.
      if (error) *error = std::string("the terminal type \"") + termname() + "\" cannot place the cursor";
      endwin();
      delscreen(scr);
      scr = nullptr;
      remove_signals();
      return false;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    // Most terminals send DEL for Backspace; where the terminal says it sends
    // ^H, byte 8 cannot also stand for Ctrl-H.
    if (const char* kbs = cap("kbs")) decoder.ctrl_h_is_backspace = strcmp(kbs, "\b") == 0;
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    if (opt.rows > 0 && opt.cols > 0) resizeterm(opt.rows, opt.cols);
    rows = LINES;
    cols = COLS;
    if (has_colors() && start_color() == OK) {
      colour_count = COLORS;
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      sixteen = COLORS >= 16;
      pairs_by_16 = sixteen && COLOR_PAIRS > 128;
      if (sixteen && !pairs_by_16) sixteen = false;
      bright_bgs = pairs_by_16 && COLOR_PAIRS > 256;
      for (short bg = 0; bg < (bright_bgs ? 16 : 8); ++bg)
        for (short fg = 0; fg < (sixteen ? 16 : 8); ++fg) {
          short pair = pair_for(fg, bg);
          if (pair > 0 && pair < COLOR_PAIRS) init_pair(pair, fg, bg);
        }
    }
    const char* kmous = cap("kmous");
    mouse = kmous && *kmous;
    cursor_style = cap("Ss");
    cursor_reset = cap("Se");
    prepare_restore();
    open_terminal = this;
    restore_out_fd = opt.out_fd;
    // No blank screen is painted here: the first flush draws every cell
    // (full_redraw), and a screenful of blanks before it only gave the
    // terminal twice the bytes to take in at every start.
    start_extras();
    return true;
  }

  short pair_for(short fg, short bg) const {
    if (pairs_by_16) return static_cast<short>(1 + bg * 16 + fg);
    // Eight colours: pair 0 is white on black, so the order is turned round.
    return static_cast<short>(bg * 8 + (7 - fg));
  }

  // Bytes that undo everything this backend switched on.
  void prepare_restore() {
    std::string s;
    if (mouse) s += mouse_off;
    if (cursor_reset) s += cursor_reset;
    if (const char* c = cap("sgr0")) s += c;
    if (const char* c = cap("cnorm")) s += c;
    if (const char* c = cap("rmcup")) s += c;
    s += "\r\n";
    restore_len = std::min(s.size(), sizeof restore_bytes);
    memcpy(restore_bytes, s.data(), restore_len);
  }

  void install_signals() {
    if (pipe(winch_pipe) == 0) {
      for (int fd : winch_pipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      for (int fd : winch_pipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &saved_winch);
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = 0;
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
      sigaction(fatal_signals[i], nullptr, &saved_actions[i]);
      // A signal ignored at start (nohup) stays ignored.
      caught[i] = saved_actions[i].sa_handler != SIG_IGN;
      if (caught[i]) sigaction(fatal_signals[i], &sa, nullptr);
    }
  }

  void remove_signals() {
    if (!opt.catch_signals) return;
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
      if (caught[i]) sigaction(fatal_signals[i], &saved_actions[i], nullptr);
    sigaction(SIGWINCH, &saved_winch, nullptr);
    for (int& fd : winch_pipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  void close_terminal() {
    if (scr) {
      if (!suspended) {
        stop_extras();
        endwin();
      }
      delscreen(scr);
      scr = nullptr;
    }
    if (restore_have_termios) {
      tcflush(opt.in_fd, TCIFLUSH);  // as put_terminal_back does
      tcsetattr(opt.in_fd, TCSANOW, &restore_termios);
    }
    restore_have_termios = false;
    if (open_terminal == this) open_terminal = nullptr;
    restore_out_fd = -1;
    remove_signals();
    if (out) fclose(out);
    if (in) fclose(in);
    out = in = nullptr;
  }

  void raw_write(const char* s) {
    if (s) write_all(opt.out_fd, s, strlen(s));
  }

  // Mouse reporting and the cursor shape: not known to curses, written after
  // curses has flushed its own output.
  void start_extras() {
    if (mouse) raw_write(mouse_on);
    shape_known = false;
  }
  void stop_extras() {
    if (mouse) raw_write(mouse_off);
    if (cursor_reset) raw_write(cursor_reset);
  }

  void set_shape(cursor_shape shape) {
    if (shape_known && shape == shown_shape) return;
    shown_shape = shape;
    shape_known = true;
    if (shape == cursor_shape::hidden) {
      curs_set(0);
      return;
    }
    curs_set(shape == cursor_shape::block && !cursor_style ? 2 : 1);
    if (cursor_style) {
      // 3: blinking underline, the PC's usual cursor; 1: blinking block.
      const char* s = tiparm(cursor_style, shape == cursor_shape::block ? 1 : 3);
      if (s) {
        fflush(out);
        raw_write(s);
      }
    }
  }

  void show_too_small() {
    erase();
    char need[120], have[120];
    snprintf(need, sizeof need, "ORU needs a terminal of at least %d x %d characters;", last.cols, last.rows);
    snprintf(have, sizeof have, "this one has %d x %d. Please make it larger (Ctrl-C ends ORU).", cols, rows);
    std::vector<std::string> lines = wrap_words(need, cols), more = wrap_words(have, cols);
    lines.insert(lines.end(), more.begin(), more.end());
    int r = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
    attrset(A_NORMAL);
    for (const std::string& line : lines) {
      if (r >= rows) break;
      mvaddnstr(r++, 0, line.c_str(), cols);
    }
    curs_set(0);
    shape_known = false;
    refresh();
  }

  void draw(const text_screen& s) {
    if (full_redraw) {
      erase();  // also what lies outside the screen on a larger terminal
      clearok(curscr, TRUE);
      front = text_screen{};
      front.resize(s.rows, s.cols);
      front.top_bit = s.top_bit;
    }
    for (int r = 0; r < s.rows; ++r) {
      int c = 0;
      while (c < s.cols) {
        if (!full_redraw && s.at(r, c) == front.at(r, c)) {
          ++c;
          continue;
        }
        move(r, c);
        while (c < s.cols && (full_redraw || !(s.at(r, c) == front.at(r, c)))) {
          put_cell(s.at(r, c), s.mono, s.top_bit);
          front.at(r, c) = s.at(r, c);
          ++c;
        }
      }
    }
    full_redraw = false;
    if (s.shape != cursor_shape::hidden && s.inside(s.cursor_row, s.cursor_col)) move(s.cursor_row, s.cursor_col);
    refresh();
    set_shape(s.inside(s.cursor_row, s.cursor_col) ? s.shape : cursor_shape::hidden);
  }

  void put_cell(cell c, bool mono, top_bit_mode top_bit) {
    uint8_t attr = mono ? mono_attribute(c.attr) : c.attr;
    if (top_bit == top_bit_mode::bright_background && !bright_bgs) top_bit = top_bit_mode::hidden;
    term_style st = term_style_for(attr, colour_count > 2 ? (sixteen ? 16 : 8) : 2, top_bit);
    attr_t a = A_NORMAL;
    short pair = 0;
    if (st.fg >= 0) { pair = pair_for(st.fg, st.bg); }
    if (st.bold) a |= A_BOLD;
    if (st.reverse) a |= A_REVERSE;
    if (st.blink) a |= A_BLINK;
    wchar_t wc[2] = {static_cast<wchar_t>(cp437_to_unicode(st.invisible ? ' ' : c.ch)), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    add_wch(&cc);
  }

  void flush(const text_screen& s) override {
    last = s;
    have_last = true;
    if (suspended) return;
    if (rows < s.rows || cols < s.cols) {
      if (!too_small) {
        too_small = true;
        show_too_small();
      }
      return;
    }
    if (too_small) {
      too_small = false;
      full_redraw = true;
    }
    if (front.rows != s.rows || front.cols != s.cols || front.top_bit != s.top_bit) full_redraw = true;
    draw(s);
  }

  // Asks the terminal its size and makes it the curses size; false when the
  // terminal does not say.
  bool take_terminal_size() {
    struct winsize ws {};
    if (ioctl(opt.out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    resizeterm(ws.ws_row, ws.ws_col);
    rows = LINES;
    cols = COLS;
    return true;
  }

  void handle_resize() {
    char buf[64];
    while (winch_pipe[0] >= 0 && read(winch_pipe[0], buf, sizeof buf) > 0) {}
    if (opt.rows > 0 || !take_terminal_size()) return;
    full_redraw = true;
    too_small = false;
    if (have_last) {
      text_screen s = last;
      flush(s);
    }
  }

  void take_events(std::vector<input_event>& evs) {
    for (const input_event& e : evs) {
      if (too_small) {
        if (e.kind == input_event::key_press && e.key == 0x2E03) raise(SIGINT);  // Ctrl-C
        continue;
      }
      queue.push_back(e);
    }
    evs.clear();
  }

  // A sequence has waited the escape timeout for its next byte.
  bool escape_due(steady::time_point now) const {
    return decoder.pending() && now - last_byte >= std::chrono::milliseconds(key_escape_timeout_ms);
  }

  bool poll_input(input_event& ev, int timeout_ms) override {
    if (timeout_ms == 0 && queue.empty() && !decoder.pending()) {
      // The coarse clock costs a fraction of the precise one; its steps
      // (a few milliseconds) are the most a key waits.
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
      if (now.tv_sec == last_zero_poll.tv_sec && now.tv_nsec == last_zero_poll.tv_nsec) return false;
      last_zero_poll = now;
    }
    std::vector<input_event> evs;
    steady::time_point deadline = steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      if (!queue.empty()) {
        ev = queue.front();
        queue.pop_front();
        return true;
      }
      steady::time_point now = steady::now();
      if (escape_due(now)) {
        decoder.timeout(evs);
        take_events(evs);
        continue;
      }
      int wait_ms;
      if (timeout_ms < 0) {
        wait_ms = -1;
      } else {
        // Rounded up: a wait cut to whole milliseconds would end short of
        // the deadline and poll without waiting until it came.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        wait_ms = left > 0 ? static_cast<int>(left) : 0;
      }
      if (decoder.pending()) {
        auto esc_left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            last_byte + std::chrono::milliseconds(key_escape_timeout_ms) - now)
                            .count() +
                        1;
        if (wait_ms < 0 || esc_left < wait_ms) wait_ms = static_cast<int>(esc_left);
      }
      // The keyboard, a resize, and the bell of a port whose host bytes
      // wait for the key-wait hook: that one ends the wait with no event.
      struct pollfd fds[3] = {{opt.in_fd, POLLIN, 0}, {winch_pipe[0], POLLIN, 0}, {input_wake_fd(), POLLIN, 0}};
      int n = ::poll(fds, 3, wait_ms);
      if (n < 0 && errno != EINTR) return false;
      if (n > 0 && (fds[1].revents & POLLIN)) handle_resize();
      if (n > 0 && (fds[2].revents & POLLIN)) {
        input_wake_clear();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && queue.empty()) return false;
      }
      if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        uint8_t buf[256];
        ssize_t got = read(opt.in_fd, buf, sizeof buf);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
          // The terminal has gone: end as a hang-up does.
          raise(SIGHUP);
          return false;
        }
        if (got > 0) {
          last_byte = steady::now();
          for (ssize_t i = 0; i < got; ++i) decoder.feed(buf[i], evs);
          take_events(evs);
        }
        continue;
      }
      if (n == 0 && timeout_ms >= 0 && steady::now() >= deadline) {
        // Out of time; a lone Esc still waiting is finished on a later call.
        if (!escape_due(steady::now())) return false;
      }
    }
  }

  int colours() const override { return colour_count; }
  int display_rows() const override { return rows; }
  int display_cols() const override { return cols; }

  void suspend() override {
    if (suspended || !scr) return;
    stop_extras();
    endwin();
    suspended = true;
  }

  void resume() override {
    if (!suspended) return;
    suspended = false;
    refresh();
    start_extras();
    if (opt.rows == 0) take_terminal_size();
    // screen_resume() invalidates and flushes next: everything is drawn again.
  }

  void invalidate() override { full_redraw = true; }
};

void restore_at_exit() {
  if (open_terminal) { screen_install_backend(nullptr); }
}

// Drawing needs a UTF-8 locale; the C locale of a bare session becomes C.UTF-8.
void choose_locale() {
  setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0)) return;
  if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, "en_US.UTF-8");
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view text, int width) {
  std::vector<std::string> lines;
  if (width < 1) return lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    while (!word.empty()) {
      size_t room = line.empty() ? width : width - line.size() - 1;
      if (line.size() >= static_cast<size_t>(width) || (word.size() > room && !line.empty())) {
        lines.push_back(std::move(line));
        line.clear();
        continue;
      }
      if (!line.empty()) line += ' ';
      size_t take = std::min(word.size(), room);
      line += word.substr(0, take);
      word.remove_prefix(take);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

term_style term_style_for(uint8_t attr, int colours, top_bit_mode top_bit) {
  term_style st;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool top = (attr & 0x80) != 0;
  st.blink = top && top_bit == top_bit_mode::blink;
  if (colours <= 2) {
    st.fg = st.bg = -1;
    st.reverse = bg != 0;
    st.bold = (fg & 0x08) != 0;
    st.invisible = (fg & 0x07) == (bg & 0x07) && !st.bold;
    return st;
  }
  st.bg = curses_colour[bg];
  if (top && top_bit == top_bit_mode::bright_background && colours >= 16) st.bg = static_cast<short>(st.bg + 8);
  st.fg = curses_colour[fg & 7];
  if (fg & 8) {
    if (colours >= 16) st.fg = static_cast<short>(st.fg + 8);
    else st.bold = true;
  }
  return st;
}

std::unique_ptr<screen_backend> open_terminal_backend(const term_options& options, std::string* error) {
  if (open_terminal) {
    if (error) *error = "a terminal is already open";
    return nullptr;
  }
  choose_locale();
  auto b = std::make_unique<term_backend>();
  if (!b->open(options, error)) return nullptr;
  return b;
}

// ncurses keeps the record it made for a terminal type it then failed to
// find; that is the library's, and the program ends at once after it.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int use_terminal_screen() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    fprintf(stderr, "ORU needs a terminal: its input and output must not be redirected.\n");
    return 0;
  }
  std::string error;
  auto b = open_terminal_backend(term_options{}, &error);
  if (!b) {
    fprintf(stderr, "ORU cannot use this terminal: %s.\n", error.c_str());
    return 0;
  }
  static bool at_exit_set = false;
  if (!at_exit_set) {
    atexit(restore_at_exit);
    at_exit_set = true;
  }
  screen_install_backend(std::move(b));
  return 1;
}
