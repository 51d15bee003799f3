// The three words that the type elements of the local compliance API's requests and responses
// hold, and their type codes: "Open" 0, "Close" 1, "Progress" 2. Compared exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/text_range.h"

inline constexpr UText kComplianceOpenName{std::string_view("Open")};
inline constexpr UText kComplianceCloseName{std::string_view("Close")};
inline constexpr UText kComplianceProgressName{std::string_view("Progress")};

// The word of a type code; none for a code other than 0, 1 and 2.
std::optional<UText> ComplianceRequestTypeName(std::int32_t code);

// Sets `code` to the number of the word `text` equals (by length and bytes); any other text
// leaves it as it was.
void ReadComplianceRequestType(UText text, std::int32_t& code);
