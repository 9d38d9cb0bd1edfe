#include "main/demo_install.h"

#include <cstdio>
#include <cstring>

#include "comm/vmodem.h"
#include "config/board_directory.h"
#include "config/config_file.h"
#include "config/settings.h"
#include "platform/blanks.h"
#include "platform/dosfile.h"
#include "platform/ticks.h"
#include "sim/sim.h"
#include "term/board_call.h"
#include "term/board_directory_screen.h"

std::string embedded_service_dir() { return dos_host_path("HOSTSIM"); }

void register_embedded_service() {
  std::string dir = embedded_service_dir();
  vmodem_register_number(sim_demo_phone, [dir] {
    dial_result r;
    r.fd = sim_connect_embedded(dir);
    r.outcome = r.fd >= 0 ? DIAL_CONNECTED : DIAL_NO_ANSWER;
    return r;
  });
  vmodem_register_number(demo_board_dial_string(), [dir] {
    dial_result r;
    r.fd = sim_connect_demo_board(dir);
    r.outcome = r.fd >= 0 ? DIAL_CONNECTED : DIAL_NO_ANSWER;
    return r;
  });
}

std::string demo_board_dial_string() {
  return std::string(sim_demo_board_address) + ":" + std::to_string(sim_demo_board_port);
}

int prepare_demo_installation() {
  dos_mkdir("SYS");
  dos_mkdir("USER1");
  if (!sim_make_demo(embedded_service_dir())) return 0;
  if (dos_exists(system_config_path)) return 1;

  // Slot 1 is the demo account: its name, logon and the mail address and
  // name the service's letters carry (the copy rules compare them).
  read_config(user_config_path, user_table, user_table_count);
  if (!strcmp(ID_N[0], "You")) {
    copy_cut(ID_N[0], sim_demo_name);
    if (!write_config(user_config_path, user_table, user_table_count)) return 0;
  }
  read_config(account_config_path(1), account_table, account_table_count);
  if (!ID[0] && !PASSWD[0]) {
    copy_cut(ID, sim_demo_id);
    copy_cut(PASSWD, sim_demo_password);
    if (!MAIL[0]) copy_cut(MAIL, sim_demo_mail);
    if (!MAILNAME[0]) copy_cut(MAILNAME, sim_demo_name);
    if (!write_config(account_config_path(1), account_table, account_table_count)) return 0;
    // The demo account has logged on before: its first Go Online is an
    // ordinary logon, whose script fetches the letters waiting.
    if (!touch_config_stamp(account_config_path(1))) return 0;
  }
  read_config(system_config_path, system_table, system_table_count);
  PORT = 0;
  copy_cut(PHONE, sim_demo_phone);
  return write_config(system_config_path, system_table, system_table_count);
}

int run_board_directory() {
  board_directory dir;
  if (read_board_directory(board_directory_file, dir) == BOARDS_MISSING) {
    board_entry demo;
    demo.name = sim_demo_board_name;
    demo.address = sim_demo_board_address;
    demo.port = sim_demo_board_port;
    demo.type = BOARD_TELNET;
    demo.type_name = board_connection_name(BOARD_TELNET);
    demo.comment = "The board inside ORU: ANSI screens and ZMODEM downloads";
    // Its menu's keys for the mail packet and for taking replies: Alt-M at
    // the board fetches the packet into the board's mail desk.
    demo.packet_command = "Q^M";
    demo.reply_command = "R^M";
    demo.added = wall_time();
    dir.boards.push_back(demo);
    dos_mkdir("SYS");
    write_board_directory(board_directory_file, dir);  // the screen reports a file it cannot use
  }
  return board_directory_screen(call_board);
}
