// The process entry of the agent: the environment made ready, a one-shot command-line action
// run instead of the service when one is given, the daemon made (unless "-noservice"), the
// signal handlers installed, and the agent run until it stops.
#pragma once

// The exit status: a command-line action's code, 2 for an unknown argument (with the usage on
// standard error, and nothing started), else the run's stop reason (0 for a stop by the
// service manager). Started as a daemon, the caller's process ends with the daemon's word: 0
// once its start-up is past the root's own files, else the reason it stopped before.
int ClientMain(int argc, char** argv);

// The first word after the program name that is not "-noservice" (in any case), or null: with
// no one-shot action named, that is all the command line may hold.
const char* UnknownArgument(int argc, char** argv);

// Whether any argument, the program name included, is "-noservice" in any case.
bool HasNoServiceOption(int argc, char** argv);
