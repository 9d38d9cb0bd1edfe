#include "main/links.h"

#include "index/browse.h"
#include "mail/baskets.h"
#include "session/feature_links.h"

void install_feature_links() {
  // Online desk and terminal.

  // Mail desk: baskets and reading.
  feature_links.open_received_basket = open_received_basket;
  feature_links.open_out_basket = open_out_basket;

  // Composer and address book.

  // Online helpers and keyboard macros.

  // Index of services.
  feature_links.browse_index = browse_index;

  // Transfer window.
}
