// What the introspection types share: their values are references to the registry's own
// entries; walks over the registration lists in registration order, filtered in place; type
// lookup by name; and the string results.
#pragma once

#include <cstring>
#include <new>
#include <string>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/static_registrations.h"

namespace introspection {

inline int PutString(void* result, UText text) {
  new (result) inspector_string(inspector_string::FromNormalized(text));
  return 1;
}
inline void CastString(void* result, const std::string& text) { PutString(result, UText(text)); }

inline int PutBool(void* result, bool b) {
  *static_cast<unsigned char*>(result) = b ? 1 : 0;
  return 1;
}

template <typename T>
int PutReference(void* result, const T* entry) {
  *static_cast<const T**>(result) = entry;
  return 1;
}
template <typename T>
const T& Entry(const void* value) {
  return **static_cast<const T* const*>(value);
}

inline bool Same(const char* registered, UText text) {
  const char* r = registered ? registered : "";
  return std::strlen(r) == text.Length() && std::memcmp(r, text.begin, text.Length()) == 0;
}
inline bool SameType(const char* registered, const void* typeValue) {
  return Same(registered, UText(Entry<TypeInfo>(typeValue).name));
}
inline UText StringIndex(const void* value) { return ValueOf<inspector_string>(value).View(); }

// The type of a registered name: NoSuchObject for an empty name or one that names nothing.
inline int PutNamedType(void* result, const char* name) {
  if (!name || !*name) throw NoSuchObject();
  const TypeRegistry& registry = EngineContext::Current().Registry();
  const UText text(name);
  const TypeInfo* type = nullptr;
  try {
    type = text.Length() && text.end[-1] == ')' ? registry.FindStructuredType(text) : registry.FindType(text);
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
  if (!type) throw NoSuchObject();
  return PutReference(result, type);
}
// The same for a name that may be the world's empty name.
inline int PutTypeOrWorld(void* result, const char* name) {
  if (name && *name) return PutNamedType(result, name);
  return PutReference(result, EngineContext::Current().Registry().WorldType());
}

// A walk over one registration list. The state holds the link of the entry last returned.
// Accept(registration, index, directObject) filters.
template <typename Registration, ReferenceList& (TypeRegistry::*List)(),
          bool (*Accept)(const Registration&, const void*, const void*)>
struct Walk {
  static int Emit(void* result, const void* index, const void* directObject, void* state, ReferenceListLink* link) {
    while (link && !Accept(*RegistrationOf<Registration>(link), index, directObject))
      link = link->Next();
    *static_cast<ReferenceListLink**>(state) = link;
    if (!link) throw NoSuchObject();
    return PutReference(result, RegistrationOf<Registration>(link));
  }
  static int First(void* result, void* index, void* directObject, void* state, void*) {
    return Emit(result, index, directObject, state, (EngineContext::Current().Lists().*List)().Front());
  }
  static int Next(void* result, void* index, void* directObject, void* state, void*) {
    ReferenceListLink* link = *static_cast<ReferenceListLink**>(state);
    return Emit(result, index, directObject, state, link ? link->Next() : nullptr);
  }
};

template <typename Registration>
bool All(const Registration&, const void*, const void*) {
  return true;
}

}  // namespace introspection
