// File announcements with real transfers: lrzsz runs on both ends.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "sim/call.h"
#include "sim_fixture.h"

using sim_transfer = sim_test;

namespace {

std::string pattern_bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s[i] = static_cast<char>(seed >> 24);
  }
  return s;
}

// XMODEM pads the last block with ^Z.
bool same_but_padding(const std::string& sent, const std::string& got) {
  if (got.size() < sent.size() || got.compare(0, sent.size(), sent) != 0) return false;
  for (size_t i = sent.size(); i < got.size(); ++i)
    if (got[i] != '\x1a') return false;
  return true;
}

}  // namespace

TEST_F(sim_transfer, mail_file_by_xmodem) {
  std::string bytes = pattern_bytes(1000, 7);
  ASSERT_TRUE(sim_put_mail_file(dir.path, "T.USER", "report.txt", bytes));
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M200;12\r");
  std::string text = c->upto("XMODEM File is ready. Start your receive file.");
  EXPECT_NE(text.find("\r\nSub: XMODEM File: REPORT.TXT\r\n"), std::string::npos) << text;
  scratch_dir down;
  EXPECT_EQ(c->run_peer({"rx", "-c", "-q", "-y", "REPORT.TXT"}, down.path), 0);
  EXPECT_TRUE(same_but_padding(bytes, read_file(down.path + "/REPORT.TXT")));
  EXPECT_TRUE(c->expect("File transfer complete."));
  EXPECT_TRUE(c->expect("<H>elp?"));
  EXPECT_TRUE(sim_mail_files(dir.path, "T.USER").empty()) << "a received file is gone from the mailbox";
  c->send("M200;12\r");
  EXPECT_TRUE(c->expect("You have no XMODEM mail files waiting."));
}

struct download_case {
  char protocol;
  const char* announcement;
  std::vector<std::string> receiver;
};

struct sim_download : sim_test, ::testing::WithParamInterface<download_case> {};

TEST_P(sim_download, library_download) {
  const download_case& t = GetParam();
  std::string bytes = pattern_bytes(30000, 3);
  ASSERT_TRUE(sim_put_library_file(dir.path, "615", "DATA.BIN", bytes));
  ASSERT_TRUE(sim_put_library_file(dir.path, "615", "AAA.TXT", "first"));
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M615;3\r");
  ASSERT_TRUE(c->expect("<H>elp?"));
  c->send("1\r");
  std::string listing = c->upto("<H>elp?");
  EXPECT_NE(listing.find("   2  DATA.BIN        30000"), std::string::npos) << listing;
  c->send("2\r");
  ASSERT_TRUE(c->expect("File number or name:"));
  c->send("2\r");
  ASSERT_TRUE(c->expect("Protocol: X XMODEM, Y YMODEM, Z ZMODEM?"));
  c->send(std::string(1, t.protocol) + "\r");
  ASSERT_TRUE(c->expect(t.announcement));
  ASSERT_TRUE(c->expect("\r\n"));
  scratch_dir down;
  EXPECT_EQ(c->run_peer(t.receiver, down.path), 0);
  std::string got = read_file(down.path + "/DATA.BIN");
  if (t.protocol == 'X') EXPECT_TRUE(same_but_padding(bytes, got));
  else EXPECT_EQ(got, bytes);
  EXPECT_TRUE(c->expect("File transfer complete."));
  EXPECT_TRUE(c->expect("<H>elp?"));
}

INSTANTIATE_TEST_SUITE_P(
    protocols, sim_download,
    ::testing::Values(download_case{'Y', "File is ready. Start your YMODEM ", {"rb", "-q", "-y", "-u"}},
                      download_case{'Z', "File is ready.  Start your ZMODEM ", {"rz", "-q", "-y", "-u"}},
                      download_case{
                          'X', "XMODEM File is ready. Start your receive file.", {"rx", "-c", "-q", "-y", "DATA.BIN"}}),
    [](const ::testing::TestParamInfo<download_case>& info) { return std::string(1, info.param.protocol); });

TEST_F(sim_transfer, mail_file_upload_reaches_the_addressee) {
  scratch_dir up;
  std::string bytes = pattern_bytes(1024, 11);  // whole blocks: no padding
  ASSERT_TRUE(sim_write_file(up.path + "/PROG.EXE", bytes));
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M200;11\r");
  ASSERT_TRUE(c->expect("File name:"));
  c->send("..\\..\\prog.exe\r");  // a path is cut to the file's own name
  ASSERT_TRUE(c->expect("Send to (RETURN for yourself):"));
  c->send("O.USER\r");
  std::string text = c->upto("Start your XMODEM send now.\r\n");
  EXPECT_NE(text.find("Billing clock stopped\r\n"), std::string::npos);
  EXPECT_EQ(c->run_peer({"sx", "-q", "PROG.EXE"}, up.path), 0);
  EXPECT_TRUE(c->expect("Billing clock started\r\n"));
  EXPECT_TRUE(c->expect("File PROG.EXE received, 1024 bytes, sent to O.USER."));
  std::vector<sim_library_file> files = sim_mail_files(dir.path, "O.USER");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "PROG.EXE");
  EXPECT_EQ(read_file(files[0].path), bytes);
  std::vector<sim_letter> letters = sim_mailbox(dir.path, "O.USER");
  ASSERT_EQ(letters.size(), 1u);
  EXPECT_EQ(letters[0].subject, "XMODEM File: PROG.EXE");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/mail/T.USER/files"));
}

TEST_F(sim_transfer, library_upload_then_download) {
  scratch_dir up;
  std::string bytes = pattern_bytes(2048, 5);
  ASSERT_TRUE(sim_write_file(up.path + "/NEW.ZIP", bytes));
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M150;3\r3\r");
  ASSERT_TRUE(c->expect("File name:"));
  c->send("new.zip\r");
  ASSERT_TRUE(c->expect("Start your XMODEM send now.\r\n"));
  EXPECT_EQ(c->run_peer({"sx", "-q", "NEW.ZIP"}, up.path), 0);
  EXPECT_TRUE(c->expect("NEW.ZIP (2048 bytes) is in the library."));
  std::vector<sim_library_file> lib = sim_library(dir.path, "150");
  ASSERT_EQ(lib.size(), 1u);
  EXPECT_EQ(read_file(lib[0].path), bytes);
  c->send("3\rnew.zip\r");
  EXPECT_TRUE(c->expect("NEW.ZIP is already in this library."));
}

TEST_F(sim_transfer, oversized_upload_is_stopped_and_dropped) {
  options.upload_limit = 10000;
  scratch_dir up;
  ASSERT_TRUE(sim_write_file(up.path + "/HUGE.DAT", pattern_bytes(60000, 9)));
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M615;3\r3\rhuge.dat\r");
  ASSERT_TRUE(c->expect("Start your XMODEM send now.\r\n"));
  // The sender is stopped, unless it sent the whole file before the service
  // looked at its size (a loaded machine): either way nothing is kept.
  c->run_peer({"sx", "-q", "HUGE.DAT"}, up.path);
  std::string said = c->upto("File transfer failed; nothing stored.");
  EXPECT_EQ(said.find("<timeout"), std::string::npos) << said;
  EXPECT_TRUE(sim_library(dir.path, "615").empty());
  for (auto& e : std::filesystem::directory_iterator(dir.path + "/tmp")) ADD_FAILURE() << e.path();
}

// A program that writes past the limit and ends before the service's first
// look at the file still fails the transfer.
TEST_F(sim_transfer, a_file_past_the_limit_written_at_once_fails) {
  const struct {
    int bytes;
    bool kept;
  } cases[] = {{20000, false}, {9000, true}};
  for (const auto& c : cases) {
    sim_call call;
    call.fd = ::open("/dev/null", O_RDWR);
    ASSERT_GE(call.fd, 0);
    call.dir = dir.path;
    call.options.upload_limit = 10000;
    std::string part = dir.path + "/quick.part";
    std::filesystem::remove(part);  // as the service's own temporary names are new
    std::string write = "head -c " + std::to_string(c.bytes) + " /dev/zero > " + part;
    EXPECT_EQ(sim_run_transfer(call, {"sh", "-c", write}, "", part), c.kept) << c.bytes;
    ::close(call.fd);
  }
}

// A transfer the caller never starts ends when the caller drops the line.
TEST_F(sim_transfer, caller_gone_during_a_transfer) {
  ASSERT_TRUE(sim_put_library_file(dir.path, "615", "BIG.BIN", pattern_bytes(50000, 1)));
  auto c = dial();
  ASSERT_TRUE(log_on(*c));
  c->send("M615;3\r2\r1\rZ\r");
  ASSERT_TRUE(c->expect("Start your ZMODEM "));
  ::close(c->fd);
  c->fd = -1;
  // The service is still there for the next caller.
  auto d = dial();
  EXPECT_TRUE(log_on(*d));
}
