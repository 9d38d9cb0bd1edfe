// The connected state the received-byte path runs in, as go_online and a
// logon leave it: the call's record as at program start with a fresh
// session text buffer, the terminal up and the line connected.
// end_host_text_session leaves the record as at program start again, frees
// the buffer and drops the connected flag.
#pragma once
#include <cstdlib>

#include "comm/online.h"
#include "session/host_session.h"

inline void start_host_text_session() {
  session_text = static_cast<uint8_t*>(std::calloc(session_text_size, 1));
  session_text_length = 0;
  reset_host_session_state();
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  connected_flag = 1;
}

inline void end_host_text_session() {
  reset_host_session_state();
  std::free(session_text);
  session_text = nullptr;
  session_text_length = 0;
  connected_flag = 0;
}
