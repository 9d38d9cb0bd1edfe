#include "sim_fixture.h"

using sim_logon = sim_test;

// The whole exchange from the wake-up to the first menu, byte for byte.
TEST_F(sim_logon, exchange_byte_for_byte) {
  auto c = dial();
  c->send(std::string("HHH\r\0", 5));
  ASSERT_TRUE(c->expect("U#="));
  EXPECT_EQ(c->got, "\r\nU#=");
  c->send(std::string("XTX00001,SECRET\r\0", 17));
  ASSERT_TRUE(c->expect("continue?"));
  EXPECT_EQ(c->got.substr(5),
            "\r\n\r\nGEnie(R) General Electric Network for Information Exchange\r\n"
            "Copyright (C) 1991 General Electric Information Services\r\n"
            "\r\n"
            "Welcome, Test User.\r\n"
            "\r\n"
            "GE Mail - You have no letters waiting.\r\n"
            "\r\n"
            "*** GEnie Announcements ***\r\n"
            " 1. New to GEnie? Visit the GENIEus RoundTable for help ..........M150\r\n"
            " 2. IBM PC RoundTable: new programs in the Software Library ......M615;3\r\n"
            " 3. Real-Time Conference tonight with the IBM PC staff ...........M615;2\r\n"
            " 4. GE Mail can send XMODEM mail files to every member ...........M200\r\n"
            " 5. The Index of Services lists every product with its page ......M8150\r\n"
            " 6. Set your prompt character and page length ....................M905\r\n"
            "\r\n"
            "Press RETURN to continue?");
  size_t before = c->got.size();
  c->send("\r");
  ASSERT_TRUE(c->expect("<H>elp?"));
  EXPECT_EQ(c->got.substr(before),
            "\r\n"
            "GEnie                                TOP                                Page 1\r\n"
            "TOP\r\n"
            "\r\n"
            " 1. GEnie*Basic Services\r\n"
            " 2. GE Mail\r\n"
            " 3. Computing RoundTables\r\n"
            " 4. GENIEus RoundTable (new members)\r\n"
            " 5. Set Options\r\n"
            " 6. Index of Services\r\n"
            " 7. Using GEnie\r\n"
            " 8. Logoff\r\n"
            "\r\n"
            "Enter #, <P>revious, or <H>elp?");
}

// The keyword lines of the announcements carry their page move from column 67
// on, and the first "*" of the logon text starts the announcement list.
TEST_F(sim_logon, keyword_lines_end_in_page_moves_at_column_67) {
  auto c = dial();
  c->send("HHH\r");
  ASSERT_TRUE(c->expect("U#="));
  c->send("XTX00001,SECRET\r");
  std::string text = c->upto("continue?");
  size_t star = text.find('*');
  ASSERT_NE(star, std::string::npos);
  EXPECT_EQ(text.find(" waiting."), text.rfind(" waiting.")) << "one mail notice";
  EXPECT_LT(text.find(" waiting."), star);
  int keyword_lines = 0;
  size_t at = text.find("\r\n", star);
  while (at != std::string::npos) {
    size_t next = text.find("\r\n", at + 2);
    if (next == std::string::npos) break;
    std::string line = text.substr(at + 2, next - at - 2);
    if (line.size() > 4 && line[0] == ' ' && line[2] == '.') {
      ++keyword_lines;
      ASSERT_GT(line.size(), 67u) << line;
      EXPECT_LE(line.size(), 78u) << line;
      EXPECT_EQ(line[65], '.') << line;
      EXPECT_EQ(line[66], 'M') << line;
    }
    at = next;
  }
  EXPECT_EQ(keyword_lines, 6);
}

TEST_F(sim_logon, mail_waiting_notice_is_upper_case) {
  ASSERT_GT(sim_deliver(dir.path, "T.USER", letter("O.USER", "Hi", {"hello"})), 0);
  auto c = dial();
  c->send("HHH\r");
  ASSERT_TRUE(c->expect("U#="));
  c->send("XTX00001,SECRET\r");
  std::string text = c->upto("continue?");
  EXPECT_NE(text.find("GE Mail - You have 1 new letter WAITING.\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" waiting."), std::string::npos);
}

TEST_F(sim_logon, wrong_password_is_refused_and_asked_again) {
  auto c = dial();
  c->send("HHH\r");
  ASSERT_TRUE(c->expect("U#="));
  struct attempt {
    const char* line;
  } wrong[] = {{"XTX00001,secret"}, {"NOBODY,SECRET"}};
  for (const attempt& a : wrong) {
    c->send(std::string(a.line) + "\r");
    std::string reply = c->upto("U#=");
    EXPECT_EQ(reply, "\r\nInvalid user ID or password.  Please try again.\r\n\r\nU#=") << a.line;
  }
  c->send("xtx00001,SECRET\r");  // the ID is not case-sensitive
  EXPECT_TRUE(c->expect(" waiting."));
}

TEST_F(sim_logon, three_wrong_passwords_drop_the_line) {
  auto c = dial();
  c->send("HHH\r");
  ASSERT_TRUE(c->expect("U#="));
  c->send("XTX00001,A\rXTX00001,B\rXTX00001,C\r");
  EXPECT_TRUE(c->expect("Too many invalid attempts.  Disconnecting.\r\n"));
  EXPECT_TRUE(c->expect_closed());
}

TEST_F(sim_logon, nothing_happens_before_the_wake_up) {
  auto c = dial();
  c->send("ATDT\r+++hello\rHH\r");
  c->pump(100);
  EXPECT_EQ(c->got, "");
  c->send("HHH\r");
  EXPECT_TRUE(c->expect("U#="));
}

// A page in the logon line is where the call starts after the announcements.
TEST_F(sim_logon, logon_page_starts_the_call_there) {
  struct tcase {
    const char* line;
    const char* shows;
  } cases[] = {
      {"XTX00001,SECRET,615", "Page 615\r\nIBM PC RoundTable\r\n"},
      {"XTX00001,SECRET,M200", "Entering GEnie*Basic Services\r\n\r\nGEnie"},
      {"XTX00001,SECRET,IBMPC", "Page 615"},
      {"XTX00001,SECRET,4711", "Page 4711 is not available; starting at the TOP page."},
  };
  for (const tcase& t : cases) {
    auto c = dial();
    c->send("HHH\r");
    ASSERT_TRUE(c->expect("U#="));
    c->send(std::string(t.line) + "\r");
    ASSERT_TRUE(c->expect("continue?")) << t.line;
    c->send("\r");
    std::string page = c->upto("<H>elp?");
    EXPECT_NE(page.find(t.shows), std::string::npos) << t.line << "\n" << page;
  }
}

TEST_F(sim_logon, hello_signs_on_another_user_in_the_same_call) {
  ASSERT_GT(sim_deliver(dir.path, "O.USER", letter("T.USER", "For you", {"text"})), 0);
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("Hello\r");
  std::string between = c->upto("U#=");
  EXPECT_NE(between.find("Connect time 0 hr 00 min for XTX00001."), std::string::npos) << between;
  EXPECT_EQ(between.find("Goodbye"), std::string::npos);
  c->send("XTX00002,OTHER\r");
  std::string text = c->upto("continue?");
  EXPECT_NE(text.find("Welcome, Other User."), std::string::npos);
  EXPECT_NE(text.find("1 new letter WAITING."), std::string::npos);
  c->send("\rM8004;2\r");
  EXPECT_TRUE(c->expect("Sub: For you"));
}

TEST_F(sim_logon, bye_logs_off_and_hangs_up) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("BYE\r");
  EXPECT_TRUE(c->expect("Thank you for using GEnie.  Goodbye.\r\n"));
  EXPECT_TRUE(c->expect_closed());
}
