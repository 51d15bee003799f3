// The values of the service management types: the repository ("smf"), its services,
// instances, snapshots and their parts, property groups, properties and values, with the
// times and FMRI texts read from them. Each value shares the library objects it refers to, so
// it keeps the connection to the repository open for as long as it exists; every operation
// asks the library again. Failed library calls leave these operations as SolSCF errors;
// the evaluators turn them into SMFLibraryError for the relevance engine.
#pragma once

#include <cstdint>
#include <string>

#include "data/sharing/sharing_ptr.h"
#include "inspectors/zones/sol_scf.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/types/inspector_string.h"

// A failed call of the service configuration library as the relevance engine reports it:
// the call's own message ("Error in SCF library call scf_...(): ...").
class SMFLibraryError : public InspectorDefinedError {
 public:
  explicit SMFLibraryError(const SolSCF::Error& failure);
  UText GetErrorText() const override { return UText(text_); }
  UText GetMessage() const override { return GetErrorText(); }
  // The library's error code; ScfCode::kNone for a call that does not report one.
  ScfErrorCode Code() const { return code_; }

 private:
  std::string text_;
  ScfErrorCode code_ = ScfCode::kNone;
};

// A library text as a relevance string.
inspector_string SMFText(const std::string& bytes);

// "smf fmri": the FMRI bytes exactly as the library wrote them.
struct smf_fmri {
  const std::string& Text() const { return bytes; }

  std::string bytes;
};

// "smf time": a time value of the library.
struct smf_time {
  std::int64_t SecondsValue() const { return seconds; }
  std::int64_t NanosecondsValue() const { return nanoseconds; }
  // "<seconds> seconds <nanoseconds> nanoseconds", each written as an unsigned 32-bit number
  // (the seconds from their low 32 bits).
  std::string Text() const;

  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
};

// "smf value": one value of a property with its type code, read when the value was made.
struct smf_value {
  // ValueTypeError when the library gives the value no type.
  explicit smf_value(SharingPtr<SolSCF::Value> value);

  // "SCF_TYPE_..." for the stored code, without asking the library.
  std::string TypeName() const;
  // The value's text for every type code ("" for opaque and unknown codes, and for a count
  // of 2^63 or more).
  std::string Text() const;
  // Counts and integers; ValueNotConverted for other codes, RequiredValueWouldOverflow for a
  // count of 2^63 or more.
  std::int64_t Integer() const;
  // ValueNotConverted unless the value is a boolean, or a time.
  bool Boolean() const;
  smf_time Time() const;

  SharingPtr<SolSCF::Value> value;
  ScfType type = ScfCode::kTypeInvalid;
};

struct smf_service;
struct smf_instance;
struct smf_snapshot;
struct smf_snapshot_part;
struct smf_property_group;
struct smf_property;

// "smf": the local repository. It holds nothing; each use opens a scope of its own.
struct smf_repository {
  unsigned char unused = 0;

  // NoSuchObject when the repository has no service of that name.
  static smf_service ServiceNamed(UText name);
};

struct smf_service {
  std::string Name() const;
  smf_fmri FMRI() const;
  smf_instance InstanceNamed(UText name) const;
  smf_property_group GroupNamed(UText name) const;

  SharingPtr<SolSCF::Service> service;
};

struct smf_instance {
  std::string Name() const;
  smf_fmri FMRI() const;
  smf_service ParentService() const;
  smf_snapshot SnapshotNamed(UText name) const;
  // The instance's own group, not one it takes from its service.
  smf_property_group GroupNamed(UText name) const;

  SharingPtr<SolSCF::Instance> instance;
};

// A snapshot keeps its snaplevels once a part request has loaded them. A value that holds no
// snapshot object has no name, parts or parent: NoSuchObject.
struct smf_snapshot {
  smf_snapshot() = default;
  explicit smf_snapshot(SharingPtr<SolSCF::Snapshot> snapshot) : snapshot(std::move(snapshot)) {}

  std::string Name() const;
  smf_instance ParentInstance() const;
  // The part over the base snaplevel, and the one over the snaplevel after it; NoSuchObject
  // when the snapshot has no such level.
  smf_snapshot_part InstancePart();
  smf_snapshot_part ServicePart();

  SharingPtr<SolSCF::Snapshot> snapshot;
  SharingPtr<SolSCF::Snaplevel> baseLevel;
  SharingPtr<SolSCF::Snaplevel> nextLevel;
  bool levelsLoaded = false;

 private:
  const SolSCF::Snapshot& Object() const;
  void LoadLevels();
};

// One snaplevel of a snapshot. The snapshot is empty for a part made from a group that was
// reached from no snapshot.
struct smf_snapshot_part {
  // A snapshot value over the same snapshot, its levels not loaded; NoSuchObject without one.
  smf_snapshot ParentSnapshot() const;
  smf_property_group GroupNamed(UText name) const;

  SharingPtr<SolSCF::Snapshot> snapshot;
  SharingPtr<SolSCF::Snaplevel> level;
};

// A property group, with the snapshot whose part it was reached through (empty for groups of
// a service or an instance).
struct smf_property_group {
  std::string Name() const;
  std::string Type() const;
  // Bit 0 of the group's flags.
  bool Nonpersistent() const;
  smf_fmri FMRI() const;
  smf_property PropertyNamed(UText name) const;
  // NoSuchObject when the library answers that the group's parent is of another kind.
  smf_service ParentService() const;
  smf_instance ParentInstance() const;
  smf_snapshot_part ParentSnapshotPart() const;

  SharingPtr<SolSCF::PropertyGroup> group;
  SharingPtr<SolSCF::Snapshot> snapshot;
};

struct smf_property {
  std::string Name() const;
  // The name of the value type of the property ("SCF_TYPE_ASTRING" ...).
  std::string TypeName() const;
  smf_fmri FMRI() const;

  SharingPtr<SolSCF::Property> property;
};

// The value destructor of every type here.
template <typename T>
void DestroySMFValue(void* value) {
  static_cast<T*>(value)->~T();
}
