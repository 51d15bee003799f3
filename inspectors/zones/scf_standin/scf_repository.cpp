/*
 * Reads the JSON fixture into an in-memory tree and spells the FMRI texts of its nodes.
 * LoadRepository maps the path, tells a missing file from a present one, parses it and hands the
 * result to ReadRepository, whose nested walks build each owner before its children, with
 * ReadGroups shared by the three kinds of group owner. Nodes other than values live behind
 * unique_ptr and hold raw pointers back to their owners, so those pointers stay valid while the
 * vectors grow and for as long as the Repository lives. A wrong shape is thrown as
 * MalformedRepository and ends up as a null result. The FMRI functions climb the back pointers.
 */
#include "inspectors/zones/scf_standin/scf_repository.h"

#include <sys/stat.h>

#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/system_paths.h"

namespace ScfStandIn {
namespace {

constexpr const char kRepositoryFile[] = "/etc/svc/repository.json";

struct TypeName {
  const char* name;
  ScfType code;
};
// TypeCodeOf scans this table from the front. A new value type needs an entry here, and also a
// case in ReadValue unless its values are texts.
constexpr TypeName kTypeNames[] = {
    {"boolean", ScfCode::kTypeBoolean}, {"count", ScfCode::kTypeCount},
    {"integer", ScfCode::kTypeInteger}, {"time", ScfCode::kTypeTime},
    {"astring", ScfCode::kTypeAString}, {"opaque", ScfCode::kTypeOpaque},
    {"ustring", ScfCode::kTypeUString}, {"uri", ScfCode::kTypeURI},
    {"fmri", ScfCode::kTypeFMRI},       {"host", ScfCode::kTypeHost},
    {"hostname", ScfCode::kTypeHostname}, {"net_address_v4", ScfCode::kTypeNetAddrV4},
    {"net_address_v6", ScfCode::kTypeNetAddrV6},
};

// The fixture does not have the shape the stand-in reads.
struct MalformedRepository {};

const JSONValue::Ptr* Member(const JSONValue::Ptr& object, const char* name) {
  return AsJSONObject(object).Find(name);
}

std::string Text(const JSONValue::Ptr& value) { return JSONValue::AsJSONString(value).AsUText().ToStdString(); }

// An absent optional member reads as an empty text; an absent required one rejects the whole file.
std::string TextMember(const JSONValue::Ptr& object, const char* name, bool required) {
  const JSONValue::Ptr* member = Member(object, name);
  if (!member) {
    if (required) throw MalformedRepository();
    return {};
  }
  return Text(*member);
}

std::int64_t Integer(const JSONValue::Ptr& value) {
  std::int64_t integer = 0;
  JSONValue::AsInteger(value, integer);
  return integer;
}

// Each element of the array member `name`, when there is one.
template <typename Read>
void ForEachElement(const JSONValue::Ptr& object, const char* name, Read&& read) {
  const JSONValue::Ptr* member = Member(object, name);
  if (!member) return;
  for (const JSONValue::Ptr& element : AsJSONArray(*member).Elements()) read(element);
}

// Fills only the fields that belong to `type`; the others keep their defaults, so a reader has to
// check the type before it picks a field.
RepoValue ReadValue(ScfType type, const JSONValue::Ptr& json) {
  RepoValue value;
  value.type = type;
  switch (type) {
    case ScfCode::kTypeBoolean:
      JSONValue::AsBool(json, value.boolean);
      break;
    case ScfCode::kTypeCount:
      if (const auto* big = json->As<JSONUnsignedInteger>()) {
        value.count = big->Value();
      } else {
        const std::int64_t count = Integer(json);
        // A negative number must be refused before the cast, which would turn -1 into
        // 18446744073709551615.
        if (count < 0) throw MalformedRepository();
        value.count = static_cast<std::uint64_t>(count);
      }
      break;
    case ScfCode::kTypeInteger:
      value.integer = Integer(json);
      break;
    // Either part may be absent and then stays 0: {"seconds": 5} reads as 5 seconds and 0
    // nanoseconds. The range check also makes the cast to 32 bits lossless.
    case ScfCode::kTypeTime: {
      const JSONValue::Ptr* seconds = Member(json, "seconds");
      const JSONValue::Ptr* nanoseconds = Member(json, "nanoseconds");
      if (seconds) value.integer = Integer(*seconds);
      if (nanoseconds) {
        const std::int64_t n = Integer(*nanoseconds);
        if (n < 0 || n > 999999999) throw MalformedRepository();
        value.nanoseconds = static_cast<std::int32_t>(n);
      }
      break;
    }
    default:
      value.text = Text(json);
      break;
  }
  return value;
}

// The caller passes exactly one of `service`, `instance` and `level` as non-null. OwnerFMRI
// depends on this: with neither of the first two set it follows `level` without a test.
void ReadGroups(const JSONValue::Ptr& owner, RepoGroups& groups, const RepoService* service,
                const RepoInstance* instance, const RepoLevel* level) {
  ForEachElement(owner, "property_groups", [&](const JSONValue::Ptr& json) {
    auto group = std::make_unique<RepoGroup>();
    group->name = TextMember(json, "name", true);
    group->type = TextMember(json, "type", false);
    if (const JSONValue::Ptr* flags = Member(json, "flags")) {
      const std::int64_t value = Integer(*flags);
      // Without the range check the cast would drop high bits, and 4294967296 would read as 0.
      if (value < 0 || value > UINT32_MAX) throw MalformedRepository();
      group->flags = static_cast<std::uint32_t>(value);
    }
    group->service = service;
    group->instance = instance;
    group->level = level;
    ForEachElement(json, "properties", [&](const JSONValue::Ptr& propertyJson) {
      auto property = std::make_unique<RepoProperty>();
      property->name = TextMember(propertyJson, "name", true);
      property->type = TypeCodeOf(TextMember(propertyJson, "type", true));
      // Checked before the values are read, because ReadValue would take an unknown type for a
      // text.
      if (property->type == ScfCode::kTypeInvalid) throw MalformedRepository();
      ForEachElement(propertyJson, "values", [&](const JSONValue::Ptr& valueJson) {
        property->values.push_back(ReadValue(property->type, valueJson));
      });
      // Moving the unique_ptr into `groups` later leaves the group itself where it is, so this
      // address stays good.
      property->group = group.get();
      group->properties.push_back(std::move(property));
    });
    groups.push_back(std::move(group));
  });
}

std::shared_ptr<const Repository> ReadRepository(const JSONValue::Ptr& root) {
  auto repository = std::make_shared<Repository>();
  ForEachElement(root, "services", [&](const JSONValue::Ptr& serviceJson) {
    auto service = std::make_unique<RepoService>();
    service->name = TextMember(serviceJson, "name", true);
    ReadGroups(serviceJson, service->groups, service.get(), nullptr, nullptr);
    ForEachElement(serviceJson, "instances", [&](const JSONValue::Ptr& instanceJson) {
      auto instance = std::make_unique<RepoInstance>();
      instance->name = TextMember(instanceJson, "name", true);
      instance->service = service.get();
      ReadGroups(instanceJson, instance->groups, nullptr, instance.get(), nullptr);
      ForEachElement(instanceJson, "snapshots", [&](const JSONValue::Ptr& snapshotJson) {
        auto snapshot = std::make_unique<RepoSnapshot>();
        snapshot->name = TextMember(snapshotJson, "name", true);
        snapshot->instance = instance.get();
        ForEachElement(snapshotJson, "levels", [&](const JSONValue::Ptr& levelJson) {
          auto level = std::make_unique<RepoLevel>();
          level->snapshot = snapshot.get();
          // Has to be taken before the push below: the first level gets 0, the second 1. Index 0
          // marks the base level for OwnerFMRI.
          level->index = snapshot->levels.size();
          ReadGroups(levelJson, level->groups, nullptr, nullptr, level.get());
          snapshot->levels.push_back(std::move(level));
        });
        instance->snapshots.push_back(std::move(snapshot));
      });
      service->instances.push_back(std::move(instance));
    });
    repository->services.push_back(std::move(service));
  });
  return repository;
}

// A level stands for the service (the base level) or for the instance of its snapshot.
std::string OwnerFMRI(const RepoGroup& group) {
  if (group.service) return FMRIOf(*group.service);
  if (group.instance) return FMRIOf(*group.instance);
  const RepoInstance& instance = *group.level->snapshot->instance;
  // The snapshot's name does not appear in the text, so a group in a snapshot is spelled like the
  // group of the same name in the service or instance.
  return group.level->index == 0 ? FMRIOf(*instance.service) : FMRIOf(instance);
}

}  // namespace

std::shared_ptr<const Repository> LoadRepository() {
  const std::string path = SystemPaths::Map(kRepositoryFile);
  struct stat status;
  // No file is a valid state and gives an empty repository, which must stay distinct from the null
  // below: a connection binds to the first and reports the second as malformed.
  if (::stat(path.c_str(), &status) != 0) return std::make_shared<Repository>();
  try {
    return ReadRepository(ParseJSONToTree(FileLocation(path)));
  } catch (const MalformedRepository&) {
  } catch (const DebuggableException&) {
  }
  // Both handlers fall through to here. The partly built tree has been released by then, as it was
  // owned by a local of ReadRepository.
  return nullptr;
}

ScfType TypeCodeOf(const std::string& name) {
  for (const TypeName& type : kTypeNames) {
    if (name == type.name) return type.code;
  }
  return ScfCode::kTypeInvalid;
}

// Each form extends the one before: "svc:/system/cron", then "svc:/system/cron:default" for its
// instance, "svc:/system/cron:default/:properties/general" for a group of that instance, and the
// same followed by "/enabled" for a property.
std::string FMRIOf(const RepoService& service) { return "svc:/" + service.name; }
std::string FMRIOf(const RepoInstance& instance) { return FMRIOf(*instance.service) + ":" + instance.name; }
std::string FMRIOf(const RepoGroup& group) { return OwnerFMRI(group) + "/:properties/" + group.name; }
std::string FMRIOf(const RepoProperty& property) { return FMRIOf(*property.group) + "/" + property.name; }

}  // namespace ScfStandIn
