// The IPS inspector family: the installed image ("ips image") and package repositories ("ips
// repo") with their configuration, publishers and settings, the package versions of their
// catalogs ("ips package") with states, texts, dependencies and settings, and the FMRI and
// version types with their comparisons with strings.
//
// An image or repository value reads its configuration and catalog on first need and keeps
// them, so every property of one value sees the same files; a package value shares its
// catalog record and keeps the catalog alive. Nothing is cached between evaluations: each
// "ips image" is a new value. A string compared with an FMRI or version is parsed anew each
// time; one that is no well-formed version or FMRI compares with the parts its parse set.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/ips_image.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "text/strings/local_conversions.h"

namespace {

using namespace EvaluatorAdapters;

// Values are built by placement new in storage that the evaluator provides, so only the destructor
// runs and nothing is deallocated. T has to be the C++ type whose size the same Type row gives.
template <typename T>
void Destroy(void* value) {
  static_cast<T*>(value)->~T();
}

// Unlike FromLocal, this neither converts from the local encoding nor turns an empty text into "no
// value".
inspector_string Normalized(UText text) { return inspector_string::FromNormalized(text); }

// A text held in the local 8-bit encoding, as files and catalogs give it; no value when empty.
inspector_string FromLocal(const std::string& text) {
  // A setting that the file lacks and one that it gives without a value both leave the field
  // empty, so both end as a property without a value.
  if (text.empty()) throw NoSuchObject();
  return inspector_string(ConvertLocal8BitToUTF8(UText(text)).AsUText());
}

// --- values

// "ips image" and "ips repo". An image value without a place stands for a computer without an
// installed image: it has no configuration and no packages.
struct IpsPlaceValue {
  // Holds either kind of place through the base class, whose virtual destructor lets Destroy serve
  // both registered types. The unique pointer makes the value movable but not copyable.
  std::unique_ptr<IpsImageBase> place;

  // Configuration, settings and package lists are all reached through here, so for an image value
  // without a place each of them ends with NoSuchObject. The result is not const because Info()
  // and Catalog() fill their members on the first call.
  IpsImageBase& Place() const {
    if (!place) throw NoSuchObject();
    return *place;
  }
  const IpsImageInfo& Info() const { return Place().Info(); }
};

// "ips package": one version of a catalog, the catalog kept for the record's parts.
struct IpsPackageValue {
  // Members are destroyed in reverse order, so the record is released before the catalog it came
  // from.
  std::shared_ptr<IpsCatalog> catalog;
  IpsCatalogRecordPtr record;

  const IpsCatalogRecord& Record() const { return *record; }
  // The entries of the catalog's parts, each part read on first need; a version the part
  // does not mention has an empty entry.
  const IpsDependencyCatalogEntry& Dependencies() const {
    // The catalog's action pass writes into the same shared record, which is why the slot is
    // looked at again after the call. For a version that the part does not mention the slot stays
    // empty, and the call is repeated on the next request.
    if (!record->DependencyPart) catalog->EnsureDependencyPart();
    // Static, because a reference to it is returned and the list walks go on reading through it.
    static const IpsDependencyCatalogEntry none;
    return record->DependencyPart ? *record->DependencyPart : none;
  }
  const IpsSummaryCatalogEntry& Summary() const {
    if (!record->SummaryPart) catalog->EnsureSummaryPart();
    static const IpsSummaryCatalogEntry none;
    return record->SummaryPart ? *record->SummaryPart : none;
  }
};

// Making "ips image" succeeds even on a computer without an image; it is the properties of the
// value that then have no result. Exceptions other than NoSuchObject pass through.
int MakeInstalledImage(void* result, void*, void*, void*, void*) {
  std::unique_ptr<IpsImageBase> image;
  try {
    image = std::make_unique<IpsImage>(UText());
  } catch (const NoSuchObject&) {
    // No image here: the value stays without one.
  }
  // Placed only after the image has been built or given up, so an exception that passes through
  // leaves no half-made value in the result storage.
  new (result) IpsPlaceValue{std::move(image)};
  return 1;
}

int MakeRepository(void* result, void* path, void*, void*, void*) {
  // NoSuchObject is not caught here, so a path without a repository gives no "ips repo" value at
  // all, unlike the installed image. The path bytes go through RequireNoNul before they are used
  // as a file name.
  new (result) IpsPlaceValue{std::make_unique<IpsRepository>(RequireNoNul(StringValueBytes(path)))};
  return 1;
}

// --- plural properties over the lists of a value

// A plural property over a list that its object gives anew at every step (the object keeps
// it once read). The state is the index of the next element; `Keeps` (element, argument)
// picks the elements and `Make` (result, object, element) builds one.
template <typename Object, auto List, auto Keeps, auto Make>
struct ListWalk {
  static void Start(std::size_t& next, void*, void*) { next = 0; }
  // Each call delivers at most one element and leaves `next` behind it. With the sections variant,
  // facet, variant and a filter for "variant", the first call returns element 0 and leaves 1, the
  // second passes over 1, returns 2 and leaves 3, and the third raises.
  static int Step(void* result, std::size_t& next, void* argument, void* object) {
    const Object& owner = ValueOf<Object>(object);
    const auto& list = List(owner);
    while (next < list.size()) {
      // The index moves on before the test, so neither a rejected nor a delivered element is
      // looked at twice.
      const auto& element = list[next++];
      if (Keeps(element, argument)) {
        Make(result, owner, element);
        return 1;
      }
    }
    // Running out of elements is reported by this exception, and an empty list raises it on the
    // first step.
    throw NoSuchObject();
  }
  using Steps = PluralSteps<std::size_t, Start, nullptr, Step>;
};

template <typename Element>
bool Every(const Element&, void*) {
  return true;
}

template <typename Object, typename Element>
void Copy(void* result, const Object&, const Element& element) {
  // The result is a copy of its own, so it does not depend on the image, publisher or package it
  // was read from.
  new (result) Element(element);
}

template <typename Object>
void NormalizedText(void* result, const Object&, const std::string& text) {
  new (result) inspector_string(Normalized(UText(text)));
}

// Image and repository configuration.

const std::vector<std::string>& OrderedPublishers(const IpsPlaceValue& v) { return v.Info().PublisherNames; }
// The accessors return references because ListWalk asks for the list at every step; returning by
// value would copy the whole list for each element.
const std::vector<IpsSettingPieces>& Settings(const IpsPlaceValue& v) { return v.Info().Settings; }
const std::vector<IpsPublisherConfig>& Publishers(const IpsPlaceValue& v) { return v.Info().Publishers; }

// Named arrays are used because a string literal cannot be a template argument, while the address
// of a constexpr array at namespace scope can.
constexpr char kVariant[] = "variant";
constexpr char kFacet[] = "facet";
constexpr char kProperty[] = "property";

// The elements whose field holds `Text`, whole and byte for byte.
template <typename Element, std::string Element::*Field, const char* Text>
bool FieldIs(const Element& element, void*) {
  return element.*Field == Text;
}
// Turns a section name into the filter function that ListWalk expects, so each section gets its
// own instance without a run-time argument.
template <const char* Section>
constexpr auto InSection = &FieldIs<IpsSettingPieces, &IpsSettingPieces::Section, Section>;

bool PublisherNamed(const IpsPublisherConfig& publisher, void* name) {
  // The argument's bytes are compared with the name as the file holds it: the match is exact, case
  // included, and neither side is converted.
  return publisher.PublisherName == StringValueBytes(name).View();
}

template <std::string IpsImageInfo::*Field>
inspector_string ConfigurationText(const IpsPlaceValue& v) {
  // Each instance serves one field, but the first one used reads the whole file, and the others
  // then find it already loaded.
  return FromLocal(v.Info().*Field);
}

using OrderedCatalogs = ListWalk<IpsPlaceValue, &OrderedPublishers, &Every<std::string>, &NormalizedText<IpsPlaceValue>>;
template <auto Keeps>
using ImageSettings = ListWalk<IpsPlaceValue, &Settings, Keeps, &Copy<IpsPlaceValue, IpsSettingPieces>>;
template <auto Keeps>
using Authorities = ListWalk<IpsPlaceValue, &Publishers, Keeps, &Copy<IpsPlaceValue, IpsPublisherConfig>>;

// Setting pieces and publishers.

template <std::string IpsSettingPieces::*Field>
inspector_string SettingText(const IpsSettingPieces& s) {
  // An empty piece gives no value: a setting outside any section has no "section". The cast to
  // string below hands on the full setting without that test.
  return FromLocal(s.*Field);
}
inspector_string SettingString(const IpsSettingPieces& s) { return Normalized(s.FullSetting); }

template <std::string IpsPublisherConfig::*Field>
inspector_string PublisherText(const IpsPublisherConfig& p) {
  return FromLocal(p.*Field);
}
template <bool IpsPublisherConfig::*Field>
bool PublisherFlag(const IpsPublisherConfig& p) {
  return p.*Field;
}
template <std::vector<std::string> IpsPublisherConfig::*Field>
const std::vector<std::string>& PublisherList(const IpsPublisherConfig& p) {
  return p.*Field;
}
template <std::vector<std::string> IpsPublisherConfig::*Field>
using PublisherTexts = ListWalk<IpsPublisherConfig, &PublisherList<Field>, &Every<std::string>,
                                &NormalizedText<IpsPublisherConfig>>;
inspector_string PublisherString(const IpsPublisherConfig& p) { return Normalized(p.PublisherName); }

// Package lists.

const std::vector<IpsCatalogRecordPtr>& Packages(const IpsPlaceValue& v) { return v.Place().Catalog()->Records(); }

// The record pointer is shared, not copied in depth, so a catalog part attached through one
// package value is seen by the other values of the same record. Taking the catalog pointer as well
// lets the package outlive the image or repository value.
void MakePackage(void* result, const IpsPlaceValue& v, const IpsCatalogRecordPtr& record) {
  new (result) IpsPackageValue{v.Place().Catalog(), record};
}

enum class PackageTest { Any, Installed, Earliest, Latest, EarliestInstalled, LatestInstalled };

template <PackageTest Test>
bool Passes(const IpsCatalogRecord& r) {
  // Ordinals count from 1 up to VersionCount. Of three versions, ordinal 1 is the earliest and 3
  // the latest; a single version, 1 of 1, is both.
  const bool earliest = r.VersionOrdinal == 1;
  // The test for 0 keeps a record without an ordinal, 0 of 0, from counting as the latest.
  const bool latest = r.VersionOrdinal != 0 && r.VersionOrdinal == r.VersionCount;
  switch (Test) {
    case PackageTest::Any: return true;
    case PackageTest::Installed: return r.Installed;
    case PackageTest::Earliest: return earliest;
    case PackageTest::Latest: return latest;
    // Both conditions concern the same version. With three versions of which only the second is
    // installed, neither this test nor the next one keeps any of them.
    case PackageTest::EarliestInstalled: return r.Installed && earliest;
    case PackageTest::LatestInstalled: return r.Installed && latest;
  }
  return false;
}

// With an argument only the versions whose full name is exactly the argument's bytes.
template <PackageTest Test, bool Named>
bool KeepsPackage(const IpsCatalogRecordPtr& record, void* name) {
  if constexpr (Named) {
    // The full name includes the leading path, so "library" does not find "system/library", and no
    // pattern matching takes place.
    if (record->Fmri.FullName().View() != StringValueBytes(name).View()) return false;
  }
  return Passes<Test>(*record);
}

template <PackageTest Test, bool Named>
using PackageList = ListWalk<IpsPlaceValue, &Packages, &KeepsPackage<Test, Named>, &MakePackage>;

// Package values.

template <bool IpsCatalogRecord::*Flag>
bool StateFlag(const IpsPackageValue& p) {
  // These flags stand in the catalog record itself, so reading one does not load the dependency or
  // summary part.
  return p.Record().*Flag;
}
std::int64_t VersionOrdinal(const IpsPackageValue& p) { return p.Record().VersionOrdinal; }
std::int64_t VersionCount(const IpsPackageValue& p) { return p.Record().VersionCount; }
inspector_string PackageFmri(const IpsPackageValue& p) { return Normalized(p.Record().Fmri.Text()); }
// A package turned into a string is its full name without publisher and version; the complete text
// is the "fmri" property.
inspector_string PackageString(const IpsPackageValue& p) { return Normalized(p.Record().Fmri.FullName()); }
// The summary part is read on the first request. A version without a "pkg.summary" value hands on
// an empty text here.
inspector_string PackageSummary(const IpsPackageValue& p) { return Normalized(p.Summary().Summary); }
// Comes from the "set" actions of the dependency part, whereas "renamed" is a flag of the catalog
// record. The two are separate sources, as are "obsolete pkg" and "obsolete".
bool RenamedPackage(const IpsPackageValue& p) { return p.Dependencies().Renamed; }
bool ObsoletePackage(const IpsPackageValue& p) { return p.Dependencies().Obsolete; }

const std::vector<IpsFmriEntry>& DependencyList(const IpsPackageValue& p) { return p.Dependencies().Dependencies; }
// Lists all "set" settings of the dependency part without a filter on the name, so a
// pkg.renamed=true appears here as well. The settings of the summary part are listed by the next
// function.
const std::vector<IpsSettingPieces>& PackageVariants(const IpsPackageValue& p) { return p.Dependencies().Settings; }
const std::vector<IpsSettingPieces>& PackageSettings(const IpsPackageValue& p) { return p.Summary().Settings; }

// A dependency handed out owns its texts and its FMRI, parsed from the catalog's text.
void MakeDependency(void* result, const IpsPackageValue&, const IpsFmriEntry& dependency) {
  auto* made = new (result) IpsFmriEntry{dependency.FmriText, {}, dependency.Type};
  // The catalog's own entry keeps its FMRI empty; the parse happens in this copy. Its result is
  // not tested: a malformed text still gives a dependency, whose name parts are then absent.
  made->Fmri.Assign(UText(made->FmriText));
}

// The types that have a list of their own. A dependency of another type is found only in the plain
// "dependency" list.
constexpr char kRequire[] = "require";
constexpr char kOptional[] = "optional";
constexpr char kExclude[] = "exclude";
constexpr char kIncorporate[] = "incorporate";
constexpr char kConditional[] = "conditional";
constexpr char kGroup[] = "group";
constexpr char kParent[] = "parent";

// The type has to equal the constant exactly, so "Require" is not kept by the "require" filter.
template <const char* Type>
constexpr auto OfType = &FieldIs<IpsFmriEntry, &IpsFmriEntry::Type, Type>;

template <auto Keeps>
using Dependencies = ListWalk<IpsPackageValue, &DependencyList, Keeps, &MakeDependency>;
template <auto List>
using PackageSettingList = ListWalk<IpsPackageValue, List, &Every<IpsSettingPieces>,
                                    &Copy<IpsPackageValue, IpsSettingPieces>>;

// The action pass drops a "depend" without an fmri or a type, so for entries from a catalog the
// empty-text test in FromLocal does not strike here.
inspector_string DependencyFmri(const IpsFmriEntry& d) { return FromLocal(d.FmriText); }
inspector_string DependencyType(const IpsFmriEntry& d) { return FromLocal(d.Type); }
inspector_string DependencyString(const IpsFmriEntry& d) { return Normalized(d.FmriText); }

// --- FMRIs and versions

inspector_string PartText(const IpsVersionPart& part) { return Normalized(part.text); }
inspector_string VersionText(const IpsVersion& version) { return Normalized(version.Text()); }

template <bool Partial>
struct FmriProperties {
  using Fmri = ips_fmri<Partial>;
  // These getters do not test for presence: a one-component name such as "a" hands on an empty
  // category. Only the time stamp turns absence into "no value".
  static inspector_string Category(const Fmri& f) { return Normalized(f.Category()); }
  static inspector_string Name(const Fmri& f) { return Normalized(f.Name()); }
  static inspector_string Publisher(const Fmri& f) { return Normalized(f.Publisher()); }
  static inspector_string FullName(const Fmri& f) { return Normalized(f.FullName()); }
  // The stored bytes are in the local encoding, as the catalogs give them.
  static inspector_string Text(const Fmri& f) { return inspector_string(ConvertLocal8BitToUTF8(f.Text()).AsUText()); }
  static IpsVersion VersionWithTime(const Fmri& f) { return f.Version(); }
  // Gives the release part as a plain string. Scripts that need the ordering of versions use
  // "version with time", which returns the whole version object.
  static inspector_string Version(const Fmri& f) { return Normalized(f.Version().Release()); }
  static inspector_string TimeStamp(const Fmri& f) {
    // Separates a version that carries no time stamp from one that does, instead of returning an
    // empty text.
    if (!f.Version().HasTimestamp()) throw NoSuchObject();
    return Normalized(f.Version().Timestamp());
  }
  static IpsVersionPart Component(const Fmri& f) { return IpsComponentVersion(f.Version()); }
  static IpsVersionPart Build(const Fmri& f) { return IpsBuildVersion(f.Version()); }
  static IpsVersionPart Branch(const Fmri& f) { return IpsBranchVersion(f.Version()); }
};

// An FMRI property read through a package or a dependency.
template <auto F>
struct OfPackage {
  // Returns by value, so a version or version part taken from the record's FMRI is held
  // independently of the package it came through.
  static auto Get(const IpsPackageValue& p) { return F(p.Record().Fmri); }
};
template <auto F>
struct OfDependency {
  // Works on a dependency that MakeDependency has built and parsed; an entry taken straight from
  // the catalog has an empty FMRI.
  static auto Get(const IpsFmriEntry& d) { return F(d.Fmri); }
};

// The orders of a value against a string, each side in its operand place.
struct DottedOrder {
  using Value = IpsVersionPart;
  // The string is not parsed into a version part first; both texts go straight to the dotted
  // comparison.
  static int ValueFirst(const Value& v, UText s) { return CompareDottedNumbers(v.text, s, "."); }
  static int StringFirst(UText s, const Value& v) { return CompareDottedNumbers(s, v.text, "."); }
};

// The string side is parsed without looking at the parse's result: a malformed text takes
// part with the parts it set (none for 1:2:3, the release alone for 1-2-3).
struct VersionOrder {
  using Value = IpsVersion;
  // Both partial flags are false, so a part that one side lacks is compared as missing and is not
  // treated as a match for anything.
  static int ValueFirst(const Value& v, UText s) { return CompareIpsVersions(v, IpsVersion(s), false, false); }
  static int StringFirst(UText s, const Value& v) { return CompareIpsVersions(IpsVersion(s), v, false, false); }
};

template <bool Partial>
struct FmriOrder {
  using Value = ips_fmri<Partial>;
  static int ValueFirst(const Value& v, UText s) { return v.Compare(ips_fmri<false>(s)); }
  static int StringFirst(UText s, const Value& v) { return ips_fmri<false>(s).Compare(v); }
};

template <typename Order>
struct Relations {
  using Value = typename Order::Value;
  // Equality means order zero, not equal text: an "ips fmri" made from "pkg:/a" equals the string
  // "a". A comparison that raises NoSuchObject gives no value, neither true nor false.
  static bool Equal(const Value& v, UText s) { return Order::ValueFirst(v, s) == 0; }
  static bool LessOrEqual(const Value& v, UText s) { return Order::ValueFirst(v, s) <= 0; }
  static bool Less(const Value& v, UText s) { return Order::ValueFirst(v, s) < 0; }
  // The string-first forms call the order with the string as the left operand instead of reversing
  // the sign of the value-first result.
  static bool StringEqual(UText s, const Value& v) { return Order::StringFirst(s, v) == 0; }
  static bool StringLessOrEqual(UText s, const Value& v) { return Order::StringFirst(s, v) <= 0; }
  static bool StringLess(UText s, const Value& v) { return Order::StringFirst(s, v) < 0; }
};

// --- registration

struct IpsInspectors {
  // The sizes are the rows that the constructor makes: 12 types, and 179 properties, casts and
  // operators. PackageLists makes two rows per call, Comparisons six, FmriPropertyRows eleven and
  // VersionRows four. Adding or removing a row means changing the number here.
  StaticRegistrations<12, 179> r;

  // Results read files on first need and belong to one value: none is cached.
  static constexpr KeyCallback uncached = NoCacheHook;

  template <auto F>
  void Singular(const char* singular, const char* plural, const char* object, const char* result) {
    // The empty third argument says that the property takes no argument, and the uncached hook
    // goes with every row made this way.
    r.Property(singular, plural, "", object, result, OfDirectObject<F>, nullptr, uncached);
  }
  template <typename Walk>
  void Plural(const char* singular, const char* plural, const char* argument, const char* object,
              const char* result) {
    // The walk type carries its own start and step functions, so a list differs from another only
    // in its template arguments and the names given here.
    Walk::Steps::Register(r, singular, plural, argument, object, result, uncached);
  }

  // One package list with and without a full name to match.
  template <PackageTest Test>
  void PackageLists(const char* singular, const char* plural, const char* place) {
    // Both rows share their names and differ in the argument: "packages" lists all that pass the
    // test, and with a string just the versions of that full name. The Named flag must agree with
    // the argument column, because it decides whether the argument is read.
    Plural<PackageList<Test, false>>(singular, plural, "", place, "ips package");
    Plural<PackageList<Test, true>>(singular, plural, "string", place, "ips package");
  }

  // "=", "<=" and "<" with a string on the right, then the same with the string on the left.
  template <typename Order>
  void Comparisons(const char* t) {
    using R = Relations<Order>;
    using namespace BinaryOperator;
    r.Binary(Equal, t, "string", "boolean", Binary<&R::Equal>);
    r.Binary(LessThanOrEqual, t, "string", "boolean", Binary<&R::LessOrEqual>);
    r.Binary(LessThan, t, "string", "boolean", Binary<&R::Less>);
    // Operand types are given by position, so the string on the left needs rows of its own.
    r.Binary(Equal, "string", t, "boolean", Binary<&R::StringEqual>);
    r.Binary(LessThanOrEqual, "string", t, "boolean", Binary<&R::StringLessOrEqual>);
    r.Binary(LessThan, "string", t, "boolean", Binary<&R::StringLess>);
  }

  template <bool Partial>
  void FmriPropertyRows(const char* t) {
    using P = FmriProperties<Partial>;
    // No uncached hook is passed in these rows, unlike in Singular: they work on the FMRI value at
    // hand and read no files.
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

  // The version-valued properties of a package or a dependency, as those of its FMRI.
  template <template <auto> typename Through, bool Partial>
  void VersionRows(const char* t) {
    using P = FmriProperties<Partial>;
    // Through is OfPackage or OfDependency and wraps the same FMRI getter. Partial has to fit the
    // FMRI kind it reaches: false for a package's record, true for a dependency.
    Singular<&Through<&P::VersionWithTime>::Get>("version with time", "versions with times", t, "version with time");
    Singular<&Through<&P::Component>::Get>("component version", "component versions", t, "ips component version");
    Singular<&Through<&P::Build>::Get>("build version", "build versions", t, "ips build version");
    Singular<&Through<&P::Branch>::Get>("branch version", "branch versions", t, "ips branch version");
  }

  // The local names are the type names of the inspector language. A property's result name has to
  // be the type its function really constructs, since the storage is sized and destroyed by that
  // type's row.
  IpsInspectors() {
    const char* image = "ips image";
    const char* repo = "ips repo";
    const char* setting = "ips setting pieces";
    const char* authority = "ips authority info";
    const char* package = "ips package";
    const char* component = "ips component version";
    const char* build = "ips build version";
    const char* branch = "ips branch version";
    const char* version = "version with time";
    const char* fmri = "ips fmri";
    const char* partialFmri = "ips partial matching fmri";
    const char* dependency = "ips version dependency";
    const char* s = "string";
    const char* b = "boolean";

    // Image and repository share one C++ type under two names, which lets them offer different
    // properties: settings, publishers and the installed package lists are registered for the
    // image alone.
    r.Type(image, sizeof(IpsPlaceValue), nullptr, nullptr, Destroy<IpsPlaceValue>);
    r.Type(repo, sizeof(IpsPlaceValue), nullptr, nullptr, Destroy<IpsPlaceValue>);
    r.Type(setting, sizeof(IpsSettingPieces), nullptr, nullptr, Destroy<IpsSettingPieces>);

    // An empty object type makes this a global property; "ips repo" below is global too but takes
    // the path as its string argument.
    r.Property(image, "ips images", "", "", image, MakeInstalledImage, nullptr, uncached);
    r.Property(repo, "ips repos", s, "", repo, MakeRepository, nullptr, uncached);
    using Info = IpsImageInfo;
    Singular<&ConfigurationText<&Info::ConfigurationVersion>>("configuration version", "configuration versions",
                                                              image, s);
    Singular<&ConfigurationText<&Info::ConfigurationVersion>>("configuration version", "configuration versions",
                                                              repo, s);
    Singular<&ConfigurationText<&Info::ImageVersion>>("image version", "image versions", image, s);
    // Gives the publisher names in the order in which the configuration file lists them,
    // repetitions included.
    Plural<OrderedCatalogs>("ordered catalog", "ordered catalogs", "", image, s);
    Plural<OrderedCatalogs>("ordered catalog", "ordered catalogs", "", repo, s);
    Singular<&ConfigurationText<&Info::RepositoryVersion>>("version", "versions", repo, s);
    Singular<&ConfigurationText<&Info::RepositoryDescription>>("description", "descriptions", repo, s);
    Singular<&ConfigurationText<&Info::RepositoryName>>("name", "names", repo, s);

    Plural<ImageSettings<&Every<IpsSettingPieces>>>("setting", "settings", "", image, setting);
    // Facets, properties and variants are the same settings list filtered by section, so each of
    // them also appears under "settings", and all keep file order.
    Plural<ImageSettings<InSection<kFacet>>>("facet", "facets", "", image, setting);
    Plural<ImageSettings<InSection<kProperty>>>("property", "properties", "", image, setting);
    Plural<ImageSettings<InSection<kVariant>>>("variant", "variants", "", image, setting);
    using S = IpsSettingPieces;
    Singular<&SettingText<&S::FullSetting>>("fullsetting", "fullsettings", setting, s);
    Singular<&SettingText<&S::Section>>("section", "sections", setting, s);
    Singular<&SettingText<&S::Name>>("name", "names", setting, s);
    Singular<&SettingText<&S::Value>>("value", "values", setting, s);
    r.Cast(s, setting, s, Unary<&SettingString>);

    r.Type(authority, sizeof(IpsPublisherConfig), nullptr, nullptr, Destroy<IpsPublisherConfig>);
    Plural<Authorities<&Every<IpsPublisherConfig>>>("authority", "authorities", "", image, authority);
    // With a string, only the publisher of exactly that name is given. Records are merged by name
    // on reading, so this yields at most one.
    Plural<Authorities<&PublisherNamed>>("authority", "authorities", s, image, authority);
    r.Cast(s, authority, s, Unary<&PublisherString>);
    using P = IpsPublisherConfig;
    Singular<&PublisherText<&P::PublisherName>>("name", "names", authority, s);
    // Singular and plural are the literal words that expressions use, unusual plurals included;
    // respelling one breaks the expressions that contain it.
    Singular<&PublisherText<&P::RepoRefreshSeconds>>("repo refresh seconds", "repo refresh secondses", authority, s);
    Singular<&PublisherText<&P::SslKey>>("ssl key", "ssl keys", authority, s);
    Singular<&PublisherText<&P::Prefix>>("prefix", "prefixs", authority, s);
    Singular<&PublisherText<&P::RepoRegistrationUri>>("repo registration uri", "repo registration uris", authority, s);
    Singular<&PublisherText<&P::RepoDescription>>("repo description", "repo descriptions", authority, s);
    Singular<&PublisherText<&P::Uuid>>("uuid", "uuids", authority, s);
    Singular<&PublisherText<&P::SslCert>>("ssl cert", "ssl certs", authority, s);
    Singular<&PublisherText<&P::RepoName>>("repo name", "repo names", authority, s);
    Singular<&PublisherText<&P::RepoSortPolicy>>("repo sort policy", "repo sort policies", authority, s);
    Singular<&PublisherText<&P::Alias>>("alias", "aliases", authority, s);
    Singular<&PublisherText<&P::RepoCollectionType>>("repo collection type", "repo collection types", authority, s);
    // Flags give a boolean in any case: a key missing from the file reads as false, where a
    // missing text gives no value.
    Singular<&PublisherFlag<&P::Sticky>>("sticky", "stickies", authority, b);
    Singular<&PublisherFlag<&P::Disabled>>("disabled", "disableds", authority, b);
    Singular<&PublisherFlag<&P::RepoRegistered>>("repo registered", "repo registereds", authority, b);
    Plural<PublisherTexts<&P::Origins>>("origin", "origins", "", authority, s);
    Plural<PublisherTexts<&P::ApprovedCaCerts>>("approved ca cert", "approved ca certs", "", authority, s);
    Plural<PublisherTexts<&P::IntermediateCerts>>("intermediate certs", "intermediate certss", "", authority, s);
    Plural<PublisherTexts<&P::SignatureRequiredNames>>("signature required names", "signature required nameses", "",
                                                       authority, s);
    Plural<PublisherTexts<&P::Mirrors>>("mirrors", "mirrorses", "", authority, s);
    Plural<PublisherTexts<&P::RevokedCaCerts>>("revoked ca certs", "revoked ca certses", "", authority, s);
    Plural<PublisherTexts<&P::RepoRelatedUris>>("repo related uris", "repo related urises", "", authority, s);
    Plural<PublisherTexts<&P::SigningCaCerts>>("signing ca certs", "signing ca certses", "", authority, s);
    Plural<PublisherTexts<&P::RepoLegalUris>>("repo legal uris", "repo legal urises", "", authority, s);
    Plural<PublisherTexts<&P::ProxiedUrls>>("proxied urls", "proxied urlses", "", authority, s);

    r.Type(package, sizeof(IpsPackageValue), nullptr, nullptr, Destroy<IpsPackageValue>);
    // Component, build and branch versions are one C++ struct under three names, so each needs its
    // own cast here and its own set of comparisons below.
    r.Type(component, sizeof(IpsVersionPart), nullptr, nullptr, Destroy<IpsVersionPart>);
    r.Type(build, sizeof(IpsVersionPart), nullptr, nullptr, Destroy<IpsVersionPart>);
    r.Type(branch, sizeof(IpsVersionPart), nullptr, nullptr, Destroy<IpsVersionPart>);
    r.Type(version, sizeof(IpsVersion), nullptr, nullptr, Destroy<IpsVersion>);
    r.Type(fmri, sizeof(ips_fmri<false>), nullptr, nullptr, Destroy<ips_fmri<false>>);
    r.Type(partialFmri, sizeof(ips_fmri<true>), nullptr, nullptr, Destroy<ips_fmri<true>>);
    r.Cast(s, component, s, Unary<&PartText>);
    r.Cast(s, build, s, Unary<&PartText>);
    r.Cast(s, branch, s, Unary<&PartText>);
    r.Cast(s, version, s, Unary<&VersionText>);

    PackageLists<PackageTest::Any>("package", "packages", image);
    PackageLists<PackageTest::Installed>("installed package", "installed packages", image);
    PackageLists<PackageTest::Earliest>("earliest package", "earliest packages", image);
    PackageLists<PackageTest::Latest>("latest package", "latest packages", image);
    PackageLists<PackageTest::EarliestInstalled>("earliest installed package", "earliest installed packages", image);
    PackageLists<PackageTest::LatestInstalled>("latest installed package", "latest installed packages", image);
    // The same tests as for the image, without the three that ask for installed versions.
    PackageLists<PackageTest::Any>("package", "packages", repo);
    PackageLists<PackageTest::Earliest>("earliest package", "earliest packages", repo);
    PackageLists<PackageTest::Latest>("latest package", "latest packages", repo);
    r.Cast(s, package, s, Unary<&PackageString>);
    using C = IpsCatalogRecord;
    // Twelve independent flags, copied out one by one. Nothing here derives one from another, so
    // "installed" and "uninstalled" each report their own field.
    Singular<&StateFlag<&C::Known>>("known", "knowns", package, b);
    Singular<&StateFlag<&C::Unknown>>("unknown", "unknowns", package, b);
    Singular<&StateFlag<&C::Installed>>("installed", "installeds", package, b);
    Singular<&StateFlag<&C::Uninstalled>>("uninstalled", "uninstalleds", package, b);
    Singular<&StateFlag<&C::Upgradable>>("upgradable", "upgradables", package, b);
    Singular<&StateFlag<&C::StateV0>>("v0", "v0s", package, b);
    Singular<&StateFlag<&C::StateV1>>("v1", "v1s", package, b);
    Singular<&StateFlag<&C::Obsolete>>("obsolete", "obsoletes", package, b);
    Singular<&StateFlag<&C::Renamed>>("renamed", "renameds", package, b);
    Singular<&StateFlag<&C::Unsupported>>("unsupported", "unsupporteds", package, b);
    Singular<&StateFlag<&C::Frozen>>("frozen", "frozens", package, b);
    Singular<&StateFlag<&C::AltSource>>("alt source", "alt sources", package, b);
    FmriPropertyRows<false>(fmri);
    FmriPropertyRows<true>(partialFmri);
    using F = FmriProperties<false>;
    // Reads the record's FMRI through the getters of the complete kind, so a package answers like
    // an "ips fmri" of the same text.
    Singular<&OfPackage<&F::Category>::Get>("category", "categories", package, s);
    Singular<&OfPackage<&F::Name>::Get>("name", "names", package, s);
    Singular<&OfPackage<&F::Publisher>::Get>("publisher", "publishers", package, s);
    Singular<&OfPackage<&F::FullName>::Get>("full name", "full names", package, s);
    Singular<&PackageFmri>("fmri", "fmris", package, s);
    Singular<&OfPackage<&F::Version>::Get>("version", "versions", package, s);
    Singular<&OfPackage<&F::TimeStamp>::Get>("time stamp", "time stamps", package, s);
    VersionRows<OfPackage, false>(package);
    // Ordinal and count are the numbers that the earliest and latest lists test, so "version
    // ordinal" 3 with "version count" 3 marks a latest version.
    Singular<&VersionOrdinal>("version ordinal", "version ordinals", package, "integer");
    Singular<&VersionCount>("version count", "version counts", package, "integer");

    Comparisons<DottedOrder>(component);
    Comparisons<DottedOrder>(build);
    Comparisons<DottedOrder>(branch);
    Comparisons<VersionOrder>(version);
    Comparisons<FmriOrder<false>>(fmri);
    // A partial FMRI is compared with strings under its own open parts, so one value can equal
    // many different strings.
    Comparisons<FmriOrder<true>>(partialFmri);

    r.Type(dependency, sizeof(IpsFmriEntry), nullptr, nullptr, Destroy<IpsFmriEntry>);
    r.Cast(s, dependency, s, Unary<&DependencyString>);
    Plural<Dependencies<&Every<IpsFmriEntry>>>("dependency", "dependencies", "", package, dependency);
    // Each list walks all dependencies of the package and keeps one type, so the results stay in
    // the order of the "depend" actions.
    Plural<Dependencies<OfType<kRequire>>>("require dependency", "require dependencies", "", package, dependency);
    Plural<Dependencies<OfType<kOptional>>>("optional dependency", "optional dependencies", "", package, dependency);
    Plural<Dependencies<OfType<kExclude>>>("exclude dependency", "exclude dependencies", "", package, dependency);
    Plural<Dependencies<OfType<kIncorporate>>>("incorporate dependency", "incorporate dependencies", "", package,
                                                dependency);
    Plural<Dependencies<OfType<kConditional>>>("conditional dependency", "conditional dependencies", "", package,
                                                dependency);
    Plural<Dependencies<OfType<kGroup>>>("group dependency", "group dependencies", "", package, dependency);
    Plural<Dependencies<OfType<kParent>>>("parent dependency", "parent dependencies", "", package, dependency);
    using D = FmriProperties<true>;
    Singular<&DependencyFmri>("fmri", "fmris", dependency, s);
    Singular<&DependencyType>("type", "types", dependency, s);
    // Read from the partial FMRI parsed when the dependency was handed out, while "fmri" and
    // "type" above come from the texts as written.
    Singular<&OfDependency<&D::Name>::Get>("name", "names", dependency, s);
    Singular<&OfDependency<&D::Publisher>::Get>("publisher", "publishers", dependency, s);
    Singular<&OfDependency<&D::FullName>::Get>("full name", "full names", dependency, s);
    Singular<&OfDependency<&D::Category>::Get>("category", "categories", dependency, s);
    Singular<&OfDependency<&D::Version>::Get>("version", "versions", dependency, s);
    Singular<&OfDependency<&D::TimeStamp>::Get>("time stamp", "time stamps", dependency, s);
    VersionRows<OfDependency, true>(dependency);
    Singular<&RenamedPackage>("renamed pkg", "renamed pkgs", package, b);
    Singular<&ObsoletePackage>("obsolete pkg", "obsolete pkgs", package, b);
    Plural<PackageSettingList<&PackageVariants>>("variant", "variants", "", package, setting);
    Plural<PackageSettingList<&PackageSettings>>("setting", "settings", "", package, setting);
    Singular<&PackageSummary>("summary", "summaries", package, s);
  }
};

// Constructing this object makes all the registrations during static initialisation. It has static
// storage, so the rows it holds last until the program ends.
const IpsInspectors ipsInspectors;

}  // namespace
