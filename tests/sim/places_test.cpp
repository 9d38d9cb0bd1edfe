// Bulletin boards, the index listing, the conference, settings and billing texts.
#include "sim_fixture.h"

using sim_places = sim_test;

TEST_F(sim_places, bulletin_board_reply_is_posted) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M615;1\r");
  ASSERT_TRUE(c->expect("0 messages on this board."));
  ASSERT_TRUE(c->expect("Q quit>"));
  // What the bulletin reply sends: "*U", the lines, a carriage return and a break.
  c->send("*U\r");
  ASSERT_TRUE(c->expect("READY FOR INPUT"));
  c->send("Thanks for the new files.\r \rThey work fine.\r\r\x03");
  ASSERT_TRUE(c->expect(">"));
  c->send("*S\r");
  EXPECT_TRUE(c->expect("Message 1 posted."));
  ASSERT_TRUE(c->expect("Q quit>"));
  std::vector<sim_board_post> posts = sim_board(dir.path, "615");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].from, "T.USER");
  EXPECT_EQ(posts[0].text, (std::vector<std::string>{"Thanks for the new files.", " ", "They work fine."}));
  c->send("R\r");
  EXPECT_TRUE(c->expect("Message 1   From T.USER"));
  EXPECT_TRUE(c->expect("They work fine.\r\n"));
  c->send("Q\r");
  EXPECT_TRUE(c->expect("<H>elp?"));
}

TEST_F(sim_places, bulletin_reply_cancelled_posts_nothing) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8001;1\r*U\r");
  ASSERT_TRUE(c->expect("READY FOR INPUT"));
  c->send("never mind\r\x03");
  ASSERT_TRUE(c->expect("go on typing>"));
  c->send("*Q\r");
  EXPECT_TRUE(c->expect("Cancelled."));
  EXPECT_TRUE(sim_board(dir.path, "150").empty());
}

namespace {

struct product_block {
  std::vector<std::string> lines;
};

}  // namespace

// The listing as the index download captures it: blocks of labelled lines.
TEST_F(sim_places, index_listing_in_block_format) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8150;3\r");
  ASSERT_TRUE(c->expect("stop.?"));
  EXPECT_EQ(c->got.substr(c->mark - 53), "Press RETURN to start the listing, or BREAK to stop.?");
  c->send("\r");
  std::string listing = c->upto("<H>elp?");
  ASSERT_EQ(listing.find("<timeout"), std::string::npos);
  size_t prompt_line = listing.rfind("\r\n");
  EXPECT_NE(listing.substr(prompt_line).find("P 8150"), std::string::npos);
  const char* labels[] = {"Product       : ", "Keyword       : ", "Category      : ", "Page #        : ",
                          "GE Mail       : ", "Surcharge     : ", "Star*Service  : ", "Description:"};
  std::vector<std::string> lines;
  for (size_t at = 0; at < listing.size();) {
    size_t nl = listing.find("\r\n", at);
    if (nl == std::string::npos) break;
    lines.push_back(listing.substr(at, nl - at));
    at = nl + 2;
  }
  int blocks = 0;
  std::vector<std::string> pages;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 80u) << lines[i];
    if (lines[i].rfind("Product       :", 0) != 0) continue;
    ++blocks;
    ASSERT_LT(i + 9, lines.size());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(lines[i + k].rfind(labels[k], 0), 0u) << lines[i + k];
    pages.push_back(lines[i + 3].substr(16));
    EXPECT_LE(pages.back().size(), 4u);
    EXPECT_EQ(lines[i + 8][0], ' ') << "the first description line is indented";
    size_t j = i + 8;
    while (j < lines.size() && lines[j].rfind("--------------------", 0) != 0) ++j;
    EXPECT_LT(j, lines.size()) << "block " << blocks << " has its end line";
  }
  EXPECT_GE(blocks, 200);
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(std::adjacent_find(pages.begin(), pages.end()), pages.end()) << "page numbers are unique";
  EXPECT_NE(listing.find("Page #        : 615\r\n"), std::string::npos);
  // The same seed gives the same listing.
  EXPECT_EQ(sim_generate_listing(5, 50), sim_generate_listing(5, 50));
  EXPECT_NE(sim_generate_listing(5, 50), sim_generate_listing(6, 50));
}

TEST_F(sim_places, a_break_stops_the_listing) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8150;3\r");
  ASSERT_TRUE(c->expect("stop.?"));
  c->send("\r");
  ASSERT_TRUE(c->expect("Product       :"));
  c->send("\x03");
  std::string rest = c->upto("<H>elp?");
  EXPECT_NE(rest.find("<BREAK> Listing stopped."), std::string::npos);
  EXPECT_LT(rest.size(), sim_product_listing(dir.path, options.seed).size() / 2);
}

TEST_F(sim_places, billing_texts_on_moves_in_and_out_of_basic) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  struct tcase {
    const char* move;
    const char* text;  // expected before the menu, or empty for none
  } cases[] = {{"M100\r", "\r\nEntering GEnie*Basic Services\r\n"},
               {"M200\r", ""},
               {"M615\r", "\r\nLeaving GEnie*Basic Services\r\n"},
               {"M150\r", ""},
               {"P\r", ""},
               {"P\r", "\r\nEntering GEnie*Basic Services\r\n"}};
  for (const tcase& t : cases) {
    c->send(t.move);
    std::string page = c->upto("<H>elp?");
    if (*t.text) EXPECT_EQ(page.rfind(t.text, 0), 0u) << t.move << page;
    else EXPECT_EQ(page.find("GEnie*Basic Services\r\n\r\n"), std::string::npos) << t.move << page;
  }
}

TEST_F(sim_places, prompt_character_and_page_length_settings) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M905;2\r");
  ASSERT_TRUE(c->expect("New prompt character (RETURN keeps it):"));
  c->send(">\r");
  ASSERT_TRUE(c->expect("(RETURN keeps it):"));
  c->send("5\r");
  ASSERT_TRUE(c->expect("Settings saved."));
  EXPECT_TRUE(c->expect("<H>elp>"));
  sim_account a;
  ASSERT_TRUE(sim_find_account(dir.path, "XTX00001", a));
  EXPECT_EQ(a.prompt, '>');
  EXPECT_EQ(a.page_length, 5);
  c->send("M8004;9\r");
  EXPECT_TRUE(c->expect("Command>"));
  c->send("EXI\rHEL\r");
  // Help is longer than five lines: it pauses.
  EXPECT_TRUE(c->expect("Press RETURN for more, or BREAK to stop>"));
  c->send("\r");
  for (int more = 0; more < 3 && !c->expect("BYE        log off", 300); ++more) c->send("\r");
  EXPECT_NE(c->got.find("BYE        log off"), std::string::npos);
  ASSERT_TRUE(c->expect("<H>elp>"));
  // The next logon uses the prompt character too.
  c->send("Hello\r");
  ASSERT_TRUE(c->expect("U#="));
  c->send("XTX00001,SECRET\r");
  EXPECT_TRUE(c->expect("Press RETURN to continue>"));
}

TEST_F(sim_places, password_change) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M905;1\rSECRET\rNEWPASS\rNEWPASS\r");
  EXPECT_TRUE(c->expect("Password changed."));
  c->send("M905;1\rWRONG\r");
  EXPECT_TRUE(c->expect("That is not your password."));
  // A password the logon line could never match (it loses blanks at its ends).
  for (const char* unmatchable : {"BLANKS \r", " BLANKS\r"}) {
    c->send(std::string("M905;1\rNEWPASS\r") + unmatchable + unmatchable);
    EXPECT_TRUE(c->expect("without blanks at either end.")) << unmatchable;
  }
  c->send("Hello\r");
  ASSERT_TRUE(c->expect("U#="));
  c->send("XTX00001,SECRET\r");
  EXPECT_TRUE(c->expect("Invalid user ID or password."));
  c->send("XTX00001,NEWPASS\r");
  EXPECT_TRUE(c->expect(" waiting."));
}

// Every command of the conference's command list gets its answer.
TEST_F(sim_places, conference_answers_the_slash_commands) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M615;2\r");
  ASSERT_TRUE(c->expect("/EXI leaves"));
  struct tcase {
    const char* command;
    const char* answer;
  } cases[] = {
      {"/BLA", "Blank line mode on."},
      {"/XBL", "Blank line mode off."},
      {"/CAL 12", "Job 12 (PCFAN) has been called."},
      {"/CAL 99", "Job 99 is not on line."},
      {"/CAL 123456789012345678901234567890", "is not on line."},
      {"/CHA 2", "You are now on channel 2."},
      {"/CHA 77", "Channels are 1 to 40."},
      {"/ECH", "Echo mode on."},
      {"/XEC", "Echo mode off."},
      {"/HAN tester", "Your handle is now TESTER."},
      {"/JOB", "Job numbers are shown."},
      {"/XJO", "Job numbers are no longer shown."},
      {"/KNO 5", "You knock on the door of room 5."},
      {"/MON 3", "Monitoring channel 3."},
      {"/XMO", "Monitor mode off."},
      {"/NAM PCFAN", "Name PCFAN added to your address."},
      {"/NOS 12", "Job 12 can no longer send you messages."},
      {"/XNO", "Nosend mode off."},
      {"/PRI 7", "Private conversation with SYSOP.JIM begun."},
      {"/XPR", "Private mode off."},
      {"/RAI", "Your hand is raised"},
      {"/ROL 2D6", "TESTER rolls 2D6 and gets"},
      {"/ROL 0D1", "Roll 1 to 10 dice"},
      {"/ROO 9", "You are now in room 9."},
      {"/SCR 1234", "Scramble mode on."},
      {"/XSC", "Scramble mode off."},
      {"/SEN 7 hello", "Message sent to job 7."},
      {"/SHO PCFAN", "PCFAN is job 12."},
      {"/SQU 12", "Job 12 squelched."},
      {"/XSQ", "Squelch mode off."},
      {"/STA 1", "Users on channel 1"},
      {"/STA *", "NIGHTOWL"},
      {"/TIM", "It is "},
      {"/USE", "There are 5 users in the conference."},
      {"/WHO 19", "Job 19 is MODEM.MAGE."},
      {"/FOO", "Unknown command /FOO."},
  };
  for (const tcase& t : cases) {
    c->send(std::string(t.command) + "\r");
    EXPECT_TRUE(c->expect(t.answer)) << t.command;
  }
  c->send("/NAM\r/CHA 1\r/ECH\rhello all\r");
  EXPECT_TRUE(c->expect("(TESTER) hello all\r\n"));
  c->send("/EXI\r");
  EXPECT_TRUE(c->expect("Leaving the conference."));
  EXPECT_TRUE(c->expect("<H>elp?"));
  c->send("M150;2\r/BYE\r");
  EXPECT_TRUE(c->expect("Goodbye."));
  EXPECT_TRUE(c->expect_closed());
}

TEST_F(sim_places, moves_help_and_wrong_entries) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  struct tcase {
    const char* typed;
    const char* answer;
  } cases[] = {
      {"HEL", "M<page>    move to a page"},
      {"M4711", "Page 4711 is not available."},
      {"M1;99", "There is no choice 99 on this page."},
      {"FROBNICATE", "Invalid entry.  Please try again."},
      {"IBMPC", "IBM PC RoundTable\r\n\r\n 1. IBM PC Bulletin Board"},
      {"TOP", "Page 1\r\n"},
      {"1", "Page 100\r\n"},
      {"4", "What's New on GEnie"},
      {"M110;2", "Keywords"},
  };
  for (const tcase& t : cases) {
    c->send(std::string(t.typed) + "\r");
    std::string text = c->upto("<H>elp?");
    EXPECT_NE(text.find(t.answer), std::string::npos) << t.typed << "\n" << text;
  }
}
