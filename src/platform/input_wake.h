// Ending the program's wait for input early from another thread.
//
// The key wait sleeps on the terminal's descriptor between polls of its
// hook. A serial port's pump thread that has put host bytes where the hook
// takes them rings this bell, and the wait ends at once instead of when its
// time runs out. The terminal backend polls the bell's descriptor beside the
// keyboard's and empties it before the hook runs again, so a ring that comes
// after the hook looked finds the bell readable at the next wait.
#pragma once

// The descriptor that polls readable while the bell has rung (an eventfd,
// made on first use; -1 when the system gives none).
int input_wake_fd();
// From any thread.
void input_wake_ring();
// Empties the bell; the waiting thread, before it looks for what rang.
// Notes that it rang for input_wake_rang.
void input_wake_clear();
// Whether the bell was emptied since the last call: a wait that ended
// without an event ended because bytes came, not because its time ran out.
bool input_wake_rang();
