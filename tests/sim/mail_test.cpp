#include "sim_fixture.h"

using sim_mail = sim_test;

namespace {

// The columns every reader of a received letter takes its fields from.
std::string cols(const std::string& line, size_t from, size_t to) {
  if (line.size() <= from) return "";
  std::string s = line.substr(from, to - from + 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find("\r\n", at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 2;
  }
  return out;
}

}  // namespace

TEST_F(sim_mail, letters_are_listed_in_the_reader_columns) {
  sim_letter l = letter("O.USER", "Lunch on Friday", {"Shall we meet at noon", "", "at the usual place."});
  l.item = 3141592;
  l.cc.push_back({"O.USER", "Other User"});
  ASSERT_EQ(sim_deliver(dir.path, "T.USER", l), 3141592);
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8004;2\r");
  ASSERT_TRUE(c->expect("Item    "));
  c->mark -= 8;
  std::string text = c->upto("=END=\r\n");
  EXPECT_EQ(text,
            "Item    3141592   Sent on       91/07/21   at   14:05 EDT\r\n"
            "From:   O.USER                          Other User\r\n"
            "To:     T.USER                          Test User\r\n"
            "\r\n"
            "cc:     O.USER                          Other User\r\n"
            "\r\n"
            "Sub: Lunch on Friday\r\n"
            "\r\n"
            "Shall we meet at noon\r\n"
            "\r\n"
            "at the usual place.\r\n"
            "=END=\r\n");
  std::vector<std::string> lines = lines_of(text);
  EXPECT_EQ(cols(lines[0], 8, 14), "3141592");
  EXPECT_EQ(cols(lines[0], 32, 33), "91");
  EXPECT_EQ(cols(lines[0], 35, 36), "07");
  EXPECT_EQ(cols(lines[0], 38, 39), "21");
  EXPECT_EQ(cols(lines[0], 48, 49), "14");
  EXPECT_EQ(cols(lines[0], 51, 52), "05");
  EXPECT_EQ(cols(lines[1], 8, 19), "O.USER");
  EXPECT_EQ(cols(lines[1], 40, 69), "Other User");
  EXPECT_EQ(cols(lines[6], 5, 34), "Lunch on Friday");
  // After the last letter: no further "Item    " before the page's prompt.
  std::string tail = c->upto("<H>elp?");
  EXPECT_EQ(tail.find("Item    "), std::string::npos);
  EXPECT_NE(tail.find("No more new letters."), std::string::npos);
  // Read letters are not new any more.
  c->send("*R\r");
  EXPECT_EQ(c->upto("<H>elp?"), "\r\nYou have no new letters waiting.\r\n\r\nEnter #, <P>revious, or <H>elp?");
}

TEST_F(sim_mail, no_letters_waiting) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8004;2\r");
  std::string text = c->upto("<H>elp?");
  EXPECT_NE(text.find("\r\nYou have no new letters waiting.\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Item"), std::string::npos);
}

// The upload as the mail desk sends it: recipient, blank, tagged subject,
// carbon copies, text, then "*S" and a break; the letter comes back.
TEST_F(sim_mail, upload_to_oneself_and_fetch_it_back) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8004;9\r");
  ASSERT_TRUE(c->expect("Command?"));
  c->send("TBA\r");
  ASSERT_TRUE(c->expect("READY FOR INPUT"));
  c->send("T.USER\r \rRound trip               ORU10\r*ACC,BLIND,O.USER\rFirst line\r \rLast line\r");
  c->send("\r*S\r\x03");
  std::string reply = c->upto("Command?");
  EXPECT_NE(reply.find("Letter sent to 2 addresses as item"), std::string::npos) << reply;
  c->send("EXI\r");
  ASSERT_TRUE(c->expect("<H>elp?"));
  c->send("M8004;2\r");
  ASSERT_TRUE(c->expect("Item    "));
  std::string got = c->upto("=END=");
  EXPECT_NE(got.find("From:   T.USER                          Test User\r\n"
                     "To:     T.USER                          Test User\r\n\r\n"
                     "Sub: Round trip               ORU10\r\n\r\n"
                     "First line\r\n \r\nLast line\r\n=END="),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find("cc:"), std::string::npos) << "a blind copy is not shown";
  std::vector<sim_letter> other = sim_mailbox(dir.path, "O.USER");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].subject, "Round trip               ORU10");
  EXPECT_TRUE(other[0].is_new);
}

TEST_F(sim_mail, recipients_lists_and_unknown_addresses) {
  struct tcase {
    const char* upload;  // the lines after "TBA"
    const char* report;  // in the answer
    int to_other;        // letters O.USER gets
    const char* shown;   // in the letter T.USER reads back (empty: none)
  } cases[] = {
      {"O.USER\r \rPlain\rtext\r", "Letter sent to 1 address as item", 1, ""},
      {" \r \rTo the list              ORU10\r*ATO,T.USER,O.USER\rList: Friends                         *FRIENDS\r\rHi "
       "all\r",
       "Letter sent to 2 addresses", 1, "List: Friends\r\n\r\nHi all\r\n=END="},
      {"T.USER\r \rCopied\r*ACC,O.USER\rtext\r", "Letter sent to 2 addresses", 1,
       "cc:     O.USER                          Other User\r\n\r\nSub: Copied"},
      {"NOSUCH\r \rLost\rtext\r",
       "NOSUCH is not a GE Mail address; not sent there.\r\nLetter not sent: no valid address.", 0, ""},
      {"NOSUCH,T.USER\r \rHalf\rtext\r", "NOSUCH is not a GE Mail address", 0, "Sub: Half"},
  };
  for (const tcase& t : cases) {
    scratch_dir fresh;
    ASSERT_TRUE(sim_add_account(fresh.path, {"XTX00001", "SECRET", "T.USER", "Test User", '?', 0}));
    ASSERT_TRUE(sim_add_account(fresh.path, {"XTX00002", "OTHER", "O.USER", "Other User", '?', 0}));
    sim_client c(sim_connect_embedded(fresh.path, options));
    ASSERT_TRUE(log_on(c));
    c.send("M8004;9\r");
    ASSERT_TRUE(c.expect("Command?"));
    c.send("TBA\r");
    ASSERT_TRUE(c.expect("READY FOR INPUT"));
    c.send(std::string(t.upload) + "\r*S\r\x03");
    std::string reply = c.upto("Command?");
    EXPECT_NE(reply.find(t.report), std::string::npos) << t.upload << "\n" << reply;
    EXPECT_EQ(static_cast<int>(sim_mailbox(fresh.path, "O.USER").size()), t.to_other) << t.upload;
    if (*t.shown) {
      c.send("EXI\r*R\r");
      std::string got = c.upto("No more new letters.");
      EXPECT_NE(got.find(t.shown), std::string::npos) << t.upload << "\n" << got;
    }
  }
}

// A break during the typing gives the editor prompt, where *S sends.
TEST_F(sim_mail, break_then_send_at_the_editor_prompt) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8004;9\rTBA\r");
  ASSERT_TRUE(c->expect("READY FOR INPUT"));
  c->send("O.USER\r \rBreak first\rtext\r\r\x03");
  ASSERT_TRUE(c->expect("or RETURN to go on typing>"));
  c->send("*S\r");
  EXPECT_TRUE(c->expect("Letter sent to 1 address"));
  EXPECT_TRUE(c->expect("Command?"));
  ASSERT_EQ(sim_mailbox(dir.path, "O.USER").size(), 1u);
  EXPECT_EQ(sim_mailbox(dir.path, "O.USER")[0].text, std::vector<std::string>{"text"});
}

TEST_F(sim_mail, index_read_by_item_and_delete) {
  sim_letter l = letter("O.USER", "Numbered", {"body"});
  l.item = 3050777;
  ASSERT_GT(sim_deliver(dir.path, "T.USER", l), 0);
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8004;1\r");
  std::string index = c->upto("<H>elp?");
  EXPECT_NE(index.find(" 3050777  O.USER        91/07/21  Numbered"), std::string::npos) << index;
  c->send("3\r");
  ASSERT_TRUE(c->expect("Item number:"));
  c->send("3050777\r");
  EXPECT_TRUE(c->expect("Sub: Numbered"));
  c->send("4\r");
  ASSERT_TRUE(c->expect("Item number to delete:"));
  c->send("3050777\r");
  EXPECT_TRUE(c->expect("Item 3050777 deleted."));
  EXPECT_TRUE(sim_mailbox(dir.path, "T.USER").empty());
}

TEST_F(sim_mail, command_prompt_help_and_unknown_commands) {
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M8004;9\r");
  ASSERT_TRUE(c->expect("Command?"));
  c->send("HEL\r");
  EXPECT_TRUE(c->expect("TBA   upload a letter"));
  ASSERT_TRUE(c->expect("Command?"));
  c->send("XYZ\r");
  EXPECT_TRUE(c->expect("Unknown command.  HEL lists the commands.\r\nCommand?"));
  c->send("\x03");  // a break at the prompt is nothing to do
  c->send("EXI\r");
  EXPECT_EQ(c->upto("<H>elp?"), "\r\nEnter #, <P>revious, or <H>elp?");
}
