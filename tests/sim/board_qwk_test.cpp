// The demo board's offline mail: its packet read back as ORU reads packets,
// and an uploaded REP packet's replies in the next packet.
#include "sim/board_qwk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mail/qwk_packet.h"
#include "sim/sim.h"

namespace {

struct world_dir {
  std::string path;
  world_dir() {
    char tmpl[] = "/tmp/oru-board-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~world_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(DemoBoardMail, PacketsCarryTheBaseAndRepliesJoinIt) {
  world_dir w;
  std::string packet = sim_board_packet(w.path, w.path, "Demo User");
  ASSERT_FALSE(packet.empty());
  qwk_packet p;
  std::string error;
  ASSERT_TRUE(read_qwk_packet(packet, p, error)) << error;
  EXPECT_EQ(p.bbs_id, sim_board_bbs_id);
  EXPECT_EQ(p.board_name, sim_demo_board_name);
  EXPECT_EQ(p.user, "DEMO USER");
  ASSERT_EQ(p.conferences.size(), 3u);
  const size_t seeded = p.messages.size();
  ASSERT_GE(seeded, 3u);

  std::vector<qwk_reply> replies(3);
  replies[0].conference = 300;
  replies[0].to = "RETRO FAN";
  replies[0].subject = "Re: 2400 baud memories";
  replies[0].reference = 1;
  replies[0].text = "Me too.\nEvery night.";
  replies[1] = replies[0];
  replies[1].subject = "Second";
  replies[2] = replies[0];
  replies[2].conference = 42;  // no such conference here: left out
  std::string rep = w.path + "/DEMOBRD.REP";
  ASSERT_TRUE(write_rep_packet(rep, sim_board_bbs_id, replies, error)) << error;
  EXPECT_EQ(sim_board_post_replies(w.path, rep, "Demo User"), 2);

  ASSERT_TRUE(read_qwk_packet(sim_board_packet(w.path, w.path, "Demo User"), p, error)) << error;
  ASSERT_EQ(p.messages.size(), seeded + 2);
  const qwk_message& a = p.messages[seeded];
  EXPECT_EQ(a.conference, 300);
  EXPECT_EQ(a.number, 2) << "the next number of its conference";
  EXPECT_EQ(a.from, "DEMO USER");
  EXPECT_EQ(a.reference, 1);
  EXPECT_EQ(a.text, "Me too.\nEvery night.");
  EXPECT_EQ(p.messages[seeded + 1].number, 3);

  std::string other = w.path + "/OTHER.REP";
  ASSERT_TRUE(write_rep_packet(other, "OTHERBBS", replies, error));
  EXPECT_EQ(sim_board_post_replies(w.path, other, "Demo User"), -1) << "a packet for another board";
  EXPECT_EQ(sim_board_post_replies(w.path, w.path + "/MISSING.REP", "Demo User"), -1);
}

}  // namespace
