// Reading and writing the agent's own settings by name in the "Client" section, with the
// rule that settles a stored unsigned number: missing or blank text takes the default;
// digits beyond the maximum give the maximum, other characters the default, a number below
// the minimum the minimum; a corrected value is written back undated.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

namespace ClientSettings {

// False when the setting does not exist; else true, or the result of the write-back.
bool ReadIntSetting(UText name, std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum,
                    std::uint32_t fallback);
bool ReadBoolSetting(UText name, bool& value, bool fallback);
// Dated writes (the effective date is now).
bool WriteTextSetting(UText name, UText text);
bool WriteIntSetting(UText name, std::uint32_t value);
bool WriteSetting(UText name, const FileLocation& location);

}  // namespace ClientSettings
