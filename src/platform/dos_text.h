// DOS text files read and written through an open binary stream: a line
// ends with CR LF on disk and with a single LF in memory. The mail files,
// the editor's text files, printing and a saved buffer go through these two.
#pragma once
#include <cstdio>
#include <string_view>

// One character: CR LF is read as LF, a lone CR stays.
int dos_text_getc(FILE* f);
// Writes text with each LF as CR LF.
void dos_text_puts(FILE* f, std::string_view text);
