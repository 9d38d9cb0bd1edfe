// The automated steps of an online session that a logon cannot do without:
// the end of the logon, fetching new mail into the In-Basket, signing on
// another user in the same call, and the banner list built from the logon
// text. Each chain lives only in its armed expect slots (host_session.h).
#pragma once

// Arms slot 1 with " waiting." and slot 2 with " WAITING.": the steps then
// answer the "continue?" prompts, build the banner list and set the
// terminal state to TERMINAL_STATE_BANNERS (show the banner list) or
// TERMINAL_STATE_NEW_MAIL (fetch the mail now).
void arm_end_of_logon();
// Fills the banner pick list from the session text buffer (the keyword
// lines of the introduction screen), then empties the buffer and the
// billing buckets.
void build_banner_list();
// GET_MAIL_HERE sends "*R\r" (read the new mail from where the service is),
// GET_MAIL_AT_MAIL_PAGE "M8004;2\r"; every letter goes into a new ".INN"
// file. SCRIPT_ABORTED, SCRIPT_DONE (letters fetched) or SCRIPT_NO_MAIL.
enum : int { GET_MAIL_HERE = 0, GET_MAIL_AT_MAIL_PAGE = 1 };
int get_new_mail(int variant);
// After "Let Another User Sign On" made another user current: "Hello", the
// new logon line and the end-of-logon steps. 0 aborted, 1 sent.
int log_on_other_user();
// Logs on with the page (null or "" for PAGE) and starts the session: the
// type-ahead armed, the session text emptied, the clocks restarted, the
// end-of-logon steps armed and the status "CONNECT". 1 online.
int open_session(const char* page);
