// The line: idle warnings, hostile callers, dropped calls, the program and
// the virtual modem in front of the service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "comm/vmodem.h"
#include "sim_fixture.h"

using sim_line = sim_test;

namespace {

// A call whose service runs on a thread of the test, so that the test can
// wait for the service to end after the caller hung up.
struct served_call {
  int caller = -1;
  std::future<void> served;
  served_call(const std::string& data_dir, const sim_options& options) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    caller = sv[0];
    served = std::async(std::launch::async, [=] { sim_serve(sv[1], data_dir, options); });
  }
  bool ended() { return served.valid() && served.wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
};

// Sends while reading, so that neither end stalls on a full buffer.
void send_reading(sim_client& c, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); at += 2048) {
    c.send(bytes.substr(at, 2048));
    c.pump(0);
  }
}

// No half-written file is ever left behind.
void expect_no_temporary_files(const std::string& dir) {
  for (auto& e : std::filesystem::recursive_directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace

TEST_F(sim_line, idle_warning_then_drop) {
  options.idle_warn_ms = 150;
  options.idle_drop_ms = 250;
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  ASSERT_TRUE(c->expect("\r\n\r\nYOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND\r\n"));
  c->send("\r");  // the answer is taken quietly: no prompt, no command
  EXPECT_EQ(c->upto("YOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND\r\n"),
            "\r\n\r\nYOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND\r\n");
  EXPECT_EQ(c->upto("disconnected.\r\n"), "\r\n\r\nNo response.  Your call has been disconnected.\r\n");
  EXPECT_TRUE(c->expect_closed());
}

TEST_F(sim_line, a_caller_that_never_wakes_the_service_is_dropped) {
  options.idle_warn_ms = 100;
  options.idle_drop_ms = 100;
  auto c = dial();
  c->send("hello?\r");
  EXPECT_TRUE(c->expect_closed(3000));
  EXPECT_EQ(c->got, "");
}

// One byte now and then restarts the quiet count, never the wake-up's own limit.
TEST_F(sim_line, a_caller_that_keeps_sending_but_never_wakes_the_service_is_dropped) {
  options.wake_up_limit_ms = 300;
  auto c = dial();
  for (int i = 0; i < 100 && !c->closed; ++i) {  // up to 10 s
    c->send("x");
    c->pump(100);
  }
  EXPECT_TRUE(c->closed);
  EXPECT_EQ(c->got, "");
}

TEST_F(sim_line, typing_keeps_the_call_alive) {
  // The quiet limit leaves room for a loaded machine to be late with a key.
  options.idle_warn_ms = 500;
  options.idle_drop_ms = 500;
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  for (int i = 0; i < 8; ++i) {  // 800 ms in all, never 500 ms quiet
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c->send("\r");
  }
  c->pump(50);
  EXPECT_EQ(c->got.find("IDLE"), std::string::npos);
  EXPECT_FALSE(c->closed);
}

TEST_F(sim_line, garbage_and_huge_lines_leave_the_service_standing) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  std::mt19937 rng(42);
  std::string garbage;
  for (int i = 0; i < 200000; ++i) {
    char b = static_cast<char>(rng());
    if (b == '\r' || b == '\n' || (b >= '0' && b <= '9')) b = 'Z';  // one line, no choice numbers
    garbage += b;
  }
  send_reading(*c, garbage + "\r");
  send_reading(*c, std::string(1 << 20, 'A') + "\r");
  send_reading(*c, std::string(5000, '\x08') + std::string(3000, '\0') + "\r");
  c->send("TOP\r");
  EXPECT_TRUE(c->expect("Page 1\r\n"));
  EXPECT_TRUE(c->expect("<H>elp?"));
  // Hostile input at "U#=" and in the upload does not hurt either.
  c->send("M8004;9\rTBA\r");
  ASSERT_TRUE(c->expect("READY FOR INPUT"));
  send_reading(*c, "O.USER\r \r" + std::string(100000, 'x') + "\r" + garbage.substr(0, 5000) + "\r*S\r");
  ASSERT_TRUE(c->expect("Letter sent to 1 address"));
  std::vector<sim_letter> got = sim_mailbox(dir.path, "O.USER");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_LE(got[0].subject.size(), 30u);
  for (const std::string& line : got[0].text) EXPECT_LE(line.size(), 255u);
}

TEST_F(sim_line, dropped_mid_upload_sends_nothing_and_ends_the_call) {
  served_call call(dir.path, options);
  {
    sim_client c(call.caller);
    ASSERT_TRUE(log_on(c));
    c.send("M8004;9\rTBA\r");
    ASSERT_TRUE(c.expect("READY FOR INPUT"));
    c.send("O.USER\r \rHalf a letter\rfirst line\r");
    c.pump(50);
  }  // the caller hangs up
  ASSERT_TRUE(call.ended());
  EXPECT_TRUE(sim_mailbox(dir.path, "O.USER").empty());
  expect_no_temporary_files(dir.path);
}

// A caller that drops in the middle of the letters finds the unsent ones
// still new next time, and every letter file intact.
TEST_F(sim_line, dropped_while_reading_keeps_unsent_letters_new) {
  for (int i = 0; i < 40; ++i)
    ASSERT_GT(sim_deliver(dir.path, "T.USER",
                          letter("O.USER", "Letter " + std::to_string(i),
                                 std::vector<std::string>(60, std::string(70, 'a' + i % 26)))),
              0);
  served_call call(dir.path, options);
  {
    sim_client c(call.caller);
    ASSERT_TRUE(log_on(c));
    c.send("M8004;2\r");
    ASSERT_TRUE(c.expect("Sub: Letter 1\r\n"));
  }  // the caller hangs up; the service notices and ends
  ASSERT_TRUE(call.ended());
  std::vector<sim_letter> box = sim_mailbox(dir.path, "T.USER");
  ASSERT_EQ(box.size(), 40u);
  int still_new = 0;
  for (const sim_letter& l : box) {
    EXPECT_EQ(l.text.size(), 60u);
    still_new += l.is_new;
  }
  EXPECT_GT(still_new, 30);
  EXPECT_FALSE(box[0].is_new);
  expect_no_temporary_files(dir.path);
}

TEST_F(sim_line, demo_world_and_bad_data_directories) {
  scratch_dir demo;
  std::string where = demo.path + "/world";
  ASSERT_TRUE(sim_make_demo(where));
  ASSERT_TRUE(sim_make_demo(where));  // a second time leaves it as it is
  EXPECT_EQ(sim_new_letter_count(where, sim_demo_mail), 2);
  EXPECT_EQ(sim_library(where, "615").size(), 3u);
  EXPECT_EQ(sim_mail_files(where, sim_demo_mail).size(), 1u);
  sim_client c(sim_connect_embedded(where));
  ASSERT_TRUE(log_on(c, std::string(sim_demo_id) + "," + sim_demo_password));
  EXPECT_NE(c.got.find("GE Mail - You have 2 new letters WAITING."), std::string::npos);
  EXPECT_EQ(sim_connect_embedded("/dev/null/world"), -1);
}

namespace {

struct hostsim {
  pid_t pid = -1;
  int out = -1;
  int port = 0;
  ~hostsim() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
};

// Starts the program; returns its exit status when it ends at once, else -1.
int start_hostsim(hostsim& h, const std::vector<std::string>& args) {
  int p[2];
  if (::pipe(p) != 0) return -2;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
  std::string prog = std::string(ORU_BINARY_DIR) + "/src/sim/oru-hostsim";
  std::vector<char*> argv{const_cast<char*>(prog.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawn(&h.pid, prog.c_str(), &fa, nullptr, argv.data(), nullptr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  h.out = p[0];
  if (rc != 0) return -2;
  std::string line;
  char ch;
  while (::read(h.out, &ch, 1) == 1 && ch != '\n') line += ch;
  if (line.empty()) {
    int status = 0;
    ::waitpid(h.pid, &status, 0);
    h.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
  }
  h.port = std::atoi(line.c_str());
  return -1;
}

int connect_loopback(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace

TEST_F(sim_line, program_serves_callers_on_a_loopback_port) {
  hostsim h;
  ASSERT_EQ(start_hostsim(h, {"--listen", "127.0.0.1:0", "--data", dir.path, "--idle-warn", "0.2", "--idle-drop", "5"}),
            -1);
  ASSERT_GT(h.port, 0);
  sim_client a(connect_loopback(h.port));
  sim_client b(connect_loopback(h.port));
  ASSERT_TRUE(log_on(a));
  ASSERT_TRUE(log_on(b, "XTX00002,OTHER"));
  EXPECT_TRUE(a.expect("YOU HAVE BEEN IDLE TOO LONG.... PLEASE RESPOND", 3000));
  b.send("BYE\r");
  EXPECT_TRUE(b.expect_closed());
}

TEST_F(sim_line, program_turns_away_callers_past_its_limit) {
  hostsim h;
  ASSERT_EQ(start_hostsim(h, {"--listen", "127.0.0.1:0", "--data", dir.path, "--max-callers", "1"}), -1);
  sim_client a(connect_loopback(h.port));
  ASSERT_TRUE(log_on(a));
  {
    sim_client b(connect_loopback(h.port));
    EXPECT_TRUE(b.expect("ALL LINES ARE BUSY. PLEASE CALL AGAIN LATER.", 3000));
    EXPECT_TRUE(b.expect_closed());
  }
  a.send("BYE\r");
  EXPECT_TRUE(a.expect_closed());
  // The line is free again once the first caller has gone.
  bool served = false;
  for (int tries = 0; tries < 200 && !served; ++tries) {
    sim_client c(connect_loopback(h.port));
    served = log_on(c);
    if (!served) ::usleep(10000);
  }
  EXPECT_TRUE(served);
  for (const char* bad : {"0", "-3", "x", ""}) {
    hostsim refused;
    EXPECT_EQ(start_hostsim(refused, {"--listen", "127.0.0.1:0", "--data", dir.path, "--max-callers", bad}), 2) << bad;
  }
}

// Temporary files of a service killed while it wrote are cleared at the
// next start; those of a service still running are its own.
TEST_F(sim_line, stale_temporary_files_of_gone_writers_are_cleared) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  std::string alive = std::to_string(getppid());
  std::filesystem::create_directories(dir.path + "/MAIL/DEMO");
  const struct {
    std::string name;
    bool stays;
  } files[] = {
      {"/MAIL/DEMO/1.LTR.tmp" + std::to_string(gone) + ".7", false},
      {"/ACCOUNTS.tmp" + std::to_string(gone) + ".0", false},
      {"/ACCOUNTS.tmp" + alive + ".2", true},  // another service at work
      {"/NOTES.tmp", true},                    // no writer named
      {"/NOTES.tmp" + std::to_string(gone) + "x", true},
  };
  for (const auto& f : files) std::ofstream(dir.path + f.name) << "half written";
  EXPECT_EQ(sim_clear_stale_temporaries(dir.path), 2);
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dir.path + f.name), f.stays) << f.name;
  // The program clears them as it starts.
  std::ofstream(dir.path + files[0].name) << "half written";
  hostsim h;
  ASSERT_EQ(start_hostsim(h, {"--listen", "127.0.0.1:0", "--data", dir.path}), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.path + files[0].name));
}

TEST_F(sim_line, program_refuses_other_addresses) {
  const char* refused[] = {"0.0.0.0:0", "192.168.1.10:2323", "example.com:23", "127.0.0.1", "127.0.0.1:99999"};
  for (const char* where : refused) {
    hostsim h;
    EXPECT_EQ(start_hostsim(h, {"--listen", where, "--data", dir.path}), 2) << where;
  }
}

// --board: the demo board by telnet on a loopback port of its own, printed
// on the line after the service's; alone, its port is the only line.
TEST_F(sim_line, program_serves_the_demo_board) {
  hostsim both;
  ASSERT_EQ(start_hostsim(both, {"--listen", "127.0.0.1:0", "--board", "127.0.0.1:0", "--data", dir.path}), -1);
  std::string line;
  char ch;
  while (::read(both.out, &ch, 1) == 1 && ch != '\n') line += ch;
  int board_port = std::atoi(line.c_str());
  ASSERT_GT(board_port, 0);
  ASSERT_NE(board_port, both.port);
  sim_client service(connect_loopback(both.port));
  ASSERT_TRUE(log_on(service));
  sim_client board(connect_loopback(board_port));
  ASSERT_TRUE(board.expect(std::string("\xff\xfb\x01", 3)));  // IAC WILL ECHO: telnet
  EXPECT_TRUE(board.expect("oRu Demo Board"));
  board.send("G\r");
  EXPECT_TRUE(board.expect("Thank you for calling"));
  EXPECT_TRUE(board.expect_closed());

  hostsim alone;
  ASSERT_EQ(start_hostsim(alone, {"--board", "127.0.0.1:0", "--data", dir.path}), -1);
  sim_client only(connect_loopback(alone.port));
  EXPECT_TRUE(only.expect("oRu Demo Board"));

  for (const char* where : {"0.0.0.0:0", "192.168.1.10:23", "127.0.0.1"}) {
    hostsim refused;
    EXPECT_EQ(start_hostsim(refused, {"--board", where, "--data", dir.path}), 2) << where;
  }
}

// The virtual modem dials the demo number and the service answers.
TEST_F(sim_line, logon_through_the_virtual_modem) {
  std::string data = dir.path + "/demo";  // the demo world, made at the first call
  vmodem_register_number(sim_demo_phone, [data] {
    dial_result r;
    r.fd = sim_connect_embedded(data);
    r.outcome = r.fd >= 0 ? DIAL_CONNECTED : DIAL_NO_ANSWER;
    return r;
  });
  std::unique_ptr<serial_line> modem = open_virtual_modem(2400);
  std::string got;
  auto send = [&](const std::string& s) {
    modem->write(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
  };
  auto expect = [&](const std::string& text) {
    for (int i = 0; i < 500 && got.find(text) == std::string::npos; ++i) {
      uint8_t buf[512];
      int n = modem->read(buf, sizeof buf, 20);
      if (n == LINE_GONE) break;
      if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    size_t at = got.find(text);
    if (at == std::string::npos) return false;
    got.erase(0, at + text.size());
    return true;
  };
  send(std::string("ATDT") + sim_demo_phone + "\r");
  ASSERT_TRUE(expect("CONNECT 2400"));
  send(std::string("HHH\r\0", 5));
  ASSERT_TRUE(expect("U#="));
  send(std::string(sim_demo_id) + "," + sim_demo_password + std::string("\r\0", 2));
  ASSERT_TRUE(expect(" WAITING."));
  ASSERT_TRUE(expect("continue?"));
  send("\r");
  ASSERT_TRUE(expect("<H>elp?"));
  send("BYE\r");
  EXPECT_TRUE(expect("NO CARRIER"));
  vmodem_unregister_number(sim_demo_phone);
}
