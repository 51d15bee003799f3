// Matching names against the wildcard patterns of folder walks: "?" is one byte, "*" any run
// of bytes; everything else, "." and "/" included, matches itself.
#pragma once

#include "platform/text_range.h"

namespace Wildcard {
// The whole name against the whole pattern. Greedy matching of the pieces between stars, so
// the cost stays polynomial however many stars the pattern holds.
bool Matches(UText pattern, UText name);
}  // namespace Wildcard
