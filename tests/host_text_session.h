// The connected state the received-byte path runs in, as go_online and a
// logon leave it: the call's record as at program start with a fresh
// session text buffer, the terminal up and the line connected.
// end_host_text_session leaves the record as at program start again, frees
// the buffer and drops the connected flag.
#pragma once
#include <cstdlib>
#include <string_view>

#include "comm/online.h"
#include "session/host_session.h"

// The record's session text buffer, allocated empty as go_online does and
// freed as close_online does, for tests that open no port.
inline void allocate_session_text() {
  session_text_buffer& t = host_session().session_text;
  std::free(t.bytes);
  t.bytes = static_cast<uint8_t*>(std::calloc(session_text_size, 1));
  t.length = 0;
}
inline void free_session_text() {
  session_text_buffer& t = host_session().session_text;
  std::free(t.bytes);
  t = session_text_buffer{};
}
// What the session text holds now.
inline std::string_view session_text_now() { return host_session().session_text.view(); }

inline void start_host_text_session() {
  reset_host_session_state();
  allocate_session_text();
  host_session().terminal_state = TERMINAL_STATE_ACTIVE;
  connected_flag = 1;
}

inline void end_host_text_session() {
  reset_host_session_state();
  free_session_text();
  connected_flag = 0;
}
