// The window oru shows until the launcher takes its place: a framed box with
// the version and "Press any key" on the shaded background.
#pragma once
#include "platform/keys.h"

// Draws the window, waits for a key (Alt-J jumps to DOS and comes back) or a
// click, and returns the key (0 for a click, or when input ended).
key_word run_sample_window();
