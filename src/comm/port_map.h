// Which device stands behind each of the ports COM1 to COM4.
//
// By default COM1-COM4 are /dev/ttyS0-3. The command line can map a port to
// another device or to the built-in virtual modem:
//   /COM1=/dev/ttyUSB0   /COM2=VIRTUAL
// The table lives for the whole run; the launcher fills it from the command
// line before anything opens a port.
#pragma once
#include <string>

enum : int { PORT_MAP_COUNT = 4 };

// The device name that means the virtual modem.
extern const char PORT_VIRTUAL[];

// The option's line for the usage text.
extern const char PORT_MAP_USAGE[];

// Takes one command-line argument. 1: it was a port mapping and is now in the
// table; 0: not a port mapping; -1: a port mapping that is malformed (no such
// port, or a device that is neither VIRTUAL nor an absolute path).
int port_map_argument(const std::string& arg);

// The device of port com_index (0 = COM1 .. 3 = COM4): a path, or
// PORT_VIRTUAL. Empty for an index outside 0..3.
std::string port_device_for(int com_index);
bool port_is_virtual(int com_index);

// Back to the default table.
void port_map_reset();
