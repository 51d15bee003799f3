// The relevance type "uuid": uuids made from strings and 16-byte binary strings, their string,
// hexadecimal and binary_string casts, their order among themselves and against strings, and
// the generic aggregates. A string compared with a uuid must be a uuid text: one that is not
// fails the comparison with InvalidUUID rather than comparing unequal.
#include "inspectors/general/uuid.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

struct UuidName {
  static const char* Get() { return "uuid"; }
};

struct UuidOrder {
  static bool Equal(const uuid& a, const uuid& b) { return UUID::Compare(a, b) == 0; }
  static bool Less(const uuid& a, const uuid& b) { return UUID::Compare(a, b) < 0; }
  static bool LessOrEqual(const uuid& a, const uuid& b) { return UUID::Compare(a, b) <= 0; }
};

// The uuid first, the string parsed, then the same with the operands the other way round.
struct StringRelations {
  static int Order(const uuid& value, UText text) { return UUID::Compare(value, UUID::FromInspectorString(text)); }
  static bool Equal(const uuid& v, UText s) { return Order(v, s) == 0; }
  static bool Less(const uuid& v, UText s) { return Order(v, s) < 0; }
  static bool LessOrEqual(const uuid& v, UText s) { return Order(v, s) <= 0; }
  static bool StringEqual(UText s, const uuid& v) { return Order(v, s) == 0; }
  static bool StringLess(UText s, const uuid& v) { return Order(v, s) > 0; }
  static bool StringLessOrEqual(UText s, const uuid& v) { return Order(v, s) >= 0; }
};

void Fold(CacheKey& key, const void* value) {
  const uuid& u = ValueOf<uuid>(value);
  key.AddBytes(UText(reinterpret_cast<const char*>(u.bytes.data()), u.bytes.size()));
}

uuid FromBinary(const binary_string& bytes) { return UUID::FromBinaryString(bytes.View()); }

struct UuidFile {
  StaticRegistrations<2, 19> r;
  UuidFile() {
    using namespace BinaryOperator;
    using S = StringRelations;
    const char* t = "uuid";
    const char* s = "string";
    r.Type(t, sizeof(uuid), nullptr, Fold);
    r.Property("uuid", "uuids", s, "", t, Of<&UUID::FromInspectorString>);
    r.Property("uuid", "uuids", "binary_string", "", t, Of<&FromBinary>);
    r.Cast("string", t, s, Unary<&UUID::ToString>);
    r.Cast("hexadecimal", t, s, Unary<&UUID::ToHexadecimal>);
    r.Cast("binary_string", t, "binary_string", Unary<&UUID::ToBinaryString>);
    AggregateFamily<uuid, UuidOrder, UuidName>::Register(r);
    r.Binary(Equal, t, s, "boolean", Binary<&S::Equal>);
    r.Binary(LessThan, t, s, "boolean", Binary<&S::Less>);
    r.Binary(LessThanOrEqual, t, s, "boolean", Binary<&S::LessOrEqual>);
    r.Binary(Equal, s, t, "boolean", Binary<&S::StringEqual>);
    r.Binary(LessThan, s, t, "boolean", Binary<&S::StringLess>);
    r.Binary(LessThanOrEqual, s, t, "boolean", Binary<&S::StringLessOrEqual>);
  }
};

const UuidFile uuidFile;

}  // namespace
