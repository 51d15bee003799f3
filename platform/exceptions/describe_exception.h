// The text of the failure being handled, for the log lines that report a caught failure and
// go on: the system's message of a failure class, the text of a standard exception, or a
// fixed text for anything else.
#pragma once

#include <string>

// Call inside a handler only.
std::string DescribeCurrentException();
