// The introspection type "unary operator": every unary minus registration in registration
// order, filtered by symbol or name and by result type, with its types and description.
#include "relevance/engine/phrase_tables.h"
#include "relevance/types/introspection_support.h"

namespace {

using namespace introspection;
using U = UnaryOperatorRegistration;

// The operator table's name and symbol; the language has one unary operator, whatever the
// registered index.
UText NameOf(const U& u) { return MinusOperatorName(u.number); }
UText SymbolOf(const U& u) { return MinusSymbolText(u.number); }

// One string index may be either the operator's name or its symbol. The two tests are joined in
// one condition, so a registration that matches both ways is still accepted once.
bool NameIs(const U& u, const void* index, const void*) {
  return UTextEquals(NameOf(u), StringIndex(index)) || UTextEquals(SymbolOf(u), StringIndex(index));
}
// Here the index is a type value rather than a string, and it is compared with the type name held
// in the registration.
bool Returning(const U& u, const void* index, const void*) { return SameType(u.resultTypeName, index); }

// The filter is a template argument, so each filter has its own First and Next. The two registered
// for one property must come from the same instantiation, or the walk would change filters after
// its first result.
template <bool (*Accept)(const U&, const void*, const void*)>
using UnaryWalk = Walk<U, &TypeRegistry::UnaryOperators, Accept>;

int Name(void* result, void*, void* o, void*, void*) { return PutString(result, NameOf(Entry<U>(o))); }
int Symbol(void* result, void*, void* o, void*, void*) { return PutString(result, SymbolOf(Entry<U>(o))); }
// The registration holds its types as names, so they are turned into type values only when the
// property is asked.
int ResultType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<U>(o).resultTypeName); }
int OperandType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<U>(o).operandTypeName); }

void AsString(void* result, void* operand, void*) {
  const U& u = Entry<U>(operand);
  // With the symbol "-" and integer as both operand and result type, the text is "- <integer>:
  // integer".
  CastString(result, SymbolOf(u).ToStdString() + " <" + u.operandTypeName + ">: " + u.resultTypeName);
}

struct UnaryOperatorIntrospectionFile {
  StaticRegistrations<1, 8> r;
  UnaryOperatorIntrospectionFile() {
    // The walks keep a list link pointer as their state, and this size is what they are given for
    // it.
    const unsigned cursor = sizeof(ReferenceListLink*);
    const char* t = "unary operator";
    r.Type(t, sizeof(const void*), nullptr, nullptr);
    // This phrase is registered twice and told apart by its index: without one it lists all
    // registrations, with a string it lists those that NameIs accepts.
    r.PluralProperty(t, "unary operators", "", "", t, cursor, UnaryWalk<All<U>>::First, UnaryWalk<All<U>>::Next);
    r.PluralProperty(t, "unary operators", "string", "", t, cursor, UnaryWalk<NameIs>::First, UnaryWalk<NameIs>::Next);
    r.PluralProperty("unary operator returning", "unary operators returning", "type", "", t, cursor,
                     UnaryWalk<Returning>::First, UnaryWalk<Returning>::Next);
    r.Property("name", "names", "", t, "string", Name);
    r.Property("symbol", "symbols", "", t, "string", Symbol);
    r.Property("result type", "result types", "", t, "type", ResultType);
    r.Property("operand type", "operand types", "", t, "type", OperandType);
    r.Cast("string", t, "string", AsString);
  }
};

const UnaryOperatorIntrospectionFile unaryOperatorIntrospectionFile;

}  // namespace
