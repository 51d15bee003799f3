// The introspection type "unary operator": every unary minus registration in registration
// order, filtered by symbol or name and by result type, with its types and description.
#include "relevance/types/introspection_support.h"

namespace {

using namespace introspection;
using U = UnaryOperatorRegistration;

// The language has one unary operator, whatever the registered index.
constexpr char Name[] = "minus";
constexpr char Symbol[] = "-";

bool NameIs(const U&, const void* index, const void*) {
  return Same(Name, StringIndex(index)) || Same(Symbol, StringIndex(index));
}
bool Returning(const U& u, const void* index, const void*) { return SameType(u.resultTypeName, index); }

template <bool (*Accept)(const U&, const void*, const void*)>
using UnaryWalk = Walk<U, &TypeRegistry::UnaryOperators, Accept>;

int NameOf(void* result, void*, void*, void*, void*) { return PutString(result, UText(Name)); }
int SymbolOf(void* result, void*, void*, void*, void*) { return PutString(result, UText(Symbol)); }
int ResultType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<U>(o).resultTypeName); }
int OperandType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<U>(o).operandTypeName); }

void AsString(void* result, void* operand, void*) {
  const U& u = Entry<U>(operand);
  CastString(result, std::string(Symbol) + " <" + u.operandTypeName + ">: " + u.resultTypeName);
}

struct UnaryOperatorIntrospectionFile {
  StaticRegistrations<1, 8> r;
  UnaryOperatorIntrospectionFile() {
    const unsigned cursor = sizeof(ReferenceListLink*);
    const char* t = "unary operator";
    r.Type(t, sizeof(const void*), nullptr, nullptr);
    r.PluralProperty(t, "unary operators", "", "", t, cursor, UnaryWalk<All<U>>::First, UnaryWalk<All<U>>::Next);
    r.PluralProperty(t, "unary operators", "string", "", t, cursor, UnaryWalk<NameIs>::First, UnaryWalk<NameIs>::Next);
    r.PluralProperty("unary operator returning", "unary operators returning", "type", "", t, cursor,
                     UnaryWalk<Returning>::First, UnaryWalk<Returning>::Next);
    r.Property("name", "names", "", t, "string", NameOf);
    r.Property("symbol", "symbols", "", t, "string", SymbolOf);
    r.Property("result type", "result types", "", t, "type", ResultType);
    r.Property("operand type", "operand types", "", t, "type", OperandType);
    r.Cast("string", t, "string", AsString);
  }
};

const UnaryOperatorIntrospectionFile unaryOperatorIntrospectionFile;

}  // namespace
