// The library facet of the evaluation context: the modules that the evaluating process
// registers about itself (the host application first), found by name or by position. Both
// hosts fill it from the process's module list; an entry may be left empty.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A module: kind 0 is the host application. Records keep their addresses for the process's life.
struct LibraryRecord {
  std::uint32_t kind = 0;
  std::string name;
};

// A needed entry of the library facet is empty.
struct InspectorLibraryContextError : DebuggableException {};

struct InspectorLibraryContext {
  using Self = InspectorLibraryContext;
  // The first module whose name has exactly these bytes, or null.
  const LibraryRecord* (*FindModule)(Self&, UText name) = nullptr;
  // The module at `index`, or null from the count on.
  const LibraryRecord* (*ModuleAt)(Self&, std::uint32_t index) = nullptr;

  virtual ~InspectorLibraryContext() = default;
};

// The module named `name` through the current context's facet; NoInspectorContext without
// the facet, InspectorLibraryContextError for an empty entry, NoSuchObject for no such module.
const LibraryRecord& FindModuleNamed(UText name);
// The version-information text under `key`, shared by every module; NoSuchObject when absent.
UText ModuleVersionString(UText key);
