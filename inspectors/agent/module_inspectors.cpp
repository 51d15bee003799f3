// The "module" type: the modules that the evaluating process registers about itself, found
// through the library facet, with the entries of the process's version-information table.
// Every module answers from the one table, so its properties need no context.
#include <cstdint>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/library_context.h"
#include "platform/version_resource.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/version.h"

const LibraryRecord& FindModuleNamed(UText name) {
  auto& library = CurrentInspectorFacet<InspectorLibraryContext>();
  const auto find = RequireFacetEntry<InspectorLibraryContextError>(library.FindModule);
  const LibraryRecord* module = find(library, name);
  if (!module) throw NoSuchObject();
  return *module;
}

UText ModuleVersionString(UText key) {
  try {
    return GetVersionResource(key);
  } catch (const ResourceError&) {
    throw NoSuchObject();
  }
}

namespace {

int ModuleNamed(void* result, void* name, void*, void*, void*) {
  new (result) const LibraryRecord*(&FindModuleNamed(StringValueBytes(name)));
  return 1;
}

int NextModule(void* result, std::uint32_t& index, void*, void*) {
  auto& library = CurrentInspectorFacet<InspectorLibraryContext>();
  const std::uint32_t i = index++;
  const auto at = RequireFacetEntry<InspectorLibraryContextError>(library.ModuleAt);
  const LibraryRecord* module = at(library, i);
  if (!module) throw NoSuchObject();
  new (result) const LibraryRecord*(module);
  return 1;
}
int FirstModule(void* result, std::uint32_t& index, void* argument, void* directObject) {
  index = 0;
  return NextModule(result, index, argument, directObject);
}

int VersionString(void* result, void* key, void*, void*, void*) {
  MakeStringValue(result, ModuleVersionString(StringValueBytes(key)));
  return 1;
}
int Name(void* result, void*, void*, void*, void*) {
  MakeStringValue(result, ModuleVersionString(UText("ModuleName")));
  return 1;
}
int ModuleVersion(void* result, void*, void*, void*, void*) {
  new (result) Version(Version::FromString(inspector_string(ModuleVersionString(UText("ProductVersion")))));
  return 1;
}

struct ModuleInspectors {
  StaticRegistrations<1, 5> r;
  ModuleInspectors() {
    const char* t = "module";
    r.Type(t, sizeof(const LibraryRecord*), nullptr, nullptr);
    r.Property(t, "modules", "string", "", t, ModuleNamed, nullptr, PassThroughCacheHook);
    PluralSteps<std::uint32_t, nullptr, nullptr, FirstModule, NextModule>::Register(r, t, "modules", "", "", t,
                                                                                    PassThroughCacheHook);
    r.Property("name", "names", "", t, "string", Name, nullptr, PassThroughCacheHook);
    r.Property("version", "versions", "", t, "version", ModuleVersion, nullptr, PassThroughCacheHook);
    r.Property("version string", "version strings", "string", t, "string", VersionString, nullptr,
               PassThroughCacheHook);
  }
};

const ModuleInspectors moduleInspectors;

}  // namespace
