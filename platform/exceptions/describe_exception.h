// The one-line description of the exception being handled, for the error paths that log it.
#pragma once

#include <string>

// Call only inside a handler. A DebuggableException gives its message (its class name when it
// carries none), a standard exception its `what`, anything else "No diagnostic message
// available".
std::string DescribeCurrentException();
