// Outgoing message files (".OUB" Out-Basket, ".OUT" queued), as the composer
// writes them and the send script uploads them:
//
//   Lunch                    ORU10John Smith                    07/21   index line
//   11 2                                                                text length, carbon copies
//   B.USER       Bob User                       0                       twelve carbon-copy rows
//   ...
//   J.SMITH                                                             recipient (" " for a list)
//   <a single blank>
//   Lunch                    ORU10                                      subject and tag
//   *ATO,BLIND,A.USER,...                                               members of a mailing list
//   *ACC,B.USER,BLIND,C.USER                                            carbon copies
//   List: Friends                          *Mailing 3*                  for a mailing list, then
//   <empty line>                                                        an empty line
//   text, row by row as the editor lays it out
//
// The first three parts are for this system only; the send script uploads
// everything from the recipient line on.
#pragma once
#include <cstdio>
#include <string_view>

#include "edit/text_engine.h"
#include "session/mailfile.h"

// Creates (or replaces) the file: 1, or 0 when it cannot be created or
// written. An empty
// recipient name takes the recipient address, also in the header.
int write_outgoing_message(std::string_view path, text_engine& text, outgoing_header& header);
// The same into an open file.
void write_outgoing_message_to(FILE* f, const text_engine& text, outgoing_header& header);

// Fills the header's recipient, carbon copies and subject and the editor's
// text from the file: OUTGOING_READ; OUTGOING_TOO_LONG when the text is
// longer than the editor's limit (only what fits was loaded: writing it
// back would lose the rest); OUTGOING_MISSING when it cannot be opened. The
// composer mode is left as the caller set it.
enum { OUTGOING_MISSING = 0, OUTGOING_READ = 1, OUTGOING_TOO_LONG = 2 };
int read_outgoing_message(std::string_view path, text_engine& text, outgoing_header& header);
// The same from an open file (read from its start); false when the text did
// not fit.
bool read_outgoing_message_from(FILE* f, text_engine& text, outgoing_header& header);

// Writes the "*ATO" member lines of a message to a mailing list
// ("*Mailing %c*" as recipient address) from the list's member file
// "USER%X\GE_MAIL%c.BOK": 1, or 0 (a line holding a single blank written)
// when there is no member file.
int expand_mailing_list(FILE* f, const outgoing_header& header);
