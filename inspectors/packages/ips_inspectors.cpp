// The IPS inspector family: the FMRI and version types with their texts, the properties of
// the two FMRI types and their comparisons with strings. A string compared with one of them
// is parsed anew each time; one that is no version or FMRI gives no value rather than
// comparing as whatever parts it yielded. The family registers no producer of FMRI values:
// the package and dependency inspectors hand them out.
#include "inspectors/packages/ips_fmri.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "text/strings/local_conversions.h"

namespace {

using namespace EvaluatorAdapters;

template <typename T>
void Destroy(void* value) {
  static_cast<T*>(value)->~T();
}

inspector_string Normalized(UText text) { return inspector_string::FromNormalized(text); }

inspector_string PartText(const IpsVersionPart& part) { return Normalized(part.text); }
inspector_string VersionText(const IpsVersion& version) { return Normalized(version.Text()); }

template <bool Partial>
struct FmriProperties {
  using Fmri = ips_fmri<Partial>;
  static inspector_string Category(const Fmri& f) { return Normalized(f.Category()); }
  static inspector_string Name(const Fmri& f) { return Normalized(f.Name()); }
  static inspector_string Publisher(const Fmri& f) { return Normalized(f.Publisher()); }
  static inspector_string FullName(const Fmri& f) { return Normalized(f.FullName()); }
  // The stored bytes are in the local encoding, as the catalogs give them.
  static inspector_string Text(const Fmri& f) { return inspector_string(ConvertLocal8BitToUTF8(f.Text()).AsUText()); }
  static IpsVersion VersionWithTime(const Fmri& f) { return f.Version(); }
  static inspector_string Version(const Fmri& f) { return Normalized(f.Version().Release()); }
  static inspector_string TimeStamp(const Fmri& f) {
    if (!f.Version().HasTimestamp()) throw NoSuchObject();
    return Normalized(f.Version().Timestamp());
  }
  static IpsVersionPart Component(const Fmri& f) { return IpsComponentVersion(f.Version()); }
  static IpsVersionPart Build(const Fmri& f) { return IpsBuildVersion(f.Version()); }
  static IpsVersionPart Branch(const Fmri& f) { return IpsBranchVersion(f.Version()); }
};

// The orders of a value against a string, each side in its operand place.
struct DottedOrder {
  using Value = IpsVersionPart;
  static int ValueFirst(const Value& v, UText s) { return CompareDottedNumbers(v.text, s, "."); }
  static int StringFirst(UText s, const Value& v) { return CompareDottedNumbers(s, v.text, "."); }
};

IpsVersion VersionOperand(UText text) {
  IpsVersion version(text);
  if (!version.Valid()) throw NoSuchObject();
  return version;
}

struct VersionOrder {
  using Value = IpsVersion;
  static int ValueFirst(const Value& v, UText s) { return CompareIpsVersions(v, VersionOperand(s), false, false); }
  static int StringFirst(UText s, const Value& v) { return CompareIpsVersions(VersionOperand(s), v, false, false); }
};

ips_fmri<false> FmriOperand(UText text) {
  ips_fmri<false> fmri(text);
  if (!fmri.Valid()) throw NoSuchObject();
  return fmri;
}

template <bool Partial>
struct FmriOrder {
  using Value = ips_fmri<Partial>;
  static int ValueFirst(const Value& v, UText s) { return v.Compare(FmriOperand(s)); }
  static int StringFirst(UText s, const Value& v) { return FmriOperand(s).Compare(v); }
};

template <typename Order>
struct Relations {
  using Value = typename Order::Value;
  static bool Equal(const Value& v, UText s) { return Order::ValueFirst(v, s) == 0; }
  static bool LessOrEqual(const Value& v, UText s) { return Order::ValueFirst(v, s) <= 0; }
  static bool Less(const Value& v, UText s) { return Order::ValueFirst(v, s) < 0; }
  static bool StringEqual(UText s, const Value& v) { return Order::StringFirst(s, v) == 0; }
  static bool StringLessOrEqual(UText s, const Value& v) { return Order::StringFirst(s, v) <= 0; }
  static bool StringLess(UText s, const Value& v) { return Order::StringFirst(s, v) < 0; }
};

struct IpsInspectors {
  StaticRegistrations<6, 62> r;

  // "=", "<=" and "<" with a string on the right, then the same with the string on the left.
  template <typename Order>
  void Comparisons(const char* t) {
    using R = Relations<Order>;
    using namespace BinaryOperator;
    r.Binary(Equal, t, "string", "boolean", Binary<&R::Equal>);
    r.Binary(LessThanOrEqual, t, "string", "boolean", Binary<&R::LessOrEqual>);
    r.Binary(LessThan, t, "string", "boolean", Binary<&R::Less>);
    r.Binary(Equal, "string", t, "boolean", Binary<&R::StringEqual>);
    r.Binary(LessThanOrEqual, "string", t, "boolean", Binary<&R::StringLessOrEqual>);
    r.Binary(LessThan, "string", t, "boolean", Binary<&R::StringLess>);
  }

  template <bool Partial>
  void FmriPropertyRows(const char* t) {
    using P = FmriProperties<Partial>;
    r.Property("category", "categories", "", t, "string", OfDirectObject<&P::Category>);
    r.Property("name", "names", "", t, "string", OfDirectObject<&P::Name>);
    r.Property("publisher", "publishers", "", t, "string", OfDirectObject<&P::Publisher>);
    r.Property("full name", "full names", "", t, "string", OfDirectObject<&P::FullName>);
    r.Property("fmri", "fmris", "", t, "string", OfDirectObject<&P::Text>);
    r.Property("version with time", "versions with times", "", t, "version with time",
               OfDirectObject<&P::VersionWithTime>);
    r.Property("version", "versions", "", t, "string", OfDirectObject<&P::Version>);
    r.Property("time stamp", "time stamps", "", t, "string", OfDirectObject<&P::TimeStamp>);
    r.Property("component version", "component versions", "", t, "ips component version",
               OfDirectObject<&P::Component>);
    r.Property("build version", "build versions", "", t, "ips build version", OfDirectObject<&P::Build>);
    r.Property("branch version", "branch versions", "", t, "ips branch version", OfDirectObject<&P::Branch>);
  }

  IpsInspectors() {
    const char* component = "ips component version";
    const char* build = "ips build version";
    const char* branch = "ips branch version";
    const char* version = "version with time";
    const char* fmri = "ips fmri";
    const char* partialFmri = "ips partial matching fmri";

    r.Type(component, sizeof(IpsVersionPart), nullptr, nullptr, Destroy<IpsVersionPart>);
    r.Type(build, sizeof(IpsVersionPart), nullptr, nullptr, Destroy<IpsVersionPart>);
    r.Type(branch, sizeof(IpsVersionPart), nullptr, nullptr, Destroy<IpsVersionPart>);
    r.Type(version, sizeof(IpsVersion), nullptr, nullptr, Destroy<IpsVersion>);
    r.Type(fmri, sizeof(ips_fmri<false>), nullptr, nullptr, Destroy<ips_fmri<false>>);
    r.Type(partialFmri, sizeof(ips_fmri<true>), nullptr, nullptr, Destroy<ips_fmri<true>>);

    r.Cast("string", component, "string", Unary<&PartText>);
    r.Cast("string", build, "string", Unary<&PartText>);
    r.Cast("string", branch, "string", Unary<&PartText>);
    r.Cast("string", version, "string", Unary<&VersionText>);

    FmriPropertyRows<false>(fmri);
    FmriPropertyRows<true>(partialFmri);

    Comparisons<DottedOrder>(component);
    Comparisons<DottedOrder>(build);
    Comparisons<DottedOrder>(branch);
    Comparisons<VersionOrder>(version);
    Comparisons<FmriOrder<false>>(fmri);
    Comparisons<FmriOrder<true>>(partialFmri);
  }
};

const IpsInspectors ipsInspectors;

}  // namespace
