// The readable names of settings and sites: both are stored percent-encoded in the process's
// local text encoding, and every inspector that shows or compares such a name decodes it here.
#pragma once

#include <string>

#include "platform/text_range.h"

// The stored name percent-decoded and read in the local text encoding, as UTF-8; raises
// CharacterSetResult when the decoded bytes are not text of that encoding.
std::string DecodedStoredName(UText stored);
