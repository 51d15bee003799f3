// The introspection type "property": every property registration (singular, plural and
// aggregate) in registration order, filtered by name, direct-object type and result type,
// with its names, types, flags and one-line description.
#include "relevance/types/introspection_support.h"

namespace {

using namespace introspection;
using P = PropertyRegistration;

// Lets relevance text query the engine's own property registrations. Each "property" form pairs an
// acceptance test with PropertyWalk, which steps through the registry's property list and yields
// the entries that the test accepts. The tests share one signature, taking the entry, the index
// and the direct object, and ignore what they don't need; a name matches in its singular or its
// plural form. The remaining callbacks take such an entry as their direct object and report one
// field of it.
bool NameIs(const P& p, const void* index, const void*) {
  return Same(p.singularName, StringIndex(index)) || Same(p.pluralName, StringIndex(index));
}
bool OfType(const P& p, const void*, const void* directObject) { return SameType(p.directObjectTypeName, directObject); }
bool NameAndType(const P& p, const void* index, const void* directObject) {
  return NameIs(p, index, directObject) && OfType(p, index, directObject);
}
// Here the index is a type, whereas NameIs reads the same parameter as a string. Nothing in the
// signature shows the difference, so a test must be registered under the index type it expects.
bool Returning(const P& p, const void* index, const void*) { return SameType(p.resultTypeName, index); }
bool ReturningOfType(const P& p, const void* index, const void* directObject) {
  return Returning(p, index, directObject) && OfType(p, index, directObject);
}

// The test is a template argument, so each filter gets its own First and Next functions, and the
// cursor needs to hold nothing but the position in the list.
template <bool (*Accept)(const P&, const void*, const void*)>
using PropertyWalk = Walk<P, &TypeRegistry::Properties, Accept>;

const char* UsualName(const P& p) { return p.record.multivalued ? p.pluralName : p.singularName; }

int SingularName(void* result, void*, void* o, void*, void*) { return PutString(result, UText(Entry<P>(o).singularName)); }
int PluralName(void* result, void*, void* o, void*, void*) { return PutString(result, UText(Entry<P>(o).pluralName)); }
int Usual(void* result, void*, void* o, void*, void*) { return PutString(result, UText(UsualName(Entry<P>(o)))); }
int ResultType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<P>(o).resultTypeName); }
int IndexType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<P>(o).indexTypeName); }
int DirectObjectType(void* result, void*, void* o, void*, void*) {
  return PutNamedType(result, Entry<P>(o).directObjectTypeName);
}
int Multivalued(void* result, void*, void* o, void*, void*) { return PutBool(result, Entry<P>(o).record.multivalued); }
// True when the registration has a key callback, whatever that callback adds. A property
// registered with the default AddNothingToKey therefore counts as known; one registered with a
// null key does not.
int DependencyKnown(void* result, void*, void* o, void*, void*) { return PutBool(result, Entry<P>(o).record.key); }

// Registrations write "" for an index or direct object they don't take, so empty and null both
// count as absent.
bool Present(const char* name) { return name && *name; }

// Builds the one-line description, leaving out absent parts. A single-valued "component" with
// index "integer", direct object "site version list" and result "integer" reads "component
// <integer> of <site version list>: integer".
void AsString(void* result, void* operand, void*) {
  const P& p = Entry<P>(operand);
  std::string text = UsualName(p);
  if (Present(p.indexTypeName)) text += std::string(" <") + p.indexTypeName + ">";
  if (Present(p.directObjectTypeName)) text += std::string(" of <") + p.directObjectTypeName + ">";
  // Appending a null pointer to a string is undefined, hence the fallback to empty text; the colon
  // is written either way.
  text += std::string(": ") + (p.resultTypeName ? p.resultTypeName : "");
  CastString(result, text);
}

struct PropertyIntrospectionFile {
  // The constructor uses 15 of the 16 operation blocks, which leaves room for one more before the
  // count must be raised.
  StaticRegistrations<1, 16> r;
  PropertyIntrospectionFile() {
    // Size of the state the engine keeps for a walk: one pointer into the registration list. It
    // has to match what First and Next store there.
    const unsigned cursor = sizeof(ReferenceListLink*);
    // A property value is a pointer, so copying it copies no registration, and there is nothing to
    // destroy.
    r.Type("property", sizeof(const void*), nullptr, nullptr);
    r.PluralProperty("property", "properties", "", "", "property", cursor, PropertyWalk<All<P>>::First,
                     PropertyWalk<All<P>>::Next);
    r.PluralProperty("property", "properties", "string", "", "property", cursor, PropertyWalk<NameIs>::First,
                     PropertyWalk<NameIs>::Next);
    r.PluralProperty("property", "properties", "", "type", "property", cursor, PropertyWalk<OfType>::First,
                     PropertyWalk<OfType>::Next);
    r.PluralProperty("property", "properties", "string", "type", "property", cursor, PropertyWalk<NameAndType>::First,
                     PropertyWalk<NameAndType>::Next);
    r.PluralProperty("property returning", "properties returning", "type", "", "property", cursor,
                     PropertyWalk<Returning>::First, PropertyWalk<Returning>::Next);
    r.PluralProperty("property returning", "properties returning", "type", "type", "property", cursor,
                     PropertyWalk<ReturningOfType>::First, PropertyWalk<ReturningOfType>::Next);
    r.Property("singular name", "singular names", "", "property", "string", SingularName);
    r.Property("plural name", "plural names", "", "property", "string", PluralName);
    r.Property("usual name", "usual names", "", "property", "string", Usual);
    r.Property("result type", "result types", "", "property", "type", ResultType);
    r.Property("index type", "index types", "", "property", "type", IndexType);
    r.Property("direct object type", "direct object types", "", "property", "type", DirectObjectType);
    r.Property("multivalued", "multivalueds", "", "property", "boolean", Multivalued);
    r.Property("dependency known", "dependencies known", "", "property", "boolean", DependencyKnown);
    r.Cast("string", "property", "string", AsString);
  }
};

const PropertyIntrospectionFile propertyIntrospectionFile;

}  // namespace
