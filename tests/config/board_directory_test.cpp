#include "config/board_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "config_test_util.h"
#include "fuzz/board_directory_harness.h"
#include "test_dir.h"

namespace {

// The way the other program writes its directory: a tab and the key padded.
const std::string other_program =
    "[Vertrauen]\n"
    "\tAddress        = vert.synchro.net\n"
    "\tPort           = 23\n"
    "\tConnectionType = Telnet\n"
    "\tScreenMode     = Current\n"
    "\tLastConnected  = Dec 20 2026 08:00:00\n"
    "\tTotalCalls     = 7\n"
    "\tBPSRate        = 0\n"
    "\n"
    "[Amiga Board]\n"
    "\tAddress        = amiga.example.org\n"
    "\tConnectionType = RLogin\n"
    "\n";

struct directory_case {
  const char* what;
  std::string file_in;
  std::function<void(const board_directory&)> check;  // after reading
  std::function<void(board_directory&)> change;       // edits before writing
  std::optional<std::string> file_out;                // the whole file written, when it matters
};

std::vector<directory_case> cases() {
  return {
      {"the other program's file: keys read through its padding, unknown types listed", other_program,
       [](const board_directory& d) {
         ASSERT_EQ(d.boards.size(), 2u);
         const board_entry& v = d.boards[0];
         EXPECT_EQ(v.name, "Vertrauen");
         EXPECT_EQ(v.address, "vert.synchro.net");
         EXPECT_EQ(v.port, 23);
         EXPECT_EQ(v.type, BOARD_TELNET);
         EXPECT_EQ(v.total_calls, 7);
         EXPECT_EQ(board_date_text(v.last_connected), "Dec 20 2026 08:00:00");
         EXPECT_EQ(d.boards[1].type, BOARD_UNKNOWN);
         EXPECT_EQ(d.boards[1].type_name, "RLogin");
         EXPECT_FALSE(d.crlf);
       },
       nullptr, other_program},
      {"a call counted: changed values rewritten in place, unknown keys and their order kept", other_program, nullptr,
       [](board_directory& d) {
         d.boards[0].total_calls = 8;
         d.boards[0].last_connected = config_test_now();
       },
       "[Vertrauen]\n"
       "\tAddress        = vert.synchro.net\n"
       "\tPort           = 23\n"
       "\tConnectionType = Telnet\n"
       "\tScreenMode     = Current\n"
       "\tLastConnected  = Dec 22 2026 13:45:16\n"
       "\tTotalCalls     = 8\n"
       "\tBPSRate        = 0\n"
       "\n"
       "[Amiga Board]\n"
       "\tAddress        = amiga.example.org\n"
       "\tConnectionType = RLogin\n"
       "\n"},
      {"keys and sections in any case, blanks around them; names written back as they were",
       "  [ Lower Case ]  \r\naddress=x.org\r\n  PORT  =  2323  \r\nconnectiontype = raw\r\nusername=Jo\r\n",
       [](const board_directory& d) {
         ASSERT_EQ(d.boards.size(), 1u);
         EXPECT_EQ(d.boards[0].name, "Lower Case");
         EXPECT_EQ(d.boards[0].port, 2323);
         EXPECT_EQ(d.boards[0].type, BOARD_RAW);
         EXPECT_EQ(d.boards[0].user_name, "Jo");
         EXPECT_TRUE(d.crlf);
       },
       [](board_directory& d) {
         d.boards[0].user_name = "Joanna";
         d.boards[0].port = 2424;
       },
       "  [ Lower Case ]  \r\naddress=x.org\r\n  PORT  =  2424\r\nconnectiontype = raw\r\nusername=Joanna\r\n"},
      {"comments, damaged lines and text before the first section are kept where they stand",
       "; my boards\n\n[A]\nAddress=a.org\n# a note\nthis line has no equals sign\n=orphan\nConnectionType=Telnet\n",
       [](const board_directory& d) {
         ASSERT_EQ(d.preamble.size(), 2u);
         ASSERT_EQ(d.boards.size(), 1u);
         EXPECT_EQ(d.boards[0].address, "a.org");
         EXPECT_EQ(d.boards[0].type, BOARD_TELNET);
       },
       [](board_directory& d) { d.boards[0].address = "b.org"; },
       "; my boards\n\n[A]\nAddress=b.org\n# a note\nthis line has no equals sign\n=orphan\nConnectionType=Telnet\n"},
      {"a section without ConnectionType is SSH and stays without one", "[Shell Box]\nAddress=shell.org\n",
       [](const board_directory& d) {
         EXPECT_EQ(d.boards[0].type, BOARD_SSH);
         EXPECT_EQ(board_call_port(d.boards[0]), 22);
       },
       [](board_directory& d) { d.boards[0].comment = "mine"; },
       "[Shell Box]\nAddress=shell.org\n\tComment        = mine\n"},
      {"a section without an address is listed with an empty address", "[Nowhere]\nConnectionType=Telnet\n",
       [](const board_directory& d) {
         ASSERT_EQ(d.boards.size(), 1u);
         EXPECT_EQ(d.boards[0].address, "");
         EXPECT_EQ(board_call_port(d.boards[0]), 23);
       },
       nullptr, "[Nowhere]\nConnectionType=Telnet\n"},
      {"duplicate names are both listed and both kept; the first key of a section counts",
       "[Twin]\nAddress=one.org\nAddress=ignored.org\n[twin]\nAddress=two.org\n",
       [](const board_directory& d) {
         ASSERT_EQ(d.boards.size(), 2u);
         EXPECT_EQ(d.boards[0].address, "one.org");
         EXPECT_EQ(d.boards[1].address, "two.org");
         EXPECT_EQ(find_board(d, "TWIN"), 0);
         EXPECT_EQ(find_board(d, "TWIN", 0), 1);
       },
       [](board_directory& d) { d.boards[1].address = "three.org"; },
       "[Twin]\nAddress=one.org\nAddress=ignored.org\n[twin]\nAddress=three.org\n"},
      {"a value meaning what it meant keeps its text; a value ORU cannot read is kept until changed",
       "[A]\nConnectionType=TELNET\nPort=0023\nAdded=someday\nTotalCalls=lots\n", nullptr,
       [](board_directory& d) { d.boards[0].total_calls = 1; },
       "[A]\nConnectionType=TELNET\nPort=0023\nAdded=someday\nTotalCalls=1\n"},
      {"a renamed board gets a new header; keys it lacks go after its last line, before the blank ones",
       "[Old]\r\nAddress=a.org\r\n\r\n[Next]\r\nAddress=n.org\r\n", nullptr,
       [](board_directory& d) {
         d.boards[0].name = "New";
         d.boards[0].password = "se=cret";
         d.boards[0].download_path = "C:\\DL";
       },
       "[New]\r\nAddress=a.org\r\n\tPassword       = se=cret\r\n\tDownloadPath   = C:\\DL\r\n\r\n"
       "[Next]\r\nAddress=n.org\r\n"},
      {"a new board is written last with its address, type and dates", "", nullptr,
       [](board_directory& d) {
         board_entry e;
         e.name = "Fresh";
         e.address = "f.org";
         e.type = BOARD_TELNET;
         e.added = config_test_now();
         d.boards.push_back(e);
       },
       "[Fresh]\r\n\tAddress        = f.org\r\n\tConnectionType = Telnet\r\n\tAdded          = Dec 22 2026 13:45:16\r\n"
       "\tLastConnected  = Never\r\n\tTotalCalls     = 0\r\n"},
      {"a deleted board leaves nothing of itself", "[A]\nAddress=a\n[B]\nAddress=b\n[C]\nAddress=c\n", nullptr,
       [](board_directory& d) { d.boards.erase(d.boards.begin() + 1); }, "[A]\nAddress=a\n[C]\nAddress=c\n"},
      {"ConnectionType words name their types in any case, others are unknown",
       "[a]\nConnectionType=modem\n[b]\nConnectionType=Ssh\n[c]\nConnectionType=TelnetS\n[d]\nConnectionType=Shell\n",
       [](const board_directory& d) {
         ASSERT_EQ(d.boards.size(), 4u);
         EXPECT_EQ(d.boards[0].type, BOARD_MODEM);
         EXPECT_EQ(d.boards[1].type, BOARD_SSH);
         EXPECT_EQ(d.boards[2].type, BOARD_UNKNOWN);
         EXPECT_EQ(d.boards[3].type, BOARD_UNKNOWN);
       },
       nullptr, std::nullopt},
      {"ssh keys of ORU's own: the key file and old ciphers read, \"yes\" kept while it still means yes",
       "[S]\nAddress=s.org\nSSHKeyFile = ~/.ssh/id_ed25519\nsshallowoldciphers = Yes\n[T]\nAddress=t.org\n"
       "SSHAllowOldCiphers=0\n",
       [](const board_directory& d) {
         ASSERT_EQ(d.boards.size(), 2u);
         EXPECT_EQ(d.boards[0].ssh_key_file, "~/.ssh/id_ed25519");
         EXPECT_TRUE(d.boards[0].ssh_old_ciphers);
         EXPECT_FALSE(d.boards[1].ssh_old_ciphers);
       },
       [](board_directory& d) {
         d.boards[1].ssh_old_ciphers = true;
         d.boards[1].ssh_key_file = "KEYS\\T.KEY";
       },
       "[S]\nAddress=s.org\nSSHKeyFile = ~/.ssh/id_ed25519\nsshallowoldciphers = Yes\n[T]\nAddress=t.org\n"
       "SSHAllowOldCiphers=true\n\tSSHKeyFile     = KEYS\\T.KEY\n"},
  };
}

TEST(BoardDirectory, FilesReadEditedAndWritten) {
  fixed_clock clock;
  for (const directory_case& c : cases()) {
    SCOPED_TRACE(c.what);
    board_directory d = parse_board_directory(c.file_in);
    if (c.check) c.check(d);
    if (c.change) c.change(d);
    if (c.file_out) { EXPECT_EQ(format_board_directory(d), *c.file_out); }
  }
}

TEST(BoardDirectory, DatesBothWays) {
  fixed_clock clock;
  struct date_case {
    const char* text;
    bool ok;
    time_t value;
  } table[] = {
      {"Never", true, 0},
      {"never", true, 0},
      {"Dec 22 2026 13:45:16", true, config_test_now()},
      {"dec 22 2026 13:45:16", true, config_test_now()},
      {"Dec 22 2026 13:45", false, 0},
      {"Dez 22 2026 13:45:16", false, 0},
      {"Dec 32 2026 13:45:16", false, 0},
      {"Dec 22 2026 24:45:16", false, 0},
      {"Dec 22 26   13:45:16", false, 0},
  };
  for (const date_case& c : table) {
    SCOPED_TRACE(c.text);
    time_t v = 12345;
    EXPECT_EQ(parse_board_date(c.text, v), c.ok);
    if (c.ok) { EXPECT_EQ(v, c.value); }
  }
  EXPECT_EQ(board_date_text(0), "Never");
  EXPECT_EQ(board_date_text(config_test_now()), "Dec 22 2026 13:45:16");
}

TEST(BoardDirectory, SortedByNameWithoutRegardToCase) {
  board_directory d = parse_board_directory("[beta]\n[Alpha]\n[gamma]\n[ALPHA]\n[Beta Two]\n");
  std::vector<int> order = board_order(d);
  std::vector<std::string> names;
  for (int i : order) names.push_back(d.boards[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA", "beta", "Beta Two", "gamma"}));
}

TEST(BoardDirectory, FiveHundredListedTheRestKeptAsTheyStand) {
  std::string text;
  for (int i = 0; i < BOARD_MAX + 20; ++i)
    text += "[Board " + std::to_string(i) + "]\nAddress=b" + std::to_string(i) + "\n";
  board_directory d = parse_board_directory(text);
  EXPECT_EQ(d.boards.size(), static_cast<size_t>(BOARD_MAX));
  EXPECT_EQ(d.boards.back().name, "Board 499");
  d.crlf = false;
  EXPECT_EQ(format_board_directory(d), text);
}

TEST(BoardDirectory, EncryptedOrBinaryTextIsRecognised) {
  std::mt19937 rng(5);
  std::string random(4096, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  struct enc_case {
    const char* what;
    std::string text;
    bool encrypted;
  } table[] = {
      {"a plain file", other_program, false},
      {"an empty file", "", false},
      {"one stray control byte is a damaged line", other_program + "\x01 junk\n", false},
      {"ANSI colours in a comment", "; \x1b[1mbold\x1b[0m\n[A]\n", false},
      {"a NUL byte", std::string("[A]\n\0", 5), true},
      {"random bytes", random, true},
  };
  for (const enc_case& c : table) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(board_text_is_encrypted(c.text), c.encrypted);
  }
}

TEST(BoardDirectory, FileOwnerOnlyReplacedWholeEncryptedNeverOverwritten) {
  fixed_clock clock;
  scratch_dir dir;
  dos_mkdir("SYS");
  std::string host = dos_host_path(board_directory_file);
  board_directory d;
  EXPECT_EQ(read_board_directory(board_directory_file, d), BOARDS_MISSING);

  // Created readable by its owner only.
  d = parse_board_directory(other_program);
  ASSERT_TRUE(write_board_directory(board_directory_file, d));
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A copied-in file that others can read is made the owner's on reading.
  write_file(host, other_program);
  chmod(host.c_str(), 0644);
  ASSERT_EQ(read_board_directory(board_directory_file, d), BOARDS_READ);
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(d.boards.size(), 2u);

  // Edited, rewritten: the unknown keys are still there, the mode is 0600.
  d.boards[0].user_name = "Sam";
  ASSERT_TRUE(write_board_directory(board_directory_file, d));
  std::string after = read_file(host);
  EXPECT_NE(after.find("\tScreenMode     = Current\n"), std::string::npos);
  EXPECT_NE(after.find("\tUserName       = Sam\n"), std::string::npos);
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(dos_find("SYS\\*.*").size(), 1u);

  // An encrypted file is refused and left as it is.
  std::string secret("Salted__\x01\x02\0\xff\xfe", 13);
  write_file(host, secret);
  EXPECT_EQ(read_board_directory(board_directory_file, d), BOARDS_ENCRYPTED);
  EXPECT_FALSE(write_board_directory(board_directory_file, parse_board_directory(other_program)));
  EXPECT_EQ(read_file(host), secret);
}

TEST(BoardDirectory, AnyBytesReadWriteAndReadAgainTheSame) {
  std::mt19937 rng(27);
  const char* pieces[] = {"[",      "]",          "=",       "\n",    "\r\n",
                          " ",      "\t",         "Address", "port",  "ConnectionType",
                          "Telnet", "TotalCalls", "Added",   "Never", "Dec 22 2026 13:45:16",
                          "x",      "23",         ";",       "\x1a",  "\xff"};
  // Inputs the fuzzer found: a line's own trailing CRs in a LF file.
  for (const char* found : {"]?]?\n[A\r\r", "[A]\nAddress=x\r\r\n[B]\r\r\r\n"}) {
    SCOPED_TRACE(found);
    ASSERT_TRUE(board_fuzz::feed_board_reader(reinterpret_cast<const uint8_t*>(found), std::strlen(found)));
  }
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    SCOPED_TRACE(text);
    ASSERT_TRUE(board_fuzz::feed_board_reader(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
}

}  // namespace

namespace {

TEST(BoardKeystrokes, CaretLettersAreControlKeys) {
  struct {
    const char* typed;
    std::string bytes;
  } cases[] = {{"Q^M", "Q\r"}, {"^[[A", "\x1b[A"}, {"a^^b", "a^b"}, {"x^", "x^"}, {"^m^j", "\r\n"}, {"^1", "^1"}};
  for (auto& c : cases) EXPECT_EQ(board_keystrokes(c.typed), c.bytes) << c.typed;
}

}  // namespace
