// The message composer: a letter's recipient, carbon copies and subject in
// an outgoing header and its text in an editor window, written to the
// Out-Basket (".OUB") or queued for sending at once (".OUT").
#pragma once
#include <string_view>

struct window;

enum composer_mode : int { COMPOSE_NEW = 0, COMPOSE_REPLY = 1, COMPOSE_FORWARD = 2, COMPOSE_EDIT = 3 };

// Modes 0 to 2: `target` is the recipient's address; mode 3: the path of
// the Out-Basket file to edit (recipient, subject and text come from it).
// `extra` is the path of the message answered in mode 1 (for Review), and
// otherwise a text added after `text`. The subject is cut to 25
// characters. A letter that cannot be written is reported and the composer
// stays open with it. Always 0.
int compose_message(std::string_view target, std::string_view name, std::string_view subject, std::string_view text,
                    std::string_view extra, int mode);
// A new letter with nothing filled in (the desk's Write, the terminal's
// Alt-W). Always 0.
int write_new_message();
