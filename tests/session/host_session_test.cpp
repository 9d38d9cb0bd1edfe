// The received-byte path: triggers, expect slots, host lines and prompts,
// the session text buffer, type-ahead, and the billing clock's texts.
#include "session/host_session.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "comm/online.h"
#include "comm/serial_line.h"
#include "comm/serial_port.h"
#include "config/settings.h"
#include "fake_clock.h"
#include "host_text_session.h"
#include "platform/screen.h"
#include "session/feature_links.h"
#include "session/text_matcher.h"

namespace {

// The recorders below are plain functions with no context argument, so what they see goes into
// these namespace-level lists. SetUp empties all three before each test that uses the fixture.
std::vector<std::string> lines_written;
using download = std::pair<int, std::string>;  // transfer type, file name
std::vector<download> downloads;
std::vector<std::string> events;

void record_line(int, const char* text) { lines_written.emplace_back(text); }
int record_download(int type, const char* name, const char*, int, int) {
  downloads.emplace_back(type, name);
  return 1;
}

// Starts a host text session with recorders in place of the terminal and the transfer window. The
// globals that the texts and costs depend on (PROMPT, RATE, RATESTAR) are set again for each test,
// so a test may change them freely.
struct host_fixture : ::testing::Test {
  // As a member it is constructed before SetUp runs and destroyed after TearDown, so
  // restart_billing already finds it in place.
  fake_clock clock;
  void SetUp() override {
    use_headless_screen();
    PROMPT = '?';
    RATE = 600;
    RATESTAR = 0;
    start_host_text_session();
    restart_billing();
    lines_written.clear();
    downloads.clear();
    events.clear();
    feature_links.terminal_write = record_line;
    feature_links.start_download = record_download;
  }
  void TearDown() override {
    // The table outlives the fixture. Without this, later tests in the same program would still
    // call these recorders.
    feature_links = feature_link_table{};
    end_host_text_session();
  }
  // Bytes go straight to receive_char with its second argument 0, without a port. A "\n" inside
  // the text is therefore not announced as a line end; a test that wants one calls
  // receive_char('\n', 1) itself. The unsigned loop variable keeps bytes from 0x80 up from turning
  // negative.
  static void feed(const std::string& text) {
    for (unsigned char c : text) receive_char(c, 0);
  }
  // Returns a copy, so the result stays as it was when more bytes change the buffer.
  static std::string session() { return std::string(session_text_now()); }
};

// After a mismatch the matcher must fall back to the longest beginning of the text that the last
// bytes still form, not to nothing. In "NNO CARRIER" the second N fails as the O but is itself a
// new first letter. In "aaaa" the text "aa" ends at the second, third and fourth byte, which makes
// 3; in "abcabcab" the text "abcab" ends at bytes 5 and 8.
TEST(TextMatcher, FindsEveryOccurrenceAlsoAfterAPartialMatch) {
  struct {
    const char* text;
    const char* stream;
    int matches;
  } cases[] = {
      {"NO CARRIER", "NNO CARRIER", 1},
      {"Entering GEnie*Basic Services", "EEntering GEnie*Basic Services", 1},
      {"Command?", "CCommand?", 1},
      {"=END=", "==END=", 1},
      {"=END=", "=END=END=", 2},  // the closing "=" begins the next
      {"aa", "aaaa", 3},          // overlapping occurrences count each
      {"abcab", "abcabcab", 2},
      {"\xE9t\xE9", "\xE9t\xE9\x69t\x69", 1},  // bit 7 compares exactly
      {"Item    ", "Item   Item    ", 1},
      {"", "anything", 0},
  };
  for (const auto& c : cases) {
    // One matcher serves all the cases in turn, so set has to drop the partial match left by the
    // stream before as well as replace the text.
    static text_matcher m;
    m.set(c.text);
    int n = 0;
    // feed gives 1 for a byte that completes an occurrence and 0 otherwise, so the sum is the
    // number of occurrences.
    for (const char* p = c.stream; *p; ++p) n += m.feed(static_cast<uint8_t>(*p));
    EXPECT_EQ(n, c.matches) << c.text << " in " << c.stream;
  }
}

TEST_F(host_fixture, TriggersActOnTheirTexts) {
  const billing_clock& billing = host_session().billing;
  feed("xxNNO CARRIER");
  EXPECT_EQ(connected_flag, 0);
  EXPECT_EQ(host_session().status_changed_flag, 1);
  // The trigger above cleared the flag; the rest of the test goes on as a connected call.
  connected_flag = 1;

  feed("EEntering GEnie*Basic Services");
  EXPECT_EQ(billing.rate_class, RATE_CLASS_BASIC);
  // Each billing text closes the running interval into the bucket of the class in force and starts
  // the next one. Here 10 seconds, then 5, then 20 go to bucket 1 (10, 15, 35). Only "Leaving"
  // changes the class back, so the 3 seconds after it land in bucket 0.
  clock_fake_advance_ms(10000);
  feed("Billing clock stopped");
  EXPECT_EQ(billing.rate_class, RATE_CLASS_BASIC);
  EXPECT_EQ(billing.bucket[1], 10);
  clock_fake_advance_ms(5000);
  feed("Billing clock stopped");  // the second interval goes to class 1 too
  EXPECT_EQ(billing.bucket[1], 15);
  clock_fake_advance_ms(20000);
  feed("Leaving GEnie*Basic Services");
  EXPECT_EQ(billing.rate_class, RATE_CLASS_STANDARD);
  EXPECT_EQ(billing.bucket[1], 35);
  clock_fake_advance_ms(3000);
  feed("Billing clock started");
  EXPECT_EQ(billing.bucket[0], 3);

  // The spacing is part of the texts: one blank after "ready." for YMODEM, two for ZMODEM, and a
  // trailing blank in both. Neither passes on a file name.
  feed("File is ready. Start your YMODEM ");
  feed("File is ready.  Start your ZMODEM ");
  feed("XMODEM File is ready. Start your receive file.");  // no file named yet
  feed("Sub: XMODEM File: old.txt\n");                     // the last one named counts
  // The name ends at the blank, so "more" is not part of it, and it reaches the download in
  // capitals as MAIL0101.TXT.
  feed("Sub: XMODEM File: mail0101.txt more\n");
  feed("XMODEM File is ready. Start your receive file.");
  // Three entries for four transfer texts: the XMODEM one that came before a file was named
  // started nothing.
  EXPECT_EQ(downloads,
            (std::vector<download>{{TRANSFER_YMODEM, ""}, {TRANSFER_ZMODEM, ""}, {TRANSFER_XMODEM, "MAIL0101.TXT"}}));
}

// A line whose call the test drops: the modem's "NO CARRIER" would have gone
// to the transfer protocol, the line itself still knows.
bool call_is_up = true;
// A line that never delivers a byte, so the session can learn of the drop only from call_up and
// not from a text. Sleeping at most 5 ms keeps a repeated read from spinning and a long time-out
// from holding up its caller.
struct droppable_line : serial_line {
  int read(uint8_t*, int, int timeout_ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
    return LINE_TIMEOUT;
  }
  int write(const uint8_t*, int len) override { return len; }
  bool call_up() const override { return call_is_up; }
};
// Returns 1 just as record_download does, so the transfer's result gives no hint of the drop. The
// flag is a global because the line itself has been moved into the port.
int download_during_which_the_line_drops(int, const char*, const char*, int, int) {
  call_is_up = false;
  return 1;
}

// The round without a drop is the control: it shows that a finished transfer alone does not end
// the call.
TEST_F(host_fixture, ACallThatDroppedDuringATransferEndsWithIt) {
  for (bool drops : {false, true}) {
    call_is_up = true;
    ASSERT_EQ(port_open_line(0, std::make_unique<droppable_line>(), 1050, 1050), 1);
    PORT = 0;
    connected_flag = 1;
    feature_links.start_download = drops ? download_during_which_the_line_drops : record_download;
    feed("File is ready.  Start your ZMODEM ");
    EXPECT_EQ(connected_flag, drops ? 0 : 1) << "drops " << drops;
    // Port 0 is opened again in the next round, so it is closed at the end of each.
    port_close(0);
    connected_flag = 0;
  }
}

// With the link null, the trigger has to look before it calls: a call through it would crash
// inside feed, before the expectation is reached.
TEST_F(host_fixture, WithoutTheTransferWindowATransferTriggerStartsNothing) {
  feature_links.start_download = nullptr;
  feed("File is ready.  Start your ZMODEM ");
  EXPECT_TRUE(downloads.empty());
}

// A download the service's text started may take minutes inside one poll
// of the key wait; once it is over, the line has not been silent.
TEST_F(host_fixture, ALongDownloadCountsAsTheLinesActivity) {
  // Moving the fake clock inside the callback makes the transfer last 130 seconds from the
  // session's point of view, all of it within the one receive_char call that completed the
  // trigger.
  feature_links.start_download = [](int, const char*, const char*, int, int) {
    clock_fake_advance_ms(130000);
    return 1;
  };
  last_line_activity = ticks_now();
  feed("File is ready.  Start your ZMODEM ");
  // The last check shows that 121 seconds of silence already count as trouble. The 130 seconds of
  // the transfer would be reported here if its end did not renew last_line_activity.
  EXPECT_EQ(line_trouble(true, true), nullptr);
  clock_fake_advance_ms(121000);
  EXPECT_NE(line_trouble(true, true), nullptr);  // and silence after it still counts
}

void slot_one() { events.push_back("slot 1"); }
void slot_two() { events.push_back("slot 2"); }

TEST_F(host_fixture, SlotsWaitForTheirTextsAndEmptyThemselves) {
  // arm_slot_with_prompt puts the current PROMPT in place of a closing "?". PROMPT is "?" at this
  // point, so the text stays "Command?".
  arm_slot_with_prompt(1, "Command?", slot_one);
  arm_slot(2, "READY", slot_two);
  feed("CCommand?");  // a doubled first letter is still seen
  EXPECT_EQ(events, (std::vector<std::string>{"slot 1"}));
  // A slot is emptied when it fires, which is why the same text fed again adds no event. To wait
  // for it again it must be armed again.
  EXPECT_STREQ(slot_text(1), "");
  feed("Command?");
  EXPECT_EQ(events.size(), 1u);  // once only
  feed("READY");
  EXPECT_EQ(events.back(), "slot 2");

  // The substitution happens at arming: "continue?" is stored as "continue>", so the host's
  // "continue?" no longer matches and "continue>" does.
  PROMPT = '>';
  arm_slot_with_prompt(1, "continue?", slot_one);
  EXPECT_STREQ(slot_text(1), "continue>");
  feed("continue?");
  EXPECT_EQ(events.size(), 2u);
  feed("continue>");
  EXPECT_EQ(events.size(), 3u);
  arm_slot(1, "stop.?", slot_one);  // plain: the "?" stays
  EXPECT_STREQ(slot_text(1), "stop.?");
}

// The trigger for the same text clears connected_flag, so the flag's value at this moment tells
// which of the two ran first.
void slot_before_trigger() { events.push_back(connected_flag ? "slot, still connected" : "slot, after trigger"); }

TEST_F(host_fixture, ABytesCompletingASlotAndATriggerRunsTheSlotFirst) {
  arm_slot(1, "NO CARRIER", slot_before_trigger);
  feed("NO CARRIER");
  EXPECT_EQ(events, (std::vector<std::string>{"slot, still connected"}));
  EXPECT_EQ(connected_flag, 0);
}

// A line is handed on at the byte that ends it, and that byte belongs to it. "<H>elp?" gives "<H>"
// at the closing marker and "elp?" at the prompt. What follows the last end, such as " b" or the
// "y" after 81 characters, stays in assembly and is not written.
TEST_F(host_fixture, HostLinesEndAtPromptsMarkersLineEndsAndEightyOneCharacters) {
  struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"<H>elp?", {"<H>", "elp?"}},
      {"Enter #, <P>revious, or <H>elp?", {"Enter #, <P>", "revious, or <H>", "elp?"}},
      {"Name:", {"Name:"}},
      {"a > b", {"a >"}},  // a lone ">" is a prompt
      {std::string(81, 'x') + "y", {std::string(81, 'x')}},
  };
  for (const auto& c : cases) {
    lines_written.clear();
    reset_host_session_state();
    // The reset puts the terminal state back to TERMINAL_STATE_NONE, in which no lines are
    // assembled, so this has to come after it.
    host_session().terminal_state = TERMINAL_STATE_ACTIVE;
    feed(c.bytes);
    EXPECT_EQ(lines_written, c.lines) << c.bytes;
  }
  lines_written.clear();
  reset_host_session_state();
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  feed("line");
  // The second argument 1 marks a real line end: the newline goes out with the line, and the
  // assembly starts again from empty.
  receive_char('\n', 1);
  EXPECT_EQ(lines_written, (std::vector<std::string>{"line\n"}));
  EXPECT_STREQ(host_line(), "");

  // No terminal yet: nothing is assembled.
  lines_written.clear();
  host_session().terminal_state = TERMINAL_STATE_NONE;
  feed("Name:");
  EXPECT_TRUE(lines_written.empty());
}

// A capture file that says when it is closed.
bool file_closed = false;
// A stdio stream over callbacks (fopencookie), so that an fclose made deep inside a reset can be
// seen from here. The callbacks need no cookie because they use the global flag, which is cleared
// for each new stream.
FILE* file_that_tells_its_close() {
  file_closed = false;
  cookie_io_functions_t io{};
  // Claims all the bytes as written; a smaller count would put the stream into its error state.
  io.write = [](void*, const char*, size_t n) { return static_cast<ssize_t>(n); };
  io.close = [](void*) {
    file_closed = true;
    return 0;
  };
  return fopencookie(nullptr, "w", io);
}

// What a call leaves behind, and which reset forgets it: the desk's, when it
// opens, keeps the armed slots, the billing clock, the flags and the
// terminal's capture; the whole record's forgets everything (and closes
// the capture file).
TEST_F(host_fixture, TheDesksResetAndTheWholeRecordsForgetWhatTheySay) {
  // Each case sets something up with leave, one of the two resets runs, and forgotten tells
  // whether it is gone. The whole record's reset must forget all the cases, the desk's only those
  // with desk_forgets true. Some forgotten probes feed bytes and change the session themselves, so
  // each case gets a fresh session and the probe is called once.
  struct {
    const char* what;
    void (*leave)();
    bool (*forgotten)();
    bool desk_forgets;
  } cases[] = {
      {"a half-matched trigger", [] { feed("NO CARR"); },
       [] {
         // Had the "NO CARR" survived the reset, these three letters would complete "NO CARRIER"
         // and the trigger would clear connected_flag.
         feed("IER");
         return connected_flag == 1;
       },
       true},
      {"a host line being assembled", [] { feed("Page 2"); }, [] { return std::string(host_line()).empty(); }, true},
      {"the host's last byte, an upload request",
       [] {
         // An upload request is the byte together with its time. Both are set, so that it is fresh
         // and only the reset can make it go away.
         host_session().last_host_byte = 'C';
         host_session().last_host_byte_tick = ticks_now();
       },
       [] { return !receiver_asked_for_upload(); }, true},
      {"an armed slot", [] { arm_slot(1, "=END=", slot_one); },
       [] {
         // A surviving slot fires here and then empties itself, so slot_text alone would look the
         // same as after a reset. The empty event list is what tells the two apart.
         feed("=END=");
         return events.empty() && std::string(slot_text(1)).empty();
       },
       false},
      {"the billing clock's buckets and class",
       [] {
         clock_fake_advance_ms(10000);
         close_billing_segment(RATE_CLASS_BASIC);
       },
       [] {
         const billing_clock& b = host_session().billing;
         return b.bucket[0] == 0 && b.rate_class == RATE_CLASS_STANDARD;
       },
       false},
      {"typed-ahead text",
       [] {
         // Buffer, length and state describe one thing and must agree: "X\r" is two characters,
         // armed. The probe asks that all three be cleared.
         std::strcpy(host_session().type_ahead_buffer, "X\r");
         host_session().type_ahead_length = 2;
         host_session().type_ahead_state = TYPE_AHEAD_ARMED;
       },
       [] {
         const host_session_state& call = host_session();
         return !call.type_ahead_buffer[0] && !call.type_ahead_length && call.type_ahead_state == TYPE_AHEAD_OFF;
       },
       true},
      {"the terminal state", [] { host_session().terminal_state = TERMINAL_STATE_BANNERS; },
       [] { return host_session().terminal_state == TERMINAL_STATE_NONE; }, true},
      {"the stage counter", [] { host_session().stage_counter = STAGE_STORED; },
       [] { return host_session().stage_counter == STAGE_NONE; }, true},
      {"the capture's byte count", [] { host_session().capture_count = 5; },
       [] { return host_session().capture_count == 0; }, true},
      {"a script's done flag", [] { host_session().script_done_flag = SCRIPT_RUNNING; },
       [] { return host_session().script_done_flag == SCRIPT_DONE; }, false},
      {"the status-changed flag", [] { connection_changed(); }, [] { return host_session().status_changed_flag == 0; },
       false},
      {"the session text, emptied but kept", [] { feed("Page 200"); },
       [] { return session_text_now().empty() && host_session().session_text.bytes; }, false},
      {"the terminal's capture file, closed",
       [] {
         // The session takes over the stream. The probe checks file_closed besides the null
         // pointer, because a reset that merely dropped the pointer would leak an open file.
         host_session().capture_file = file_that_tells_its_close();
         std::strcpy(host_session().capture_marker, "CAP");
       },
       [] { return !host_session().capture_file && !host_session().capture_marker[0] && file_closed; }, false},
  };
  // SetUp has already started a session, while the loop starts and ends one for each case.
  end_host_text_session();  // each case starts its own
  for (bool whole : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (whole ? ", the whole record" : ", the desk's reset"));
      start_host_text_session();
      events.clear();
      c.leave();
      if (whole) reset_host_session_state();
      else reset_host_session();
      // In the whole-record rounds the expectation is true for every case; in the desk's rounds it
      // is the table's column.
      EXPECT_EQ(c.forgotten(), whole || c.desk_forgets);
      end_host_text_session();
    }
  }
  // TearDown ends a session, so one is started again to keep the pairs even.
  start_host_text_session();
}

TEST_F(host_fixture, TheSessionTextKeepsItsNewerHalfAndNeverPassesItsSize) {
  session_text_buffer& text = host_session().session_text;
  // Fills the buffer directly to the last length it holds before it makes room: 10000 a's and 9998
  // b's. The "c" makes 19999 characters, the oldest 10000 are dropped, and 9998 b's and the "c"
  // remain, which is 9999.
  std::memset(text.bytes, 'a', 10000);
  std::memset(text.bytes + 10000, 'b', 9998);
  text.length = 19998;
  text.bytes[19998] = 0;
  receive_char('c', 0);
  EXPECT_EQ(text.length, 9999);
  EXPECT_EQ(session().substr(0, 3), "bbb");
  EXPECT_EQ(session().back(), 'c');
  receive_char(8, 0);  // a backspace takes one character back
  EXPECT_EQ(text.length, 9998);
  // Seven is odd, so i * 7 taken as a byte runs through all 256 values, backspace and zero among
  // them. The length must stay below the size to leave room for the closing zero.
  for (int i = 0; i < 100000; ++i) {
    receive_char(static_cast<uint8_t>(i * 7), 0);
    ASSERT_LT(text.length, session_text_size);
  }
  session_text_clear();
  // A backspace in an empty buffer must leave the length at 0, not take it to -1.
  receive_char(8, 0);
  EXPECT_EQ(text.length, 0);
}

TEST_F(host_fixture, ScriptCaptureTakesTheTextInsteadOfTheSessionBuffer) {
  host_session_state& call = host_session();
  call.script_capture_file = std::tmpfile();
  // While a script captures, the stage counter goes up by one for each byte stored, so the six
  // letters leave it at 6.
  call.stage_counter = STAGE_NONE;
  feed("letter");
  EXPECT_EQ(session_text_now(), "");
  EXPECT_EQ(call.stage_counter, 6);
  // A stream that was written to must be repositioned or flushed before it is read; the rewind
  // does this and goes back to the first letter.
  std::rewind(call.script_capture_file);
  char got[16] = "";
  EXPECT_EQ(std::fread(got, 1, 6, call.script_capture_file), 6u);
  EXPECT_STREQ(got, "letter");
  close_script_capture();
}

TEST_F(host_fixture, TypeAheadReleasesOneLineAtEachPrompt) {
  host_session_state& call = host_session();
  // One release takes the text up to and including the first "\r" and sends it with "\n" in its
  // place. "C" has no "\r": it goes out as it stands, the buffer is then empty and the state
  // changes to TYPE_AHEAD_RELEASED, after which a further release does nothing.
  std::strcpy(call.type_ahead_buffer, "A\rB\rC");
  call.type_ahead_length = 5;
  call.type_ahead_state = TYPE_AHEAD_ARMED;
  struct {
    const char* released;
    const char* left;
    int state;
  } steps[] = {{"A\n", "B\rC", TYPE_AHEAD_ARMED}, {"B\n", "C", TYPE_AHEAD_ARMED}, {"C", "", TYPE_AHEAD_RELEASED}};
  for (const auto& s : steps) {
    lines_written.clear();
    release_type_ahead();
    ASSERT_EQ(lines_written.size(), 1u);
    EXPECT_EQ(lines_written[0], s.released);
    EXPECT_STREQ(call.type_ahead_buffer, s.left);
    EXPECT_EQ(call.type_ahead_length, static_cast<int>(std::strlen(s.left)));
    EXPECT_EQ(call.type_ahead_state, s.state);
  }
  // Released lines are put into the session text as well as on the terminal.
  EXPECT_EQ(session(), "A\nB\nC");
  lines_written.clear();
  release_type_ahead();  // released, not armed: nothing
  EXPECT_TRUE(lines_written.empty());
}

// A typed-ahead line goes at the host's prompt: the prompt character, ":"
// or a ">" that does not close a marker of one or two characters.
TEST_F(host_fixture, TypeAheadGoesAtPromptsAndNotAtMarkers) {
  struct {
    const char* host_text;
    bool released;
  } cases[] = {
      {"Command?", true},       {"Name:", true}, {"a > b", true}, {"<H>elp", false},
      {"<Q1>uit", false},       {"<ABC>", true}, {"<>", true},    {"Enter #, <P>revious", false},
      {"Page 200 <NX>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_text);
    // The reset clears the typed-ahead text and the terminal state, so both are set up after it.
    reset_host_session_state();
    host_session_state& call = host_session();
    call.terminal_state = TERMINAL_STATE_ACTIVE;
    std::strcpy(call.type_ahead_buffer, "X\r");
    call.type_ahead_length = 2;
    call.type_ahead_state = TYPE_AHEAD_ARMED;
    feed(c.host_text);
    // "X\r" is one whole line, so a release leaves the buffer empty; unchanged text means that no
    // prompt was seen.
    EXPECT_STREQ(call.type_ahead_buffer, c.released ? "" : "X\r");
  }
}

// The count is cut down, not rounded, to the largest unit that still fits six places. 1000000 /
// 1024 is 976.56 and shows as 976K. 102399999 bytes are just under 100000K; one byte more would
// need seven places with its K, so it is shown in units of 1048576 bytes as 97M.
TEST(CaptureCount, FitsItsSixPlacesAtEverySize) {
  struct {
    int32_t bytes;
    const char* shown;
  } cases[] = {
      {0, "     0"},         {999999, "999999"},    {1000000, "  976K"},
      {102399999, "99999K"}, {102400000, "   97M"}, {INT32_MAX, " 2047M"},
  };
  for (const auto& c : cases) {
    char text[16];
    format_capture_count(text, sizeof text, c.bytes);
    EXPECT_STREQ(text, c.shown) << c.bytes;
  }
}

// Rates are in cents an hour. Bucket 0 is charged at RATE, bucket 1 at RATESTAR, and the open
// segment at the rate of the current class. In the fourth case 3600 + 3600 seconds at 1000 cents
// give 7200 * 1000 / 3600 = 2000 cents, or $20.00. The stars mark the basic class, and blanks
// stand in their places for the standard one.
TEST_F(host_fixture, CostAndConnectTimeTexts) {
  struct {
    int rate_class;
    int32_t bucket0, bucket1, segment;
    uint16_t rate, rate_star;
    const char* cost;
  } cases[] = {
      {RATE_CLASS_STANDARD, 0, 0, 1800, 600, 0, " $03.00 "},
      {RATE_CLASS_STANDARD, 630, 0, 0, 600, 0, " $01.05 "},
      {RATE_CLASS_BASIC, 630, 0, 0, 600, 0, "*$01.05*"},
      {RATE_CLASS_BASIC, 0, 3600, 3600, 600, 1000, "*$20.00*"},
      {RATE_CLASS_STANDARD, 0, 0, 0, 600, 0, " $00.00 "},
      // The largest rate for the longest session: no overflow.
      {RATE_CLASS_STANDARD, INT32_MAX, INT32_MAX, INT32_MAX, 65535, 65535, "$1172794506"},
      // Eight places: the markers, then the cents give way to the dollars.
      {RATE_CLASS_STANDARD, 0, 0, 600, 60000, 0, "$100.00"},
      {RATE_CLASS_BASIC, 0, 0, 600, 0, 60000, "$100.00"},
      {RATE_CLASS_STANDARD, 0, 0, 36000, 60000, 0, "$6000.00"},
      {RATE_CLASS_STANDARD, 0, 0, 360000, 60000, 0, "$60000"},
      {RATE_CLASS_BASIC, 0, 0, 599, 0, 60000, "*$99.83*"},
  };
  billing_clock& billing = host_session().billing;
  for (const auto& c : cases) {
    // The class is set before the cost is computed because it decides which rate the open segment
    // gets.
    billing.rate_class = static_cast<int16_t>(c.rate_class);
    billing.bucket[0] = c.bucket0;
    billing.bucket[1] = c.bucket1;
    RATE = c.rate;
    RATESTAR = c.rate_star;
    char text[32];
    // The sum needs 64 bits: in the largest case the seconds times the rate are far beyond 32 bits
    // before the division by 3600.
    int64_t cents = session_cost_cents(c.segment);
    EXPECT_GE(cents, 0);
    format_cost_text(text, sizeof text, cents, c.rate_class);
    EXPECT_STREQ(text, c.cost);
  }
  struct {
    int32_t seconds;
    const char* text;
  } times[] = {{0, "0:00:00"}, {59, "0:00:59"}, {3725, "1:02:05"}, {36000, "10:00:00"}};
  for (const auto& t : times) {
    char text[32];
    format_connect_time(text, sizeof text, t.seconds);
    EXPECT_STREQ(text, t.text);
  }
  // The arguments are clock ticks, about 18.2 to the second, and parts of a second are dropped:
  // 182 ticks are 10 seconds, 181 only 9. Across the wrap the unsigned difference of 0xFFFFFFF0
  // and 0x10 is still 32 ticks, or 1 second.
  EXPECT_EQ(seconds_between(0, 182), 10);
  EXPECT_EQ(seconds_between(0, 181), 9);
  EXPECT_EQ(seconds_between(0xFFFFFFF0u, 0x10u), 1);  // across the wrap
}

// The generator starts from a fixed value, so a failure comes back on the next run with the same
// bytes. The line-end flag is drawn from other bits of x and is set about once in 97 bytes.
TEST_F(host_fixture, HostileBytesNeverOverrunAnything) {
  arm_slot(1, "Item    ", slot_one);
  arm_slot(2, "=END=", slot_two);
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    receive_char(static_cast<uint8_t>(x >> 16), (x >> 8) % 97 == 0);
    // Checked after each byte and not just at the end, so a failure stops at the byte that broke
    // the limit.
    ASSERT_LE(std::strlen(host_line()), 81u);
    ASSERT_LT(host_session().session_text.length, session_text_size);
  }
  for (const std::string& l : lines_written) ASSERT_LE(l.size(), 81u);
}

}  // namespace

namespace {

// Keeps the text of every flushed screen that shows a waiting box.
struct box_recorder : headless_backend {
  // One entry for each flush during which the box was on the screen, oldest first.
  std::vector<std::string> boxes;
  void flush(const text_screen& s) override {
    headless_backend::flush(s);
    std::string box = screen_rect_text(2, 60, 6, 17);
    if (box.find("*WAITING*") != std::string::npos) boxes.push_back(box);
  }
};

TEST_F(host_fixture, TheWaitingBoxShowsItsCounter) {
  auto backend = std::make_unique<box_recorder>();
  // Taken before the move, since the screen owns the backend afterwards. The reference holds for
  // as long as that backend stays installed.
  box_recorder& shown = *backend;
  screen_install_backend(std::move(backend));
  session_text_clear();
  EXPECT_EQ(wait_for_prompt(42), 0);  // the backend answers Esc
  // An assertion and not an expectation, because front() on an empty vector is undefined.
  ASSERT_FALSE(shown.boxes.empty());
  EXPECT_NE(shown.boxes.front().find("     42"), std::string::npos) << shown.boxes.front();
}

}  // namespace

// The service's XMODEM receiver asks with "C" while ORU still asks for the
// file's name: a "C" that was the host's last byte, within five seconds,
// lets the upload start at once; any byte after it, or more time, does not.
TEST_F(host_fixture, AnUploadRequestIsTheHostsLastByteForFiveSeconds) {
  // sv[1] plays the host; sv[0] is both the reading and the writing side of the port's line.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // The fixture's SetUp does not set PORT, so the test puts it back itself.
  const int saved_port = PORT;
  PORT = BOARD_PORT;
  ASSERT_EQ(port_open_line(BOARD_PORT, line_from_fds(sv[0], sv[0], true), 1050, 1050), 1);
  // The bytes cross the socket in real time, whatever the fake clock says. The first loop waits up
  // to a second (200 times 5 ms) for them to reach the port, the second polls until the session
  // has taken them all.
  auto host_sends = [&](const std::string& text) {
    ASSERT_EQ(write(sv[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    for (int i = 0; i < 200 && port_status(BOARD_PORT, PORT_STATUS_RX_EMPTY) == 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (port_status(BOARD_PORT, PORT_STATUS_RX_EMPTY) != 1) session_poll(0);
  };
  // The cases build on each other and must stay in this order. The second and third send nothing
  // and let the first one's "C" grow older: after 4 seconds it still counts, after 4 + 2 = 6 it is
  // past the five.
  struct {
    const char* what;
    std::string text;
    int wait_ms;
    bool asked;
  } cases[] = {
      {"the receiver's request", "Start your XMODEM upload now.\r\nC", 0, true},
      {"still, four seconds on", "", 4000, true},
      {"too old", "", 2000, false},
      {"a C inside the text", "\r\nABC\r\n", 0, false},
      {"a C the text goes on after", "C\r\nCommand?", 0, false},
  };
  for (const auto& c : cases) {
    if (!c.text.empty()) host_sends(c.text);
    clock_fake_advance_ms(c.wait_ms);
    EXPECT_EQ(receiver_asked_for_upload(), c.asked) << c.what;
  }
  reset_host_session();
  EXPECT_FALSE(receiver_asked_for_upload()) << "a new call starts with no request";
  port_close(BOARD_PORT);
  PORT = saved_port;
  close(sv[1]);
}
