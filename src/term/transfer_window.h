// The transfer window: every download (XMODEM-CRC, YMODEM batch, ZMODEM
// batch) and the XMODEM-CRC upload run under it. It shows the protocol, the
// file, its length, the bytes moved, the percentage and a bar, the error
// count and the protocol's last status text; Ctrl-X aborts; the outcome stays
// until a key is pressed. Results are shown, never returned.
#pragma once
#include <string>
#include <vector>

#include "comm/xfer.h"
#include "session/feature_links.h"  // TRANSFER_XMODEM, _YMODEM, _ZMODEM

// A download into `directory` (null or "": the installation directory) on
// the open port; name "" for the batch protocols. With `xon` set, XON/XOFF
// flow control is off for the transfer. Always 1.
int start_download(int type, const char* name, const char* directory, int port, int xon);
// The XMODEM-CRC upload of a file (a DOS name; `directory`, when given, is
// where it lies). Always 1.
int start_upload(int type, const char* name, const char* directory, int port, int xon);

// A ZMODEM upload of several files (DOS names; `directory`, when given, is
// where they lie): at a board, whose receiver asks for them. Always 1.
int start_zmodem_upload(const std::vector<std::string>& names, const char* directory, int port, int xon);

// One transfer under the window on a given line, without the port's flow
// control: what the two entry points run once the port is ready.
// `directory` is a host path ("" for the current one). `keys` null: the
// keyboard (read directly, the key-wait hook held off); else the abort and
// closing keys come from it. With `settle_ticks`, the window waits that long
// once it is open and drops what the line holds (the sender's start
// request) before the protocol starts. Returns the protocol's result.
// `receiver_asked`: an upload's receiver asked for it before the window
// opened, so the sender does not wait for its next request.
int run_transfer_window(serial_line& line, int type, bool upload, const std::string& name, const std::string& directory,
                        xfer_key_fn keys, int settle_ticks = 0, bool receiver_asked = false);
// The ZMODEM upload under the window: the files are host paths.
int run_zmodem_upload_window(serial_line& line, const std::vector<std::string>& files, xfer_key_fn keys);
