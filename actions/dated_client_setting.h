// The dated writes of the action commands to the client settings store: the effective date
// comes with the command as a date-time text, so that an older command cannot undo what a
// newer one wrote.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

// A date-time text naming its zone, as microseconds; raises the time parser's failures.
std::int64_t EffectiveDateFromText(UText dateText);

// Each answers true when the store wrote the change or already holds a later one; false
// when the date cannot be read or the store fails. Allocation failures pass on.
bool WriteDatedClientSetting(UText key, UText name, UText value, UText dateText);
bool DeleteDatedClientSetting(UText key, UText name, UText dateText);
