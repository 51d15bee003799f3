// An action's script as the action history keeps it and the user interface shows it: every
// `setting` line of a secret setting with its value masked, since the signed script carries the
// value in clear. Everything else is kept byte for byte.
#pragma once

#include <string>

#include "platform/text_range.h"

std::string MaskedActionScript(UText script);
