// Keeping a child process from inheriting the agent's open descriptors: the parent finds its
// highest open descriptor before it forks, and the child marks descriptors 3 up to that
// number close-on-exec before it executes the program.
#pragma once

// The highest descriptor open in this process, from its /proc descriptor folder; 0 when that
// folder cannot be read.
int HighestOpenDescriptor();
// Marks each descriptor from `first` to `last` close-on-exec; those not open are skipped.
// Safe between fork and exec: it only calls fcntl.
void SetCloseOnExecRange(int first, int last);
// Marks every descriptor from `first` up close-on-exec, also those opened by other threads
// after `highestKnown` was counted; where the kernel cannot mark a range, the descriptors up
// to `highestKnown` one by one. Safe between fork and exec.
void SetCloseOnExecFrom(int first, int highestKnown);
