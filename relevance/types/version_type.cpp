// The version type: its revisions, the creation property, comparisons with versions and with
// version texts on either side, the casts, and the generic unique values and extrema.
#include <new>

#include "relevance/types/aggregate_family.h"
#include "relevance/types/version.h"

namespace {

// Connects the Version class to the language: each function reads its operands in place and
// constructs its result in storage supplied by the engine. Strings are turned into versions first,
// so a comparison with a string follows the same rules as one between two versions. Text that is
// not a dotted number still makes a version, which can be compared and shown but has no revisions
// to read.
struct VersionOrder {
  static bool Equal(const Version& a, const Version& b) { return a == b; }
  static bool Less(const Version& a, const Version& b) { return a < b; }
  static bool LessOrEqual(const Version& a, const Version& b) { return a <= b; }
};
struct VersionName {
  static const char* Get() { return "version"; }
};

// The value was built in place in the engine's storage, so only the destructor runs here and no
// memory of the object itself is released.
void Destroy(void* value) { static_cast<Version*>(value)->~Version(); }

// The key holds the text rather than the components, so "1.2" and "1.2.0" give different bytes
// although they compare equal.
void Fold(CacheKey& key, const void* value) {
  const inspector_string text = ValueOf<Version>(value).ToString();
  key.AddBytes(text.View());
}

template <unsigned Index>
int Revision(void* result, void*, void* directObject, void*, void*) {
  const Version& v = ValueOf<Version>(directObject);
  // The components of text that did not parse are zeros, and this test keeps them from being
  // reported as real revisions. For a parsed "1.2" the patch revision is 0, since the part is
  // merely absent.
  if (!v.Inspectable()) throw VersionComponentsNotInspectable();
  const VersionComponents& c = v.Components();
  *static_cast<std::int64_t*>(result) = Index < c.count ? c.components[Index] : 0;
  return 1;
}

int FromStringIndex(void* result, void* index, void*, void*, void*) {
  new (result) Version(Version::FromString(ValueOf<inspector_string>(index)));
  return 1;
}

template <bool (*Test)(const Version&, const Version&)>
void StringOnRight(void* result, void* left, void* right, void*) {
  // The string becomes a temporary version for each evaluation, so "1.9" against version 1.10
  // compares 9 with 10 as numbers, not as characters.
  const Version text = Version::FromString(ValueOf<inspector_string>(right));
  *static_cast<unsigned char*>(result) = Test(ValueOf<Version>(left), text);
}
// The mirror of StringOnRight has to keep the operands in their written order, because Less and
// LessOrEqual give other answers when swapped.
template <bool (*Test)(const Version&, const Version&)>
void StringOnLeft(void* result, void* left, void* right, void*) {
  const Version text = Version::FromString(ValueOf<inspector_string>(left));
  *static_cast<unsigned char*>(result) = Test(text, ValueOf<Version>(right));
}

void AsString(void* result, void* operand, void*) { new (result) inspector_string(ValueOf<Version>(operand).ToString()); }
void FromString(void* result, void* operand, void*) {
  new (result) Version(Version::FromString(ValueOf<inspector_string>(operand)));
}
// The result is a full copy with its own text, because the engine destroys it separately from the
// operand.
void Copy(void* result, void* operand, void*) { new (result) Version(ValueOf<Version>(operand)); }

struct VersionFile {
  StaticRegistrations<2, 24> r;
  VersionFile() {
    r.Property("major revision", "major revisions", "", "version", "integer", Revision<0>);
    r.Property("minor revision", "minor revisions", "", "version", "integer", Revision<1>);
    r.Property("patch revision", "patch revisions", "", "version", "integer", Revision<2>);
    r.Property("build revision", "build revisions", "", "version", "integer", Revision<3>);
    r.Type("version", sizeof(Version), nullptr, Fold, Destroy);
    r.Property("version", "versions", "string", "", "version", FromStringIndex);
    AggregateFamily<Version, VersionOrder, VersionName>::Register(r);
    r.Binary(6, "version", "string", "boolean", StringOnRight<VersionOrder::Equal>);
    r.Binary(7, "version", "string", "boolean", StringOnRight<VersionOrder::Less>);
    r.Binary(8, "version", "string", "boolean", StringOnRight<VersionOrder::LessOrEqual>);
    r.Binary(6, "string", "version", "boolean", StringOnLeft<VersionOrder::Equal>);
    r.Binary(7, "string", "version", "boolean", StringOnLeft<VersionOrder::Less>);
    r.Binary(8, "string", "version", "boolean", StringOnLeft<VersionOrder::LessOrEqual>);
    r.Cast("string", "version", "string", AsString);
    // The cast and the creation property above make the same conversion, so neither rejects a
    // string for its form.
    r.Cast("version", "string", "version", FromString);
    r.Cast("version", "version", "version", Copy);
  }
};

const VersionFile versionFile;

}  // namespace
