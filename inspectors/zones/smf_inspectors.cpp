// The service management inspectors: "smf", the local repository of the service management
// facility, and the way down from it through services, instances, snapshots and their parts
// to property groups and properties, and up again through the parent properties. Every
// answer is asked of the library again; nothing here is cached. Each type registers from an
// initialiser of its own, with the parent properties that lead to it from other types.
#include <cstdint>

#include "inspectors/zones/smf_evaluators.h"

namespace {

using namespace SMFEvaluators;
using SolSCF::Instance;
using SolSCF::PropertyGroup;
using SolSCF::Scope;
using SolSCF::Service;
using SolSCF::Snaplevel;
using SolSCF::Snapshot;

const char* const kText = "string";

// The library objects that walks go through, and the values their children become.

SharingPtr<Scope> NewScope(const smf_repository&) { return Scope::Create(true); }
SharingPtr<Service> ServiceOf(const smf_service& value) { return value.service; }
SharingPtr<Instance> InstanceOf(const smf_instance& value) { return value.instance; }
SharingPtr<Snaplevel> LevelOf(const smf_snapshot_part& value) { return value.level; }
SharingPtr<PropertyGroup> GroupOf(const smf_property_group& value) { return value.group; }
SharingPtr<SolSCF::Property> PropertyOf(const smf_property& value) { return value.property; }

template <typename Of>
smf_service AsService(SharingPtr<Service> child, const Of&) {
  return {std::move(child)};
}
smf_instance AsInstance(SharingPtr<Instance> child, const smf_service&) { return {std::move(child)}; }
smf_snapshot AsSnapshot(SharingPtr<Snapshot> child, const smf_instance&) { return smf_snapshot(std::move(child)); }
template <typename Of>
smf_property_group AsOwnGroup(SharingPtr<PropertyGroup> child, const Of&) {
  return {std::move(child), SharingPtr<Snapshot>()};
}
smf_property_group AsPartGroup(SharingPtr<PropertyGroup> child, const smf_snapshot_part& part) {
  return {std::move(child), part.snapshot};
}
smf_property AsProperty(SharingPtr<SolSCF::Property> child, const smf_property_group&) { return {std::move(child)}; }
smf_value AsValue(SharingPtr<SolSCF::Value> child, const smf_property&) { return smf_value(std::move(child)); }

using Services = Walk<smf_repository, Scope, Service, NewScope, AsService<smf_repository>>;
using ServiceInstances = Walk<smf_service, Service, Instance, ServiceOf, AsInstance>;
using ServiceGroups = Walk<smf_service, Service, PropertyGroup, ServiceOf, AsOwnGroup<smf_service>>;
using InstanceSnapshots = Walk<smf_instance, Instance, Snapshot, InstanceOf, AsSnapshot>;
using InstanceGroups = Walk<smf_instance, Instance, PropertyGroup, InstanceOf, AsOwnGroup<smf_instance>>;
using PartGroups = Walk<smf_snapshot_part, Snaplevel, PropertyGroup, LevelOf, AsPartGroup>;
using GroupProperties = Walk<smf_property_group, PropertyGroup, SolSCF::Property, GroupOf, AsProperty>;
using PropertyValues = Walk<smf_property, SolSCF::Property, SolSCF::Value, PropertyOf, AsValue>;

// "smf" touches no library.
int Repository(void* result, void*, void*, void*, void*) {
  new (result) smf_repository();
  return 1;
}
smf_service ServiceNamed(UText name, const smf_repository&) { return smf_repository::ServiceNamed(name); }

// The parts of a snapshot: the instance part, then the service part, each only if present;
// a missing one ends the list.
int NextPart(void* result, std::int32_t& counter, void*, void* object) {
  smf_snapshot& snapshot = *static_cast<smf_snapshot*>(object);
  switch (counter) {
    case 0: new (result) smf_snapshot_part(snapshot.InstancePart()); break;
    case 1: new (result) smf_snapshot_part(snapshot.ServicePart()); break;
    default: throw NoSuchObject();
  }
  ++counter;
  return 1;
}
int FirstPart(void* result, std::int32_t& counter, void* index, void* object) {
  counter = 0;
  return NextPart(result, counter, index, object);
}
using Parts = PluralSteps<std::int32_t, nullptr, nullptr, FirstPart, NextPart>;

struct RepositoryFamily {
  StaticRegistrations<1, 3> r;
  RepositoryFamily() {
    const char* t = "smf";
    r.Type(t, sizeof(smf_repository), nullptr, nullptr);
    r.Property("smf", "smfs", "", "", t, Repository, nullptr, NoCacheHook);
    Services::Register(r, "service", "services", t, "smf service");
    r.Property("service", "services", kText, t, "smf service",
               Reporting<EvaluatorAdapters::WithArgument<&ServiceNamed>>, nullptr, NoCacheHook);
  }
};

struct ServiceFamily {
  StaticRegistrations<1, 9> r;
  ServiceFamily() {
    const char* t = "smf service";
    r.Type(t, sizeof(smf_service), nullptr, nullptr, DestroySMFValue<smf_service>);
    r.Property("name", "names", "", t, kText, OfValue<&smf_service::Name>, nullptr, NoCacheHook);
    r.Cast(kText, t, kText, Cast<&smf_service::Name>, NoCacheHook);
    ServiceInstances::Register(r, "instance", "instances", t, "smf instance");
    ServiceGroups::Register(r, "property group", "property groups", t, "smf property group");
    r.Property("instance", "instances", kText, t, "smf instance", Named<&smf_service::InstanceNamed>, nullptr,
               NoCacheHook);
    r.Property("property group", "property groups", kText, t, "smf property group",
               Named<&smf_service::GroupNamed>, nullptr, NoCacheHook);
    r.Property("fmri", "fmris", "", t, "smf fmri", OfValue<&smf_service::FMRI>, nullptr, NoCacheHook);
    r.Property("parent service", "parent services", "", "smf instance", t, OfValue<&smf_instance::ParentService>,
               nullptr, NoCacheHook);
    r.Property("parent service", "parent services", "", "smf property group", t,
               OfValue<&smf_property_group::ParentService>, nullptr, NoCacheHook);
  }
};

struct InstanceFamily {
  StaticRegistrations<1, 9> r;
  InstanceFamily() {
    const char* t = "smf instance";
    r.Type(t, sizeof(smf_instance), nullptr, nullptr, DestroySMFValue<smf_instance>);
    r.Property("name", "names", "", t, kText, OfValue<&smf_instance::Name>, nullptr, NoCacheHook);
    r.Cast(kText, t, kText, Cast<&smf_instance::Name>, NoCacheHook);
    InstanceSnapshots::Register(r, "snapshot", "snapshots", t, "smf snapshot");
    InstanceGroups::Register(r, "property group", "property groups", t, "smf property group");
    r.Property("snapshot", "snapshots", kText, t, "smf snapshot", Named<&smf_instance::SnapshotNamed>, nullptr,
               NoCacheHook);
    r.Property("property group", "property groups", kText, t, "smf property group",
               Named<&smf_instance::GroupNamed>, nullptr, NoCacheHook);
    r.Property("fmri", "fmris", "", t, "smf fmri", OfValue<&smf_instance::FMRI>, nullptr, NoCacheHook);
    r.Property("parent instance", "parent instances", "", "smf snapshot", t, OfValue<&smf_snapshot::ParentInstance>,
               nullptr, NoCacheHook);
    r.Property("parent instance", "parent instances", "", "smf property group", t,
               OfValue<&smf_property_group::ParentInstance>, nullptr, NoCacheHook);
  }
};

struct SnapshotFamily {
  StaticRegistrations<1, 6> r;
  SnapshotFamily() {
    const char* t = "smf snapshot";
    const char* part = "smf snapshot part";
    r.Type(t, sizeof(smf_snapshot), nullptr, nullptr, DestroySMFValue<smf_snapshot>);
    r.Property("name", "names", "", t, kText, OfValue<&smf_snapshot::Name>, nullptr, NoCacheHook);
    r.Cast(kText, t, kText, Cast<&smf_snapshot::Name>, NoCacheHook);
    r.PluralProperty("part", "parts", "", t, part, static_cast<std::uint32_t>(sizeof(std::int32_t)),
                     Reporting<Parts::First>, Reporting<Parts::Next>, Parts::Construct, nullptr, NoCacheHook);
    r.Property("instance part", "instance parts", "", t, part, OfValue<&smf_snapshot::InstancePart>, nullptr,
               NoCacheHook);
    r.Property("service part", "service parts", "", t, part, OfValue<&smf_snapshot::ServicePart>, nullptr,
               NoCacheHook);
    r.Property("parent snapshot", "parent snapshots", "", part, t, OfValue<&smf_snapshot_part::ParentSnapshot>,
               nullptr, NoCacheHook);
  }
};

struct SnapshotPartFamily {
  StaticRegistrations<1, 3> r;
  SnapshotPartFamily() {
    const char* t = "smf snapshot part";
    r.Type(t, sizeof(smf_snapshot_part), nullptr, nullptr, DestroySMFValue<smf_snapshot_part>);
    PartGroups::Register(r, "property group", "property groups", t, "smf property group");
    r.Property("property group", "property groups", kText, t, "smf property group",
               Named<&smf_snapshot_part::GroupNamed>, nullptr, NoCacheHook);
    r.Property("parent snapshot part", "parent snapshot parts", "", "smf property group", t,
               OfValue<&smf_property_group::ParentSnapshotPart>, nullptr, NoCacheHook);
  }
};

struct PropertyGroupFamily {
  StaticRegistrations<1, 7> r;
  PropertyGroupFamily() {
    const char* t = "smf property group";
    r.Type(t, sizeof(smf_property_group), nullptr, nullptr, DestroySMFValue<smf_property_group>);
    r.Property("name", "names", "", t, kText, OfValue<&smf_property_group::Name>, nullptr, NoCacheHook);
    r.Cast(kText, t, kText, Cast<&smf_property_group::Name>, NoCacheHook);
    GroupProperties::Register(r, "property", "properties", t, "smf property");
    r.Property("property", "properties", kText, t, "smf property", Named<&smf_property_group::PropertyNamed>,
               nullptr, NoCacheHook);
    r.Property("nonpersistent flag", "nonpersistent flags", "", t, "boolean",
               OfValue<&smf_property_group::Nonpersistent>, nullptr, NoCacheHook);
    r.Property("type", "types", "", t, kText, OfValue<&smf_property_group::Type>, nullptr, NoCacheHook);
    r.Property("fmri", "fmris", "", t, "smf fmri", OfValue<&smf_property_group::FMRI>, nullptr, NoCacheHook);
  }
};

struct PropertyFamily {
  StaticRegistrations<1, 5> r;
  PropertyFamily() {
    const char* t = "smf property";
    r.Type(t, sizeof(smf_property), nullptr, nullptr, DestroySMFValue<smf_property>);
    r.Property("name", "names", "", t, kText, OfValue<&smf_property::Name>, nullptr, NoCacheHook);
    r.Cast(kText, t, kText, Cast<&smf_property::Name>, NoCacheHook);
    PropertyValues::Register(r, "value", "values", t, "smf value");
    r.Property("type", "types", "", t, kText, OfValue<&smf_property::TypeName>, nullptr, NoCacheHook);
    r.Property("fmri", "fmris", "", t, "smf fmri", OfValue<&smf_property::FMRI>, nullptr, NoCacheHook);
  }
};

const RepositoryFamily repositoryFamily;
const ServiceFamily serviceFamily;
const InstanceFamily instanceFamily;
const SnapshotFamily snapshotFamily;
const SnapshotPartFamily snapshotPartFamily;
const PropertyGroupFamily propertyGroupFamily;
const PropertyFamily propertyFamily;

}  // namespace
