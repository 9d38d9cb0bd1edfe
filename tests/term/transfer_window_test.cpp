// The transfer window on a headless screen, against lrzsz over pipes (sz,
// sb and sx send; rx receives the upload) and against hand-built frames. The
// abort and closing keys come from the test; at each abort check the test
// reads the window off the screen, as the user would see it at that moment.
#include "term/transfer_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "comm/line_io.h"
#include "fake_clock.h"
#include "peer_link.h"
#include "platform/screen.h"
#include "test_dir.h"
#include "ui/window.h"
#include "zmodem_frames.h"

namespace {

namespace fs = std::filesystem;

// The window's interior: 12 x 50, centred on 80 x 25.
constexpr int top = 6, left = 15;
std::string row_text(int r) { return screen_text(top + r, left, 50); }
bool window_shows(const std::string& t) {
  for (int r = 0; r < 12; ++r)
    if (row_text(r).find(t) != std::string::npos) return true;
  return false;
}
int full_cells(const std::string& bar_row) {
  int n = 0;
  for (size_t at = 0; (at = bar_row.find("█", at)) != std::string::npos; at += 3) ++n;
  return n;
}

struct transfer_run {
  scratch_dir dir;
  std::string from = dir.path + "/from", into = dir.path + "/into";
  std::vector<std::vector<std::string>> seen;  // the window's rows at each abort check
  std::function<int()> key_during = [] { return -1; };
  bool closing = false;
  int result = 1;
  std::string outcome_message, outcome_transmitted, outcome_file;
  int outcome_cells = -1;
  transfer_run() {
    use_headless_screen();
    fs::create_directory(from);
    fs::create_directory(into);
  }
  // The keys: nothing (or key_during) while the protocol runs; once the
  // outcome shows, its screen is kept and a key closes the window.
  xfer_key_fn keys() {
    return [this]() -> int {
      if (window_shows("Press a Key to continue")) {
        if (!closing) {
          closing = true;
          outcome_message = row_text(8);
          outcome_transmitted = row_text(6);
          outcome_file = row_text(2);
          outcome_cells = full_cells(row_text(11));
        }
        return ' ';
      }
      std::vector<std::string> rows;
      for (int r = 0; r < 12; ++r) rows.push_back(row_text(r));
      if (seen.empty() || seen.back() != rows) seen.push_back(rows);
      return key_during();
    };
  }
  void run(serial_line& line, int type, bool upload = false, const std::string& name = "") {
    result = run_transfer_window(line, type, upload, name, upload ? from : into, keys());
  }
  bool saw(const std::string& t) const {
    for (const auto& rows : seen)
      for (const auto& r : rows)
        if (r.find(t) != std::string::npos) return true;
    return false;
  }
};

std::unique_ptr<peer_link> sender(const std::vector<std::string>& argv, const std::string& from) {
  auto link = pipe_peer(argv, from);
  // sz opens with a start request ("rz\r", ZRQINIT) that the window's wait
  // drops; sb and sx wait for the receiver silently.
  if (link && argv[0] == "sz") drop_start_request(*link->line, 100);
  return link;
}

TEST(TransferWindow, AZmodemBatchShowsEachFileAndRestartsTheBar) {
  transfer_run w;
  std::vector<std::string> names = {"one.bin", "two.bin", "three.bin"};
  for (size_t i = 0; i < names.size(); ++i)
    write_file(w.from + "/" + names[i], random_bytes(200000 + i * 1000, 200 + i));
  std::vector<std::string> argv = {"sz", "-q"};
  argv.insert(argv.end(), names.begin(), names.end());
  auto link = sender(argv, w.from);
  ASSERT_TRUE(link);
  w.run(*link->line, TRANSFER_ZMODEM);
  link->finish();
  EXPECT_EQ(w.result, 0);
  for (const auto& n : names) EXPECT_EQ(read_file(w.into + "/" + n), read_file(w.from + "/" + n)) << n;
  EXPECT_EQ(std::distance(fs::directory_iterator(w.into), {}), 3);
  // Each name shows as its file starts, upper-cased, and the bar starts
  // again from empty after being full.
  for (const char* n : {"ONE.BIN", "TWO.BIN", "THREE.BIN"}) EXPECT_TRUE(w.saw(n)) << n;
  int restarts = 0, last = 0;
  for (const auto& rows : w.seen) {
    int cells = full_cells(rows[11]);
    if (cells < last) ++restarts;
    last = cells;
  }
  EXPECT_GE(restarts, 2);
  EXPECT_TRUE(w.saw("Protocol: ZMODEM Batch"));
  EXPECT_TRUE(w.saw("File Path: " + w.into.substr(0, 20)));
  EXPECT_NE(w.outcome_message.find("Last message: Successful Transfer"), std::string::npos);
  EXPECT_NE(w.outcome_transmitted.find("100%"), std::string::npos);
  EXPECT_EQ(w.outcome_cells, 50);
}

TEST(TransferWindow, XmodemShowsNoLengthNorBarAndKeepsThePadding) {
  transfer_run w;
  // Large enough that the transfer outlasts several of the window's paints.
  std::string data = random_bytes(600000, 300);
  write_file(w.from + "/MAIL.TXT", data);
  auto link = sender({"sx", "-q", "MAIL.TXT"}, w.from);
  ASSERT_TRUE(link);
  w.run(*link->line, TRANSFER_XMODEM, false, "MAIL.TXT");
  link->finish();
  EXPECT_EQ(w.result, 0);
  std::string got = read_file(w.into + "/MAIL.TXT");
  ASSERT_EQ(got.size(), 600064u);  // whole 128-byte blocks
  EXPECT_EQ(got.substr(0, data.size()), data);
  EXPECT_EQ(got.substr(data.size()), std::string(64, '\x1A'));
  EXPECT_TRUE(w.saw("Protocol: XMODEM-CRC"));
  EXPECT_FALSE(w.saw("File length:"));
  EXPECT_FALSE(w.saw("Transmitted:"));
  EXPECT_FALSE(w.saw("0%"));
  // The byte count rises all the same.
  bool rising = false;
  for (const auto& rows : w.seen)
    rising |= rows[5].find("Byte Count: ") != std::string::npos && rows[5].find("Byte Count: 0") == std::string::npos;
  EXPECT_TRUE(rising);
  EXPECT_NE(w.outcome_message.find("Successful Transfer"), std::string::npos);
}

TEST(TransferWindow, AYmodemBatchArrivesWhole) {
  transfer_run w;
  write_file(w.from + "/a.dat", random_bytes(50000, 310));
  write_file(w.from + "/b.dat", random_bytes(7, 311));
  auto link = sender({"sb", "-q", "a.dat", "b.dat"}, w.from);
  ASSERT_TRUE(link);
  w.run(*link->line, TRANSFER_YMODEM);
  link->finish();
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(read_file(w.into + "/a.dat"), read_file(w.from + "/a.dat"));
  EXPECT_EQ(read_file(w.into + "/b.dat"), read_file(w.from + "/b.dat"));
  EXPECT_TRUE(w.saw("Protocol: YMODEM Batch"));
}

TEST(TransferWindow, AnUploadReachesRx) {
  transfer_run w;
  std::string data = random_bytes(5000, 320);
  write_file(w.from + "/UP.TXT", data);
  auto link = pipe_peer({"rx", "-c", "-q", "UP.TXT"}, w.into);
  ASSERT_TRUE(link);
  w.run(*link->line, TRANSFER_XMODEM, true, "UP.TXT");
  EXPECT_EQ(link->finish().status, 0);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(read_file(w.into + "/UP.TXT").substr(0, data.size()), data);
  EXPECT_FALSE(w.saw("File Path:"));
  EXPECT_TRUE(w.saw("File length: 5000"));
  EXPECT_FALSE(w.saw("File length: 0 ")) << "the length shows from the start";
}

// A ZMODEM upload of several files to rz: the window shows each file by
// name as it starts, its length and the bar, and the outcome.
TEST(TransferWindow, AZmodemUploadOfSeveralFilesReachesRz) {
  transfer_run w;
  std::vector<std::string> names = {"one.bin", "two.txt", "three.dat"};
  std::vector<std::string> files;
  for (size_t i = 0; i < names.size(); ++i) {
    write_file(w.from + "/" + names[i], random_bytes(300000 * (i + 1), 340 + i));
    files.push_back(w.from + "/" + names[i]);
  }
  auto link = pipe_peer({"rz", "-q"}, w.into);
  ASSERT_TRUE(link);
  w.result = run_zmodem_upload_window(*link->line, files, w.keys());
  EXPECT_EQ(link->finish().status, 0);
  EXPECT_EQ(w.result, 0);
  for (const auto& n : names) EXPECT_TRUE(read_file(w.into + "/" + n) == read_file(w.from + "/" + n)) << n;
  EXPECT_TRUE(w.saw("Protocol: ZMODEM Batch"));
  for (const char* shown : {"Filename: ONE.BIN", "Filename: TWO.TXT", "Filename: THREE.DAT", "File length: 900000"})
    EXPECT_TRUE(w.saw(shown)) << shown;
  EXPECT_FALSE(w.saw("File Path:"));
  EXPECT_NE(w.outcome_message.find("Successful Transfer"), std::string::npos);
  EXPECT_EQ(w.outcome_cells, 50);
}

// Ctrl-X in a ZMODEM upload: the receiver is told to stop, nothing stays.
TEST(TransferWindow, CtrlXEndsAZmodemUpload) {
  transfer_run w;
  write_file(w.from + "/big.bin", random_bytes(8u << 20, 350));
  auto link = pipe_peer({"rz", "-q"}, w.into);
  ASSERT_TRUE(link);
  bool pressed = false;
  w.key_during = [&] {
    if (pressed || !w.saw("BIG.BIN") || !w.saw("Byte Count:")) return -1;
    pressed = true;
    return 0x2D18;
  };
  w.result = run_zmodem_upload_window(*link->line, {w.from + "/big.bin"}, w.keys());
  EXPECT_NE(link->finish().status, 0);  // rz stopped by the cancel
  EXPECT_EQ(w.result, XFER_ABORT_KEY);
  EXPECT_NE(w.outcome_message.find("Transfer abort by user"), std::string::npos);
  EXPECT_FALSE(fs::exists(w.into + "/big.bin") && read_file(w.into + "/big.bin") == read_file(w.from + "/big.bin"));
}

TEST(TransferWindow, CtrlXAbortsAndLeavesNoPartialFile) {
  transfer_run w;
  write_file(w.from + "/big.bin", random_bytes(4u << 20, 330));
  write_file(w.into + "/big.bin", "the copy from last week");
  auto link = sender({"sz", "-q", "big.bin"}, w.from);
  ASSERT_TRUE(link);
  bool pressed = false;
  w.key_during = [&] {
    if (pressed || !w.saw("BIG.BIN") || !w.saw("Byte Count:")) return -1;
    pressed = true;
    return 0x2D18;
  };
  w.run(*link->line, TRANSFER_ZMODEM);
  link->finish();
  EXPECT_EQ(w.result, XFER_ABORT_KEY);
  EXPECT_NE(w.outcome_message.find("Transfer abort by user"), std::string::npos);
  // The old file stands and no temporary file is left beside it.
  EXPECT_EQ(read_file(w.into + "/big.bin"), "the copy from last week");
  EXPECT_EQ(std::distance(fs::directory_iterator(w.into), {}), 1);
}

// A sender that sends more than it announced: 100 % and a full bar, no more.
TEST(TransferWindow, MoreBytesThanAnnouncedStayAtAHundredPercent) {
  fake_clock clock;
  transfer_run w;
  script_line line;
  zsender zs;
  zs.attach(line);
  std::string file = random_bytes(3000, 340);
  int zrinits = 0;
  zs.answer = [&](const sent_header& h) -> std::string {
    if (h.type == ZRINIT) return ++zrinits == 1 ? zfile(std::string("over.bin") + '\0' + "1000") : zhex(ZFIN);
    if (h.type == ZRPOS) return zdata_from(file, h.pos, 512);
    if (h.type == ZFIN) return "OO";
    return "";
  };
  w.run(line, TRANSFER_ZMODEM);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(read_file(w.into + "/over.bin"), file);
  bool full = false;
  for (const auto& rows : w.seen) {
    full |= rows[6].find("Transmitted: 100%") != std::string::npos && full_cells(rows[11]) == 50;
    EXPECT_EQ(rows[6].find("Transmitted: 1") != std::string::npos,
              rows[6].find("Transmitted: 100%") != std::string::npos)
        << rows[6];
  }
  EXPECT_TRUE(full);
  EXPECT_NE(w.outcome_transmitted.find("Transmitted: 100%"), std::string::npos);
}

// A name already in the download directory that is not a regular file: a
// link is never followed (its target stays as it was), nothing replaces it.
TEST(TransferWindow, ALinkUnderTheAnnouncedNameIsNeverFollowed) {
  struct {
    const char* what;
    std::vector<std::string> argv;
    int type;
  } cases[] = {
      {"ZMODEM", {"sz", "-q", "LINKED.TXT"}, TRANSFER_ZMODEM},
      {"YMODEM", {"sb", "-q", "LINKED.TXT"}, TRANSFER_YMODEM},
      {"XMODEM", {"sx", "-q", "LINKED.TXT"}, TRANSFER_XMODEM},
  };
  for (const auto& c : cases) {
    transfer_run w;
    write_file(w.from + "/LINKED.TXT", random_bytes(2000, 350));
    std::string target = w.dir.path + "/outside.txt";
    write_file(target, "not to be touched");
    ASSERT_EQ(symlink(target.c_str(), (w.into + "/LINKED.TXT").c_str()), 0);
    auto link = sender(c.argv, w.from);
    ASSERT_TRUE(link);
    w.run(*link->line, c.type, false, "LINKED.TXT");
    link->finish(5000, 200);
    EXPECT_EQ(w.result, XFER_OPEN_FAILED) << c.what;
    EXPECT_NE(w.outcome_message.find("Error Code #-602"), std::string::npos) << c.what;
    EXPECT_EQ(read_file(target), "not to be touched") << c.what;
    struct stat st {};
    EXPECT_EQ(lstat((w.into + "/LINKED.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(w.into), {}), 1) << c.what;
  }
}

// Into the installation directory nothing received replaces ORU's own
// files (the help file, the documentation, the dictionaries), in any case
// of the name; elsewhere the same name is an ordinary download.
TEST(TransferWindow, ORUsOwnFilesInTheInstallationDirectoryAreRefused) {
  struct {
    const char* what;
    std::vector<std::string> argv;
    int type;
    const char* name;
    bool into_installation;
  } cases[] = {
      {"ZMODEM", {"sz", "-q", "oru.hlp"}, TRANSFER_ZMODEM, "oru.hlp", true},
      {"YMODEM", {"sb", "-q", "ORUSPELL.DIC"}, TRANSFER_YMODEM, "ORUSPELL.DIC", true},
      {"XMODEM", {"sx", "-q", "ORU.DOC"}, TRANSFER_XMODEM, "ORU.DOC", true},
      {"elsewhere", {"sb", "-q", "ORU.HLP"}, TRANSFER_YMODEM, "ORU.HLP", false},
  };
  for (const auto& c : cases) {
    transfer_run w;
    if (c.into_installation) dos_set_root(w.into);
    const std::string sent = random_bytes(2000, 351);
    write_file(w.from + "/" + c.name, sent);
    std::string own = w.into + "/" + c.name;
    for (char& ch : own) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    own = w.into + "/" + own.substr(w.into.size() + 1);
    write_file(own, "ORU's own");
    auto link = sender(c.argv, w.from);
    ASSERT_TRUE(link);
    w.run(*link->line, c.type, false, c.name);
    link->finish(5000, 200);
    if (c.into_installation) {
      EXPECT_EQ(w.result, XFER_OPEN_FAILED) << c.what;
      EXPECT_NE(w.outcome_message.find("Error Code #-602"), std::string::npos) << c.what;
      EXPECT_NE(w.outcome_message.find("Error Code #-602: ORU's own file"), std::string::npos) << w.outcome_message;
      EXPECT_NE(w.outcome_file.find("Filename: " + std::string(c.name)), std::string::npos) << w.outcome_file;
      EXPECT_EQ(read_file(own), "ORU's own") << c.what;
      EXPECT_EQ(std::distance(fs::directory_iterator(w.into), {}), 1) << c.what;
    } else {
      EXPECT_EQ(w.result, 0) << c.what;
      EXPECT_EQ(read_file(own), sent) << c.what;
    }
  }
}

// A sender that stops mid-file: the window reports it and the file's old
// copy stays, with nothing beside it.
TEST(TransferWindow, ASenderThatStopsMidFileLeavesTheOldCopy) {
  fake_clock clock;
  transfer_run w;
  write_file(w.into + "/cut.bin", "old");
  script_line line;
  zsender zs;
  zs.attach(line);
  std::string file = random_bytes(5000, 360);
  zs.answer = [&](const sent_header& h) -> std::string {
    if (h.type == ZRINIT) return zfile(std::string("cut.bin") + '\0' + "5000");
    if (h.type == ZRPOS && h.pos == 0) return zbin(ZDATA, 0) + zsub(file.substr(0, 1024), ZCRCG);
    return "";
  };
  w.run(line, TRANSFER_ZMODEM);
  EXPECT_EQ(w.result, XFER_TOO_MANY_ERRORS);
  EXPECT_NE(w.outcome_message.find("Error Code #-610"), std::string::npos);
  EXPECT_EQ(read_file(w.into + "/cut.bin"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(w.into), {}), 1);
}

// A file that cannot be created (its name is taken by a directory, the
// directory is read-only): the sender is cancelled before any data, and the
// service's answer after the cancel, its prompt too, stays for the terminal.
TEST(TransferWindow, AFileThatCannotBeCreatedLeavesTheServiceAnswerToTheTerminal) {
  fake_clock clock;
  transfer_run w;
  fs::create_directory(w.into + "/TAKEN.BIN");
  script_line line;
  zsender zs;
  zs.attach(line);
  auto headers = line.on_write;
  const std::string answer = "\r\nFile transfer failed.\r\n\r\nEnter #, <P>revious, or <H>elp?";
  line.on_write = [&](script_line& l) {
    headers(l);
    if (l.output.find(std::string(10, '\x18')) != std::string::npos && l.input.find(answer) == std::string::npos)
      l.input += answer;
  };
  zs.answer = [&](const sent_header& h) -> std::string {
    return h.type == ZRINIT ? zfile(std::string("TAKEN.BIN") + '\0' + "100") : "";
  };
  w.run(line, TRANSFER_ZMODEM);
  EXPECT_EQ(w.result, XFER_OPEN_FAILED);
  EXPECT_NE(w.outcome_message.find("Error Code #-602"), std::string::npos) << w.outcome_message;
  EXPECT_EQ(line.input.substr(line.pos), answer);
  EXPECT_TRUE(fs::is_directory(w.into + "/TAKEN.BIN"));
}

// Bad input from the host: the window reports the failure, and nothing is
// written outside the download directory.
TEST(TransferWindow, BadAnnouncementsAreReportedAndStayInTheDirectory) {
  struct {
    const char* what;
    int type;
    std::string zfile_name;  // ZMODEM: the name announced ("" none at all)
    int result;
    const char* shown;
    const char* lands;  // the file that arrives, or null
  } cases[] = {
      {"ZMODEM announced, nothing follows", TRANSFER_ZMODEM, "", XFER_TOO_MANY_ERRORS, "Error Code #-610", nullptr},
      {"XMODEM announced, nothing follows", TRANSFER_XMODEM, "", XFER_PACKET_TIMEOUT, "Timed out waiting for packet",
       nullptr},
      {"a name with path parts", TRANSFER_ZMODEM, "../../etc/EVIL.TXT", 0, "Successful Transfer", "EVIL.TXT"},
      {"a name with a control byte", TRANSFER_ZMODEM, "BAD\x07.TXT", XFER_NAME_REFUSED, "Error Code #-603", nullptr},
  };
  for (const auto& c : cases) {
    fake_clock clock;
    transfer_run w;
    script_line line;
    zsender zs;
    zs.attach(line);
    std::string file = "data of the file";
    int zrinits = 0;
    zs.answer = [&](const sent_header& h) -> std::string {
      if (c.zfile_name.empty()) return "";
      if (h.type == ZRINIT) return ++zrinits == 1 ? zfile(c.zfile_name + '\0' + "16") : zhex(ZFIN);
      if (h.type == ZRPOS) return zdata_from(file, h.pos);
      if (h.type == ZFIN) return "OO";
      return "";
    };
    w.run(line, c.type, false, c.type == TRANSFER_XMODEM ? "MAIL.TXT" : "");
    EXPECT_EQ(w.result, c.result) << c.what;
    EXPECT_NE(w.outcome_message.find(c.shown), std::string::npos) << c.what << ": " << w.outcome_message;
    size_t files = std::distance(fs::recursive_directory_iterator(w.dir.path), {});
    EXPECT_EQ(files, 2u + (c.lands ? 1 : 0)) << c.what;  // from/, into/ and what landed
    if (c.lands) { EXPECT_EQ(read_file(w.into + "/" + c.lands), file) << c.what; }
  }
}

}  // namespace

namespace {

// Whether the port takes XON/XOFF as flow control now: a received XON is
// then no data.
bool flow_control_is_on(int master) {
  if (write(master, "\x11z", 2) != 2) return false;
  int first = PORT_NO_CHAR;
  if (!eventually([&] { return (first = port_get_char(1)) != PORT_NO_CHAR; })) return false;
  return first == 'z';
}

}  // namespace

// With the XON setting on, flow control is off for the transfer and on
// after it; with the setting off it is neither switched off nor on.
TEST(TransferWindow, TheXonSettingSwitchesFlowControlOffAndOnAgain) {
  struct {
    int xon;
    bool on_before, on_after;
  } cases[] = {{1, false, true}, {0, false, false}, {0, true, true}};
  for (const auto& c : cases) {
    transfer_run w;
    // Text whose blocks hold no XON or XOFF byte (CRCs included), so that it
    // passes a line that takes them for flow control too.
    write_file(w.from + "/FLOW.TXT", std::string(1000, 'A'));
    com2_on_pty pty;
    ASSERT_EQ(port_open(1, 3, 4096, 4096, 2400, 0, 1, 8, 1, 1), 1);
    if (c.on_before) port_xonxoff_on(1, 30, 70, 0, 0);
    termios raw{};
    tcgetattr(pty.master, &raw);
    cfmakeraw(&raw);
    tcsetattr(pty.master, TCSANOW, &raw);
    pid_t sx = spawn_peer({"sx", "-q", "FLOW.TXT"}, w.from, pty.master, pty.master);
    EXPECT_EQ(start_download(TRANSFER_XMODEM, "FLOW.TXT", w.into.c_str(), 1, c.xon), 1);
    EXPECT_EQ(wait_peer(sx, 20000).status, 0) << c.xon << c.on_before;
    EXPECT_TRUE(read_file(w.into + "/FLOW.TXT").substr(0, 1000) == read_file(w.from + "/FLOW.TXT"))
        << c.xon << c.on_before;
    EXPECT_EQ(flow_control_is_on(pty.master), c.on_after) << "XON " << c.xon << ", on before " << c.on_before;
  }
}
