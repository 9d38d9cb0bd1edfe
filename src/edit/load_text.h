// Load Text, the button of the composer and of the bulletin reply: a text
// file chosen by the user replaces an editor window's text.
#pragma once
#include "ui/window.h"

// A "*.TXT" file chosen in the file selection replaces the text of the
// window's first editor field and is shown at once with its status line,
// though another field of the dialog is current (a file that cannot be
// read, a selection left with Esc or a window without an editor field leaves
// it); a file longer than the text can hold loads as far as it fits, and the
// user is told. Always 1.
int ask_and_load_text(window* editor);
