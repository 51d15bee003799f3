// An action's script as the action history keeps it and the user interface shows it: every
// `setting` line of a secret setting with its value masked, since the signed script carries the
// value in clear, and that value masked in every other line that carries it. Everything else is
// kept byte for byte.
#pragma once

#include <string>
#include <vector>

#include "platform/text_range.h"

std::string MaskedActionScript(UText script);

// The values the script's `setting` lines give secret settings, as the lines carry them and
// percent-decoded, none empty: what no text that shows the action's lines may carry.
std::vector<std::string> SecretSettingValues(UText script);
