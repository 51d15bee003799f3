// The introspection type "cast": every cast registration in registration order, filtered by
// name, operand type and result type, with its name, types and description.
#include "relevance/types/introspection_support.h"

namespace {

using namespace introspection;
using C = CastRegistration;

// The filters share one signature so that each can be the Accept argument of CastWalk; a filter
// leaves unnamed the operand its phrase does not supply. This one takes the wanted name from the
// index string.
bool NameIs(const C& c, const void* index, const void*) { return Same(c.castName, StringIndex(index)); }
bool From(const C& c, const void*, const void* directObject) { return SameType(c.operandTypeName, directObject); }
bool Returning(const C& c, const void* index, const void*) { return SameType(c.resultTypeName, index); }

// Accept is a template argument, so First and Next are instantiated with the same filter and the
// cursor needs to hold nothing but a position.
template <bool (*Accept)(const C&, const void*, const void*)>
using CastWalk = Walk<C, &TypeRegistry::Casts, Accept>;

int Name(void* result, void*, void* o, void*, void*) { return PutString(result, UText(Entry<C>(o).castName)); }
int OperandType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<C>(o).operandTypeName); }
int ResultType(void* result, void*, void* o, void*, void*) { return PutNamedType(result, Entry<C>(o).resultTypeName); }

// The operand type comes first, then the cast name, then the result type: the cast "string" from
// integer to string reads "<integer> as string: string".
void AsString(void* result, void* operand, void*) {
  const C& c = Entry<C>(operand);
  CastString(result, std::string("<") + c.operandTypeName + "> as " + c.castName + ": " + c.resultTypeName);
}

struct CastIntrospectionFile {
  StaticRegistrations<1, 8> r;
  CastIntrospectionFile() {
    // The walk's position is one pointer to a list link, so the cursor has the size of a pointer.
    const unsigned cursor = sizeof(ReferenceListLink*);
    // A "cast" value is a pointer to a registration, not a copy of it, hence the pointer size.
    r.Type("cast", sizeof(const void*), nullptr, nullptr);
    r.PluralProperty("cast", "casts", "", "", "cast", cursor, CastWalk<All<C>>::First, CastWalk<All<C>>::Next);
    r.PluralProperty("cast", "casts", "string", "", "cast", cursor, CastWalk<NameIs>::First, CastWalk<NameIs>::Next);
    // The type after "from" arrives as the direct object, which is where From looks.
    r.PluralProperty("cast from", "casts from", "", "type", "cast", cursor, CastWalk<From>::First,
                     CastWalk<From>::Next);
    // Here the type is the index instead, so Returning reads its other operand; exchanging the two
    // filters would compare against an operand that the phrase does not have.
    r.PluralProperty("cast returning", "casts returning", "type", "", "cast", cursor, CastWalk<Returning>::First,
                     CastWalk<Returning>::Next);
    r.Property("name", "names", "", "cast", "string", Name);
    r.Property("operand type", "operand types", "", "cast", "type", OperandType);
    r.Property("result type", "result types", "", "cast", "type", ResultType);
    r.Cast("string", "cast", "string", AsString);
  }
};

const CastIntrospectionFile castIntrospectionFile;

}  // namespace
