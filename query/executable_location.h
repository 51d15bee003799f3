// Where the running program's own file is: found once at start-up from the name it was
// started by, and recorded as the storage locations' executable location.
#pragma once

#include "platform/files/file_location.h"

// An absolute name as it is, a relative one joined to the working folder; resolved through
// symbolic links when possible. The harness's mounted install path maps to the installed one.
FileLocation ResolveExecutableLocation(const char* programName);
