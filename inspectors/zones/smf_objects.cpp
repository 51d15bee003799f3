/*
 * Walks from a repository scope to services, instances, snapshots, property groups and properties.
 * A step by name makes an empty child in the parent's scope, lets the library fill it, and turns a
 * not-found answer into NoSuchObject; the step from a group to its parent works the same way.
 * Results share their library objects, so later steps reuse the scope that ServiceNamed opened. A
 * snapshot loads its levels on the first request for a part, and a group found through a part
 * carries that snapshot along. Values fix their type code when made and convert by it.
 */
#include "inspectors/zones/smf_objects.h"

#include <limits>

#include "data/binary/binary_primitives.h"
#include "data/numerals/numerals.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/int64_arithmetic.h"

using SolSCF::Lookup;

namespace {

// The name to look up as the library's C text. A name with a zero byte in it names nothing
// the library could hold, and must not find the name it would be cut to.
std::string LookupName(UText name) {
  std::string text = name.ToStdString();
  if (text.find('\0') != std::string::npos) throw NoSuchObject();
  return text;
}

// A new child of kind Child in `parent`'s scope, filled by a lookup of `name`.
template <typename Child, typename Parent>
SharingPtr<Child> Find(const Parent& parent, const SharingPtr<SolSCF::Scope>& scope, UText name,
                       Lookup (Parent::*lookup)(const char*, Child&) const) {
  // The string has to stay a named local: the lookup gets a bare pointer into it, which must
  // remain valid until the call returns.
  const std::string text = LookupName(name);
  SharingPtr<Child> child = Child::Create(scope);
  // The lookup fills the child in place, so the child may be handed out only after Found. Other
  // library failures leave the lookup as exceptions and pass through here.
  if ((parent.*lookup)(text.c_str(), *child) == Lookup::NotFound) throw NoSuchObject();
  return child;
}

// Takes the scope from the parent, so the child ends up on the same connection. ServiceNamed
// starts from a scope and calls the form above directly.
template <typename Parent, typename Child>
SharingPtr<Child> Find(const SharingPtr<Parent>& parent, UText name,
                       Lookup (Parent::*lookup)(const char*, Child&) const) {
  return Find(*parent, parent->GetScope(), name, lookup);
}

// A parent of kind Parent in `child`'s scope; NoSuchObject when the library says the child's
// parent is of another kind.
template <typename Parent, typename Child>
SharingPtr<Parent> ParentOf(const SharingPtr<Child>& child, Lookup (Child::*parentCall)(Parent&) const) {
  SharingPtr<Parent> parent = Parent::Create(child->GetScope());
  if (((*child).*parentCall)(*parent) == Lookup::NotFound) throw NoSuchObject();
  return parent;
}

// Set exactly for counts from 2^63 up: 9223372036854775807 leaves it clear and fits an int64,
// 9223372036854775808 sets it.
constexpr std::uint64_t kCountTopBit = std::uint64_t{1} << 63;

}  // namespace

SMFLibraryError::SMFLibraryError(const SolSCF::Error& failure) : text_(failure.GetText().ToStdString()) {
  if (const auto* call = dynamic_cast<const SolSCF::PlatformError*>(&failure)) code_ = call->Code();
}

inspector_string SMFText(const std::string& bytes) { return inspector_string::FromNormalized(UText(bytes)); }

// Values

// Each number as an unsigned 32-bit one, the seconds from their low 32 bits: the text form
// that content written for the agent reads, whatever "seconds value" gives in full.
std::string smf_time::Text() const {
  // The cast wraps modulo 2^32: 4294967301 seconds are written as 5, and -1 as 4294967295.
  const auto unsigned32 = [](auto n) {
    return FormatDecimal32(static_cast<std::uint32_t>(n), 1).Text().ToStdString();
  };
  return unsigned32(seconds) + " seconds " + unsigned32(nanoseconds) + " nanoseconds";
}

// The type is read through the member because the move has emptied the parameter. This relies on
// value being declared before type in the struct, as members are initialised in declaration order.
smf_value::smf_value(SharingPtr<SolSCF::Value> from) : value(std::move(from)), type(value->ValueType()) {}

std::string smf_value::TypeName() const { return SolSCF::SCFTypeName(type); }

std::string smf_value::Text() const {
  switch (type) {
    case ScfCode::kTypeBoolean: return value->GetBoolean() ? "True" : "False";
    case ScfCode::kTypeCount:
    case ScfCode::kTypeInteger:
      // Integer() serves both codes and holds the range check for counts. Only the overflow is
      // absorbed here; a failed library call still leaves as an error.
      try {
        return IntegerDecimalText(Integer());
      } catch (const RequiredValueWouldOverflow&) {
        return "";  // a count that is no integer has no text either
      }
    case ScfCode::kTypeTime: return Time().Text();
    case ScfCode::kTypeAString:
    case ScfCode::kTypeUString:
    case ScfCode::kTypeURI:
    case ScfCode::kTypeFMRI:
    case ScfCode::kTypeHost:
    case ScfCode::kTypeHostname:
    case ScfCode::kTypeNetAddrV4:
    case ScfCode::kTypeNetAddrV6: return value->GetAString();
    default: return "";
  }
}

std::int64_t smf_value::Integer() const {
  switch (type) {
    case ScfCode::kTypeCount: {
      const std::uint64_t count = value->GetCount();
      if (count & kCountTopBit) throw RequiredValueWouldOverflow();
      return static_cast<std::int64_t>(count);
    }
    case ScfCode::kTypeInteger: return value->GetInteger();
    default: throw ValueNotConverted();
  }
}

bool smf_value::Boolean() const {
  if (type != ScfCode::kTypeBoolean) throw ValueNotConverted();
  return value->GetBoolean();
}

smf_time smf_value::Time() const {
  if (type != ScfCode::kTypeTime) throw ValueNotConverted();
  smf_time time;
  value->GetTime(time.seconds, time.nanoseconds);
  return time;
}

// The repository and its objects

smf_service smf_repository::ServiceNamed(UText name) {
  // Opened at once, which connects to the repository if no other scope has. The service shares
  // this scope, so it stays open after the function returns.
  const SharingPtr<SolSCF::Scope> scope = SolSCF::Scope::Create(true);
  return {Find(*scope, scope, name, &SolSCF::Scope::GetService)};
}

std::string smf_service::Name() const { return service->GetName(); }
smf_fmri smf_service::FMRI() const { return {service->ToFMRI()}; }
smf_instance smf_service::InstanceNamed(UText name) const {
  return {Find(service, name, &SolSCF::Service::GetInstance)};
}
smf_property_group smf_service::GroupNamed(UText name) const {
  return {Find(service, name, &SolSCF::Service::GetPG), SharingPtr<SolSCF::Snapshot>()};
}

std::string smf_instance::Name() const { return instance->GetName(); }
smf_fmri smf_instance::FMRI() const { return {instance->ToFMRI()}; }
smf_service smf_instance::ParentService() const {
  SharingPtr<SolSCF::Service> parent = SolSCF::Service::Create(instance->GetScope());
  instance->GetParent(*parent);
  return {parent};
}
smf_snapshot smf_instance::SnapshotNamed(UText name) const {
  return smf_snapshot(Find(instance, name, &SolSCF::Instance::GetSnapshot));
}
smf_property_group smf_instance::GroupNamed(UText name) const {
  return {Find(instance, name, &SolSCF::Instance::GetPG), SharingPtr<SolSCF::Snapshot>()};
}

const SolSCF::Snapshot& smf_snapshot::Object() const {
  if (!snapshot) throw NoSuchObject();
  return *snapshot;
}

std::string smf_snapshot::Name() const { return Object().GetName(); }

smf_instance smf_snapshot::ParentInstance() const {
  // Object() throws for an empty snapshot before the pointer is used directly in the next
  // statement.
  SharingPtr<SolSCF::Instance> parent = SolSCF::Instance::Create(Object().GetScope());
  snapshot->GetParent(*parent);
  return {parent};
}

// Loads once; a failure leaves the snapshot to load again at the next request.
void smf_snapshot::LoadLevels() {
  if (levelsLoaded) return;
  const SharingPtr<SolSCF::Scope>& scope = Object().GetScope();
  SharingPtr<SolSCF::Snaplevel> base = SolSCF::Snaplevel::Create(scope);
  if (snapshot->GetBaseSnaplevel(*base) == Lookup::Found) {
    // If the request for the next level throws, levelsLoaded is still false, so the following
    // request repeats both lookups and replaces this level.
    baseLevel = base;
    SharingPtr<SolSCF::Snaplevel> next = SolSCF::Snaplevel::Create(scope);
    if (base->GetNextSnaplevel(*next) == Lookup::Found) nextLevel = next;
  }
  // Also reached when a level was not found, so its absence is remembered. With a single level,
  // InstancePart succeeds and ServicePart throws NoSuchObject.
  levelsLoaded = true;
}

smf_snapshot_part smf_snapshot::InstancePart() {
  LoadLevels();
  if (!baseLevel) throw NoSuchObject();
  return {snapshot, baseLevel};
}

smf_snapshot_part smf_snapshot::ServicePart() {
  LoadLevels();
  if (!nextLevel) throw NoSuchObject();
  return {snapshot, nextLevel};
}

smf_snapshot smf_snapshot_part::ParentSnapshot() const {
  if (!snapshot) throw NoSuchObject();
  return smf_snapshot(snapshot);
}

smf_property_group smf_snapshot_part::GroupNamed(UText name) const {
  return {Find(level, name, &SolSCF::Snaplevel::GetPG), snapshot};
}

std::string smf_property_group::Name() const { return group->GetName(); }
std::string smf_property_group::Type() const { return group->GetType(); }
bool smf_property_group::Nonpersistent() const { return (group->GetFlags() & 1u) != 0; }
smf_fmri smf_property_group::FMRI() const { return {group->ToFMRI()}; }
smf_property smf_property_group::PropertyNamed(UText name) const {
  return {Find(group, name, &SolSCF::PropertyGroup::GetProperty)};
}
smf_service smf_property_group::ParentService() const {
  return {ParentOf(group, &SolSCF::PropertyGroup::GetParentService)};
}
smf_instance smf_property_group::ParentInstance() const {
  return {ParentOf(group, &SolSCF::PropertyGroup::GetParentInstance)};
}
smf_snapshot_part smf_property_group::ParentSnapshotPart() const {
  // The snapshot is empty for a group that was not reached through one. The part can still find
  // groups by its level, but its ParentSnapshot throws NoSuchObject.
  return {snapshot, ParentOf(group, &SolSCF::PropertyGroup::GetParentSnaplevel)};
}

std::string smf_property::Name() const { return property->GetName(); }
std::string smf_property::TypeName() const { return SolSCF::SCFTypeName(property->Type()); }
smf_fmri smf_property::FMRI() const { return {property->ToFMRI()}; }
