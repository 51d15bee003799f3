// The introspection type "binary operator": every binary operator registration in
// registration order, filtered by symbol or name and by result type, with the operator
// table's name and symbol, its types and description.
#include "relevance/engine/phrase_tables.h"
#include "relevance/types/introspection_support.h"

namespace {

using namespace introspection;
using B = BinaryOperatorRegistration;

// The registration holds only the operator's number; name and symbol are both looked up from it.
UText NameOf(const B& b) { return OperatorNameText(b.number); }
UText SymbolOf(const B& b) { return OperatorSymbolText(b.number); }

// The index may be either form of the operator, so one registered phrase serves both. The
// comparison is for the whole text, not a part of it.
bool NameIs(const B& b, const void* index, const void*) {
  return UTextEquals(NameOf(b), StringIndex(index)) || UTextEquals(SymbolOf(b), StringIndex(index));
}
// Here the index is a type rather than a string, and it is matched against the operator's result
// type only, not its operands.
bool Returning(const B& b, const void* index, const void*) { return SameType(b.resultTypeName, index); }

// The filter is a template argument, so each one yields its own First and Next functions that can
// be registered as plain function pointers, with no filter to keep in the walk's state.
template <bool (*Accept)(const B&, const void*, const void*)>
using BinaryWalk = Walk<B, &TypeRegistry::BinaryOperators, Accept>;

// The object is a pointer to a registry entry, which Entry follows; the getters below all read the
// registration itself.
int Name(void* result, void*, void* o, void*, void*) { return PutString(result, NameOf(Entry<B>(o))); }
int Symbol(void* result, void*, void* o, void*, void*) { return PutString(result, SymbolOf(Entry<B>(o))); }
int ResultType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<B>(o).resultTypeName); }
int LeftType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<B>(o).leftTypeName); }
int RightType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<B>(o).rightTypeName); }

void AsString(void* result, void* operand, void*) {
  const B& b = Entry<B>(operand);
  // Starting from a std::string makes each "+" a concatenation and not pointer arithmetic. The "&"
  // of two binary strings reads "<binary_string> & <binary_string>: binary_string".
  CastString(result, std::string("<") + b.leftTypeName + "> " + SymbolOf(b).ToStdString() + " <" + b.rightTypeName +
                         ">: " + b.resultTypeName);
}

struct BinaryOperatorIntrospectionFile {
  // One type and nine operations: three plural properties, five properties and one cast. Keep the
  // numbers in step with the calls below.
  StaticRegistrations<1, 9> r;
  BinaryOperatorIntrospectionFile() {
    // The state of a walk is a single link pointer, its place in the registration list between
    // First and Next.
    const unsigned cursor = sizeof(ReferenceListLink*);
    const char* t = "binary operator";
    // A value is just a pointer to an entry, so its size is a pointer's and no destroy function is
    // given.
    r.Type(t, sizeof(const void*), nullptr, nullptr);
    r.PluralProperty(t, "binary operators", "", "", t, cursor, BinaryWalk<All<B>>::First, BinaryWalk<All<B>>::Next);
    // The same phrase as above, told apart by its string index: without an index every entry
    // passes, with one only those NameIs accepts.
    r.PluralProperty(t, "binary operators", "string", "", t, cursor, BinaryWalk<NameIs>::First,
                     BinaryWalk<NameIs>::Next);
    r.PluralProperty("binary operator returning", "binary operators returning", "type", "", t, cursor,
                     BinaryWalk<Returning>::First, BinaryWalk<Returning>::Next);
    r.Property("name", "names", "", t, "string", Name);
    r.Property("symbol", "symbols", "", t, "string", Symbol);
    r.Property("result type", "result types", "", t, "type", ResultType);
    r.Property("left operand type", "left operand types", "", t, "type", LeftType);
    r.Property("right operand type", "right operand types", "", t, "type", RightType);
    r.Cast("string", t, "string", AsString);
  }
};

const BinaryOperatorIntrospectionFile binaryOperatorIntrospectionFile;

}  // namespace
