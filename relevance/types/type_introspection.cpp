// The introspection type "type": the registry's types by name, all of them in name order,
// their names, value sizes and parents.
#include "relevance/types/introspection_support.h"

namespace {

using namespace introspection;

// Presents the registry's type records as values of the language. A value is one pointer wide and
// stands for a TypeInfo record, so equality compares record addresses and the name, size and
// parent properties read the record itself. The lookup by name and the ordered walk are two ways
// to reach such values, and the parent property leads from one to another. The walk keeps only a
// position between calls and asks the registry for the table again at each step.
int ByName(void* result, void* index, void*, void*, void*) {
  const std::string name = StringIndex(index).ToStdString();
  if (name.empty()) return PutReference(result, EngineContext::Current().Registry().WorldType());
  return PutNamedType(result, name.c_str());
}

void Equal(void* result, void* left, void* right, void*) {
  PutBool(result, &Entry<TypeInfo>(left) == &Entry<TypeInfo>(right));
}

// The walk of the sorted type table: the state is the position of the entry last returned.
int EmitType(void* result, void* state, std::size_t position) {
  const auto table = EngineContext::Current().Registry().TypeTable();
  *static_cast<std::size_t*>(state) = position;
  // The position is stored before this test, and running past the end finishes the walk: with
  // three types, positions 0 to 2 give values and 3 throws. An empty table throws on the first
  // call.
  if (position >= table.size()) throw NoSuchObject();
  return PutReference(result, static_cast<const TypeInfo*>(table[position].type));
}
int FirstType(void* result, void*, void*, void* state, void*) { return EmitType(result, state, 0); }
int NextType(void* result, void*, void*, void* state, void*) {
  return EmitType(result, state, *static_cast<std::size_t*>(state) + 1);
}

int Name(void* result, void*, void* directObject, void*, void*) {
  return PutString(result, UText(Entry<TypeInfo>(directObject).name));
}
int Size(void* result, void*, void* directObject, void*, void*) {
  *static_cast<std::int64_t*>(result) = Entry<TypeInfo>(directObject).valueSize;
  return 1;
}
int Parent(void* result, void*, void* directObject, void*, void*) {
  const TypeInfo* parent = Entry<TypeInfo>(directObject).parent;
  // A type without a parent gives no value, so a null reference is not handed out.
  if (!parent) throw NoSuchObject();
  return PutReference(result, parent);
}
void AsString(void* result, void* operand, void*) { CastString(result, Entry<TypeInfo>(operand).name); }

struct TypeIntrospectionFile {
  StaticRegistrations<1, 7> r;
  TypeIntrospectionFile() {
    r.Type("type", sizeof(const void*), nullptr, nullptr);
    r.Property("type", "types", "string", "", "type", ByName);
    r.Binary(6, "type", "type", "boolean", Equal);
    // The state size must match the std::size_t that EmitType writes into the state.
    r.PluralProperty("type", "types", "", "", "type", sizeof(std::size_t), FirstType, NextType);
    r.Property("name", "names", "", "type", "string", Name);
    r.Property("size", "sizes", "", "type", "integer", Size);
    r.Property("parent", "parents", "", "type", "type", Parent);
    r.Cast("string", "type", "string", AsString);
  }
};

const TypeIntrospectionFile typeIntrospectionFile;

}  // namespace
