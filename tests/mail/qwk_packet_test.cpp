// QWK packets and REP packets: built here from the published block layout
// (not with the code under test), read by the code, and REP packets the code
// writes read back here block for block.
#include "mail/qwk_packet.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "test_dir.h"

namespace {

constexpr char PI = static_cast<char>(0xE3);

// A header block written field by field at its offsets.
std::string header(char status, const std::string& number, const std::string& to, const std::string& from,
                   const std::string& subject, long blocks, int conference, const std::string& reference = "",
                   unsigned char active = 225) {
  std::string h(128, ' ');
  auto put = [&](size_t at, size_t len, const std::string& v) {
    h.replace(at, std::min(len, v.size()), v.substr(0, len));
  };
  h[0] = status;
  put(1, 7, number);
  put(8, 8, "12-31-26");
  put(16, 5, "23:59");
  put(21, 25, to);
  put(46, 25, from);
  put(71, 25, subject);
  put(108, 8, reference);
  put(116, 6, std::to_string(blocks));
  h[122] = static_cast<char>(active);
  h[123] = static_cast<char>(conference & 0xFF);
  h[124] = static_cast<char>(conference >> 8);
  return h;
}

// Text blocks for lines, each ended by 0xE3, padded with blanks.
std::string text_blocks(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + PI;
  t.resize((t.size() + 127) / 128 * 128, ' ');
  return t;
}

std::string message(char status, const std::string& number, const std::string& to, const std::string& from,
                    const std::string& subject, int conference, const std::vector<std::string>& lines) {
  std::string body = text_blocks(lines);
  return header(status, number, to, from, subject, static_cast<long>(body.size() / 128 + 1), conference) + body;
}

std::string notice() { return std::string("Produced by a test").append(128 - 18, ' '); }

const char CONTROL[] =
    "Test Board\r\nSomewhere, XX\r\n555-0100\r\nThe Sysop\r\n00000,TESTBBS\r\n12-31-2026,23:59:00\r\nA USER\r\n"
    "\r\n0\r\n3\r\n2\r\n0\r\nMain Board\r\n7\r\nLocal Chat\r\n1000\r\nA Far Conference\r\n"
    "WELCOME\r\nNEWS\r\nGOODBYE\r\n";

std::string zip_of(const scratch_dir& dir, const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& members) {
  std::string path = dir.path + "/" + name;
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(z, nullptr);
  for (const auto& [n, bytes] : members) {
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    EXPECT_GE(zip_file_add(z, n.c_str(), s, ZIP_FL_OVERWRITE), 0) << n;
  }
  EXPECT_EQ(zip_close(z), 0);
  return path;
}

TEST(QwkPacket, ControlFileGivesTheBoardAndItsConferences) {
  qwk_packet p;
  std::string error;
  ASSERT_TRUE(parse_qwk_control(CONTROL, p, error)) << error;
  EXPECT_EQ(p.board_name, "Test Board");
  EXPECT_EQ(p.bbs_id, "TESTBBS");
  EXPECT_EQ(p.user, "A USER");
  ASSERT_EQ(p.conferences.size(), 3u);
  EXPECT_EQ(p.conferences[2].number, 1000);
  EXPECT_EQ(p.conferences[2].name, "A Far Conference");
  EXPECT_TRUE(p.problems.empty());

  // LF lines read the same; a short file is no packet; a count larger than
  // the list is read as far as it goes and said.
  std::string lf = CONTROL;
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  qwk_packet q;
  ASSERT_TRUE(parse_qwk_control(lf, q, error));
  EXPECT_EQ(q.conferences.size(), 3u);
  EXPECT_FALSE(parse_qwk_control("Board\r\nCity\r\n", q, error));
  qwk_packet r;
  ASSERT_TRUE(parse_qwk_control("B\nC\nP\nS\n0,ID\nD\nU\n\n0\n1\n9999\n1\nOne\n", r, error));
  EXPECT_EQ(r.conferences.size(), 1u);
  EXPECT_FALSE(r.problems.empty());
}

TEST(QwkPacket, MessagesGiveEveryHeaderFieldAndTheirText) {
  std::string full25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // fills the field to its last column
  std::vector<std::string> long_text;
  for (int i = 0; i < 60; ++i)
    long_text.push_back("Line " + std::to_string(i) + " of a letter that takes many blocks.");
  std::string dat = notice() + message(' ', "1", "ALL", "SOMEONE", "Hello", 0, {"First line", "", "Third line"}) +
                    message('*', "1234567", full25, full25, full25, 1000, long_text) +
                    header('-', "3", "X", "Y", "Killed", 1, 300, "1", 226);
  qwk_packet p;
  parse_qwk_messages(dat, "", p);
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_TRUE(p.problems.empty());
  const qwk_message& a = p.messages[0];
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(a.to, "ALL");
  EXPECT_EQ(a.from, "SOMEONE");
  EXPECT_EQ(a.subject, "Hello");
  EXPECT_EQ(a.date, "12-31-26");
  EXPECT_EQ(a.time, "23:59");
  EXPECT_EQ(a.text, "First line\n\nThird line");
  EXPECT_FALSE(a.is_private);
  const qwk_message& b = p.messages[1];
  EXPECT_EQ(b.number, 1234567);
  EXPECT_EQ(b.to, full25);
  EXPECT_EQ(b.from, full25);
  EXPECT_EQ(b.subject, full25);
  EXPECT_EQ(b.conference, 1000) << "the conference is a 16-bit number";
  EXPECT_TRUE(b.is_private);
  std::string joined;
  for (size_t i = 0; i < long_text.size(); ++i) joined += (i ? "\n" : "") + long_text[i];
  EXPECT_EQ(b.text, joined);
  const qwk_message& c = p.messages[2];
  EXPECT_EQ(c.conference, 300);
  EXPECT_EQ(c.reference, 1);
  EXPECT_FALSE(c.active);
  EXPECT_EQ(c.text, "");
}

TEST(QwkPacket, LongFieldsFromHeadersDatAndKludgeLines) {
  std::string dat = notice() +
                    message(' ', "1", "ALL", "SOMEONE", "A subject cut at twenty-f", 0,
                            {"@VIA: HUB", "@MSGID: 1.2@TESTBBS", "Body"}) +
                    message(' ', "2", "SHORT", "ME", "Short", 0,
                            {"To: A Name Far Longer Than Twenty-Five Characters",
                             "Subject: The whole long subject line", "", "Body two"});
  // The first message's header starts at byte 128 (hex 80).
  std::string headers =
      "[80]\nUtf8: false\nSubject: A subject cut at twenty-five characters, whole\nSender: Someone Long\n";
  qwk_packet p;
  parse_qwk_messages(dat, headers, p);
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].subject, "A subject cut at twenty-five characters, whole");
  EXPECT_EQ(p.messages[0].from, "Someone Long");
  EXPECT_EQ(p.messages[0].to, "ALL");
  EXPECT_EQ(p.messages[0].text, "Body");
  ASSERT_EQ(p.messages[0].kludges.size(), 2u);
  EXPECT_EQ(p.messages[0].kludges[1], "@MSGID: 1.2@TESTBBS");
  EXPECT_EQ(p.messages[1].to, "A Name Far Longer Than Twenty-Five Characters");
  EXPECT_EQ(p.messages[1].subject, "The whole long subject line");
  EXPECT_EQ(p.messages[1].text, "Body two");
}

TEST(QwkPacket, DamagedBlockCountsAreReadPastAndSaid) {
  struct {
    const char* what;
    std::string dat;
    size_t messages;
    std::string last_text;
  } cases[] = {
      {"a count running past the end is cut there",
       notice() + header(' ', "1", "A", "B", "C", 50, 0) + text_blocks({"only one block"}), 1, "only one block"},
      {"a garbage count is passed over and the next message read",
       notice() + header(' ', "1", "A", "B", "C", 1, 0).replace(116, 6, "x1y2  ") +
           message(' ', "2", "A", "B", "C", 0, {"next"}),
       1, "next"},
      {"a count of 0 is passed over",
       notice() + header(' ', "1", "A", "B", "C", 0, 0) + message(' ', "2", "A", "B", "C", 0, {"after"}), 1, "after"},
      {"a file not ending on a block", notice() + message(' ', "1", "A", "B", "C", 0, {"whole"}) + "tail", 1, "whole"},
  };
  for (auto& c : cases) {
    qwk_packet p;
    parse_qwk_messages(c.dat, "", p);
    ASSERT_EQ(p.messages.size(), c.messages) << c.what;
    EXPECT_EQ(p.messages.back().text, c.last_text) << c.what;
    EXPECT_FALSE(p.problems.empty()) << c.what;
  }
}

TEST(QwkPacket, RandomBytesAndManyTinyMessagesStayBounded) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string dat(128 * (2 + rng() % 40), ' ');
    for (char& ch : dat) ch = static_cast<char>(rng());
    if (round % 2) dat.replace(128 + 116, 6, std::to_string(rng() % 5));
    qwk_packet p;
    parse_qwk_messages(dat, dat.substr(0, 300), p);
    for (const auto& m : p.messages) EXPECT_LE(m.text.size(), static_cast<size_t>(QWK_MAX_TEXT_BYTES));
  }
  std::string dat = notice();
  std::string one = header(' ', "1", "A", "B", "C", 1, 3);
  for (int i = 0; i < 100000; ++i) dat += one;
  qwk_packet p;
  parse_qwk_messages(dat, "", p);
  EXPECT_EQ(p.messages.size(), 100000u);
}

TEST(QwkPacket, ArchivesAreReadByMemberNameOnly) {
  scratch_dir dir;
  std::string dat = notice() + message(' ', "1", "ALL", "SYSOP", "Welcome", 7, {"Hi"});
  std::string good = zip_of(dir, "GOOD.QWK", {{"CONTROL.DAT", CONTROL}, {"messages.dat", dat}, {"1.NDX", "xxxxx"}});
  qwk_packet p;
  std::string error;
  ASSERT_TRUE(read_qwk_packet(good, p, error)) << error;
  EXPECT_EQ(p.bbs_id, "TESTBBS");
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].conference, 7);

  // Members with paths are read for their names and nothing is written anywhere.
  std::string sneaky =
      zip_of(dir, "SNEAKY.QWK", {{"../CONTROL.DAT", CONTROL}, {"/tmp/x/MESSAGES.DAT", dat}, {"../../evil", "x"}});
  ASSERT_TRUE(read_qwk_packet(sneaky, p, error)) << error;
  EXPECT_EQ(p.messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/evil"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/x/MESSAGES.DAT"));

  std::string no_messages = zip_of(dir, "HALF.QWK", {{"CONTROL.DAT", CONTROL}});
  EXPECT_FALSE(read_qwk_packet(no_messages, p, error));
  EXPECT_NE(error.find("MESSAGES.DAT"), std::string::npos) << error;
  write_file(dir.path + "/NOTZIP.QWK", "this is not an archive");
  EXPECT_FALSE(read_qwk_packet(dir.path + "/NOTZIP.QWK", p, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(read_qwk_packet(dir.path + "/MISSING.QWK", p, error));
}

// A machine without libzip: each routine that opens or writes an archive
// says so (naming the library), writes nothing, and works again once the
// library is there.
TEST(QwkPacket, WithoutLibzipPacketsFailWithAMessageAndNothingIsWritten) {
  scratch_dir dir;
  std::string dat = notice() + message(' ', "1", "ALL", "SYSOP", "Hello", 0, {"Hi"});
  std::string packet = zip_of(dir, "GOOD.QWK", {{"CONTROL.DAT", CONTROL}, {"MESSAGES.DAT", dat}});
  std::string written = dir.path + "/TESTBBS.REP";
  struct {
    const char* what;
    std::function<bool(std::string&)> run;
  } cases[] = {
      {"read a packet",
       [&](std::string& e) {
         qwk_packet p;
         return read_qwk_packet(packet, p, e);
       }},
      {"write replies", [&](std::string& e) { return write_rep_packet(written, "TESTBBS", {qwk_reply{}}, e); }},
      {"read replies back",
       [&](std::string& e) {
         std::string id;
         std::vector<qwk_reply> r;
         return read_rep_packet(packet, id, r, e);
       }},
      {"write a packet",
       [&](std::string& e) {
         return write_qwk_archive(written, {{"CONTROL.DAT", CONTROL}}, e);
       }},
  };
  for (const auto& c : cases) {
    library_stand_in(QWK_ZIP_LIBRARY, "libzip-not-installed.so.4");
    std::string error;
    EXPECT_FALSE(c.run(error)) << c.what;
    EXPECT_NE(error.find("libzip.so.4 cannot be loaded"), std::string::npos) << c.what << ": " << error;
    struct stat st {};
    EXPECT_NE(stat(written.c_str(), &st), 0) << c.what << " wrote a file";
    library_stand_in(QWK_ZIP_LIBRARY, "");
  }
  qwk_packet p;
  std::string error;
  EXPECT_TRUE(read_qwk_packet(packet, p, error)) << error;
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].subject, "Hello");
}

TEST(RepPacket, WrittenBlockForBlockAsTheLayoutSays) {
  std::vector<qwk_reply> replies(2);
  replies[0].conference = 300;
  replies[0].to = "SYSOP";
  replies[0].from = "A USER";
  replies[0].subject = "Re: Welcome";
  replies[0].reference = 12;
  replies[0].text = "Thanks!\nSecond line";
  replies[0].date = "01-02-27";
  replies[0].time = "10:11";
  replies[1].conference = 7;
  replies[1].to = "ALL";
  replies[1].from = "A USER";
  replies[1].subject = "Long";
  for (int i = 0; i < 40; ++i) replies[1].text += "A line of a long reply, number " + std::to_string(i) + "\n";
  std::string msg = build_rep_messages("TESTBBS", replies);
  ASSERT_EQ(msg.size() % 128, 0u);
  EXPECT_EQ(msg.substr(0, 128), "TESTBBS" + std::string(121, ' '));
  std::string h = msg.substr(128, 128);
  EXPECT_EQ(h[0], ' ');
  EXPECT_EQ(h.substr(1, 7), "300    ") << "the number field carries the conference";
  EXPECT_EQ(h.substr(8, 8), "01-02-27");
  EXPECT_EQ(h.substr(16, 5), "10:11");
  EXPECT_EQ(h.substr(21, 25), "SYSOP" + std::string(20, ' '));
  EXPECT_EQ(h.substr(46, 25), "A USER" + std::string(19, ' '));
  EXPECT_EQ(h.substr(71, 25), "Re: Welcome" + std::string(14, ' '));
  EXPECT_EQ(h.substr(108, 8), "12      ");
  EXPECT_EQ(h.substr(116, 6), "2     ");
  EXPECT_EQ(static_cast<unsigned char>(h[122]), 225);
  EXPECT_EQ(static_cast<unsigned char>(h[123]) | static_cast<unsigned char>(h[124]) << 8, 300);
  std::string body = msg.substr(256, 128);
  EXPECT_EQ(body.substr(0, 28), std::string("Thanks!") + PI + "Second line" + PI + std::string(8, ' '));
  EXPECT_EQ(body.find_first_not_of(' ', 20), std::string::npos);
  std::string h2 = msg.substr(384, 128);
  long blocks = std::stol(h2.substr(116, 6));
  EXPECT_EQ(384 + blocks * 128, static_cast<long>(msg.size())) << "the second reply's blocks end the file";

  scratch_dir dir;
  std::string error, id;
  ASSERT_TRUE(write_rep_packet(dir.path + "/TESTBBS.REP", "TESTBBS", replies, error)) << error;
  std::vector<qwk_reply> back;
  ASSERT_TRUE(read_rep_packet(dir.path + "/TESTBBS.REP", id, back, error)) << error;
  EXPECT_EQ(id, "TESTBBS");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].conference, 300);
  EXPECT_EQ(back[0].text, replies[0].text);
  EXPECT_EQ(back[1].text + "\n", replies[1].text);
  EXPECT_EQ(back[1].subject, "Long");
}

}  // namespace
