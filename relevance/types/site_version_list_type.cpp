// The site version list type: a site's many-part content version of up to 128 unsigned
// 32-bit components; read permissively from text, written comma-separated, one component,
// dominance ("contains"), the lexicographic order and the generic aggregates.
#include "data/versions/many_version.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

// Wraps ManyVersion as the engine type "site version list". Text is parsed into the fixed
// component array, and parse failures become NoSuchObject, the engine's way of saying there is no
// value. Comparisons work on the full array, while the text form uses the trimmed one. The static
// object at the end registers these functions through the adapters, and the generic aggregates get
// their ordering from the same struct.
struct SiteVersionList {
  ManyVersion list;

  static SiteVersionList FromString(const UText& text) {
    try {
      return {ParseSiteVersionList(text)};
    } catch (const DebuggableException&) {
      throw NoSuchObject();
    }
  }
  static std::string ToText(const SiteVersionList& v) { return ManyVersion::Format(v.list.Trimmed()).ToStdString(); }
  // A negative index has no value, but one past the end reads as 0, as if the version went on with
  // zeros. With 128 components, 127 reads the last one stored and 128 gives 0.
  static std::int64_t Component(const std::int64_t& n, const SiteVersionList& v) {
    if (n < 0) throw NoSuchObject();
    return n < static_cast<std::int64_t>(ManyVersion::kComponents) ? v.list.components[static_cast<std::size_t>(n)] : 0;
  }
  static bool Dominates(const SiteVersionList& a, const SiteVersionList& b) {
    return ManyVersion::Dominates(a.list.All(), b.list.All());
  }
  static bool Equals(const SiteVersionList& a, const SiteVersionList& b) {
    return ManyVersion::Equals(a.list.All(), b.list.All());
  }
  static bool LessOrEqual(const SiteVersionList& a, const SiteVersionList& b) {
    return ManyVersion::LessOrEqual(a.list.All(), b.list.All());
  }
  // Derived from LessOrEqual, which works because the order is total: a comes before b exactly
  // when b is not less than or equal to a.
  static bool Less(const SiteVersionList& a, const SiteVersionList& b) { return !LessOrEqual(b, a); }
};

struct SiteVersionListName {
  static const char* Get() { return "site version list"; }
};

struct SiteVersionListFile {
  StaticRegistrations<2, 16> r;
  SiteVersionListFile() {
    const char* t = "site version list";
    // No destructor is registered, so a value must not come to own memory.
    r.Type(t, sizeof(SiteVersionList), nullptr, nullptr);
    AggregateFamily<SiteVersionList, OrderOf<SiteVersionList>, SiteVersionListName>::Register(r);
    r.Binary(11, t, t, "boolean", Binary<&SiteVersionList::Dominates>);
    r.Cast("string", t, "string", Unary<&SiteVersionList::ToText>);
    r.Cast(t, "string", t, Unary<&SiteVersionList::FromString>);
    r.Property(t, "site version lists", "string", "", t, Of<&SiteVersionList::FromString>);
    // The index arrives as the first argument of Component and the list as the second.
    r.Property("component", "components", "integer", t, "integer", WithArgument<&SiteVersionList::Component>);
  }
};

const SiteVersionListFile siteVersionListFile;

}  // namespace
