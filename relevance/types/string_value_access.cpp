// One process-wide pair of functions, set while the registrations are made.
#include "relevance/types/string_value_access.h"

#include <atomic>

#include "relevance/engine/no_such_object.h"

namespace {

// Null means that "string" is not registered yet; both accessors below test for it and raise
// NoSuchObject instead of calling through a null pointer. Atomics let any thread read the pointers
// without a lock.
std::atomic<UText (*)(const void*)> reader{nullptr};
std::atomic<void (*)(void*, UText)> maker{nullptr};

}  // namespace

void SetStringValueAccess(const StringValueAccess& access) {
  reader.store(access.bytes);
  maker.store(access.make);
}

UText StringValueBytes(const void* value) {
  const auto read = reader.load();
  if (!read) throw NoSuchObject();
  return read(value);
}

void MakeStringValue(void* result, UText bytes) {
  const auto make = maker.load();
  if (!make) throw NoSuchObject();
  make(result, bytes);
}
