// The version-information table: a process-wide map from names ("Version", "ProductVersion",
// "ModuleName", ...) to texts. Each program fills it from a static initialiser of its own
// (`VersionResourceRegistration`) before main; afterwards it is only read, so lookups need no lock.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/text_range.h"

// The value stored under `name`; raises ResourceError when the name is not present.
UText GetVersionResource(UText name);

struct VersionResourceRegistration {
  VersionResourceRegistration(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);
};

// Fills the table with the product's standard entries; only the names below differ
// from program to program.
struct ProductVersionInfo {
  std::string_view productName;        // "InternalName", "OriginalFilename", "ProductName"
  std::string_view descriptionSuffix;  // appended to the product word in "FileDescription"
};
void RegisterProductVersionResources(const ProductVersionInfo& info);

inline constexpr std::string_view kProductVersion = "11.0.5.203";
