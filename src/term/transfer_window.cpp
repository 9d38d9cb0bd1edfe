/*
 * Runs a file transfer behind a window that shows its progress and outcome. The start functions
 * find the port's line, switch XON/XOFF off around the transfer if asked, and call a run function,
 * which fills the shared view, opens the window and calls the protocol code. That code works until
 * the transfer ends and reports through on_message and on_progress, which write into view and
 * repaint. The form's fields are bound to view's own buffers, so view has to be filled before the
 * window opens and stay in place while it is up. show_outcome waits for a key and closes the
 * window, and the session's key-wait hook is put back after that.
 */
#include "term/transfer_window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "comm/serial_port.h"
#include "comm/xfer.h"
#include "config/settings.h"
#include "comm/xmodem.h"
#include "platform/dosfile.h"
#include "platform/keys.h"
#include "platform/ticks.h"
#include "session/host_session.h"
#include "term/zmodem.h"
#include "term/zmodem_send.h"
#include "ui/form.h"
#include "ui/fields.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

constexpr int ABORT_KEY = 24;  // Ctrl-X
constexpr float PERCENT_SCALE = 100.0f;
// Goes with BAR_CELLS: 50 cells of 2 percent make 100. open_window also gives the bar a field of
// 50, so the three change together.
constexpr float PERCENT_PER_CELL = 2.0f;
constexpr int BAR_CELLS = 50;
constexpr char DONE_CELL = '\xDB';
constexpr char OPEN_CELL = '\xB0';
constexpr uint64_t PAINT_INTERVAL_MS = 50;  // the window keeps up with the line, not every subpacket
constexpr int KEYS_PER_CHECK = 8;           // keys read at one abort check (a paste cannot hold it)

// The one transfer that can run at a time.
struct transfer_view {
  int type = TRANSFER_XMODEM;
  bool upload = false;
  char protocol[21] = "";
  char file_name[41] = "";
  char path[61] = "";
  int32_t file_length = 0;
  int32_t bytes = 0;
  char transmitted[8] = "";
  int32_t errors = 0;
  char message[42] = "";
  std::string refused;  // an announced name that is one of ORU's own files
  char bar[BAR_CELLS + 1] = "";
  char shown_transmitted[8] = "";  // the percentage last painted
  window* w = nullptr;
  uint64_t painted_ms = 0;
  int keys_this_check = 0;
};
transfer_view view;

// An XMODEM download is the one case without a length, since that protocol does not send one;
// open_window then leaves out the length, the percentage and the bar.
bool length_known() { return view.type != TRANSFER_XMODEM || view.upload; }

// Cuts from to size - 1 characters and ends it with a zero. size must be at least 1, because size
// - 1 would wrap around at 0.
void copy_cut(char* to, size_t size, const std::string& from) {
  size_t n = std::min(from.size(), size - 1);
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

// With now false, a call within PAINT_INTERVAL_MS of the last paint does nothing and is not made
// up later; the values wait in view for the next call. With now true it paints at once and the
// interval starts again.
void repaint(bool now) {
  if (!view.w) return;
  uint64_t t = clock_ms();
  if (!now && t - view.painted_ms < PAINT_INTERVAL_MS) return;
  view.painted_ms = t;
  window_reload_fields(view.w);
  window_paint(view.w);
  ui_show_changes();
}

// length_known decides here which fields exist, so type and upload must be set first. The protocol
// name may still be empty, as a later repaint reloads the fields.
void open_window() {
  form* f = form_new();
  menu_Printf(f, "@a[0x17]@p[0,0] ");
  menu_Printf(f, "@p[ 1,5 ]Protocol: @fp[@[20,#]]", view.protocol, text_field);
  menu_Printf(f, "@p[ 2,5 ]Filename: @fp[@[40,#]]", view.file_name, text_field);
  if (!view.upload) menu_Printf(f, "@p[ 3,4 ]File Path: @fpw40[@[60,#]]", view.path, text_field);
  if (length_known()) menu_Printf(f, "@p[ 4,2 ]File length: @fp[@[7,#]] ", &view.file_length, long_field);
  menu_Printf(f, "@p[ 5,1 ]  Byte Count: @fp[@[7,#]] ", &view.bytes, long_field);
  if (length_known()) menu_Printf(f, "@p[ 6,1 ] Transmitted: @fp[@[7,#]] ", view.transmitted, text_field);
  menu_Printf(f, "@p[ 7,1 ] Error Count: @fp[@[7,#]] ", &view.errors, long_field);
  menu_Printf(f, "@p[ 8,1 ]Last message: @fp[@[40,#]]", view.message, text_field);
  menu_Printf(f, "@p[ 4,22]┌@[25,─]┐");
  menu_Printf(f, "@p[ 5,22]│  Press Ctrl-X to Abort  │");
  menu_Printf(f, "@p[ 6,22]└@[25,─]┘");
  if (length_known()) {
    menu_Printf(f, "@p[10,0 ]0%%......................50%%...................100%%");
    menu_Printf(f, "@p[11,0 ]@fp[@[50,#]]", view.bar, text_field);
  }
  form_end(f);
  window* w = window_open(f);
  window_set_border(w, single_frame, 0x17);
  window_set_colours(w, 0x1F, 0x1F, 0x0F, 0x1F, 0x0F);
  window_set_size(w, 12, 50);
  window_centre(w);
  window_set_shadow(w, true, 0x08);
  window_set_title(w, view.upload ? "► Upload File ◄" : "► Download File ◄");
  w->hide_cursor = true;
  view.w = w;
  repaint(true);
}

void on_message(const char* text) {
  std::string_view own(XFER_OWN_FILE_MESSAGE);
  // The name after the prefix is kept apart, because show_outcome replaces the message and needs
  // the name again.
  if (std::string_view(text).starts_with(own)) view.refused = text + own.size();
  copy_cut(view.message, sizeof view.message, text);
  repaint(true);
}

void on_progress(const xfer_state& s) {
  view.keys_this_check = 0;
  bool new_file = false;
  // An upload's length is known from the start, before the sender has the file open.
  if (s.file_length || !view.upload) view.file_length = s.file_length;
  view.errors = s.error_count;
  // A count of 0 marks the start of a file, which is where a batch changes to its next name.
  if (s.bytes_transferred == 0) {
    std::string upper = s.file_name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Compares no more than the 40 characters view.file_name can hold; otherwise a longer name
    // would look new at each report with a count of 0.
    new_file = std::strncmp(view.file_name, upper.c_str(), sizeof view.file_name - 1) != 0;
    copy_cut(view.file_name, sizeof view.file_name, upper);
  }
  view.bytes = std::max<int32_t>(0, s.bytes_transferred);
  if (length_known()) {
    if (s.file_length != 0) {
      // The division is done in float and rounded down: 1500 of 4000 bytes give 37.5, shown as
      // 37%, and 37 / 2 fills 18 cells. The limit of 100 is needed because XMODEM pads its last
      // block, so the count can pass the file's length.
      float p = std::min(PERCENT_SCALE, std::floor(static_cast<float>(view.bytes) / s.file_length * PERCENT_SCALE));
      std::snprintf(view.transmitted, sizeof view.transmitted, "%0.0f%%", p);
      int n = std::min(BAR_CELLS, static_cast<int>(std::floor(p / PERCENT_PER_CELL)));
      for (int i = 0; i < BAR_CELLS; ++i) view.bar[i] = i < n ? DONE_CELL : OPEN_CELL;
    } else {
      // A length of 0 is kept away from the division above.
      std::snprintf(view.transmitted, sizeof view.transmitted, "0%%");
    }
  }
  // The bar and the percentage move as they change; the byte count, which
  // changes with every block, at most every PAINT_INTERVAL_MS.
  bool moved = std::strcmp(view.shown_transmitted, view.transmitted) != 0;
  if (moved) std::memcpy(view.shown_transmitted, view.transmitted, sizeof view.shown_transmitted);
  // In an XMODEM download the percentage stays empty and never counts as moved, so its byte count
  // is painted at the limited rate.
  repaint(new_file || moved);
}

// The keyboard, read directly (the key-wait hook is off while the protocol
// owns the port).
int keyboard_key() {
  if (++view.keys_this_check > KEYS_PER_CHECK || !key_ready()) return -1;
  return static_cast<int>(wait_key());
}

std::string result_text(int r) {
  switch (r) {
    case XFER_PACKET_TIMEOUT: return "Timed out waiting for packet";
    case XFER_REMOTE_CANCEL: return "CAN-CAN abort from remote end";
    case XFER_ABORT_KEY: return "Transfer abort by user";
    case 8208: return "Timeout";
    default: return "Error Code #" + std::to_string(r);
  }
}

// Shows the result r (0 is success) and returns once a key has come. The prompt is written over
// the Ctrl-X line inside the box.
void show_outcome(int r, const xfer_key_fn& keys) {
  menu_Printf(view.w->frm, "@p[ 5,24]Press a Key to continue ");
  if (r == 0) {
    // Set here because the last report may have stopped short; an empty file, for one, stays at 0%
    // until now.
    std::snprintf(view.transmitted, sizeof view.transmitted, "%0.0f%%", PERCENT_SCALE);
    std::memset(view.bar, DONE_CELL, BAR_CELLS);
    sound_confirm();
    copy_cut(view.message, sizeof view.message, "Successful Transfer");
    // Makes the length agree with the byte count beside the 100%.
    view.file_length = view.bytes;
  } else {
    sound_error();
    // The reason stays on screen with the code.
    std::string said = result_text(r);
    // The file name field changes to the refused name, so that the error stands beside the file it
    // is about.
    if (r == XFER_OPEN_FAILED && !view.refused.empty()) {
      said += ": ORU's own file";
      copy_cut(view.file_name, sizeof view.file_name, view.refused);
    }
    copy_cut(view.message, sizeof view.message, said);
  }
  repaint(true);
  // A caller's key source is polled until it gives a key. For the keyboard, what was typed during
  // the transfer is dropped first, or it would close the window before the result could be read.
  if (keys) {
    while (keys() < 0) ui_idle();
  } else {
    clear_pending_input();
    wait_key();
  }
  window_close(view.w);
  // repaint does nothing while this is null.
  view.w = nullptr;
}

// The download directory as a host path: POUT when it names a directory,
// else the installation directory.
std::string download_directory(const char* directory) {
  if (directory && *directory && dos_is_dir(directory)) return dos_host_path(directory);
  return dos_root();
}

// Resolves links and dots, so that two spellings of one directory compare equal in
// run_transfer_window. If that fails, dir comes back unchanged.
std::string absolute(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
  return ec ? dir : p.string();
}

}  // namespace

// Returns the protocol's result, 0 for success, after the user has left the window. directory is
// where the file to send lies, or where received files go.
int run_transfer_window(serial_line& line, int type, bool upload, const std::string& name, const std::string& directory,
                        xfer_key_fn keys, int settle_ticks, bool receiver_asked) {
  // Clears what the last transfer left, such as a refused name or the last painted percentage.
  view = transfer_view{};
  view.type = upload ? TRANSFER_XMODEM : type;
  view.upload = upload;
  copy_cut(view.file_name, sizeof view.file_name, name);
  if (!upload && !directory.empty()) copy_cut(view.path, sizeof view.path, absolute(directory));
  if (upload) {
    // The length shows from the start, not once the receiver has asked.
    std::error_code ec;
    auto size = std::filesystem::file_size(std::filesystem::path(directory) / name, ec);
    // A size above INT32_MAX is held at that limit. If the size cannot be read the length stays 0
    // and the transfer goes on.
    if (!ec) view.file_length = static_cast<int32_t>(std::min<uintmax_t>(size, INT32_MAX));
  }
  std::memset(view.bar, OPEN_CELL, BAR_CELLS);
  open_window();
  if (settle_ticks > 0) {
    // What the host sent before the transfer (its start request too) goes.
    ticks_delay(settle_ticks);
    uint8_t drop[256];
    // Reads without waiting until nothing is left, after the delay, so bytes that came in during
    // it go too.
    while (line.read(drop, sizeof drop, 0) > 0) {}
  }

  // The protocol owns the port: no poll of the session may take its bytes.
  key_wait_hook held = set_key_wait_hook(nullptr);
  xfer_options options{keys ? keys : xfer_key_fn(keyboard_key), directory};
  options.receiver_asked = upload && receiver_asked;
  // Into the installation directory, a far end must not replace ORU's own files.
  if (!upload && absolute(directory.empty() ? "." : directory) == absolute(dos_root()))
    options.refused_names = own_file_names();
  xfer_message_fn message = on_message;
  xfer_progress_fn progress = on_progress;
  int r;
  if (upload) {
    // Each branch sets the protocol name before its call, as the reports made during the call are
    // what paint it.
    copy_cut(view.protocol, sizeof view.protocol, "XMODEM-CRC");
    r = xfer_xmodem_send(line, name.c_str(), message, progress, ABORT_KEY, options);
  } else if (type == TRANSFER_YMODEM) {
    copy_cut(view.protocol, sizeof view.protocol, "YMODEM Batch");
    r = xfer_ymodem_receive(line, message, progress, ABORT_KEY, options);
  } else if (type == TRANSFER_ZMODEM) {
    copy_cut(view.protocol, sizeof view.protocol, "ZMODEM Batch");
    r = ZmodemReceive(line, message, progress, ABORT_KEY, options);
  } else {
    copy_cut(view.protocol, sizeof view.protocol, "XMODEM-CRC");
    // XMODEM does not send a file name, so the caller's is used; the two batch protocols above
    // bring their own.
    r = xfer_xmodem_receive(line, name.c_str(), message, progress, ABORT_KEY, options);
  }
  show_outcome(r, keys);
  // Comes after show_outcome, so the wait for the last key also runs without the hook.
  set_key_wait_hook(held);
  return r;
}

// As run_transfer_window, for several files. The length is not measured here but comes with the
// progress reports, and files holds whole paths, so the options get an empty directory.
int run_zmodem_upload_window(serial_line& line, const std::vector<std::string>& files, xfer_key_fn keys) {
  view = transfer_view{};
  view.type = TRANSFER_ZMODEM;
  view.upload = true;
  if (!files.empty())
    copy_cut(view.file_name, sizeof view.file_name, std::filesystem::path(files[0]).filename().string());
  std::memset(view.bar, OPEN_CELL, BAR_CELLS);
  open_window();
  key_wait_hook held = set_key_wait_hook(nullptr);
  copy_cut(view.protocol, sizeof view.protocol, "ZMODEM Batch");
  xfer_options options{keys ? keys : xfer_key_fn(keyboard_key), ""};
  int r = ZmodemSend(line, files, on_message, on_progress, ABORT_KEY, options);
  show_outcome(r, keys);
  set_key_wait_hook(held);
  return r;
}

// Returns 1 with or without a transfer, so the caller cannot tell the outcome from it; the window
// has shown it.
int start_download(int type, const char* name, const char* directory, int port, int xon) {
  serial_line* line = port_line(port);
  if (!line) {
    sound_warning();
    return 1;
  }
  // File data may contain the XON and XOFF bytes, which flow control would take as signals. It
  // goes back on once the window has closed.
  if (xon) port_xonxoff_off(port);
  std::string into = download_directory(directory);
  bool batch = type == TRANSFER_YMODEM || type == TRANSFER_ZMODEM;
  // Only the batch protocols get the settling delay, and with it the clearing of earlier input;
  // XMODEM starts at once.
  run_transfer_window(*line, type, false, name ? name : "", into, nullptr, batch ? 36 : 0);
  if (xon) port_xonxoff_on(port, 30, 70, 0, 0);
  return 1;
}

// Each name is joined to directory, or converted by itself when there is none. Without a line or
// names it sounds the warning and still returns 1.
int start_zmodem_upload(const std::vector<std::string>& names, const char* directory, int port, int xon) {
  serial_line* line = port_line(port);
  if (!line || names.empty()) {
    sound_warning();
    return 1;
  }
  std::vector<std::string> files;
  for (const std::string& n : names)
    files.push_back(directory && *directory ? (std::filesystem::path(dos_host_path(directory)) / n).string()
                                            : dos_host_path(n));
  if (xon) port_xonxoff_off(port);
  run_zmodem_upload_window(*line, files, nullptr);
  if (xon) port_xonxoff_on(port, 30, 70, 0, 0);
  return 1;
}

int start_upload(int type, const char* name, const char* directory, int port, int xon) {
  (void)type;  // the upload is always XMODEM-CRC
  serial_line* line = port_line(port);
  if (!line || !name) {
    sound_warning();
    return 1;
  }
  // Built as one path and split again below, so that the window shows the bare name while the
  // directory serves to find the file.
  std::filesystem::path file = directory && *directory ? std::filesystem::path(dos_host_path(directory)) / name
                                                       : std::filesystem::path(dos_host_path(name));
  if (xon) port_xonxoff_off(port);
  // The service's receiver asks with "C" while the name is still being
  // typed; that request is not repeated for seconds.
  const bool asked = receiver_asked_for_upload();
  // The settling delay is 0 here, so input already waiting on the line is not thrown away.
  run_transfer_window(*line, TRANSFER_XMODEM, true, file.filename().string(), file.parent_path().string(), nullptr, 0,
                      asked);
  if (xon) port_xonxoff_on(port, 30, 70, 0, 0);
  return 1;
}
