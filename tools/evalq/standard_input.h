// Reading the prompt's lines: from a line editor when standard input is a terminal and the
// editing library can be loaded at run time, otherwise straight from standard input.
#pragma once

#include <string>

// One line with its line break; `atEnd` is set (and an empty line returned) at the end of
// input, after a line feed has been written to standard output. A last line without a break
// is returned as it is; the end follows at the next call.
// With `interrupted` given, a Ctrl-C caught by InteractiveInterrupt while the line is read
// drops it: `interrupted` is set and an empty line returned; other signals only retry the read.
std::string ReadStandardInputLine(bool& atEnd, bool* interrupted = nullptr);

// True when lines come from a line editor (which shows the prompt and echoes the typing).
bool IsLineEditingAvailable();
// A line from the editor (its line break added) or from ReadStandardInputLine.
std::string ReadPromptedLine(const char* prompt, bool& atEnd, bool* interrupted = nullptr);
// Drops the typed history at the end of the interactive mode.
void ReleaseLineEditing();
