// A serial line over a termios device: a serial port, a USB adapter, a modem
// on a cable, a pty.
//
// The device is opened raw, 8 data bits, no parity, 1 stop bit, without
// waiting for carrier, and the line owns it: its settings are put back as
// they were and it is closed when the line is destroyed. DTR and RTS are
// driven and carrier, CTS, DSR and RI read through the modem-control ioctls;
// devices without modem lines (ptys) report carrier, CTS and DSR on. A device
// that vanishes while open (an adapter unplugged, the far side of a pty
// closed) makes read and write return LINE_GONE.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "comm/serial_line.h"

// True when the speed is one the device can be set to.
bool tty_speed_supported(uint32_t baud);

// Opens the device at `baud`, with RTS/CTS flow control in the driver when
// `rtscts` is set. Null on failure with errno telling why: the path does not
// exist (ENOENT), is not a terminal device (ENOTTY), the speed is not
// supported (EINVAL), ...
std::unique_ptr<serial_line> open_tty_line(const std::string& path, uint32_t baud, bool rtscts = false);
