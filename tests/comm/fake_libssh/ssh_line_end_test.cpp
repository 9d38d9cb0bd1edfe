// The ssh line at the board's end, against a stand-in libssh (a program of
// its own, so the real library is never loaded first): bytes that come in
// with the board's EOF and close while the line reads the other stream
// still reach the reader before the line is gone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "comm/ssh_line.h"
#include "loopback.h"
#include "platform/shared_library.h"
#include "test_dir.h"

namespace {

TEST(SshLineEnd, LastBytesThatComeWithTheBoardsCloseAreRead) {
  library_stand_in(SSH_LIBRARY, FAKE_LIBSSH);
  scratch_dir dir;
  int port = 0;
  int board = listen_loopback(port);
  ASSERT_GE(board, 0);
  ssh_target t;
  t.host = "127.0.0.1";
  t.port = port;
  t.known_hosts = dir.path + "/known";
  t.wait_ms = 5000;
  ssh_call call(t);
  ASSERT_EQ(call.wait(10000), ssh_state::connected) << call.message();
  std::unique_ptr<serial_line> line = call.take_line();
  ASSERT_TRUE(line);
  std::string got;
  uint8_t buf[256];
  int n;
  while ((n = line->read(buf, sizeof buf, 1000)) > 0) got.append(reinterpret_cast<char*>(buf), n);
  EXPECT_EQ(got, "the board's last words");
  EXPECT_EQ(n, LINE_GONE);
  EXPECT_FALSE(line->carrier());
  close(board);
  library_stand_in(SSH_LIBRARY, "");
}

}  // namespace
