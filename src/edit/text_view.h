// Drawing an editor text into the virtual screen.
#pragma once
#include <cstdint>

#include "edit/text_engine.h"
#include "platform/screen.h"

// Paints the engine's view (from its top row and left column) into the
// rows x cols cells at (row, col): text in text_attr, the marked block in
// block_attr, blanks after each row's end; a tab shows as a blank. Places
// the screen's cursor on the engine's cursor.
void paint_text_view(const text_engine& e, text_screen& s, int row, int col, int rows, int cols,
                     uint8_t text_attr, uint8_t block_attr);
