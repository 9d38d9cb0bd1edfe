#include "term/board_call.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/vmodem.h"
#include "config/settings.h"
#include "sim/sim.h"
#include "sim/world.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "test_dir.h"
#include "zmodem_frames.h"

namespace {

// A headless screen whose keys may wait for a condition: a key with a gate
// is handed out only once the gate holds (the board's text on the screen,
// the board having read what was typed), so keys never overtake the line.
// A gate that does not open within a generous deadline is a failure
// (gate_failed), and its key is handed out all the same.
struct gated_backend : headless_backend {
  struct step {
    std::function<bool()> gate;  // null: at once
    input_event ev;
  };
  std::deque<step> steps;
  bool gate_failed = false;
  bool waiting = false;
  std::chrono::steady_clock::time_point deadline;

  bool poll_input(input_event& ev, int) override {
    if (steps.empty()) {
      ev = input_event{input_event::key_press, KEY_ESC};
      return true;
    }
    step& s = steps.front();
    if (s.gate && !s.gate()) {
      auto now = std::chrono::steady_clock::now();
      if (!waiting) waiting = true, deadline = now + std::chrono::seconds(20);
      if (now < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
      }
      gate_failed = true;
    }
    waiting = false;
    ev = s.ev;
    steps.pop_front();
    return true;
  }
  void key(key_word k, std::function<bool()> gate = nullptr) {
    steps.push_back({std::move(gate), input_event{input_event::key_press, k}});
  }
  void text(const std::string& t) {
    for (unsigned char c : t) key(static_cast<key_word>(c));
  }
};

gated_backend& use_gated_screen() {
  use_headless_screen();
  auto b = std::make_unique<gated_backend>();
  gated_backend& ref = *b;
  screen_install_backend(std::move(b));
  return ref;
}

// The board's end of a call: it greets, keeps what the caller sent and
// hangs up when told to.
struct board_end {
  int fd = -1;
  std::string greeting;
  std::mutex m;
  std::string received;
  std::atomic<bool> closed{false};
  std::thread reader;

  void start(int board_fd) {
    fd = board_fd;
    send(greeting);
    reader = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> g(m);
        received.append(buf, static_cast<size_t>(n));
      }
      closed = true;
    });
  }
  ~board_end() {
    hang_up();
    if (reader.joinable()) reader.join();
    if (fd >= 0) ::close(fd);
  }
  void send(const std::string& s) { (void)!::write(fd, s.data(), s.size()); }
  void hang_up() {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  std::string got() {
    std::lock_guard<std::mutex> g(m);
    return received;
  }
};

const char* const test_address = "board.test.invalid";
constexpr int test_port = 2323;
std::string test_number() { return std::string(test_address) + ":" + std::to_string(test_port); }

struct board_call_test : ::testing::Test {
  scratch_dir dir;
  gated_backend* keys = nullptr;
  board_entry entry;
  std::unique_ptr<board_end> far;

  void SetUp() override {
    keys = &use_gated_screen();
    vmodem_register_number(test_number(), [this] {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return dial_result{};
      far->start(sv[1]);
      return dial_result{DIAL_CONNECTED, sv[0]};
    });
    entry.name = "Test Board";
    entry.address = test_address;
    entry.port = test_port;
    entry.type = BOARD_RAW;
    entry.user_name = "jo";
    entry.password = "pw";
  }
  void TearDown() override {
    EXPECT_FALSE(keys->gate_failed) << "a key waited in vain for what the call should have done";
    vmodem_unregister_number(test_number());
  }

  void new_board(const std::string& greeting) {
    far = std::make_unique<board_end>();
    far->greeting = greeting;
  }
  static std::function<bool()> shows(const std::string& text) {
    return [text] { return screen_dump().find(text) != std::string::npos; };
  }
  std::function<bool()> board_got(const std::string& bytes) {
    return [this, bytes] { return far->got().find(bytes) != std::string::npos; };
  }
};

TEST_F(board_call_test, KeysGoToTheBoardAsTheirBytes) {
  struct key_case {
    const char* what;
    std::vector<key_word> keys;
    std::string bytes;  // what the board reads
  } cases[] = {
      {"typed characters and Enter", {'a', 'B', KEY_ENTER}, "aB\r"},
      {"Esc, Tab, Backspace and Ctrl-C", {KEY_ESC, KEY_TAB, KEY_BACKSPACE, 0x2E03}, "\x1b\t\b\x03"},
      {"arrows as ANSI-BBS sequences", {KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT}, "\x1b[A\x1b[B\x1b[C\x1b[D"},
      {"Alt-L: the user name and password", {KEY_ALT_L}, "jo\rpw\r"},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.what);
    new_board("Ready\r\n");
    keys->steps.clear();
    keys->key(c.keys[0], shows("Ready"));
    for (size_t i = 1; i < c.keys.size(); ++i) keys->key(c.keys[i]);
    keys->key(KEY_ALT_H, board_got(c.bytes));
    board_call_result r = call_board(entry);
    EXPECT_TRUE(r.connected);
    EXPECT_FALSE(r.to_launcher);
    EXPECT_EQ(far->got(), c.bytes);
    EXPECT_TRUE(keys->steps.empty());
  }
}

TEST_F(board_call_test, WhatTheBoardDrawsArrivesWithoutAKeyAndTheStatusLineFollows) {
  new_board("\x1b[2J\x1b[5;10H\x1b[1;33mMoved here\x1b[0m");
  // Each gate is a check: the step waits until it holds.
  keys->key(KEY_ALT_C, shows("Moved here"));
  keys->text("CAP.TXT");
  keys->key(KEY_ENTER);
  bool sent = false;  // once: the gate is asked again until the text shows
  keys->key(KEY_ALT_H, [this, &sent] {
    if (screen_text(24).find(" CAP ") == std::string::npos) return false;
    if (!sent) far->send("after the capture began");
    sent = true;
    return screen_dump().find("after the capture began") != std::string::npos;
  });
  board_call_result r = call_board(entry);
  EXPECT_TRUE(r.connected);
  EXPECT_TRUE(keys->steps.empty());
  EXPECT_EQ(file_bytes("CAP.TXT"), "after the capture began");
}

TEST_F(board_call_test, BoardPlacesTextByCursorMovesAndStatusLineShowsTheCall) {
  new_board("\x1b[2J\x1b[5;10H\x1b[1;33mMoved here\x1b[0m");
  std::string status, row, attrs;
  keys->key(KEY_ALT_H, [&] {
    if (screen_text(4, 9, 10) != "Moved here") return false;
    status = screen_text(24);
    attrs = screen_attrs(4, 9, 1);
    return true;
  });
  call_board(entry);
  EXPECT_NE(status.find("Test Board"), std::string::npos) << status;
  EXPECT_NE(status.find("ONLINE"), std::string::npos) << status;
  EXPECT_NE(status.find("0:00:0"), std::string::npos) << status;
  EXPECT_EQ(attrs, "0E");
}

TEST_F(board_call_test, HangUpsAndLeaving) {
  struct end_case {
    const char* what;
    std::function<void(board_call_test&)> script;
    bool to_launcher;
    bool hung_up_notice;
  } cases[] = {
      {"the board hangs up: a notice, then the directory",
       [](board_call_test& t) {
         t.keys->key(KEY_ENTER, [&t] {
           t.far->hang_up();
           return screen_dump().find("Test Board hung up.") != std::string::npos;
         });
       },
       false, true},
      {"Alt-X asks while connected; No stays, Yes leaves to the launcher",
       [](board_call_test& t) {
         t.keys->key(KEY_ALT_X, shows("Ready"));
         t.keys->key('n', shows("Hang up and leave"));
         t.keys->key(KEY_ALT_X, [] { return screen_dump().find("Hang up and leave") == std::string::npos; });
         t.keys->key('y', shows("Hang up and leave"));
       },
       true, false},
      {"Alt-H hangs up at once", [](board_call_test& t) { t.keys->key(KEY_ALT_H, shows("Ready")); }, false, false},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.what);
    new_board("Ready\r\n");
    keys->steps.clear();
    c.script(*this);
    board_call_result r = call_board(entry);
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.to_launcher, c.to_launcher);
    EXPECT_TRUE(keys->steps.empty());
    // The call is over: the board's end sees the line closed.
    EXPECT_TRUE([&] {
      for (int i = 0; i < 20000 && !far->closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return far->closed.load();
    }());
  }
}

TEST_F(board_call_test, CallsThatNeverConnect) {
  struct dial_case {
    const char* what;
    board_entry entry;
    const char* shown;         // the message before the directory comes back
    key_word key = KEY_ENTER;  // the key that answers it
    bool gives_up = false;     // Esc ends the call: no failure message asks for a key after it
  };
  // A board that takes the connection but never says a word.
  int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  board_entry refused = entry;
  refused.address = "127.0.0.1";
  refused.port = 1;  // nothing listens there
  board_entry ssh = refused;
  ssh.type = BOARD_SSH;
  board_entry ssh_unchecked = ssh;
  ssh_unchecked.port = 22;
  board_entry ssh_silent = ssh;
  ssh_silent.port = ntohs(a.sin_port);
  dial_case cases[] = {
      {"Esc while an SSH board keeps quiet", ssh_silent, "Esc gives up", KEY_ESC, true},
      {"a refused connection: NO CARRIER", refused, "NO CARRIER"},
      {"an SSH board refusing", ssh, "127.0.0.1 refused the connection on port 1"},
      {"an SSH board with no usable known-hosts file", ssh_unchecked, "Cannot use the known-hosts file"},
  };
  std::filesystem::create_directory(dir.path + "/SYS");
  for (const dial_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entry.port == 22) {
      std::filesystem::remove(dir.path + "/SYS/KNOWN.HST");
      std::filesystem::create_directory(dir.path + "/SYS/KNOWN.HST");
    }
    keys->steps.clear();
    keys->key(c.key, shows(c.shown));
    if (c.gives_up) keys->key(KEY_ENTER);
    board_call_result r = call_board(c.entry);
    EXPECT_FALSE(r.connected);
    EXPECT_EQ(keys->steps.size(), c.gives_up ? 1u : 0u);
  }
  close(silent);
}

// A board that starts a ZMODEM receiver (its ZRINIT) has the upload's file
// prompt open by itself; with no file chosen the receiver is told to stop.
TEST_F(board_call_test, ABoardsZmodemReceiverOpensTheUploadPromptByItself) {
  new_board("Send your files now\r\n" + zhex(ZRINIT, 0x23000000));
  keys->key(KEY_ESC, shows("Upload ZMODEM File"));
  const std::string stop = std::string(10, '\x18') + std::string(10, '\b');
  keys->key(KEY_ALT_H, board_got(stop));
  board_call_result r = call_board(entry);
  EXPECT_TRUE(r.connected);
  EXPECT_TRUE(keys->steps.empty());
  EXPECT_EQ(far->got(), stop);
}

TEST_F(board_call_test, OrusOwnKeysOpenTheirScreensAndTheBoardComesBack) {
  struct screen_case {
    const char* what;
    key_word key;
    const char* shown;  // the screen the key opens
    const char* then;   // the one Esc leads to, or null: back at the board
  } cases[] = {
      {"F1: the keys at a board", KEY_F1, "Keys at a board", nullptr},
      {"Alt-B: the scroll-back", KEY_ALT_B, "Scroll-back", nullptr},
      {"Alt-U: the upload's protocol, then ZMODEM's files", KEY_ALT_U, "instead of ZMODEM?", "Upload ZMODEM File"},
      {"Alt-C: the capture file's name", KEY_ALT_C, "Capture to File", nullptr},
  };
  for (const screen_case& c : cases) {
    SCOPED_TRACE(c.what);
    new_board("Ready\r\n");
    keys->steps.clear();
    keys->key(c.key, shows("Ready"));
    if (c.then) keys->key(KEY_ESC, shows(c.shown));
    // What the board sends meanwhile is shown once the screen is left.
    keys->key(KEY_ESC, [this, &c] {
      if (screen_dump().find(c.then ? c.then : c.shown) == std::string::npos) return false;
      far->send("Later\r\n");
      return true;
    });
    keys->key(KEY_ALT_H, [] {
      return screen_dump().find("Later") != std::string::npos &&
             screen_text(24).find("Test Board") != std::string::npos;
    });
    board_call_result r = call_board(entry);
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(keys->steps.empty());
    EXPECT_EQ(far->got(), "") << "ORU's keys send nothing to the board";
  }
}

// Alt-C onto a capture file that is there: Append keeps what it held,
// Overwrite starts it afresh; either way what the board sends then is in it.
TEST_F(board_call_test, TheCaptureAppendsToOrOverwritesAFileThatIsThere) {
  struct {
    const char* what;
    char choice;
    bool kept;
  } cases[] = {{"Append", 'a', true}, {"Overwrite", 'o', false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.path + "/BOARD.CAP", "earlier\r\n");
    new_board("Ready\r\n");
    keys->steps.clear();
    keys->key(KEY_ALT_C, shows("Ready"));
    keys->key(KEY_ENTER, shows("Capture to File"));
    keys->key(key_for_char(c.choice), shows("File already exists!"));
    // Capture on: the board sends a line, and once it is shown Alt-C ends
    // the capture.
    bool sent = false;
    keys->key(KEY_ALT_C, [this, &sent] {
      if (!sent && screen_text(24).find("CAP") != std::string::npos) {
        far->send("Later\r\n");
        sent = true;
      }
      return sent && screen_dump().find("Later") != std::string::npos;
    });
    keys->key(KEY_ALT_H, [] { return screen_text(24).find("CAP") == std::string::npos; });
    board_call_result r = call_board(entry);
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(keys->steps.empty());
    const std::string captured = read_file(dir.path + "/BOARD.CAP");
    EXPECT_EQ(captured.rfind("earlier", 0) == 0, c.kept) << captured;
    EXPECT_NE(captured.find("Later"), std::string::npos) << captured;
  }
}

TEST_F(board_call_test, ModemBoardsDialTheirNumberThroughTheUsersModem) {
  // COM2 is the user's modem (the built-in one here); the board answers its number.
  ASSERT_EQ(port_map_argument("/COM2=VIRTUAL"), 1);
  const uint16_t old_port = PORT;
  PORT = 1;
  const char* const number = "555-0127";
  vmodem_register_number(number, [this] {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return dial_result{};
    far->start(sv[1]);
    return dial_result{DIAL_CONNECTED, sv[0]};
  });
  board_entry modem = entry;
  modem.type = BOARD_MODEM;
  modem.address = number;
  new_board("Modem board here\r\n");
  keys->key('x', shows("Modem board here"));
  bool on_modem_port = false;
  keys->key(KEY_ALT_H, [&] {
    on_modem_port = port_is_open(1) == 1 && port_is_open(BOARD_PORT) == 0;
    return far->got() == "x";
  });
  board_call_result r = call_board(modem);
  EXPECT_TRUE(r.connected);
  EXPECT_TRUE(on_modem_port) << "the call went over the user's modem, not the built-in network side";
  EXPECT_EQ(far->got(), "x");
  EXPECT_EQ(port_is_open(1), 0) << "the modem's port is closed after the call";
  vmodem_unregister_number(number);
  PORT = old_port;
  port_map_reset();
}

TEST_F(board_call_test, DemoBoardSendsAMegabyteWholeOverTelnet) {
  // A megabyte of random bytes with runs of 0xFF and the telnet commands
  // they spell (IAC SB, IAC SE, CR NUL), from the demo board's file area.
  const std::string world = dir.path + "/HOSTSIM";
  ASSERT_TRUE(sim_make_demo(world));
  std::string big(1 << 20, '\0');
  std::mt19937 rng(27);
  for (char& c : big) c = static_cast<char>(rng());
  for (size_t at = 0; at + 8 < big.size(); at += 4099) big.replace(at, 8, "\xff\xff\xff\xfa\xff\xf0\r\0", 8);
  ASSERT_TRUE(sim_put_library_file(world, "615", "BIG.BIN", big));
  const std::string address = "demo.test.invalid:23";
  vmodem_register_number(address, [world] {
    dial_result r;
    r.fd = sim_connect_demo_board(world);
    r.outcome = r.fd >= 0 ? DIAL_CONNECTED : DIAL_NO_ANSWER;
    return r;
  });
  board_entry demo;
  demo.name = "Demo";
  demo.address = "demo.test.invalid";
  demo.type = BOARD_TELNET;
  demo.download_path = dir.path + "/DL";
  ASSERT_TRUE(dos_mkdir(demo.download_path));
  keys->key('d', shows("Command: "));
  keys->key(KEY_ENTER);
  keys->text("BIG.BIN");
  keys->steps[2].gate = shows("File number or name:");
  keys->key(KEY_ENTER);
  keys->key(KEY_SPACE, shows("Successful Transfer"));
  keys->key(KEY_ALT_H, shows("Transfer complete."));
  board_call_result r = call_board(demo);
  EXPECT_TRUE(r.connected);
  std::string got = read_file(demo.download_path + "/BIG.BIN");
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big) << "the file differs from the board's copy";
  vmodem_unregister_number(address);
}

}  // namespace

// The board's queries are answered on the line, each exactly once, also
// when a query comes split across two reads.
TEST_F(board_call_test, QueriesAreAnsweredOnTheLineOnce) {
  new_board("\x1b[5;10H\x1b[6n\x1b[5n\x1b[255n\x1b[c\x1b[");
  const std::string answers = "\x1b[5;10R\x1b[0n\x1b[24;80R\x1b[?1;0c";
  keys->key(KEY_NONE, [this, answers] {
    if (far->got() != answers) return false;
    far->send("2;3H\x1b[6n");  // the rest of a sequence the last read began
    return true;
  });
  keys->key(KEY_ALT_H, board_got("\x1b[2;3R"));
  call_board(entry);
  EXPECT_EQ(far->got(), answers + "\x1b[2;3R");
}
