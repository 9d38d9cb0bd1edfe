// The embedded default: the simulated GEnie service behind the virtual modem.
//
// Every run registers the service's number with the virtual modem, so a port
// mapped to VIRTUAL can dial it; its world lives in the installation's HOSTSIM
// directory. A demo installation also gets settings that dial it from COM1
// and an account of the simulation in user slot 1, so a new user can go
// online at once.
#pragma once
#include <string>

// The simulated service's data directory inside the installation.
std::string embedded_service_dir();
// Makes the service's number and the demo board's address dialable through
// the virtual modem.
void register_embedded_service();
// What the modem dials for the demo board: its built-in address and port.
std::string demo_board_dial_string();
// Writes the demo's settings when the installation has none yet (no
// SYS\ORUGENIE.CFG): COM1 on the virtual modem dialling the service, user 1
// holding the demo account. Creates the service's world too. Returns 1 when
// the installation is ready for the demo.
int prepare_demo_installation();

// Call a Board...: the board directory screen. A new installation's
// directory (no SYS\BOARDS.LST yet) starts with the demo board.
int run_board_directory();
