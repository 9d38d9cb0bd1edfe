// A board's offline mail directory: letters stored from packets, the rows a
// list shows, and the replies waiting for the next REP packet.
#include "mail/board_mail_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dosfile.h"
#include "platform/user_slot.h"
#include "test_dir.h"

namespace {

qwk_message letter(int conference, long number, const std::string& subject, const std::string& text) {
  qwk_message m;
  m.conference = conference;
  m.number = number;
  m.from = "SYSOP";
  m.to = "ALL";
  m.subject = subject;
  m.date = "12-31-26";
  m.time = "23:59";
  m.text = text;
  return m;
}

qwk_packet packet_of(int messages) {
  qwk_packet p;
  p.board_name = "Test Board";
  p.bbs_id = "TESTBBS";
  p.conferences = {{0, "Main"}, {300, "Far Away"}};
  for (int i = 1; i <= messages; ++i)
    p.messages.push_back(letter(i % 2 ? 0 : 300, i, "Letter " + std::to_string(i), "Text of " + std::to_string(i)));
  return p;
}

struct board_fixture : ::testing::Test {
  scratch_dir root;
  std::string dir;
  void SetUp() override {
    set_current_user(1);
    dos_mkdir("USER1");
    dir = board_mail_dir("oRu Demo Board");
    ASSERT_FALSE(dir.empty());
  }
};

TEST_F(board_fixture, DirectoriesAreTheBoardsOwn) {
  EXPECT_TRUE(dos_is_dir(dir));
  EXPECT_EQ(board_mail_dir("oRu Demo Board"), dir) << "the same board finds its directory again";
  EXPECT_NE(board_mail_dir("oRu Demo Board!"), dir) << "names differing only in punctuation keep apart";
  EXPECT_NE(board_mail_dir("***").find("BOARD-"), std::string::npos);
}

TEST_F(board_fixture, PacketsBecomeLettersOnceAndKeepTheirWholeFields) {
  qwk_packet p = packet_of(3);
  p.messages[1].subject = "A subject far longer than the twenty-five characters of a header";
  p.messages[1].kludges = {"@MSGID: 2.TESTBBS"};
  p.messages[1].text = "Line one\n\nLine three";
  qwk_message killed = letter(0, 99, "Gone", "x");
  killed.active = false;
  p.messages.push_back(killed);
  std::string error;
  EXPECT_EQ(store_qwk_packet(dir, p, error), 3) << error;
  EXPECT_EQ(board_letter_count(dir), 3);
  EXPECT_EQ(store_qwk_packet(dir, p, error), 0) << "a packet read twice adds nothing";
  EXPECT_EQ(board_letter_count(dir), 3);

  auto rows = read_board_rows(dir, 0, 16);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].conference, 300);
  EXPECT_EQ(rows[1].number, 2);
  EXPECT_EQ(rows[1].status, '*');
  EXPECT_EQ(rows[1].subject, p.messages[1].subject);
  qwk_message back;
  ASSERT_TRUE(read_board_letter(dir, rows[1], back));
  EXPECT_EQ(back.subject, p.messages[1].subject);
  EXPECT_EQ(back.text, "Line one\n\nLine three");
  EXPECT_EQ(back.date, "12-31-26");
  EXPECT_EQ(back.time, "23:59");
  ASSERT_EQ(back.kludges.size(), 1u);

  std::string id;
  std::vector<qwk_conference> confs;
  ASSERT_TRUE(read_board_conferences(dir, id, confs));
  EXPECT_EQ(id, "TESTBBS");
  EXPECT_EQ(conference_name(confs, 300), "Far Away");
  EXPECT_EQ(conference_name(confs, 5), "Conference 5");
}

TEST_F(board_fixture, TenThousandLettersAreListedByThePageShown) {
  std::string error;
  ASSERT_EQ(store_qwk_packet(dir, packet_of(10000), error), 10000) << error;
  EXPECT_EQ(board_letter_count(dir), 10000);
  auto last = read_board_rows(dir, 9990, 16);
  ASSERT_EQ(last.size(), 10u);
  EXPECT_EQ(last.back().number, 10000);
  EXPECT_EQ(last.front().subject, "Letter 9991");
  ASSERT_TRUE(set_board_row_status(dir, 5000, ' '));
  EXPECT_EQ(read_board_rows(dir, 5000, 1)[0].status, ' ');
  EXPECT_EQ(read_board_rows(dir, 5001, 1)[0].status, '*');
  EXPECT_TRUE(read_board_rows(dir, 10000, 16).empty());
}

TEST_F(board_fixture, RepliesWaitUntilTheirUploadIsComplete) {
  std::string error;
  std::vector<std::string> packed;
  qwk_reply r;
  r.conference = 300;
  r.to = "SYSOP";
  r.from = "DEMO USER";
  r.subject = "Re: Letter 2";
  r.reference = 2;
  r.text = "Thanks\nfor the letter";
  ASSERT_TRUE(queue_board_reply(dir, r));
  EXPECT_EQ(pack_board_replies(dir, error, packed), "") << "no packet read yet: the BBSID is not known";
  EXPECT_FALSE(error.empty());
  ASSERT_EQ(store_qwk_packet(dir, packet_of(2), error), 2);
  r.subject = "Second";
  ASSERT_TRUE(queue_board_reply(dir, r));
  std::string rep = pack_board_replies(dir, error, packed);
  ASSERT_FALSE(rep.empty()) << error;
  EXPECT_EQ(std::filesystem::path(rep).filename(), "TESTBBS.REP");
  EXPECT_EQ(packed.size(), 2u);

  std::string id;
  std::vector<qwk_reply> sent;
  ASSERT_TRUE(read_rep_packet(rep, id, sent, error)) << error;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].subject, "Re: Letter 2") << "replies go in the order written";
  EXPECT_EQ(sent[0].conference, 300);
  EXPECT_EQ(sent[0].reference, 2);
  EXPECT_EQ(sent[0].text, "Thanks\nfor the letter");

  r.subject = "Written while the upload ran";
  ASSERT_TRUE(queue_board_reply(dir, r));
  board_replies_sent(dir, packed);
  auto left = queued_board_replies(dir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].subject, "Written while the upload ran");
}

}  // namespace
