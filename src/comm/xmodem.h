// XMODEM-CRC receive and send, YMODEM batch receive (the published protocols).
//
// Received files are created in options.directory under the last component
// of their name; the XMODEM name comes from the caller, YMODEM names from the
// sender's block 0. Results: 0 success, else a code of comm/xfer.h.
#pragma once
#include "comm/xfer.h"

int xfer_xmodem_receive(serial_line& port, const char* file_name, xfer_message_fn message, xfer_progress_fn progress,
                        int abort_key, const xfer_options& options = {});
int xfer_xmodem_send(serial_line& port, const char* file_name, xfer_message_fn message, xfer_progress_fn progress,
                     int abort_key, const xfer_options& options = {});
int xfer_ymodem_receive(serial_line& port, xfer_message_fn message, xfer_progress_fn progress, int abort_key,
                        const xfer_options& options = {});
