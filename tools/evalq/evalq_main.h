// The query tool's start-up: prepares the process as the agent prepares itself (own location,
// data and library folders, masthead, encodings, cryptographic module), reads the command line
// and runs one mode. Messages go to standard error; standard output carries only answers.
#pragma once

#include <string>

#include "sites/masthead_headers/masthead_header_set.h"

// The process status: 0 after a mode ran, 1 after "-help" or an unanswered file, 2 after a
// refused command line, -1 after a start-up failure.
int RunEvalq(int argc, const char* const* argv);

// RunEvalq, with a failure that escapes it reported on standard error and status -1.
int EvalqMain(int argc, const char* const* argv);

// Ends the process with `status` once EvalqMain has returned: the answers and the output file
// are out by then, and what the exit handlers would still do is give back memory the system
// takes back anyway (the registry, the grammar, the caches). Standard output and error are
// flushed first. Sanitised builds exit the ordinary way, for their leak checks.
[[noreturn]] void ExitEvalq(int status);

// Writes the text and a line feed to standard error.
void PrintLine(const char* text);

// "LoadEncodingSettings": the content encoding's name, as the agent takes it: from the
// settings, the masthead or the platform's default converter.
std::string LoadEncodingSettings(const FileLocation& masthead);
// The same with the masthead's start-up headers read already (the start-up reads them once).
std::string LoadEncodingSettings(const MastheadStartUpRead& masthead);
