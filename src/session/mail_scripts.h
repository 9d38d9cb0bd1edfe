// The session chains that send things up to the service or fetch its index:
// the queued letters (".OUT" files), a bulletin-board reply, and the
// listing of the service's pages. Each chain lives in its armed expect
// slots (host_session.h) and returns what show_working returns: 0 aborted
// (Esc, a lost carrier, the line silent too long), 1 finished.
#pragma once
#include <string>

// Uploads every ".OUT" file of the current user in one visit to the mail
// page: "M8004;9", then for each letter "TBA", its lines and "*S". A letter
// is deleted and counted in the month's sent counter only once the service
// has answered "Command?" after its "*S", so a call that drops during the
// upload leaves it queued; a letter whose file cannot be deleted stops the
// chain (it would be sent again and again) and says so. A letter the
// service refuses ("Letter not sent": no address is one of its members) is
// neither deleted nor counted: it goes back to the Out-Basket (".OUB") and
// the user is told which; addresses it left out of a letter it took are
// named too. 0 aborted or stopped, 1 sent.
int send_queued_mail();

// Uploads "BULLETIN.TMP" of the current directory with "*U" ... "*S". The
// file is deleted once the "*S" that stores the reply has been sent.
int upload_bulletin_reply();

// Captures the service's index listing ("M8150;3") into SYS\GE_INDEX.TXT,
// then goes back to the top page with "M1".
int download_service_index();

// Sends a text file's lines as the service's editor takes them: every line
// feed as a carriage return, an empty line as " \r", a line longer than
// piece - 1 characters in pieces. Returns the characters read.
long send_text_lines(FILE* f, int piece);
