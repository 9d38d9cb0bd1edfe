// Going online, logging on and hanging up through the virtual modem, over a
// pty, against the simulated service and against scripted far ends.
#include "comm/online.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/setup_screens.h"
#include "comm/vmodem.h"
#include "config/settings.h"
#include "fake_clock.h"
#include "line_io.h"
#include "platform/screen.h"
#include "platform/ticks.h"
#include "platform/user_slot.h"
#include "sim/sim.h"
#include "test_dir.h"
#include "virtual_line_user.h"
#include "ui/window.h"

namespace {

// The headless screen with a keyboard that has nothing waiting until the
// test scripts it (a plain headless screen answers Esc to every check).
struct quiet_keyboard : headless_backend {
  bool poll_input(input_event& ev, int timeout_ms) override {
    if (script.empty() && timeout_ms == 0) return false;
    return headless_backend::poll_input(ev, timeout_ms);
  }
};
quiet_keyboard& use_quiet_screen() {
  use_headless_screen();
  auto b = std::make_unique<quiet_keyboard>();
  quiet_keyboard& ref = *b;
  screen_install_backend(std::move(b));
  return ref;
}

bool screen_shows(const std::string& text) { return screen_dump().find(text) != std::string::npos; }

// A far end the virtual modem connects to: the test's thread plays the service.
struct scripted_service {
  std::string number;
  std::atomic<int> dials{0};
  int busy_first = 0;       // answer BUSY to this many dials first
  bool ring_only = false;   // never answer
  bool send_prompt = true;  // send "U#=" after the wake-up
  std::string id_line;      // what came after the prompt
  std::atomic<bool> id_done{false};
  std::thread worker;
  std::atomic<bool> done{false};
  int fd = -1;

  explicit scripted_service(std::string n) : number(std::move(n)) {
    vmodem_register_number(number, [this] {
      int k = ++dials;
      if (ring_only) return dial_result{DIAL_RINGING, -1};
      if (k <= busy_first) return dial_result{DIAL_BUSY, -1};
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) < 0) return dial_result{DIAL_NO_ANSWER, -1};
      fd = sv[1];
      worker = std::thread([this] { serve(); });
      return dial_result{DIAL_CONNECTED, sv[0]};
    });
  }
  ~scripted_service() {
    vmodem_unregister_number(number);
    done = true;
    if (worker.joinable()) worker.join();
    if (fd >= 0) close(fd);
  }
  // Reads until the tail came or the test is over.
  std::string wait_for(serial_line& line, const std::string& tail) {
    std::string got;
    while (!done) {
      got += read_until(line, tail, 50);
      if (got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0) break;
    }
    return got;
  }
  void serve() {
    auto line = line_from_fds(fd, fd, false);
    std::string wake = wait_for(*line, std::string("HHH\r\0", 5));
    if (!send_prompt) return;
    send_text(*line, "\r\nU#=");
    id_line = wait_for(*line, std::string("\r\0", 2));
    id_done = true;
    send_text(*line, "\r\nWelcome\r\n");
    while (!done) usleep(2000);
  }
};

struct online_fixture : ::testing::Test {
  scratch_dir dir;
  session_text_buffer session_text;  // the host session's, held here
  quiet_keyboard* keys = nullptr;
  void SetUp() override {
    keys = &use_quiet_screen();
    ASSERT_NO_FATAL_FAILURE(set_up_user_on_virtual_line(dir.path));
    BAUD = 2;
    std::strcpy(INIT, "ATZ");
    std::strcpy(PHONE, "555-0001");
    std::strcpy(ID, "XTX99001");
    std::strcpy(PASSWD, "SECRET");
    PAGE[0] = 0;
    connected_flag = 0;
    set_online_screens({});
  }
  void TearDown() override {
    set_key_wait_hook(nullptr);
    close_online(session_text);
    port_close(-1);
    port_map_reset();
  }
  void save_settings() { ASSERT_NO_FATAL_FAILURE(save_user_settings()); }
  void open_port() {
    ASSERT_EQ(port_open(PORT, 3, 1050, 1050, line_speed(BAUD), 0, 1, 8, 1, 1), 1);
    modem_set_reply_wait(PORT, 54, nullptr);
  }
};

TEST_F(online_fixture, LogonLineByteForByteWithAndWithoutPage) {
  struct {
    const char* page_setting;
    const char* page_given;
    std::string line;
  } cases[] = {
      {"", nullptr, std::string("XTX99001,SECRET\r\0", 17)},
      {"1", nullptr, std::string("XTX99001,SECRET,1\r\0", 19)},
      {"1", "905", std::string("XTX99001,SECRET,905\r\0", 21)},
  };
  for (auto& c : cases) {
    scripted_service service("555-0001");
    std::strcpy(PAGE, c.page_setting);
    open_port();
    EXPECT_EQ(log_on(c.page_given), 1);
    EXPECT_EQ(connected_flag, 1);
    eventually([&] { return service.id_done.load(); });
    EXPECT_EQ(service.id_line, c.line);
    port_close(PORT);
    connected_flag = 0;
  }
}

TEST_F(online_fixture, BusyRedialsAtOnce) {
  scripted_service service("555-0001");
  service.busy_first = 2;
  open_port();
  EXPECT_EQ(log_on(), 1);
  EXPECT_EQ(service.dials.load(), 3);
}

TEST_F(online_fixture, Failures) {
  struct {
    const char* name;
    bool ring_only, send_prompt;
    const char* phone;
  } cases[] = {
      {"no CONNECT within 540 ticks", true, true, "555-0001"},
      {"no U#= prompt", false, false, "555-0001"},
      {"a number with modem commands in it", false, true, "555-0001;ATH"},
      {"a number with a control byte in it", false, true, "555-0001\x1b"},
      {"a number nobody has", false, true, "555-9999"},
  };
  for (auto& c : cases) {
    fake_clock clock(wall_time());
    scripted_service service("555-0001");
    service.ring_only = c.ring_only;
    service.send_prompt = c.send_prompt;
    std::strcpy(PHONE, c.phone);
    open_port();
    bool failure_shown = false, why_shown = false;
    static bool *shown, *why;
    shown = &failure_shown;
    why = &why_shown;
    // The confirming key: given only once the logon waits for it.
    set_key_wait_hook([](int code) -> int {
      if (code != 0) return UI_NO_KEY;
      *shown = screen_shows(" Failure!! ");
      *why |= screen_shows("The Access Phone Number cannot be dialled");
      return KEY_ENTER;
    });
    uint32_t start = ticks_now();
    EXPECT_EQ(log_on(), 0) << c.name;
    if (c.ring_only) { EXPECT_GE(ticks_now() - start, 540u); }
    EXPECT_TRUE(failure_shown) << c.name;
    EXPECT_EQ(why_shown, !dial_string_is_safe(c.phone)) << c.name << ": the reason is given for a number refused";
    EXPECT_EQ(connected_flag, 0);
    EXPECT_EQ(port_is_open(PORT), 1) << "the port stays open";
    set_key_wait_hook(nullptr);
    port_close(PORT);
  }
}

TEST_F(online_fixture, KeyDuringLogonAborts) {
  scripted_service service("555-0001");
  open_port();
  static int checks;
  checks = 0;
  set_key_wait_hook([](int code) -> int {
    if (code == 1 && ++checks == 2) return 'x';  // after the modem's initialisation
    return code == 0 ? static_cast<int>(KEY_ENTER) : static_cast<int>(UI_NO_KEY);
  });
  EXPECT_EQ(log_on(), 0);
  EXPECT_EQ(connected_flag, 0);
}

TEST_F(online_fixture, KeyWaitHookTakesNothingWhileLogonReads) {
  scripted_service service("555-0001");
  open_port();
  static int taken;
  taken = 0;
  set_key_wait_hook([](int code) -> int {
    if (code == 1)
      while (receive_byte() >= 0) ++taken;
    return UI_NO_KEY;
  });
  EXPECT_EQ(log_on(), 1);
  EXPECT_EQ(taken, 0);
  // Once logged on the hook drains the service's answer.
  eventually([] {
    key_ready();
    return taken > 0;
  });
  EXPECT_GT(taken, 0);
}

TEST_F(online_fixture, FirstLogonSkipsTheScreenAndHangUpStampsTheAccount) {
  std::strcpy(PHONE, sim_demo_phone);
  std::strcpy(ID, sim_demo_id);
  std::strcpy(PASSWD, sim_demo_password);
  save_settings();
  std::string world = dir.path + "/world";
  vmodem_register_number(sim_demo_phone, [world] {
    int fd = sim_connect_embedded(world);
    return fd < 0 ? dial_result{DIAL_NO_ANSWER, -1} : dial_result{DIAL_CONNECTED, fd};
  });
  dos_stamp stamp;
  get_file_stamp(account_config_path(1), &stamp);
  ASSERT_EQ(stamp.date, config_missing_stamp.date);
  EXPECT_EQ(go_online(session_text), ONLINE_FIRST_LOGON);
  EXPECT_FALSE(screen_shows("Last Logon"));
  ASSERT_NE(session_text.bytes, nullptr);
  EXPECT_EQ(session_text.view(), "");
  EXPECT_EQ(log_on(), 1);
  EXPECT_EQ(hang_up(), 1);
  EXPECT_EQ(connected_flag, 0);
  get_file_stamp(account_config_path(1), &stamp);
  struct tm now = local_now();
  EXPECT_EQ(stamp.date, dos_pack_date(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday));
  close_online(session_text);
  EXPECT_EQ(session_text.bytes, nullptr);
  EXPECT_EQ(port_is_open(0), 0);

  // The next time the logon screen shows the last logon; Logon is chosen.
  static std::string shown;
  static key_word answer;
  set_key_wait_hook([](int code) -> int {
    if (code != 0) return UI_NO_KEY;
    shown = screen_dump();
    return answer;
  });
  answer = KEY_ENTER;
  EXPECT_EQ(go_online(session_text), ONLINE_LOGON);
  char date[40], time_text[16];
  format_date_text(date, now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
  format_time_text(time_text, stamp.time >> 11, (stamp.time >> 5) & 63);
  EXPECT_NE(shown.find(std::string("Last Logon: ") + date + " at " + time_text), std::string::npos) << shown;
  EXPECT_NE(shown.find("Today: "), std::string::npos);
  EXPECT_EQ(shown.find("WARNING: Prime Time") != std::string::npos,
            is_prime_time(now.tm_mon + 1, now.tm_mday, now.tm_year + 1900, now.tm_hour) == 1);
  close_online(session_text);
  answer = KEY_ESC;
  EXPECT_EQ(go_online(session_text), ONLINE_MENU);
  vmodem_unregister_number(sim_demo_phone);
}

TEST_F(online_fixture, GoingOnlineRefusedWithoutSettingsOrPort) {
  static int setups;
  setups = 0;
  set_online_screens({[] { return ++setups, 0; }, [] { return ++setups, 0; }, nullptr});
  // No files at all: Setup & Preferences twice, then refused.
  EXPECT_EQ(go_online(session_text), ONLINE_REFUSED);
  EXPECT_EQ(setups, 2);
  EXPECT_EQ(session_text.bytes, nullptr);
  // Settings there, but the port's device is missing.
  std::strcpy(PHONE, "555-0001");
  std::strcpy(ID, "X");
  std::strcpy(PASSWD, "Y");
  save_settings();
  ASSERT_EQ(port_map_argument("/COM1=" + dir.path + "/no-such-device"), 1);
  EXPECT_EQ(go_online(session_text), ONLINE_REFUSED);
  EXPECT_EQ(session_text.bytes, nullptr);
  EXPECT_EQ(port_is_open(0), 0);
}

// The virtual modem on the far side of a pty: the port is a termios device.
TEST_F(online_fixture, LogonOverAPty) {
  pty_pair pty;
  ASSERT_FALSE(pty.slave.empty());
  ASSERT_EQ(port_map_argument("/COM2=" + pty.slave), 1);
  PORT = 1;
  scripted_service service("555-0001");
  std::strcpy(PAGE, "1");
  auto modem = open_virtual_modem(2400);
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    uint8_t buf[256];
    while (!stop) {
      pollfd p{pty.master, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) {
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n > 0) modem->write(buf, static_cast<int>(n));
      }
      int n = modem->read(buf, sizeof buf, 1);
      if (n > 0 && write(pty.master, buf, static_cast<size_t>(n)) < 0) break;
    }
  });
  open_port();
  EXPECT_EQ(log_on(), 1);
  eventually([&] { return service.id_done.load(); });
  EXPECT_EQ(service.id_line, std::string("XTX99001,SECRET,1\r\0", 19));
  port_close(PORT);
  stop = true;
  pump.join();
  pty.hang_up();
}

TEST(OnlineTexts, TimeOfDay) {
  struct {
    int hour, minute;
    const char* text;
  } cases[] = {
      {0, 5, "12:05 am"}, {12, 30, "12:30 pm"}, {13, 7, " 1:07 pm"}, {11, 59, "11:59 am"}, {23, 0, "11:00 pm"}};
  char buf[16];
  for (auto& c : cases) EXPECT_STREQ(format_time_text(buf, c.hour, c.minute), c.text);
}

TEST(OnlineTexts, Dates) {
  char buf[40];
  EXPECT_STREQ(format_date_text(buf, 12, 21, 1991), "Saturday, December 21");
  EXPECT_STREQ(format_date_text(buf, 7, 2, 1991), "Tuesday, July 2");
  EXPECT_STREQ(format_date_text(buf, 2, 29, 2000), "Tuesday, February 29");
  EXPECT_STREQ(format_date_text(buf, 12, 22, 2026), "Tuesday, December 22");
}

TEST(OnlineTexts, PrimeTime) {
  struct {
    int month, day, year, hour, prime;
  } cases[] = {
      {7, 2, 1991, 9, 1},  // a Tuesday morning
      {7, 2, 1991, 8, 1},  {7, 2, 1991, 7, 0},    {7, 2, 1991, 17, 1},   {7, 2, 1991, 18, 0},
      {7, 4, 1991, 10, 0},  // Independence Day
      {7, 6, 1991, 10, 0},  // Saturday
      {7, 7, 1991, 10, 0},  // Sunday
      {1, 1, 1991, 10, 0}, {12, 25, 1991, 10, 0}, {11, 28, 1991, 10, 0}, {11, 27, 1991, 10, 1},
  };
  for (auto& c : cases)
    EXPECT_EQ(is_prime_time(c.month, c.day, c.year, c.hour), c.prime) << c.month << "/" << c.day << " " << c.hour;
}

TEST(ModemProbe, FindsTheVirtualModemAndItsType) {
  scratch_dir dir;
  ASSERT_EQ(port_map_argument("/COM1=" + dir.path + "/none"), 1);
  ASSERT_EQ(port_map_argument("/COM2=VIRTUAL"), 1);
  ASSERT_EQ(port_map_argument("/COM3=" + dir.path + "/none"), 1);
  int port = -1, type = -1;
  EXPECT_EQ(probe_modem(&port, &type), 1);
  EXPECT_EQ(port, 1);
  EXPECT_EQ(type, MODEM_HAYES_2400);
  EXPECT_EQ(port_is_open(1), 0);
  EXPECT_EQ(probe_port_register(0), 0xFF);
  apply_modem_type(static_cast<uint16_t>(type));
  EXPECT_STREQ(INIT, "ATE1Q0V1X4&C1&D2");
  EXPECT_EQ(BAUD, BAUD_2400);
  port_map_reset();
}

TEST(ModemProbe, TheProductCodeIsFoundWhateverTheEcho) {
  struct reply_case {
    const char* reply;
    int type;
  };
  const reply_case cases[] = {
      {"ATI0\r\r\n2400\r\n\r\nOK\r\n", MODEM_HAYES_2400},  // the CR echoed alone, as a Hayes modem with E1 does
      {"ATI0\r\n\r\n2400\r\n", MODEM_HAYES_2400},          // echoed as CR LF
      {"\r\n1200\r\n", MODEM_HAYES_1200},                  // no echo
      {"2400\r", MODEM_HAYES_2400},                        // quiet: the code and a CR
      {"ati0\r\r\n300\r\n", MODEM_HAYES_300},
      {"ATI0\r\r\n130\r\n", MODEM_HAYES_1200_PLUS},
      {"ATI0\r\r\n9600\r\n", MODEM_HAYES_9600},
      {"ATI0\r\r\n14400\r\n", MODEM_HAYES_UNKNOWN},  // a code the table does not know
      {"ATI0\r\r\nOK\r\n", 0},                       // no code at all
      {"ATI0\r\r\n24", 0},                           // the code's line has not ended yet
      {"", 0},
  };
  for (const reply_case& c : cases) EXPECT_EQ(modem_type_of_reply(c.reply), c.type) << c.reply;
}

TEST(ModemProbe, NoModemAnywhere) {
  scratch_dir dir;
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(port_map_argument("/COM" + std::to_string(i) + "=" + dir.path + "/none"), 1);
  int port = -1, type = -1;
  EXPECT_EQ(probe_modem(&port, &type), 0);
  EXPECT_EQ(port, 0);
  EXPECT_EQ(type, MODEM_NON_HAYES);
  apply_modem_type(static_cast<uint16_t>(type));
  EXPECT_STREQ(INIT, "ATE1Q0V1");
  EXPECT_EQ(BAUD, BAUD_300);
  EXPECT_STREQ(modem_type_names[type], "Non-Hayes");
  port_map_reset();
}

// A device that answers garbage, or nothing, is not taken for a modem.
TEST(ModemProbe, GarbageOrSilenceIsNoModem) {
  for (const char* answer : {"", "\x01\x02garbage\r\n"}) {
    pty_pair pty;
    ASSERT_FALSE(pty.slave.empty());
    scratch_dir dir;
    for (int i = 2; i <= 4; ++i) ASSERT_EQ(port_map_argument("/COM" + std::to_string(i) + "=" + dir.path + "/none"), 1);
    ASSERT_EQ(port_map_argument("/COM1=" + pty.slave), 1);
    std::atomic<bool> stop{false};
    std::thread noisy([&] {
      while (!stop) {
        if (*answer && write(pty.master, answer, strlen(answer)) < 0) break;
        char buf[64];
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && read(pty.master, buf, sizeof buf) < 0) break;
      }
    });
    int port = -1, type = -1;
    {
      fake_clock clock(wall_time());  // each port's two-second wait for a reply
      EXPECT_EQ(probe_modem(&port, &type), 0);
    }
    EXPECT_EQ(type, MODEM_NON_HAYES) << answer;
    stop = true;
    noisy.join();
    pty.hang_up();
    port_map_reset();
  }
}

}  // namespace

namespace {

// What First Time writes for a new member logs on to the simulated service.
TEST_F(online_fixture, SignUpSettingsLogOnToTheService) {
  EXPECT_STREQ(signup_phone, sim_demo_phone);
  EXPECT_STREQ(signup_offer_code, sim_signup_id);
  EXPECT_STREQ(signup_password, sim_signup_password);
  std::strcpy(PHONE, signup_phone);
  std::strcpy(ID, signup_offer_code);
  std::strcpy(PASSWD, signup_password);
  std::string world = dir.path + "/world";
  vmodem_register_number(sim_demo_phone, [world] {
    int fd = sim_connect_embedded(world);
    return fd < 0 ? dial_result{DIAL_NO_ANSWER, -1} : dial_result{DIAL_CONNECTED, fd};
  });
  open_port();
  EXPECT_EQ(log_on(), 1);
  // The service greets the new member instead of asking again.
  std::string answer;
  for (int i = 0; i < 200 && answer.find("New Member") == std::string::npos; ++i) {
    int b = port_get_char_wait(PORT, 2);
    if (b >= 0) answer += static_cast<char>(b);
  }
  EXPECT_NE(answer.find("New Member"), std::string::npos) << answer;
  vmodem_unregister_number(sim_demo_phone);
}

}  // namespace
