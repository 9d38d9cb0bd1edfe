// The desktop's clipboard, pasted into an editor text (Ctrl-W).
//
// The text is read through the desktop's standard tools, run directly
// (never through a shell) with fixed arguments: wl-paste when
// WAYLAND_DISPLAY is set, then xclip and xsel when DISPLAY is set, the
// first tool that can be started being the one asked. Without a display
// there is no clipboard.
#pragma once
#include <string>

#include "edit/text_engine.h"

// The most characters a paste may bring, minus one: 19998 or more are refused.
inline constexpr long desktop_clipboard_refused = 19998;
// How long a tool may take to answer before it is stopped (tests shorten it).
inline int desktop_clipboard_timeout_ms = 2000;

// The clipboard's text as CP437 with every carriage return removed: 1, or
// 0 when there is no display or tool, the clipboard is empty or too large,
// or the tool does not answer in time.
int read_desktop_clipboard(std::string& cp437_text);

// Inserts the clipboard's text at the cursor: 1 when it was inserted, 0
// when there was none or it did not fit (the text is then unchanged).
int paste_windows_clipboard(text_engine& text);
