#include "comm/port_map.h"

#include <gtest/gtest.h>

namespace {

TEST(PortMap, DefaultsAreTheFourSerialDevices) {
  port_map_reset();
  EXPECT_EQ(port_device_for(0), "/dev/ttyS0");
  EXPECT_EQ(port_device_for(3), "/dev/ttyS3");
  EXPECT_EQ(port_device_for(4), "");
  EXPECT_EQ(port_device_for(-1), "");
  EXPECT_FALSE(port_is_virtual(0));
}

TEST(PortMap, CommandLineArguments) {
  struct arg_case {
    const char* arg;
    int result;
    int port;  // checked when result is 1
    const char* device;
  };
  const arg_case cases[] = {
      {"/COM1=/dev/ttyUSB0", 1, 0, "/dev/ttyUSB0"},
      {"/com2=virtual", 1, 1, "VIRTUAL"},
      {"/Com4=VIRTUAL", 1, 3, "VIRTUAL"},
      {"/COM3=/dev/pts/7", 1, 2, "/dev/pts/7"},
      {"/COM0=/dev/ttyS0", -1, 0, ""},
      {"/COM5=VIRTUAL", -1, 0, ""},
      {"/COM12=VIRTUAL", -1, 0, ""},
      {"/COM1=", -1, 0, ""},
      {"/COM1=ttyUSB0", -1, 0, ""},
      {"/COM1=/", -1, 0, ""},
      {"/C", 0, 0, ""},
      {"/M", 0, 0, ""},
      {"/COM1", 0, 0, ""},
      {"/COMX=VIRTUAL", 0, 0, ""},
      {"COM1=VIRTUAL", 0, 0, ""},
  };
  for (const arg_case& c : cases) {
    port_map_reset();
    EXPECT_EQ(port_map_argument(c.arg), c.result) << c.arg;
    if (c.result == 1) { EXPECT_EQ(port_device_for(c.port), c.device) << c.arg; }
    for (int i = 0; i < PORT_MAP_COUNT && c.result != 1; ++i)
      EXPECT_EQ(port_device_for(i), "/dev/ttyS" + std::to_string(i)) << c.arg;
  }
  port_map_reset();
  EXPECT_EQ(port_map_argument("/COM2=VIRTUAL"), 1);
  EXPECT_EQ(port_map_argument("/COM1=/dev/ttyACM0"), 1);
  EXPECT_TRUE(port_is_virtual(1));
  EXPECT_EQ(port_device_for(0), "/dev/ttyACM0");
  EXPECT_EQ(port_device_for(2), "/dev/ttyS2");
  port_map_reset();
}

}  // namespace
