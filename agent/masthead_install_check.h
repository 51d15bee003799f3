// The install's question about a deployment's masthead, asked before anything is put in place:
// would the agent this build makes load it at its start, and if not, why not.
#pragma once

#include <string>

#include "platform/files/file_location.h"

// Empty when the agent loads the masthead at `file` (its relevance guard aside, which only the
// running agent can evaluate); otherwise the reason it would stop at its start, as a sentence.
std::string MastheadInstallRefusal(const FileLocation& file);
