// The XML-schema duration texts ('PT1H30M') in which time intervals travel between the agent
// and its user-interface client: writing a microsecond count and reading one back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

std::string MicrosecondsToXMLDuration(std::int64_t microseconds);
// Raises ExceptionPL with the syntax, precision or overflow message.
std::int64_t XMLDurationToMicroseconds(UText text);
