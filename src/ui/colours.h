// The colour setup: picks the text, field, current-field and border colours
// of an open window from a grid of the 128 attributes, showing them live.
#pragma once
#include "ui/window.h"

// Esc gives the window back its colours; Enter keeps the new ones.
void colour_setup(window* target);
