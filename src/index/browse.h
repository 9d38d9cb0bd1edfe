// The index of services browser: the list of every product of
// SYS\GE_INDEX.DAT (page, name, keyword) and a product's detail screen with
// Next, Back and Go. A listing captured into SYS\GE_INDEX.TXT is converted
// first when there is no indexed file yet.
#pragma once
#include <span>

#include "index/index_file.h"

// page receives the chosen page text (at most 4 characters and its end).
// INDEX_LEFT the user left; INDEX_GO Go on a product, its page in page;
// INDEX_FETCH there is no index and the user agreed to fetch it (the caller
// fetches the listing into SYS\GE_INDEX.TXT and calls again). The names are
// the link table's (session/feature_links.h).
int browse_index(char* page);

// The detail screen on record i of an open index of n records: 2 after Go
// (the page in page), 1 after Esc.
int index_detail_screen(index_file* file, int i, int n, char* page);

// Whether a page text may go to the service as a page move: one to four
// digits. The text comes from a file, so anything else (";", a command)
// must not reach the "M" command.
bool index_page_usable(std::string_view page);
