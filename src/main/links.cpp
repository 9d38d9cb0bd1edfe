#include "main/links.h"

#include "index/browse.h"
#include "mail/address_book.h"
#include "mail/baskets.h"
#include "mail/board_mail.h"
#include "mail/composer.h"
#include "main/demo_install.h"
#include "main/launcher.h"
#include "session/feature_links.h"
#include "term/macros.h"
#include "term/online_desk.h"
#include "term/online_helpers.h"
#include "term/terminal.h"
#include "term/transfer_window.h"

void install_feature_links() {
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
}
