// The running and recent applications: "application" values made from the entries of the
// host's process table, with the table's change count in every cache key so that a result is
// not reused after the table changed.
#include <new>
#include <string>

#include "inspectors/general/filesystem_object.h"
#include "inspectors/agent/process_table_context.h"
#include "relevance/engine/cache_key.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

namespace {

InspectorProcessTableContext& Table() { return CurrentInspectorFacet<InspectorProcessTableContext>(); }

template <typename Entry>
Entry Needed(Entry entry) {
  if (!entry) throw InspectorProcessTableContextError();
  return entry;
}

void AddProcessTableChangeCount(CacheKey& key) {
  InspectorProcessTableContext& table = Table();
  const std::int32_t count = Needed(table.ApplicationCount)(table);
  key.AddBytes(UText(reinterpret_cast<const char*>(&count), sizeof count));
}

// With the check flag the path must name an existing regular file; NoSuchObject otherwise.
void MakeApplication(void* result, const std::string& path, bool check) {
  application value(check, filesystem_object::Path(UText(path)));
  if (check && !value.IsRegularFile()) throw NoSuchObject();
  new (result) application(std::move(value));
}

bool EntryAt(std::uint32_t index, std::string& path, bool& listed, bool& check) {
  InspectorProcessTableContext& table = Table();
  return Needed(table.ApplicationAt)(table, index, path, listed, check);
}

bool RunningAndListed(std::uint32_t index, bool listed) {
  InspectorProcessTableContext& table = Table();
  return listed && Needed(table.IsApplicationRunning)(table, index);
}

using Index = std::uint32_t;
Index& IndexOf(void* state) { return *static_cast<Index*>(state); }
void ResetIndex(void* state) { IndexOf(state) = 0; }

// Each step returns the entry at the index and moves past it; an entry that cannot become an
// application is passed over.
int NextRunning(void* result, void*, void*, void* state, void*) {
  Index& index = IndexOf(state);
  for (;;) {
    std::string path;
    bool listed = false;
    bool check = false;
    const Index at = index;
    if (!EntryAt(at, path, listed, check)) throw NoSuchObject();
    ++index;
    if (!RunningAndListed(at, listed)) continue;
    try {
      MakeApplication(result, path, check);
      return 1;
    } catch (...) {
      // A deleted or unreadable executable is simply not listed.
    }
  }
}

int FirstRunning(void* result, void* argument, void* directObject, void* state, void* data) {
  ResetIndex(state);
  return NextRunning(result, argument, directObject, state, data);
}

int NextRecent(void* result, void*, void*, void* state, void*) {
  Index& index = IndexOf(state);
  for (;;) {
    std::string path;
    bool listed = false;
    bool check = false;
    if (!EntryAt(index++, path, listed, check)) throw NoSuchObject();
    try {
      MakeApplication(result, path, check);
      return 1;
    } catch (...) {
      // As above.
    }
  }
}

int FirstRecent(void* result, void* argument, void* directObject, void* state, void* data) {
  ResetIndex(state);
  return NextRecent(result, argument, directObject, state, data);
}

template <auto InspectorProcessTableContext::*Entry>
int Named(void* result, void* argument, void*, void*, void*) {
  InspectorProcessTableContext& table = Table();
  std::string path;
  bool check = false;
  if (!Needed(table.*Entry)(table, StringValueBytes(argument), path, check)) throw NoSuchObject();
  MakeApplication(result, path, check);
  return 1;
}

struct ApplicationInspectors {
  StaticRegistrations<0, 4> r;
  ApplicationInspectors() {
    const char* app = "application";
    const char* running = "running application";
    const char* recent = "recent application";
    r.Property(running, "running applications", "string", "", app, Named<&InspectorProcessTableContext::ApplicationInfo>,
               nullptr, AddProcessTableChangeCount);
    r.Property(recent, "recent applications", "string", "", app,
               Named<&InspectorProcessTableContext::LookupApplicationName>, nullptr, AddProcessTableChangeCount);
    r.PluralProperty(running, "running applications", "", "", app, sizeof(Index), FirstRunning, NextRunning, ResetIndex,
                     nullptr, AddProcessTableChangeCount);
    r.PluralProperty(recent, "recent applications", "", "", app, sizeof(Index), FirstRecent, NextRecent, ResetIndex,
                     nullptr, AddProcessTableChangeCount);
  }
};

const ApplicationInspectors applicationInspectors;

}  // namespace
