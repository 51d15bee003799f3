// The text form of a setting's effective date: the time value in the local zone as
// "Fri, 01 Mar 2024 10:00:00 +0100", and the reading of such a text back into a time value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

// The smallest time value: the setting has no effective date.
inline constexpr std::int64_t kNoEffectiveDate = INT64_MIN;

std::string FormatEffectiveDate(std::int64_t microseconds);
// False for a text that is not a date and time with its zone.
bool ParseEffectiveDate(UText text, std::int64_t& microseconds);
