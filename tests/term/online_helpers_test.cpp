// The Chat/RTC command list and the bulletin reply editor on a headless
// screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "comm/online.h"
#include "session/host_session.h"
#include "snapshot_screen.h"
#include "platform/dosfile.h"
#include "platform/sound.h"
#include "platform/user_slot.h"
#include "term/bulletin_reply.h"
#include "term/chat_commands.h"
#include "test_dir.h"

namespace {

TEST(chat_commands, HowEachCommandEnds) {
  struct end_case {
    int entry;
    const char* text;
  };
  const end_case cases[] = {
      {0, "/BLA\r"}, {1, "/BYE\r"}, {2, "/CAL "},     {14, "/RAI\r"},
      {17, "/SCR "}, {21, "/STA "}, {22, "/STA *\r"}, {33, "/XSQ\r"},
  };
  for (const end_case& c : cases) EXPECT_EQ(chat_command_text(chat_commands[c.entry]), c.text) << c.entry;
  for (const chat_command& c : chat_commands) {
    EXPECT_LE(strlen(c.text), 40u) << c.text;
    EXPECT_TRUE(c.text[11] == '-' || c.text[11] == '+' || c.text[11] == '*') << c.text;
  }
}

TEST(chat_commands, ListGivesTheChosenCommand) {
  snapshot_backend& keys = use_snapshot_screen();
  keys.snap();
  keys.push_keys({KEY_DOWN, KEY_DOWN, KEY_ENTER});
  std::string out = "stale";
  EXPECT_EQ(run_chat_commands(out), 3);
  EXPECT_EQ(out, "/CAL ");
  ASSERT_EQ(keys.snaps.size(), 1u);
  std::vector<std::string> rows = dump_rows(keys.snaps[0]);
  // 22 rows at row 1, column 37, inside the frame.
  EXPECT_NE(rows[0].find("Chat/RTC Command"), std::string::npos) << keys.snaps[0];
  EXPECT_EQ(rows[1].find("│ BLAnk      - add blank line"), 36u) << keys.snaps[0];
  EXPECT_NE(rows[22].find(" STAtus cc  + see users on channel cc"), std::string::npos) << keys.snaps[0];
  EXPECT_NE(rows[23].find("└"), std::string::npos);

  // The list scrolls to the entries below; Esc gives nothing.
  for (int i = 0; i < 30; ++i) keys.push_key(KEY_DOWN);
  keys.push_key(KEY_ENTER);
  EXPECT_EQ(run_chat_commands(out), 31);
  EXPECT_EQ(out, "/XNO\r");
  keys.push_key(KEY_ESC);
  EXPECT_EQ(run_chat_commands(out), 0);
  EXPECT_EQ(out, "");
}

TEST(chat_commands, TallScreenShowsEveryEntry) {
  snapshot_backend& keys = use_snapshot_screen();
  keys.rows = 50;
  ASSERT_EQ(screen_set_mode(0x203), 1);
  keys.snap();
  for (int i = 0; i < 22; ++i) keys.push_key(KEY_DOWN);
  keys.push_key(KEY_ENTER);
  std::string out;
  EXPECT_EQ(run_chat_commands(out), 23);
  EXPECT_EQ(out, "/STA *\r");
  std::vector<std::string> rows = dump_rows(keys.snaps.at(0));
  ASSERT_GE(rows.size(), 36u);
  EXPECT_NE(rows[34].find(" XSQuelch   - exit squelch"), std::string::npos) << keys.snaps[0];
  EXPECT_NE(rows[35].find("└"), std::string::npos) << keys.snaps[0];
}

// The bulletin reply with a session text that ends at the service's prompt.
struct bulletin_reply : ::testing::Test {
  scratch_dir dir;
  snapshot_backend* keys = nullptr;
  uint8_t text[session_text_size] = {};
  session_text_buffer saved_text = host_session().session_text;
  int16_t saved_connected = connected_flag;

  void SetUp() override {
    set_current_user(1);
    dos_mkdir("USER1");
    keys = &use_snapshot_screen();
    sound_record_on(true);
    sound_record_clear();
    host_session().session_text.bytes = text;
    at_prompt("Enter #, <H>elp, <E>xit\r\n?>");
    connected_flag = 1;
  }
  void TearDown() override {
    sound_record_on(false);
    host_session().session_text = saved_text;
    connected_flag = saved_connected;
  }
  void at_prompt(const std::string& s) {
    memcpy(text, s.data(), s.size());
    host_session().session_text.length = static_cast<uint16_t>(s.size());
  }
  int warnings() {
    int n = 0;
    for (const played_tone& t : sound_record()) n += t.frequency_hz == 100 && t.duration_ms == 180;
    return n;
  }
  std::string shot(size_t i) { return i < keys->snaps.size() ? keys->snaps[i] : std::string(); }
};

TEST_F(bulletin_reply, AwayFromAPromptOnlyWarns) {
  at_prompt("Reading message 4 of 12\r\n");
  keys->snap();
  run_bulletin_reply();
  EXPECT_EQ(warnings(), 1);
  EXPECT_EQ(shot(0).find("Reply Bulletin Board"), std::string::npos);
  host_session().session_text.length = 0;
  run_bulletin_reply();
  EXPECT_EQ(warnings(), 2);
}

TEST_F(bulletin_reply, SendNowWritesTheReplyWithItsMacros) {
  write_file(dir.path + "/USER1/KEYB_MAC.101", "Regards,\r\nJoe\r\n");
  keys->push_text("Thanks for the tip.");
  keys->push_key(KEY_ENTER);
  keys->push_key(KEY_ALT_F1);
  keys->snap();
  keys->push_key(KEY_ALT_S);
  run_bulletin_reply();
  ASSERT_EQ(keys->snaps.size(), 1u);
  EXPECT_NE(shot(0).find("Reply Bulletin Board"), std::string::npos);
  EXPECT_NE(shot(0).find("│Regards,"), std::string::npos) << shot(0);
  EXPECT_NE(shot(0).find("Bulletins"), std::string::npos);
  EXPECT_EQ(file_bytes("BULLETIN.TMP"), "Thanks for the tip.\r\nRegards,\r\nJoe\r\n");
}

TEST_F(bulletin_reply, SendNowNeedsAConnectionAndEscAsksFirst) {
  connected_flag = 0;
  keys->push_text("draft");
  keys->push_key(KEY_ALT_S);  // refused
  keys->push_key(KEY_ESC);
  keys->snap();               // the question
  keys->push_text("N");       // stay
  keys->push_key(KEY_TAB);    // Bulletins
  keys->push_key(KEY_TAB);    // Load Text
  keys->push_key(KEY_TAB);    // Send Now
  keys->push_key(KEY_ENTER);  // refused again
  keys->push_key(KEY_ESC);
  keys->push_text("Y");
  run_bulletin_reply();
  ASSERT_EQ(keys->snaps.size(), 1u);
  EXPECT_NE(shot(0).find("Do you REALLY Want to Leave?"), std::string::npos) << shot(0);
  EXPECT_GE(warnings(), 2);
  EXPECT_FALSE(dos_exists("BULLETIN.TMP"));
}

}  // namespace

namespace {

TEST_F(bulletin_reply, LoadTextFillsTheReplyFromAFile) {
  std::string before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  write_file(dir.path + "/REPLY.TXT", "Written offline.\r\nSecond line.\r\n");
  keys->push_key(KEY_ALT_L);
  keys->push_keys({KEY_ALT_F, key_for_char('o'), KEY_ENTER});  // its file list, Ok
  keys->snap();
  keys->push_key(KEY_ALT_S);
  run_bulletin_reply();
  std::filesystem::current_path(before);
  ASSERT_EQ(keys->snaps.size(), 1u);
  EXPECT_NE(shot(0).find("│Written offline."), std::string::npos) << shot(0);
  EXPECT_EQ(file_bytes("BULLETIN.TMP"), "Written offline.\r\nSecond line.\r\n\r\n");
}

}  // namespace
