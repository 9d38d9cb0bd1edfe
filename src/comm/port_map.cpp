/*
 * Keeps one device name per COM port in a table that starts with the ttyS defaults.
 * port_map_argument replaces one entry for each mapping it accepts, port_device_for hands entries
 * out as copies, and port_map_reset puts the defaults back.
 */
#include "comm/port_map.h"

#include <array>
#include <cctype>

const char PORT_VIRTUAL[] = "VIRTUAL";
const char PORT_MAP_USAGE[] =
    "  /COMn=DEVICE   use DEVICE for port COMn (n = 1..4): a serial device such as\n"
    "                 /dev/ttyUSB0, or VIRTUAL for the built-in modem\n"
    "                 (default: COM1-COM4 are /dev/ttyS0-/dev/ttyS3)\n";

namespace {
std::array<std::string, PORT_MAP_COUNT> default_table() {
  return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}
std::array<std::string, PORT_MAP_COUNT> table = default_table();

// Folds only a to upper case, so b must be given in capitals; the lengths must match too.
bool same_letters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; b[i]; ++i)
    if (i >= a.size() || toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size();
}
}  // namespace

int port_map_argument(const std::string& arg) {
  // "/COM" in any case, the port's number, "=".
  if (arg.size() < 4 || arg[0] != '/' || !same_letters(arg.substr(1, 3), "COM")) return 0;
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 4) return 0;
  int port = 0;
  for (size_t i = 4; i < eq; ++i) {
    if (!isdigit(static_cast<unsigned char>(arg[i]))) return 0;
    // Stops growing at three digits, so a long number cannot overflow: /COM99999=x ends at 999 and
    // gives -1.
    if (port < 100) port = port * 10 + (arg[i] - '0');
  }
  port -= 1;
  if (port < 0 || port >= PORT_MAP_COUNT) return -1;
  std::string device = arg.substr(eq + 1);
  if (same_letters(device, PORT_VIRTUAL)) {
    // Stores the constant's spelling, not the typed one, because port_is_virtual compares exactly:
    // /com2=virtual must match there too.
    table[static_cast<size_t>(port)] = PORT_VIRTUAL;
    return 1;
  }
  if (device.size() < 2 || device[0] != '/') return -1;
  table[static_cast<size_t>(port)] = device;
  return 1;
}

std::string port_device_for(int com_index) {
  if (com_index < 0 || com_index >= PORT_MAP_COUNT) return "";
  return table[static_cast<size_t>(com_index)];
}

bool port_is_virtual(int com_index) { return port_device_for(com_index) == PORT_VIRTUAL; }

void port_map_reset() { table = default_table(); }
