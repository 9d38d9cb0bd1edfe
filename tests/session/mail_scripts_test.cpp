// The upload, bulletin-reply and index chains against a scripted service on
// a pty: the service answers each command the program sends with the texts
// the real one gives.
#include "session/mail_scripts.h"
#include "session/session_script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/line_io.h"
#include "fake_clock.h"
#include "host_text_session.h"
#include "comm/online.h"
#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "config/settings.h"
#include "mail_test_util.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "session/host_session.h"
#include "session/mailfile.h"
#include "ui/window.h"

namespace {

// The headless keyboard with nothing waiting unless the test scripts it (a
// plain headless screen answers Esc to every check).
struct quiet_keyboard : headless_backend {
  bool poll_input(input_event& ev, int timeout_ms) override {
    if (script.empty()) return false;
    return headless_backend::poll_input(ev, timeout_ms);
  }
};

// The service's side of the line: once what the program has sent contains
// a step's text (after the previous step's), the step's answer goes back.
struct scripted_service {
  struct step {
    std::string after;
    std::string answer;
    bool hang_up = false;        // the line drops instead of answering
    void (*before)() = nullptr;  // done before the answer goes
  };
  pty_pair pty;
  std::string sent;
  std::vector<step> steps;
  // next is the first step not yet answered, searched the place in sent just behind the last
  // match. Together they make two steps with the same text, such as two "TBA\r", wait for two
  // separate sends.
  size_t next = 0, searched = 0;

  // Service and program share one thread, so this must never block: it reads what is there
  // already, answers every step that has come due and returns. A read that waited would stop the
  // very program it waits for.
  void pump() {
    char buf[4096];
    for (;;) {
      pollfd p{pty.master, POLLIN, 0};
      if (pty.master < 0 || poll(&p, 1, 0) <= 0) break;
      ssize_t n = ::read(pty.master, buf, sizeof buf);
      if (n <= 0) break;
      sent.append(buf, static_cast<size_t>(n));
    }
    while (next < steps.size()) {
      // An empty text is found at once, which is how a step speaks before the program has sent
      // anything.
      size_t at = sent.find(steps[next].after, searched);
      if (at == std::string::npos) break;
      searched = at + steps[next].after.size();
      if (steps[next].before) steps[next].before();
      if (steps[next].hang_up) {
        // The pty itself stays open. The program learns of the loss from this text alone, through
        // the NO CARRIER trigger.
        fd_send(pty.master, "\r\nNO CARRIER\r\n");
      } else {
        fd_send(pty.master, steps[next].answer);
      }
      ++next;
    }
  }
  // What is still on its way after the chain has ended.
  void drain() {
    while (!fd_quiet(pty.master, 200)) pump();
  }
  int count(const std::string& text) const {
    int n = 0;
    for (size_t at = sent.find(text); at != std::string::npos; at = sent.find(text, at + 1)) ++n;
    return n;
  }
};

// The key wait hook is a lambda without captures, so it reaches the fixture's objects through
// these globals. The keyboard belongs to the screen backend and is only borrowed here.
scripted_service* service = nullptr;
quiet_keyboard* keyboard = nullptr;
std::string reported;  // the screen with the notice of a stopped step
int ms_per_poll = 0;   // the fake clock's step at every key wait, when on

struct scripts_fixture : ::testing::Test {
  mail_world world;
  scripted_service host;
  void SetUp() override {
    auto keys = std::make_unique<quiet_keyboard>();
    keyboard = keys.get();
    use_headless_screen();
    screen_install_backend(std::move(keys));
    sound_record_on(true);
    dos_mkdir("SYS");
    PROMPT = '?';
    BREAK = 3;
    PORT = 0;
    port_map_reset();
    ASSERT_FALSE(host.pty.slave.empty());
    ASSERT_EQ(port_map_argument("/COM1=" + host.pty.slave), 1);
    ASSERT_EQ(port_open(0, 3, 1050, 1050, 2400, 0, 1, 8, 1, 1), 1);
    reset_host_session_state();
    allocate_session_text();
    connected_flag = 1;
    service = &host;
    reported.clear();
    ms_per_poll = 0;
    set_key_wait_hook([](int code) {
      service->pump();
      if (ms_per_poll) clock_fake_advance_ms(ms_per_poll);
      // The user reads a notice and presses Enter.
      if (code == 0 && keyboard->script.empty() && screen_dump().find("The step was stopped") != std::string::npos) {
        reported = screen_dump();
        keyboard->push_key(KEY_ENTER);
      }
      return session_poll(code);
    });
  }
  void TearDown() override {
    set_key_wait_hook(nullptr);
    service = nullptr;
    close_script_capture();
    port_close(-1);
    port_map_reset();
    reset_host_session_state();
    free_session_text();
    connected_flag = 0;
    sound_record_on(false);
  }
  // The service's prompt, before anything is sent.
  void at_prompt(char prompt = '?') { host.steps.push_back({"", std::string("\r\nGEnie") + prompt}); }
  void write_letter(const std::string& name, const std::string& text, int copies = 0) {
    std::string s = "Lunch                         Bob User                      07/21\n" +
                    std::to_string(text.size()) + " " + std::to_string(copies) + "\n";
    for (int i = 0; i < 12; ++i) s += std::string(12, ' ') + " " + std::string(30, ' ') + " 0\n";
    write_dos_file("USER1\\" + name, s + "B.USER\n \nLunch                    ORU10\n" + text);
  }
};

}  // namespace

// One M8004;9 enters and one EXI leaves, with TBA and *S between them once for each letter. The
// counter rises by 2, and the copy noted in the second letter is counted apart.
TEST_F(scripts_fixture, TwoQueuedLettersGoUpInOneVisit) {
  write_letter("B7L14135.OUT", "Hello\n\nBob\n");
  write_letter("B7L14136.OUT", "Second\n", 1);
  at_prompt();
  host.steps.push_back({"M8004;9\r", "\r\nGE Mail\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  host.steps.push_back({"*S\r", "\r\nLetter sent.\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  host.steps.push_back({"*S\r", "\r\nLetter sent.\r\nCommand?"});
  host.steps.push_back({"EXI\r", "\r\nGEnie?"});
  int before = sent_counter_get();
  EXPECT_EQ(send_queued_mail(), 1);
  host.drain();
  EXPECT_EQ(host.count("TBA\r"), 2);
  EXPECT_EQ(host.count("EXI\r"), 1);
  // The lines from the recipient on; the empty line goes up as " \r".
  EXPECT_NE(host.sent.find("TBA\rB.USER\r \rLunch                    ORU10\rHello\r \rBob\r\r*S\r\x03"),
            std::string::npos)
      << host.sent;
  EXPECT_FALSE(dos_exists("USER1\\B7L14135.OUT"));
  EXPECT_FALSE(dos_exists("USER1\\B7L14136.OUT"));
  EXPECT_EQ(sent_counter_get(), before + 2);
  EXPECT_EQ(sent_counter_values().carbon_copies, 1);
}

TEST_F(scripts_fixture, ALetterTheServiceRefusesGoesBackToTheOutBasket) {
  write_letter("B7L14135.OUT", "To nobody\n");
  write_letter("B7L14136.OUT", "To Bob\n");
  at_prompt();
  host.steps.push_back({"M8004;9\r", "\r\nGE Mail\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  host.steps.push_back({"*S\r",
                        "\r\nB.USER is not a GE Mail address; not sent there.\r\n"
                        "Letter not sent: no valid address.\r\n\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  // The second goes to its other address only.
  host.steps.push_back({"*S\r",
                        "\r\nX@NOBODY] is not a GE Mail address; not sent there.\r\n"
                        "Letter sent to 1 address as item 7.\r\nCommand?"});
  host.steps.push_back({"EXI\r", "\r\nGEnie?"});
  static std::string notice, left_out;
  notice.clear();
  left_out.clear();
  set_key_wait_hook([](int code) {
    service->pump();
    if (code == 0 && keyboard->script.empty()) {
      const std::string s = screen_dump();
      if (s.find("back in the Out-Basket") != std::string::npos) notice = s;
      if (s.find("its other addresses only") != std::string::npos) left_out = s;
      if (s.find(" Ok ") != std::string::npos) keyboard->push_key(KEY_ENTER);
    }
    return session_poll(code);
  });
  int before = sent_counter_get();
  EXPECT_EQ(send_queued_mail(), 1);
  host.drain();
  EXPECT_EQ(host.count("TBA\r"), 2);  // the refused letter is not sent again
  EXPECT_FALSE(dos_exists("USER1\\B7L14135.OUT"));
  EXPECT_TRUE(dos_exists("USER1\\B7L14135.OUB"));
  EXPECT_FALSE(dos_exists("USER1\\B7L14136.OUT"));
  EXPECT_FALSE(dos_exists("USER1\\B7L14136.OUB"));
  EXPECT_EQ(sent_counter_get(), before + 1);
  // The notice names the letter by its address and subject, not its file.
  EXPECT_NE(notice.find(" B.USER - \"Lunch\" "), std::string::npos) << notice;
  EXPECT_EQ(notice.find("B7L14135"), std::string::npos) << notice;
  // The address refused in the first letter is in its own notice only.
  EXPECT_NE(left_out.find(" X@NOBODY] "), std::string::npos) << left_out;
  EXPECT_EQ(left_out.find("B.USER"), std::string::npos) << left_out;
  EXPECT_STREQ(slot_text(2), "");
}

TEST_F(scripts_fixture, APromptOfItsOwnEndsThePatternsArmedWithIt) {
  // Set before the chain starts, because its patterns take the prompt character when they are
  // armed.
  PROMPT = '>';
  write_letter("B7L14135.OUT", "Hi\n");
  at_prompt('>');
  host.steps.push_back({"M8004;9\r", "\r\nCommand?\r\nCommand>"});  // "?" is no prompt now
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  host.steps.push_back({"*S\r", "\r\nCommand>"});
  host.steps.push_back({"EXI\r", "\r\nGEnie>"});
  EXPECT_EQ(send_queued_mail(), 1);
  EXPECT_EQ(host.count("TBA\r"), 1);
  EXPECT_FALSE(dos_exists("USER1\\B7L14135.OUT"));
}

TEST_F(scripts_fixture, ALineThatDropsDuringTheUploadKeepsTheLetter) {
  write_letter("B7L14135.OUT", "Hello\n");
  at_prompt();
  host.steps.push_back({"M8004;9\r", "\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  // The drop comes when the whole letter has gone up but no prompt has confirmed it. Such a letter
  // counts as unsent: it stays queued, the counter stands still and the result is 0.
  host.steps.push_back({"*S\r", "", true});
  int before = sent_counter_get();
  EXPECT_EQ(send_queued_mail(), 0);
  EXPECT_TRUE(dos_exists("USER1\\B7L14135.OUT"));
  EXPECT_EQ(sent_counter_get(), before);
  EXPECT_NE(reported.find("The line was lost (NO CARRIER)"), std::string::npos) << reported;
}

TEST_F(scripts_fixture, TheBulletinReplyGoesUpAndIsDeletedOnceStored) {
  write_dos_file("BULLETIN.TMP", "Thanks for the tip.\n\nAnn\n");
  host.steps.push_back({"*U\r", "\r\nREADY FOR INPUT\r\n"});
  // The text is closed by a CR and Ctrl-C (0x03). A step waiting for "\r" alone would match after
  // the first line of text and answer while the upload is still going on.
  host.steps.push_back({"\r\x03", "\r\n>"});
  EXPECT_EQ(upload_bulletin_reply(), 1);
  host.drain();
  EXPECT_NE(host.sent.find("*U\rThanks for the tip.\r \rAnn\r\r\x03*S\r"), std::string::npos) << host.sent;
  EXPECT_FALSE(dos_exists("BULLETIN.TMP"));
}

// The working box counts a chain's steps: the stage each command of the
// service's dialogue went out at.
std::vector<int32_t> stages_seen;
void note_stage() { stages_seen.push_back(host_session().stage_counter); }

TEST_F(scripts_fixture, EachStepOfAChainSetsItsStage) {
  struct {
    const char* what;
    std::vector<scripted_service::step> steps;
    int (*chain)();
    std::vector<int32_t> stages;
  } cases[] = {
      {"a letter",
       {{"", "\r\nGEnie?"},
        {"M8004;9\r", "\r\nGE Mail\r\nCommand?", false, note_stage},
        {"TBA\r", "\r\nREADY FOR INPUT\r\n", false, note_stage},
        {"*S\r", "\r\nLetter sent.\r\nCommand?", false, note_stage},
        {"EXI\r", "\r\nGEnie?", false, note_stage}},
       send_queued_mail,
       {STAGE_ASKED, STAGE_LETTER, STAGE_TEXT_SENT, STAGE_LEAVING}},
      {"a bulletin reply",
       {{"*U\r", "\r\nREADY FOR INPUT\r\n", false, note_stage},
        {"\r\x03", "\r\n>", false, note_stage},
        {"*S\r", "", false, note_stage}},
       upload_bulletin_reply,
       {STAGE_ASKED, STAGE_TEXT_SENT, STAGE_STORED}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_letter("B7L14135.OUT", "Hello\n");
    write_dos_file("BULLETIN.TMP", "Thanks.\n");
    host.steps = c.steps;
    host.next = host.searched = 0;
    host.sent.clear();
    stages_seen.clear();
    EXPECT_EQ(c.chain(), 1);
    host.drain();
    EXPECT_EQ(stages_seen, c.stages);
  }
}

// A letter gone from the Out-Basket while the service waits for it: the box
// stays at the stage that looked for its file, until Esc.
TEST_F(scripts_fixture, ALetterGoneMeanwhileLeavesTheBoxAtItsStage) {
  write_letter("B7L14135.OUT", "Hello\n");
  at_prompt();
  host.steps.push_back({"M8004;9\r", "\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n", false, [] { dos_remove("USER1\\B7L14135.OUT"); }});
  stages_seen.clear();
  set_key_wait_hook([](int code) {
    service->pump();
    if (service->next == service->steps.size() && !slot_text(1)[0] && keyboard->script.empty()) {
      note_stage();
      keyboard->push_key(KEY_ESC);
    }
    return session_poll(code);
  });
  EXPECT_EQ(send_queued_mail(), 0);
  ASSERT_FALSE(stages_seen.empty());
  EXPECT_EQ(stages_seen.front(), STAGE_TEXT_OPEN);
}

TEST_F(scripts_fixture, TheIndexListingIsCapturedIntoItsFile) {
  struct {
    const char* what;
    const char* end;  // the host's text that ends the listing
  } cases[] = {
      {"the page's own prompt", "P 8150?"},
      {"the help prompt", "<H>elp?"},
  };
  for (const auto& c : cases) {
    host.steps.clear();
    // sent is emptied at the end of each case. An old searched beyond its new end would make every
    // find fail, and the service would stay silent.
    host.next = host.searched = 0;
    at_prompt();
    host.steps.push_back({"M8150;3\r", "\r\nPress <CR> to start, ^C to stop.?"});
    // The search already stands behind the CR of M8150;3, so this matches the separate Enter that
    // starts the listing.
    host.steps.push_back({"\r", std::string("\r\n001 GE Mail ........ 200\r\n002 Games ........ 800\r\n") + c.end});
    host.steps.push_back({"M1\r", "\r\nGEnie?"});
    // Without this the second case could pass on the file that the first one wrote.
    dos_remove("SYS\\GE_INDEX.TXT");
    EXPECT_EQ(download_service_index(), 1) << c.what;
    host.drain();
    std::string listing = read_text_file("SYS\\GE_INDEX.TXT");
    EXPECT_NE(listing.find("001 GE Mail ........ 200\n002 Games"), std::string::npos) << c.what << listing;
    EXPECT_EQ(host.count("M1\r"), 1) << c.what;
    host.sent.clear();
  }
}

TEST_F(scripts_fixture, AServiceSilentForTwoMinutesEndsTheChain) {
  write_letter("B7L14135.OUT", "Hello\n");
  at_prompt();
  host.steps.push_back({"M8004;9\r", "\r\nCommand?"});  // and then nothing more
  fake_clock clock;
  // Each key wait moves the fake clock on by one second, so the 120 seconds are over after about
  // as many polls, with no real waiting.
  ms_per_poll = 1000;
  EXPECT_EQ(send_queued_mail(), 0);
  EXPECT_NE(reported.find("No answer from the service for 120 seconds"), std::string::npos) << reported;
  EXPECT_TRUE(dos_exists("USER1\\B7L14135.OUT"));
  // Giving up must also empty the slot, or a late answer would start the ended chain again.
  EXPECT_STREQ(slot_text(1), "");
}

TEST_F(scripts_fixture, ALetterEndsOnlyAtAnEndLineAndByeIsNoAbort) {
  EMAILHU = 1;
  host.steps.push_back({"M8004;2\r",
                        "\r\nItem    1234567       Mail      91/07/21        14:05 EDT\r\n"
                        "From:   J.SMITH                          John Smith\r\n"
                        "Sub: Markers\r\n\r\nThe host ends a letter with =END= on a line.\r\nStill text.\r\n"
                        "=END=\r\n\r\nGE Mail?"});
  host.steps.push_back({"BYE\r", "", true});  // the service hangs up after BYE
  EXPECT_EQ(get_new_mail(GET_MAIL_AT_MAIL_PAGE), SCRIPT_DONE);
  EMAILHU = 0;
  EXPECT_EQ(reported, "");
  std::vector<dos_find_entry> letters = dos_find("USER1\\*.INN");
  ASSERT_EQ(letters.size(), 1u);
  std::string text = read_text_file("USER1\\" + letters[0].name);
  EXPECT_NE(text.find("=END= on a line.\nStill text.\n=END="), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 30), "Markers                       ");
}

TEST_F(scripts_fixture, ADamagedLetterGoesUpInPiecesWithoutItsNulBytes) {
  // Counts that are no numbers, a NUL byte, one line of 400 characters.
  std::string rows;
  for (int i = 0; i < 12; ++i) rows += "cc\n";
  write_dos_file("USER1\\B7L14135.OUT",
                 "index\nfive\n" + rows + std::string("B.USER\n\0x\n", 10) + std::string(400, 'y') + "\n");
  at_prompt();
  host.steps.push_back({"M8004;9\r", "\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  host.steps.push_back({"*S\r", "\r\nCommand?"});
  host.steps.push_back({"EXI\r", "\r\nGEnie?"});
  EXPECT_EQ(send_queued_mail(), 1);
  host.drain();
  // The long line goes up in pieces of 157, the NUL byte as a blank.
  EXPECT_NE(host.sent.find("TBA\rB.USER\r x\r"), std::string::npos) << host.sent;
  EXPECT_NE(host.sent.find(std::string(157, 'y') + std::string(157, 'y') + std::string(86, 'y') + "\r"),
            std::string::npos)
      << host.sent;
  EXPECT_EQ(host.sent.find(std::string(1, '\0')), std::string::npos);
  EXPECT_FALSE(dos_exists("USER1\\B7L14135.OUT"));
}

TEST_F(scripts_fixture, ALostCarrierEndsTheWaitForThePrompt) {
  // The service is busy (no prompt yet) and then the line drops.
  host.steps.push_back({"", "\r\nStill listing...\r\nNO CARRIER\r\n"});
  // The wait ends at the lost carrier, long before the 120 seconds of a silent service, and the
  // chain returns 0.
  EXPECT_EQ(download_service_index(), 0);
  EXPECT_NE(reported.find("The line was lost (NO CARRIER)"), std::string::npos) << reported;
  host.drain();
  // The first command is held until a prompt is seen, so nothing was typed into the lost line.
  EXPECT_EQ(host.count("M8150;3"), 0);
}

TEST_F(scripts_fixture, ALetterThatCannotBeDeletedStopsTheSending) {
  write_letter("B7L14135.OUT", "First\n");
  write_letter("B7L14136.OUT", "Second\n");
  at_prompt();
  host.steps.push_back({"M8004;9\r", "\r\nCommand?"});
  host.steps.push_back({"TBA\r", "\r\nREADY FOR INPUT\r\n"});
  // While the service stores it, the letter's file turns into something
  // that cannot be deleted (a directory that is not empty).
  scripted_service::step stored{"*S\r", "\r\nCommand?"};
  stored.before = [] {
    dos_remove("USER1\\B7L14135.OUT");
    dos_mkdir("USER1\\B7L14135.OUT");
    write_dos_file("USER1\\B7L14135.OUT\\KEEP", "x");
  };
  host.steps.push_back(stored);
  host.steps.push_back({"EXI\r", "\r\nGEnie?"});
  int before = sent_counter_get();
  EXPECT_EQ(send_queued_mail(), 0);
  host.drain();
  EXPECT_NE(reported.find("USER1\\B7L14135.OUT was sent but cannot be deleted."), std::string::npos) << reported;
  EXPECT_EQ(host.count("TBA\r"), 1);
  // The stop still leaves the mail page properly with EXI. The second letter is not tried, and the
  // first is not counted although the service has it.
  EXPECT_EQ(host.count("EXI\r"), 1);
  EXPECT_EQ(sent_counter_get(), before);
  EXPECT_TRUE(dos_exists("USER1\\B7L14136.OUT"));
}

TEST_F(scripts_fixture, ThreeLettersGoIntoThreeFilesAndNoLettersIntoNone) {
  std::string listing;
  for (int i = 1; i <= 3; ++i)
    listing += "\r\nItem    305000" + std::to_string(i) + "       Mail      91/07/2" + std::to_string(i) +
               "        14:05 EDT\r\nFrom:   J.SMITH                          John Smith\r\nSub: Letter " +
               std::to_string(i) + "\r\n\r\nText of letter " + std::to_string(i) + ".\r\n=END=\r\n";
  host.steps.push_back({"M8004;2\r", listing + "\r\nNo more new letters.\r\n\r\nGE Mail?"});
  EXPECT_EQ(get_new_mail(GET_MAIL_AT_MAIL_PAGE), SCRIPT_DONE);
  std::vector<dos_find_entry> letters = dos_find("USER1\\*.INN");
  ASSERT_EQ(letters.size(), 3u);
  for (const dos_find_entry& e : letters) {
    std::string text = read_text_file("USER1\\" + e.name);
    EXPECT_EQ(text.substr(text.size() - 5), "=END=") << e.name;
    EXPECT_EQ(text.substr(0, 7), "Letter ") << e.name;  // the index line
  }
  host.steps.push_back({"*R\r", "\r\nYou have no new letters waiting.\r\n\r\nGE Mail?"});
  EXPECT_EQ(get_new_mail(GET_MAIL_HERE), SCRIPT_NO_MAIL);
  EXPECT_EQ(dos_find("USER1\\*.INN").size(), 3u);
}

// Logoff ends the call within 30 seconds whatever the service does: the
// prompt is waited for 5 seconds, then a carriage return nudges the
// service, and 10 seconds later the line is hung up all the same. Esc in
// the wait keeps the call.
TEST_F(scripts_fixture, LogoffEndsTheCallWithinThirtySecondsInEveryState) {
  struct {
    const char* what;
    std::vector<scripted_service::step> steps;
    bool escape;
    int result;
    int returns_sent;  // carriage returns that went to the service
  } cases[] = {
      {"at the prompt", {{"", "\r\nGEnie?"}}, false, 1, 0},
      {"after a break: the return brings the prompt",
       {{"", "\r\nprinting stopped\r\n"}, {"\r", "\r\nGEnie?"}},
       false,
       1,
       1},
      {"a service that never answers", {{"", "\r\nIDLE"}}, false, 1, 1},
      {"Esc keeps the call", {{"", "\r\nno prompt"}}, true, 0, 0},
  };
  for (const auto& c : cases) {
    host.steps = c.steps;
    host.next = host.searched = 0;
    host.sent.clear();
    connected_flag = 1;
    session_text_clear();
    // What the service said before Logoff is in (real time: the pty).
    for (int i = 0; i < 50; ++i) {
      host.pump();
      session_poll(0);
      usleep(2000);
    }
    fake_clock clock;
    ms_per_poll = 1;  // small steps: an answer through the pty comes in time
    if (c.escape) keyboard->push_key(KEY_ESC);
    uint64_t began = clock_ms();
    EXPECT_EQ(end_session(), c.result) << c.what;
    EXPECT_LE(clock_ms() - began, 30000u) << c.what;
    EXPECT_EQ(connected_flag, c.result == 1 ? 0 : 1) << c.what;
    host.drain();
    EXPECT_EQ(host.count("\r"), c.returns_sent) << c.what << ": " << host.sent;
    ms_per_poll = 0;
    keyboard->script.clear();
  }
}
