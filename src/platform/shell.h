// The nested command shell ("Jump to DOS").
#pragma once

// The prompt every shell started from the program shows, in DOS notation:
// a reminder on one line, the current path and ">" on the next.
inline constexpr const char* shell_prompt = "Enter 'EXIT' to return to ORU$_$p$g";

// Program start: sets PROMPT to shell_prompt in the environment, and PS1 to
// the same prompt in the notation of Unix shells.
void set_shell_prompt();

// Suspends the screen, clears the terminal, prints the version, the free
// memory, the warning and the reminder how to come back, runs $SHELL (else /bin/sh) until the user leaves
// it, then restores the current directory, hides the cursor and repaints the
// screen. Returns 1, or 0 when the shell could not be started.
int jump_to_dos();
