// Disk errors. A file operation that fails because of the disk (write
// protection, a full or failing device) asks the user, as DOS did:
//   "Error: write protect on drive C" / "A)bort, R)etry, I)gnore: "
// Abort ends the program (exit code 1, terminal restored), Retry repeats the
// operation, Ignore lets it fail. Other failures (no such file, no
// permission) are no disk errors: they just fail, silently, as DOS's did.
#pragma once
#include <spawn.h>

#include <functional>
#include <string>

enum { CRITICAL_IGNORE = 0, CRITICAL_RETRY = 1, CRITICAL_ABORT = 2 };

// Program start: makes every disk error reach this handler (a file growing
// past the size limit fails with EFBIG instead of ending the program), and
// a write to a pipe whose reader went away (a capture FIFO, lp) fail with
// EPIPE, reported where it is written, instead of ending the program.
void critical_install();
// A program this one starts gets those two signals back at their defaults:
// in a forked child before its exec, or through a spawn attribute
// (POSIX_SPAWN_SETSIGDEF is added to attr's flags).
void child_signal_defaults();
void spawn_signal_defaults(posix_spawnattr_t& attr);

// Whether errno_value is a disk error, and the text the prompt shows for it.
bool critical_is_disk_error(int errno_value);
const char* critical_error_text(int errno_value);

// Shows the prompt over the screen, waits for A, R or I (either case; other
// keys are ignored) and puts the screen back. Returns CRITICAL_RETRY or
// CRITICAL_IGNORE; Abort does not return.
int critical_error(int errno_value, char drive = 'C');
// A device that is not a disk failed (the printer): "Device error", any
// answer, and the operation fails.
void critical_device_error();

// Runs op until it succeeds (returns true), fails with no disk error, or the
// user answers Ignore. op must leave errno set when it fails.
bool critical_retry(const std::function<bool()>& op, char drive = 'C');

// Tests: answers instead of the keyboard. The hook gets the prompt text and
// returns the key typed ('A', 'r', ...). Null: the keyboard again.
void critical_set_answer_hook(int (*hook)(const std::string& prompt));
