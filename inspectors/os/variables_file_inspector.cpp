// "variables of file": the settings of an INI-like file as flat texts "{sec}.{name}={value}"
// in file order, so that relevance tests them with string operations ("[main].b=2"). A
// missing, non-regular or empty file has no variables.
#include "inspectors/general/filesystem_object.h"
#include "inspectors/os/ini_entry_iterator.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/substring_support.h"

namespace {

IniEntryIterator& Entries(void* state) { return *static_cast<IniEntryIterator*>(state); }

int NextVariable(void* result, void*, void*, void* state, void*) {
  MakeStringValue(result, UText(Entries(state).ReadIniFileAsSectionKeyValues()));
  return 1;
}
int FirstVariable(void* result, void*, void* directObject, void* state, void*) {
  MakeStringValue(result, UText(Entries(state).First(ValueOf<filesystem_object>(directObject))));
  return 1;
}

struct VariablesFileInspector {
  StaticRegistrations<0, 1> r;
  // Cached against the file value, whose key holds its sizes and modification time.
  VariablesFileInspector() {
    r.PluralProperty("variable", "variables", "", "file", "string", sizeof(IniEntryIterator), FirstVariable,
                     NextVariable, ConstructState<IniEntryIterator>, DestroyState<IniEntryIterator>);
  }
};

const VariablesFileInspector variablesFileInspector;

}  // namespace
