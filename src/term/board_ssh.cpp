#include "term/board_ssh.h"

#include <cstdlib>
#include <string>

#include "comm/serial_port.h"
#include "platform/dosfile.h"
#include "platform/term_backend.h"
#include "ui/dialog.h"
#include "ui/sounds.h"
#include "ui/window.h"

namespace {

// Message text: the lines of `text` cut to fit a message window.
std::string message_text(const std::string& text) {
  std::string out = "\n";
  for (const std::string& l : wrap_words(text, 66)) out += "  " + l + "  \n";
  return out;
}

std::string key_file_path(const std::string& name) {
  if (name.empty()) return name;
  if (name.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + name.substr(1);
  }
  if (name.find('/') != std::string::npos) return name;
  return dos_host_path(name);
}

window* show_calling(const board_entry& e, const char* doing) {
  return show_message("\n  " + std::string(doing) + " " + e.name.substr(0, 40) + " (ssh)...  \n\n  Esc gives up.  \n");
}

// The question about a key not in the known-hosts file: 1 to accept.
int ask_about_key(const ssh_host_key& k) {
  window* about = show_message("\n  The board's host key is not known yet:  \n\n  " + k.type + "  " + k.fingerprint +
                                   "  \n\n  Accept it only if it is the key the board publishes.  \n",
                               0x40, 2);
  int yes = ask_yes_no("Host Key", "     Accept this host key?     ");
  window_close(about);
  return yes;
}

}  // namespace

ssh_target ssh_target_for(const board_entry& e) {
  ssh_target t;
  t.host = e.address;
  t.port = board_call_port(e);
  t.user = e.user_name;
  t.password = e.password;
  t.terminal = e.terminal_type;
  t.key_file = key_file_path(e.ssh_key_file);
  t.known_hosts = dos_host_path(known_hosts_file);
  t.old_ciphers = e.ssh_old_ciphers;
  t.wait_ms = ssh_call_wait_ms;
  return t;
}

int open_ssh_board_port(const board_entry& e) {
  ssh_call call(ssh_target_for(e));
  window* m = show_calling(e, "Calling");
  for (;;) {
    ssh_state s = call.wait(0);
    if (s == ssh_state::working) {
      if (key_ready()) {
        if (wait_key() == KEY_ESC) break;
        continue;
      }
      ui_idle();
      continue;
    }
    window_close(m);
    m = nullptr;
    if (s == ssh_state::unknown_key) {
      call.answer_key(ask_about_key(call.key()) == 1);
      m = show_calling(e, "Logging on to");
      continue;
    }
    if (s == ssh_state::connected) {
      if (port_open_line(BOARD_PORT, call.take_line(), 65536, 16384) == 1) return BOARD_PORT;
      sound_error();
      message_ok("\n  The board's port cannot be opened.  \n");
      return -1;
    }
    sound_error();
    message_ok(message_text(std::string(ssh_failure_text(call.failure())) + ": " + call.message()));
    return -1;
  }
  window_close(m);
  return -1;
}
