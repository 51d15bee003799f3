// The fixed texts the action manager's parts share, so that every user writes the same one.
#pragma once

#include <string_view>

#include "platform/text_range.h"

// The relevance a constraint yields where it makes no clause.
inline constexpr UText kFalseRelevance{std::string_view("false")};
// What the clean-up of pre-cached group downloads writes for a removed one.
inline constexpr UText kRemovedText{std::string_view("removed")};
// The title of a group action.
inline constexpr UText kGroupActionTitle{std::string_view("*** Group Action ***")};
