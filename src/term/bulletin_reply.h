// The bulletin reply editor (terminal mode, Alt-R at a prompt of the
// service's bulletin board): the reply is written, macros inserted, a text
// file loaded, and Send Now puts it into BULLETIN.TMP (in the installation
// directory) for the mail session's upload, which sends and deletes it.
#pragma once

inline constexpr const char* bulletin_reply_file = "BULLETIN.TMP";

// Nothing but the "Warning" sound unless the service waits at a prompt (the
// session text ends with ">").
void run_bulletin_reply();
