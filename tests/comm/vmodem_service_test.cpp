// The virtual modem dialing the simulated service, as the demo installation does.
#include <gtest/gtest.h>

#include <unistd.h>

#include "comm/vmodem.h"
#include "line_io.h"
#include "sim/sim.h"
#include "test_dir.h"

namespace {

struct demo_number {
  explicit demo_number(const std::string& data_dir) {
    vmodem_register_number(sim_demo_phone, [data_dir] {
      int fd = sim_connect_embedded(data_dir);
      return fd < 0 ? dial_result{DIAL_NO_ANSWER, -1} : dial_result{DIAL_CONNECTED, fd};
    });
  }
  ~demo_number() { vmodem_unregister_number(sim_demo_phone); }
};

// A line straight to the service, for comparing what the modem passes on.
struct direct_call {
  std::unique_ptr<serial_line> line;
  explicit direct_call(const std::string& data_dir) {
    int fd = sim_connect_embedded(data_dir);
    if (fd >= 0) line = line_from_fds(fd, fd, true);
  }
};

std::string id_line() { return std::string(sim_demo_id) + "," + sim_demo_password + ",1\r" + std::string(1, '\0'); }

TEST(VirtualModemService, LogonExchangeByteForByte) {
  scratch_dir dir;
  demo_number number(dir.path + "/world");
  auto modem = open_virtual_modem(2400);

  send_text(*modem, "ATZ\r");
  EXPECT_EQ(read_until(*modem, "OK\r\n"), "ATZ\r\n\r\nOK\r\n");
  send_text(*modem, "ATE1Q0V1X4&C1&D2\r");
  EXPECT_EQ(read_until(*modem, "OK\r\n"), "ATE1Q0V1X4&C1&D2\r\n\r\nOK\r\n");
  send_text(*modem, std::string("ATDT") + sim_demo_phone + "\r");
  EXPECT_EQ(read_until(*modem, "CONNECT 2400\r\n"), std::string("ATDT") + sim_demo_phone + "\r\n\r\nCONNECT 2400\r\n");
  ASSERT_TRUE(modem->carrier());

  // The wake-up, "U#=", then the ID line; what the service answers must be
  // what it says to a caller on a direct line.
  direct_call direct(dir.path + "/world2");
  ASSERT_TRUE(direct.line);
  for (serial_line* line : {modem.get(), direct.line.get()}) send_text(*line, std::string("HHH\r\0", 5));
  EXPECT_EQ(read_until(*modem, "U#="), "\r\nU#=");
  EXPECT_EQ(read_until(*direct.line, "U#="), "\r\nU#=");
  for (serial_line* line : {modem.get(), direct.line.get()}) send_text(*line, id_line());
  std::string via_modem = read_until(*modem, "continue?");
  std::string straight = read_until(*direct.line, "continue?");
  EXPECT_EQ(via_modem, straight);
  EXPECT_NE(via_modem.find("Welcome, Demo User."), std::string::npos) << via_modem;
  EXPECT_NE(via_modem.find(" WAITING."), std::string::npos) << via_modem;

  // Logging off: the service hangs up and the modem says so.
  send_text(*modem, "\r");
  std::string page = read_until(*modem, "?");
  EXPECT_NE(page.find("<H>elp?"), std::string::npos) << page;
  send_text(*modem, "BYE\r");
  std::string end = read_until(*modem, "\r\nNO CARRIER\r\n");
  EXPECT_NE(end.find("Goodbye"), std::string::npos) << end;
  EXPECT_EQ(end.substr(end.size() - 14), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem->carrier());
}

TEST(VirtualModemService, DtrDropHangsUpTheService) {
  scratch_dir dir;
  demo_number number(dir.path + "/world");
  auto modem = open_virtual_modem(2400);
  send_text(*modem, std::string("ATDT") + sim_demo_phone + "\r");
  ASSERT_NE(read_until(*modem, "CONNECT 2400\r\n").find("CONNECT 2400"), std::string::npos);
  send_text(*modem, std::string("HHH\r\0", 5));
  ASSERT_EQ(read_until(*modem, "U#="), "\r\nU#=");
  modem->set_dtr(false);
  usleep(600 * 1000);
  modem->set_dtr(true);
  EXPECT_EQ(read_until(*modem, "\r\nNO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem->carrier());
  // The modem is back in command mode and can call again.
  send_text(*modem, "ATE0\r");
  EXPECT_EQ(read_until(*modem, "OK\r\n"), "ATE0\r\n\r\nOK\r\n");
  send_text(*modem, std::string("ATDT") + sim_demo_phone + "\r");
  EXPECT_EQ(read_until(*modem, "CONNECT 2400\r\n"), "\r\nCONNECT 2400\r\n");
}

}  // namespace
