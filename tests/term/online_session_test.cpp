// Whole online sessions: the desk and the terminal dialing the simulated
// service through the virtual modem, driven by keys that are given only
// once the screen shows what they answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/online.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/vmodem.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "fake_clock.h"
#include "platform/dosfile.h"
#include "platform/screen.h"
#include "platform/user_slot.h"
#include "session/feature_links.h"
#include "session/host_session.h"
#include "session/mailfile.h"
#include "session/session_script.h"
#include "sim/sim.h"
#include "sim/world.h"
#include "term/online_desk.h"
#include "term/macros.h"
#include "term/online_helpers.h"
#include "term/terminal.h"
#include "test_dir.h"
#include "virtual_line_user.h"
#include "ui/window.h"

namespace {

// A keyboard whose next key comes only once the screen shows its text (or
// the condition holds). A session that stops short ends the test program
// with the screen it stopped at instead of hanging.
struct gated_keyboard : headless_backend {
  struct step {
    std::string when;
    key_word key;
    std::string unless = "*WORKING*";  // a script still running takes no key
  };
  std::deque<step> steps;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool poll_input(input_event& ev, int timeout_ms) override {
    if (std::chrono::steady_clock::now() > deadline) {
      fprintf(stderr, "the session stopped short waiting for \"%s\" at:\n%s\n",
              steps.empty() ? "" : steps.front().when.c_str(), screen_dump().c_str());
      _exit(1);
    }
    std::string shown = steps.empty() ? std::string() : screen_dump();
    if (!steps.empty() && shown.find(steps.front().when) != std::string::npos &&
        shown.find(steps.front().unless) == std::string::npos) {
      ev = input_event{input_event::key_press, steps.front().key};
      steps.pop_front();
      return true;
    }
    if (timeout_ms > 0) usleep(static_cast<useconds_t>(std::min(timeout_ms, 5)) * 1000);
    return false;
  }
  void after(const std::string& when, key_word key) { steps.push_back({when, key}); }
  void after(const std::string& when, const std::string& text) {
    bool first = true;
    for (unsigned char c : text) {
      steps.push_back({first ? when : std::string(), c == '\r' ? key_word{KEY_ENTER} : key_for_char(c)});
      first = false;
    }
  }
};

struct session_fixture : ::testing::Test {
  // The logon's pauses and the hang-up's dropped DTR pass at once; the
  // service and the keyboard keep real time.
  fake_clock clock{wall_time()};
  scratch_dir dir;
  gated_keyboard* keys = nullptr;
  sim_options options;
  void SetUp() override {
    use_headless_screen();
    auto b = std::make_unique<gated_keyboard>();
    keys = b.get();
    screen_install_backend(std::move(b));
    ASSERT_NO_FATAL_FAILURE(set_up_user_on_virtual_line(dir.path));
    BAUD = 5;
    std::strcpy(PHONE, sim_demo_phone);
    std::strcpy(ID, sim_demo_id);
    std::strcpy(PASSWD, sim_demo_password);
    PAGE[0] = 0;
    EMAIL = 1;
    connected_flag = 0;
    reset_host_session_state();  // each test's call starts afresh
    set_online_screens({});
    feature_links = feature_link_table{};
    feature_links.run_terminal = run_terminal;
    feature_links.terminal_write = terminal_write;
    feature_links.new_banner_list = new_banner_list;
    feature_links.add_banner_line = add_banner_line;
    feature_links.open_banner_list = open_banner_list;
    std::string world = dir.path + "/HOSTSIM";
    sim_options* o = &options;
    vmodem_register_number(sim_demo_phone, [world, o] {
      int fd = sim_connect_embedded(world, *o);
      return fd < 0 ? dial_result{DIAL_NO_ANSWER, -1} : dial_result{DIAL_CONNECTED, fd};
    });
  }
  void TearDown() override {
    vmodem_unregister_number(sim_demo_phone);
    feature_links = feature_link_table{};
    port_close(-1);
    port_map_reset();
  }
  void save_settings(bool connected_before) {
    ASSERT_NO_FATAL_FAILURE(save_user_settings());
    if (!connected_before) return;
    ASSERT_EQ(touch_config_stamp(account_config_path(1)), 1);  // a call ended before
  }
  std::vector<std::string> letters() {
    std::vector<std::string> found;
    for (auto& e : std::filesystem::directory_iterator(dir.path + "/USER1"))
      if (e.path().extension() == ".INN") found.push_back(e.path().string());
    return found;
  }
};

const char* const page_prompt = "Enter #, <P>revious, or <H>elp?";

TEST_F(session_fixture, ADeskSessionLogsOnMovesFetchesTheLettersAndLogsOff) {
  // A first logon ever: no logon screen, the terminal at the service's page.
  save_settings(false);
  keys->after(page_prompt, "2\r");                  // GE Mail lies inside GEnie*Basic
  keys->after("Page 200", KEY_ESC);                 // back to the desk
  keys->after("GEnie Online Services", KEY_ENTER);  // Logoff (the cursor's button)
  keys->after(" LOCAL ", KEY_ENTER);                // Logon again: the letters come
  keys->after("No more new letters.", KEY_ESC);     // the fetch ends at the prompt
  keys->after("Logoff", KEY_ENTER);
  keys->after(" LOCAL ", KEY_ESC);  // offline: Esc leaves the desk
  static bool basket_opened;
  basket_opened = false;
  feature_links.open_received_basket = [](int basket) { basket_opened = basket == BASKET_IN; };
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
  EXPECT_EQ(connected_flag, 0);
  EXPECT_TRUE(basket_opened);  // the In-Basket was opened after the fetch
  auto found = letters();
  ASSERT_EQ(found.size(), 2u);
  for (const std::string& f : found) {
    std::string text;
    ASSERT_TRUE(sim_read_file(f, text));
    EXPECT_EQ(text.substr(text.size() - 5), "=END=") << f;
    EXPECT_EQ(text.find("System Error!!!"), std::string::npos) << f;  // the index line was written
    EXPECT_EQ(text.substr(65, 13), "\r\n\r\nItem    3") << f;
    // DOS text: no line feed without its carriage return.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << f << " at " << at;
  }
  EXPECT_EQ(host_session().session_text.bytes, nullptr);  // the desk freed it
}

// The desk's buttons by their hot keys, offline (Menu on the logon screen):
// each reaches its own screen, the mail desk's with the in-desk flag set.
std::vector<std::string> screens_reached;
void reached(const std::string& screen) {
  screens_reached.push_back(screen + (host_session().in_desk_flag ? " (in desk)" : ""));
}

TEST_F(session_fixture, TheButtonsReachTheirScreens) {
  save_settings(true);
  screens_reached.clear();
  feature_links.open_received_basket = [](int basket) {
    reached(basket == BASKET_IN ? "In-Basket" : basket == BASKET_ARCHIVE ? "Archived Mail" : "Carbon Copy Mail");
  };
  feature_links.write_new_message = []() -> int {
    reached("composer");
    return 0;
  };
  feature_links.open_out_basket = []() -> int {
    reached("Out-Basket");
    return 0;  // nothing queued: nothing to send
  };
  feature_links.address_book_screen = [] { reached("address book"); };
  feature_links.browse_index = [](char*) -> int {
    reached("index");
    return INDEX_LEFT;
  };
  const struct {
    char hot;
    const char* screen;
  } buttons[] = {
      {'a', "Archived Mail (in desk)"},
      {'f', "Carbon Copy Mail (in desk)"},
      {'i', "In-Basket (in desk)"},
      {'w', "composer (in desk)"},
      {'o', "Out-Basket (in desk)"},
      {'b', "address book"},
      {'x', "index"},
  };
  std::vector<std::string> expected;
  keys->after("Last Logon:", KEY_ESC);
  for (const auto& b : buttons) {
    keys->after("Out-Basket", key_for_char(b.hot));
    expected.push_back(b.screen);
  }
  keys->after("Out-Basket", KEY_ESC);
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
  EXPECT_EQ(screens_reached, expected);
  EXPECT_EQ(host_session().in_desk_flag, 0);
}

// The desk's menu is drawn in its own colours (black on white, the About
// box's record), not in the setup screens' blue: read while the Out-Basket
// button's screen opens over it.
text_screen desk_under_out_basket;
TEST_F(session_fixture, TheMenuIsDrawnInItsOwnColours) {
  save_settings(true);
  feature_links.open_out_basket = []() -> int {
    desk_under_out_basket = screen();
    return 0;
  };
  keys->after("Last Logon:", KEY_ESC);
  keys->after("Out-Basket", key_for_char('o'));
  keys->after("Out-Basket", KEY_ESC);
  EXPECT_EQ(run_online_desk(), 1);
  const text_screen& s = desk_under_out_basket;
  int found = 0;
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c + 9 < s.cols; ++c) {
      std::string label;
      for (int i = 0; i < 9; ++i) label += static_cast<char>(s.at(r, c + 1 + i).ch);
      if (label != "ut-Basket") continue;
      ++found;
      for (int i = 1; i < 10; ++i) EXPECT_EQ(s.at(r, c + i).attr, 0x70) << "column " << c + i;
      EXPECT_EQ(s.at(r, c).attr, 0x74) << "the hot letter";
    }
  EXPECT_EQ(found, 1);
}

// Capture on End: the status bar's count follows the host text as it
// arrives, and the file holds that text once capture is off again.
TEST_F(session_fixture, TheCaptureCountGrowsWithTheHostText) {
  save_settings(false);
  keys->after(page_prompt, KEY_END);
  keys->after("Capture into file", KEY_ENTER);
  keys->after("CAP      0", "M200\r");
  keys->steps.push_back({"Page 200", KEY_PGDN, "CAP      0"});  // only once the count has moved
  keys->after("GEnie", KEY_ESC);
  keys->after("GEnie Online Services", KEY_ENTER);
  keys->after(" LOCAL ", KEY_ESC);
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
  std::string text;
  ASSERT_TRUE(sim_read_file(dir.path + "/CAPTURE.TXT", text));
  EXPECT_NE(text.find("Page 200"), std::string::npos) << text;
}

// The call ends while the desk's menu waits for a key: its Logoff button
// says "Logon " at once, so that Enter on it does not dial again unasked.
// (The service's text "NO CARRIER" ends the call as the modem's does.)
TEST_F(session_fixture, TheLogonButtonFollowsTheCallWhileTheMenuWaits) {
  ASSERT_TRUE(sim_make_demo(dir.path + "/HOSTSIM"));
  std::string message = "From: SYSOP.JIM\nDate: 91/12/21 09:00\n\n";
  for (int i = 0; i < 3000; ++i)
    message += "A long message that takes its time to arrive, line " + std::to_string(i) + "\n";
  message += "NO CARRIER\n";
  ASSERT_TRUE(sim_write_file(dir.path + "/HOSTSIM/boards/615/00002.msg", message));
  save_settings(false);
  keys->after(page_prompt, "M615;1\r");
  keys->after("Board: R read", "R 2\r");
  keys->after("A long message", KEY_ESC);                // to the desk while it still arrives
  keys->steps.push_back({"Logon ", KEY_ESC, "Logoff"});  // offline: Esc leaves
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
  EXPECT_EQ(connected_flag, 0);
}

// The host's texts reach the billing clock, the idle warning is answered and
// a hang-up by the service shows LOCAL.
TEST_F(session_fixture, BillingClassIdleWarningAndTheServiceHangingUp) {
  options.idle_warn_ms = 600;
  options.idle_drop_ms = 600;
  save_settings(false);
  EXPECT_EQ(go_online(host_session().session_text), ONLINE_FIRST_LOGON);
  reset_host_session();
  set_key_wait_hook(session_poll);
  ASSERT_EQ(open_session(nullptr), 1);
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  set_terminal_layout(LAYOUT_NORMAL);
  auto run_until = [&](auto done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      key_ready();
      ui_idle();
    }
    return done();
  };
  auto screen_has = [](const char* t) { return [t] { return screen_dump().find(t) != std::string::npos; }; };
  ASSERT_TRUE(run_until(screen_has(page_prompt))) << screen_dump();
  send_text("\r");  // past the logon text to the first page
  send_text("M200\r");
  ASSERT_TRUE(run_until([] { return host_session().billing.rate_class == RATE_CLASS_BASIC; })) << screen_dump();
  send_text("M1\r");
  ASSERT_TRUE(run_until([] { return host_session().billing.rate_class == RATE_CLASS_STANDARD; })) << screen_dump();
  // Silence: the warning comes, a carriage return answers it, the line stays.
  ASSERT_TRUE(run_until(screen_has("YOU HAVE BEEN IDLE TOO LONG"))) << screen_dump();
  auto quiet_end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);  // unanswered, the line would drop within it
  run_until([&] { return std::chrono::steady_clock::now() > quiet_end; });
  EXPECT_EQ(connected_flag, 1);
  send_text("BYE\r");
  ASSERT_TRUE(run_until([] { return connected_flag == 0; })) << screen_dump();
  EXPECT_EQ(host_session().status_changed_flag, 1);
  // A call the service ended was a connection: the next Go Online shows the
  // logon screen with its date, not the first logon's way.
  dos_stamp stamp{};
  ASSERT_EQ(get_file_stamp(account_config_path(1), &stamp), 1);
  EXPECT_NE(stamp.date, config_missing_stamp.date);
  set_key_wait_hook(nullptr);
  close_terminal();
  close_online(host_session().session_text);
}

// indeX while connected with no index: the listing is fetched into
// SYS\GE_INDEX.TXT, the call ends and the index opens again; Go offline logs
// on straight to the page. Right in terminal mode moves to a chosen page.
TEST_F(session_fixture, TheIndexIsFetchedThenItsPagesAreGoneTo) {
  save_settings(false);
  keys->after(page_prompt, KEY_ESC);
  keys->after("GEnie Online Services", key_for_char('x'));
  keys->after("No more new letters.", KEY_RIGHT);  // after the logon's mail fetch
  keys->after("Receive (Download) XMODEM Mail File", KEY_ESC);
  keys->after("GEnie Online Services", key_for_char('l'));
  keys->after(" LOCAL ", KEY_ESC);
  struct seen {
    int calls = 0;
    bool fetched_then_logged_off = false;
    bool right_while_connected = false;
    bool logged_on_to_615 = false;
  };
  static seen s;
  s = seen{};
  feature_links.browse_index = [](char* page) -> int {
    ++s.calls;
    if (s.calls == 1) return connected_flag ? INDEX_FETCH : INDEX_LEFT;
    if (s.calls == 2) {
      std::string text;
      dos_read_file("SYS\\GE_INDEX.TXT", text);
      s.fetched_then_logged_off =
          connected_flag == 0 && text.find("Product       : IBM PC RoundTable") != std::string::npos;
      std::strcpy(page, "615");
      return INDEX_GO;
    }
    s.right_while_connected = connected_flag == 1;
    s.logged_on_to_615 = host_session().session_text.view().find("IBM PC Bulletin Board") != std::string_view::npos;
    std::strcpy(page, "200");
    return INDEX_GO;
  };
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
  EXPECT_EQ(s.calls, 3);
  EXPECT_TRUE(s.fetched_then_logged_off);
  EXPECT_TRUE(s.right_while_connected);
  EXPECT_TRUE(s.logged_on_to_615);
}

}  // namespace

// The Chat/RTC command list in the chat layout: the chosen command is sent,
// shown in the chat window and answered by the conference.
TEST_F(session_fixture, ChatCommandFromTheListReachesTheConference) {
  save_settings(false);
  keys->after(page_prompt, "M615;2\r");
  keys->after("/EXI leaves", KEY_ALT_C);
  keys->after("Hit [Arrow Down] key", KEY_DOWN);
  keys->after("Chat/RTC Command", KEY_DOWN);
  for (int i = 1; i < 24; ++i) keys->after("", KEY_DOWN);  // USErs, entry 24
  keys->after("", KEY_ENTER);
  keys->after("users in the conference.", "/EXI\r");  // typed into the chat window
  keys->after("Leaving the conference.", KEY_ESC);
  keys->after("GEnie Online Services", KEY_ENTER);  // Logoff
  keys->after(" LOCAL ", KEY_ESC);
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
}

namespace {

// F9's dialog: the second user takes over the call.
int second_user_signs_on() {
  set_current_user(2);
  std::strcpy(ID, "XTX00002");
  std::strcpy(PASSWD, "OTHER");
  PAGE[0] = 0;
  return SIGN_ON_USER + 1;  // slot 1 (the second) is current now
}

// F9 to a user whose logon the service refuses: it asks for the logon line
// again, the wait for the logon script ends with a message, and what is
// typed then goes to the service (here the right logon line, by hand).
int second_user_with_a_wrong_password() {
  set_current_user(2);
  std::strcpy(ID, "XTX00002");
  std::strcpy(PASSWD, "WRONG");
  PAGE[0] = 0;
  return SIGN_ON_USER + 1;
}

TEST_F(session_fixture, ARefusedLogonAfterF9EndsTheWaitAndKeysReachTheService) {
  std::filesystem::create_directories(dir.path + "/USER2");
  ASSERT_TRUE(sim_make_demo(dir.path + "/HOSTSIM"));
  ASSERT_TRUE(sim_add_account(dir.path + "/HOSTSIM", {"XTX00002", "OTHER", "O.USER", "Other User", '?', 0}));
  save_settings(false);
  online_screens screens;
  screens.sign_on_another_user = second_user_with_a_wrong_password;
  set_online_screens(screens);
  keys->after(page_prompt, KEY_F9);
  keys->after("refused the logon", KEY_ENTER);
  keys->after("U#=", "XTX00002,OTHER\r");
  keys->after("continue?", "\r");
  keys->after(page_prompt, KEY_ESC);
  keys->after("GEnie Online Services", KEY_ENTER);
  keys->after(" LOCAL ", KEY_ESC);
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
  set_online_screens({});
  set_current_user(1);
}

TEST_F(session_fixture, F9LetsAnotherUserSignOnInTheSameCall) {
  std::filesystem::create_directories(dir.path + "/USER2");
  ASSERT_TRUE(sim_make_demo(dir.path + "/HOSTSIM"));
  ASSERT_TRUE(sim_add_account(dir.path + "/HOSTSIM", {"XTX00002", "OTHER", "O.USER", "Other User", '?', 0}));
  save_settings(false);
  // Each user's keyboard macros: the first user's are loaded at the start.
  const std::string second_list = "01 Second user's F1  \n";
  ASSERT_TRUE(dos_replace_file("USER1\\KEYB_MAC.LST", "01 First user's F1   \n"));
  ASSERT_TRUE(dos_replace_file("USER2\\KEYB_MAC.LST", second_list));
  load_macro_list();
  online_screens screens;
  screens.sign_on_another_user = second_user_signs_on;
  set_online_screens(screens);
  keys->after(page_prompt, KEY_F9);
  // "Hello", the second user's logon line, and the end of its logon: no
  // letters for it, so the banner list of its introduction.
  keys->after("► Banner ◄", KEY_ESC);
  // The Keyboard Macro screen shows the second user's macros and keeps them.
  keys->after(page_prompt, KEY_ALT_K);
  keys->after("Keyboard Macro", KEY_ESC);
  keys->after(page_prompt, KEY_ESC);
  keys->after("GEnie Online Services", KEY_ENTER);
  keys->after(" LOCAL ", KEY_ESC);
  EXPECT_EQ(run_online_desk(), 1);
  EXPECT_TRUE(keys->steps.empty());
  EXPECT_STREQ(macro_descriptions[0], "Second user's F1");
  std::string kept;
  ASSERT_TRUE(dos_read_file("USER2\\KEYB_MAC.LST", kept));
  EXPECT_EQ(kept.substr(0, 25), "01 Second user's F1    \r\n");
  set_online_screens({});
  set_current_user(1);
}

}  // namespace
