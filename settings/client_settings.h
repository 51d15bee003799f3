// Reading and writing the agent's own settings by name in the "Client" section, with the
// rule that settles a stored unsigned number: missing or blank text takes the default;
// digits beyond the maximum give the maximum, other characters the default, a number below
// the minimum the minimum; a corrected value is written back undated. Each setting also
// carries the time of its last change, its time stamp.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

namespace ClientSettings {

// False when the setting does not exist; else true, or the result of the write-back.
bool ReadIntSetting(UText name, std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum,
                    std::uint32_t fallback);
bool ReadBoolSetting(UText name, bool& value, bool fallback);
// False when absent; the text is replaced only when found.
bool ReadTextSetting(UText name, std::string& text);
// False when absent, and then the fallback is assigned.
bool ReadLocationSetting(UText name, FileLocation& location, const FileLocation& fallback);
// Dated writes (the effective date is now).
bool WriteTextSetting(UText name, UText text);
bool WriteUIntSetting(UText name, std::uint32_t value);
bool WriteLocationSetting(UText name, const FileLocation& location);

// The setting's time stamp (microseconds), or kNoEffectiveDate when it has none.
std::int64_t SettingTimeStamp(UText name);
// The time stamp as a short date-time text in the local zone; false when there is none.
bool GetSettingTimeStampText(UText name, std::string& text);
// Parses a date-time with zone and records it as the existing setting's time stamp; false
// when the setting does not exist. A text that does not parse raises the parser's failure.
bool SetSettingTimeStamp(UText name, UText dateTimeText);
bool SetSettingTimeStamp(UText name, std::int64_t time);

}  // namespace ClientSettings
