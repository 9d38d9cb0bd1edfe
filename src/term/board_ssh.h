// Board calls over ssh on the screen: the connection made while "Calling"
// shows (Esc gives up), the question about a board's unknown host key, and
// every failure in a message. The connecting itself is comm/ssh_line.h.
#pragma once
#include "comm/ssh_line.h"
#include "config/board_directory.h"

// The known-hosts file of the installation (OpenSSH's layout, owner-only).
inline constexpr const char* known_hosts_file = "SYS\\KNOWN.HST";
// Connecting, and logging on after the key answer, each end within the
// wait a modem gives a call for carrier (S7).
inline constexpr int ssh_call_wait_ms = 50000;

// What a call to the entry asks of ssh (pure). The key file is a host path;
// "~/" starts at $HOME, and a name without a "/" is one of the installation.
ssh_target ssh_target_for(const board_entry& e);
// Opens BOARD_PORT over an ssh connection to the entry's board. BOARD_PORT,
// or -1 when the user gave up or a message said why it failed.
int open_ssh_board_port(const board_entry& e);
