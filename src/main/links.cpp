#include "main/links.h"

#include <cstdio>
#include <cstdlib>

#include "comm/online.h"
#include "comm/setup_screens.h"
#include "index/browse.h"
#include "mail/address_book.h"
#include "mail/baskets.h"
#include "mail/board_mail.h"
#include "mail/composer.h"
#include "main/demo_install.h"
#include "main/launcher.h"
#include "main/users.h"
#include "session/feature_links.h"
#include "term/macros.h"
#include "term/online_desk.h"
#include "term/online_helpers.h"
#include "term/terminal.h"
#include "term/transfer_window.h"

void install_feature_links() {
  // Launcher and the screens of going online.
  launcher_links.setup_preferences = setup_preferences;
  launcher_links.user_setup = user_setup;
  launcher_links.first_time = first_time;
  install_setup_screens(ask_key_code);
  {
    online_screens screens = current_online_screens();
    screens.sign_on_another_user = sign_on_another_user;
    set_online_screens(screens);
  }

  // Online desk and terminal.
  launcher_links.online_desk = run_online_desk;
  launcher_links.board_directory = run_board_directory;
  feature_links.run_terminal = run_terminal;
  feature_links.terminal_write = terminal_write;
  feature_links.new_banner_list = new_banner_list;
  feature_links.add_banner_line = add_banner_line;
  feature_links.open_banner_list = open_banner_list;

  // Mail desk: baskets and reading.
  feature_links.open_received_basket = open_received_basket;
  feature_links.open_out_basket = open_out_basket;

  // Composer and address book.
  feature_links.write_new_message = write_new_message;
  feature_links.address_book_screen = address_book_screen;

  // Boards' mail desks.
  feature_links.run_board_mail = run_board_mail;
  feature_links.take_in_qwk_packet = take_in_qwk_packet;
  feature_links.board_reply_packet = board_reply_packet;
  feature_links.board_replies_uploaded = board_replies_uploaded;

  // Online helpers and keyboard macros.
  launcher_links.load_macro_list = load_macro_list;
  feature_links.macro_key_routine = macro_key_routine;
  feature_links.insert_macro_text = insert_macro_text;

  // Index of services.
  feature_links.browse_index = browse_index;

  // Transfer window.
  feature_links.start_download = start_download;
  feature_links.start_upload = start_upload;

  check_links(links_stop_when_unset);
}

// Every entry by name. A table that gains an entry fails to compile here
// until the entry is listed.
const char* first_unset_link() {
  static_assert(sizeof(feature_link_table) == 18 * sizeof(void (*)()), "list every feature link below");
  static_assert(sizeof(launcher_link_table) == 6 * sizeof(void (*)()), "list every launcher link below");
  static_assert(sizeof(online_screens) == 4 * sizeof(void (*)()), "list every online screen below");
  const feature_link_table& f = feature_links;
  const launcher_link_table& l = launcher_links;
  const online_screens& o = current_online_screens();
  const struct {
    bool set;
    const char* name;
  } entries[] = {
      {f.open_received_basket != nullptr, "feature_links.open_received_basket"},
      {f.open_out_basket != nullptr, "feature_links.open_out_basket"},
      {f.write_new_message != nullptr, "feature_links.write_new_message"},
      {f.address_book_screen != nullptr, "feature_links.address_book_screen"},
      {f.run_board_mail != nullptr, "feature_links.run_board_mail"},
      {f.take_in_qwk_packet != nullptr, "feature_links.take_in_qwk_packet"},
      {f.board_reply_packet != nullptr, "feature_links.board_reply_packet"},
      {f.board_replies_uploaded != nullptr, "feature_links.board_replies_uploaded"},
      {f.browse_index != nullptr, "feature_links.browse_index"},
      {f.terminal_write != nullptr, "feature_links.terminal_write"},
      {f.run_terminal != nullptr, "feature_links.run_terminal"},
      {f.new_banner_list != nullptr, "feature_links.new_banner_list"},
      {f.add_banner_line != nullptr, "feature_links.add_banner_line"},
      {f.open_banner_list != nullptr, "feature_links.open_banner_list"},
      {f.start_download != nullptr, "feature_links.start_download"},
      {f.start_upload != nullptr, "feature_links.start_upload"},
      {f.macro_key_routine != nullptr, "feature_links.macro_key_routine"},
      {f.insert_macro_text != nullptr, "feature_links.insert_macro_text"},
      {l.online_desk != nullptr, "launcher_links.online_desk"},
      {l.board_directory != nullptr, "launcher_links.board_directory"},
      {l.setup_preferences != nullptr, "launcher_links.setup_preferences"},
      {l.user_setup != nullptr, "launcher_links.user_setup"},
      {l.first_time != nullptr, "launcher_links.first_time"},
      {l.load_macro_list != nullptr, "launcher_links.load_macro_list"},
      {o.setup_preferences != nullptr, "online_screens.setup_preferences"},
      {o.user_setup != nullptr, "online_screens.user_setup"},
      {o.ask_key_code != nullptr, "online_screens.ask_key_code"},
      {o.sign_on_another_user != nullptr, "online_screens.sign_on_another_user"},
  };
  for (const auto& e : entries)
    if (!e.set) return e.name;
  return nullptr;
}

void check_links(bool stop) {
  const char* unset = first_unset_link();
  if (!unset || !stop) return;
  std::fprintf(stderr, "ORU: the link %s is not set at the start\n", unset);
  std::abort();
}
