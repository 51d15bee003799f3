// The query tool's start-up: prepares the process as the agent prepares itself (own location,
// data and library folders, masthead, encodings, cryptographic module), reads the command line
// and runs one mode. Messages go to standard error; standard output carries only answers.
#pragma once

#include <string>

#include "sites/masthead_headers/masthead_header_set.h"

// The process status: 0 after a mode ran, 1 after "-help", -1 after a start-up failure.
int RunEvalq(int argc, const char* const* argv);

// RunEvalq, with a failure that escapes it reported on standard error and status -1.
int EvalqMain(int argc, const char* const* argv);

// Writes the text and a line feed to standard error.
void PrintLine(const char* text);

// "LoadEncodingSettings": the content encoding's name, from the masthead, the settings or the
// platform's default converter.
std::string LoadEncodingSettings(const MastheadStartUpRead& masthead);
