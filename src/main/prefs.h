// The small preference screens of the Tools pull-down, the documentation
// viewer and the About box. Each writes SYS\ORU_USER.CFG itself.
#pragma once

// Download directory and the two dictionaries; the file is written however
// the screen is left.
int path_setup();
// Sound and the 43/50-line screen (taking effect at the next start).
int hardware_preferences();
// One button per named sound; each plays its sound until Esc.
int test_sound();
// ORU.DOC in the text viewer; a short beep when there is none.
int view_documentation();
int about_box();
