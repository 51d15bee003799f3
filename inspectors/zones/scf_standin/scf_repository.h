// The service repository that the stand-in service configuration library answers from: the
// JSON file "/etc/svc/repository.json" under the root in use, read when a connection binds;
// empty when there is no such file. Members other than "name" may be left out:
//
//   {"services": [{"name": "system/cron",
//                  "property_groups": [{"name": "general", "type": "framework", "flags": 0,
//                                       "properties": [{"name": "enabled", "type": "boolean",
//                                                       "values": [true]}]}],
//                  "instances": [{"name": "default", "property_groups": [...],
//                                 "snapshots": [{"name": "running",
//                                                "levels": [{"property_groups": [...]}, ...]}]}]}]}
//
// Value types are "boolean", "count", "integer", "time" ({"seconds": s, "nanoseconds": n}),
// "opaque", "astring", "ustring", "uri", "fmri", "host", "hostname", "net_address_v4" and
// "net_address_v6" (texts). Everything keeps the order of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspectors/zones/scf_library.h"

namespace ScfStandIn {

struct RepoService;
struct RepoInstance;
struct RepoSnapshot;
struct RepoLevel;
struct RepoGroup;

struct RepoValue {
  ScfType type = ScfCode::kTypeInvalid;
  bool boolean = false;
  std::uint64_t count = 0;
  std::int64_t integer = 0;  // also the seconds of a time
  std::int32_t nanoseconds = 0;
  std::string text;
};

struct RepoProperty {
  std::string name;
  ScfType type = ScfCode::kTypeInvalid;
  std::vector<RepoValue> values;
  const RepoGroup* group = nullptr;
};

// A property group belongs to exactly one of a service, an instance or a snapshot's level.
struct RepoGroup {
  std::string name;
  std::string type;
  std::uint32_t flags = 0;
  std::vector<std::unique_ptr<RepoProperty>> properties;
  const RepoService* service = nullptr;
  const RepoInstance* instance = nullptr;
  const RepoLevel* level = nullptr;
};

using RepoGroups = std::vector<std::unique_ptr<RepoGroup>>;

struct RepoLevel {
  RepoGroups groups;
  const RepoSnapshot* snapshot = nullptr;
  std::size_t index = 0;
};

struct RepoSnapshot {
  std::string name;
  std::vector<std::unique_ptr<RepoLevel>> levels;
  const RepoInstance* instance = nullptr;
};

struct RepoInstance {
  std::string name;
  RepoGroups groups;
  std::vector<std::unique_ptr<RepoSnapshot>> snapshots;
  const RepoService* service = nullptr;
};

struct RepoService {
  std::string name;
  RepoGroups groups;
  std::vector<std::unique_ptr<RepoInstance>> instances;
};

struct Repository {
  std::vector<std::unique_ptr<RepoService>> services;
};

// The repository of the file in use: empty without one, none when it is malformed.
std::shared_ptr<const Repository> LoadRepository();

// The value-type code of a fixture type name; kTypeInvalid for an unknown name.
ScfType TypeCodeOf(const std::string& name);

std::string FMRIOf(const RepoService& service);
std::string FMRIOf(const RepoInstance& instance);
std::string FMRIOf(const RepoGroup& group);
std::string FMRIOf(const RepoProperty& property);

}  // namespace ScfStandIn
