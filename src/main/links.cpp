#include "main/links.h"

#include "session/feature_links.h"

void install_feature_links() {
  // Online desk and terminal.

  // Mail desk: baskets and reading.

  // Composer and address book.

  // Online helpers and keyboard macros.

  // Index of services.

  // Transfer window.
}
