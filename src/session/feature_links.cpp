/*
 * Defines the one shared table, whose entries all start out null.
 */
#include "session/feature_links.h"

feature_link_table feature_links;
