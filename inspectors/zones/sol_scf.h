// The object layer over the service configuration library through which the service
// inspectors read the local repository: the connection, the local scope, one class per kind
// of library object, and the iterator that walks children. Objects are shared through
// SharingPtr: each library object lives as long as its last reference, each object holds its
// scope, each scope one user of the connection, and the last user takes the connection down.
#pragma once

#include <cstdint>
#include <string>

#include "data/sharing/sharing_ptr.h"
#include "inspectors/zones/scf_api.h"
#include "inspectors/zones/sol_scf_errors.h"

namespace SolSCF {

// What a lookup or a parent call found.
enum class Lookup : bool { Found = false, NotFound = true };

class Service;
class PropertyGroup;
class Instance;
class Snapshot;
class Snaplevel;
class Property;
class Value;

// One user of the process-wide connection to the repository: the first connects, the last
// to go disconnects, and the next connects anew.
class Handle {
 public:
  // HandleCreateError or HandleBindError when there is no connection and none can be made.
  static SharingPtr<Handle> Acquire();
  Handle();
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // The connection's library handle; null while nobody holds the connection.
  static ScfHandle* Connection();
};

// The local repository's scope ("localhost").
class Scope {
 public:
  // A new scope, opened when `open` is set.
  static SharingPtr<Scope> Create(bool open);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // ScopeCreateError or HandleGetScopeError; a scope open before is closed once the new
  // library scope is in place.
  void Open();
  void EnsureOpen();
  void Close();
  bool IsOpen() const { return scope_ != nullptr; }
  ScfScope* Library() const { return scope_; }

  // NotFound when the repository has no such service.
  Lookup GetService(const char* name, Service& service) const;

 private:
  Scope() = default;

  ScfScope* scope_ = nullptr;
  SharingPtr<Handle> user_;
};

// A library object of one kind, made in a scope whose reference it holds; destroyed through
// the library with its last reference.
template <typename LibraryObject, std::int32_t createPosition, std::int32_t destroyPosition, typename CreateError>
class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  LibraryObject* Library() const { return object_; }
  const SharingPtr<Scope>& GetScope() const { return scope_; }

 protected:
  explicit Object(const SharingPtr<Scope>& scope) : scope_(scope) {
    object_ = SCF_API::Instance().Function<createPosition>()(Handle::Connection());
    if (!object_) Throw<CreateError>();
  }
  ~Object() {
    if (!object_) return;
    SCF_API::Instance().Function<destroyPosition>()(object_);
    object_ = nullptr;
    scope_ = SharingPtr<Scope>();
  }

 private:
  LibraryObject* object_ = nullptr;
  SharingPtr<Scope> scope_;
};

class Service : public Object<ScfService, SCF_API::kServiceCreate, SCF_API::kServiceDestroy, ServiceCreateError> {
 public:
  static SharingPtr<Service> Create(const SharingPtr<Scope>& scope);

  std::string GetName() const;
  std::string ToFMRI() const;
  Lookup GetInstance(const char* name, Instance& instance) const;
  Lookup GetPG(const char* name, PropertyGroup& group) const;

 private:
  using Object::Object;
};

class PropertyGroup : public Object<ScfPropertyGroup, SCF_API::kPGCreate, SCF_API::kPGDestroy, PropertyGroupCreateError> {
 public:
  static SharingPtr<PropertyGroup> Create(const SharingPtr<Scope>& scope);

  std::string GetName() const;
  std::string GetType() const;
  std::uint32_t GetFlags() const;
  std::string ToFMRI() const;
  Lookup GetProperty(const char* name, Property& property) const;
  // NotFound when the group belongs to an object of another kind.
  Lookup GetParentService(Service& service) const;
  Lookup GetParentInstance(Instance& instance) const;
  Lookup GetParentSnaplevel(Snaplevel& level) const;
  bool HasParentService() const;
  bool HasParentInstance() const;
  bool HasParentSnaplevel() const;

 private:
  using Object::Object;
};

class Instance : public Object<ScfInstance, SCF_API::kInstanceCreate, SCF_API::kInstanceDestroy, InstanceCreateError> {
 public:
  static SharingPtr<Instance> Create(const SharingPtr<Scope>& scope);

  std::string GetName() const;
  std::string ToFMRI() const;
  Lookup GetPG(const char* name, PropertyGroup& group) const;
  Lookup GetSnapshot(const char* name, Snapshot& snapshot) const;
  void GetParent(Service& service) const;

 private:
  using Object::Object;
};

class Snapshot : public Object<ScfSnapshot, SCF_API::kSnapshotCreate, SCF_API::kSnapshotDestroy, SnapshotCreateError> {
 public:
  static SharingPtr<Snapshot> Create(const SharingPtr<Scope>& scope);

  std::string GetName() const;
  Lookup GetBaseSnaplevel(Snaplevel& level) const;
  void GetParent(Instance& instance) const;

 private:
  using Object::Object;
};

class Snaplevel : public Object<ScfSnaplevel, SCF_API::kSnaplevelCreate, SCF_API::kSnaplevelDestroy, SnaplevelCreateError> {
 public:
  static SharingPtr<Snaplevel> Create(const SharingPtr<Scope>& scope);

  Lookup GetPG(const char* name, PropertyGroup& group) const;
  Lookup GetNextSnaplevel(Snaplevel& next) const;

 private:
  using Object::Object;
};

class Property : public Object<ScfProperty, SCF_API::kPropertyCreate, SCF_API::kPropertyDestroy, PropertyCreateError> {
 public:
  static SharingPtr<Property> Create(const SharingPtr<Scope>& scope);

  std::string GetName() const;
  std::string ToFMRI() const;
  // The value-type code of the property's values.
  ScfType Type() const;
  void GetValue(Value& value) const;

 private:
  using Object::Object;
};

class Value : public Object<ScfValue, SCF_API::kValueCreate, SCF_API::kValueDestroy, ValueCreateError> {
 public:
  static SharingPtr<Value> Create(const SharingPtr<Scope>& scope);

  bool GetBoolean() const;
  std::uint64_t GetCount() const;
  std::int64_t GetInteger() const;
  void GetTime(std::int64_t& seconds, std::int32_t& nanoseconds) const;
  std::string GetAString() const;
  std::string GetUString() const;
  ScfType ValueType() const;

 private:
  using Object::Object;
};

// The name of a value-type code ("SCF_TYPE_ASTRING" ...); "UNKNOWN" for any other code.
const char* SCFTypeName(ScfType type);
// The type that `type` is a kind of; TypeBaseTypeError.
ScfType TypeBaseType(ScfType type);

// Tests only: forgets the text limits read from the library, so the next text asks again.
void ResetLimitsForTesting();

// The start and step calls of a walk over the children of one kind of a parent.
template <typename Parent, typename Child>
struct Walk;

// The library iterator with which a walk visits children, in the order the library gives.
class Iter {
 public:
  enum class State : std::int32_t { Empty = 0, Failed = 1, Created = 2, Started = 3 };

  Iter() = default;
  ~Iter();
  Iter(const Iter&) = delete;
  Iter& operator=(const Iter&) = delete;

  // A new library iterator working in `scope`: IterCreateError.
  void Reset(SharingPtr<Scope> scope);
  // Rewinds a started iterator; an iterator never reset or failed is an internal error.
  void Restart();
  // Whether the walk's start call is still to be made.
  bool NeedsStart() const;
  void SetStarted(int answer);
  void SetStepResult(int answer);
  void Close();

  ScfIter* Library() const { return iter_; }
  const SharingPtr<Scope>& GetScope() const { return scope_; }
  State GetState() const { return state_; }

  // Starts walking the children of kind `Child` of `parent` (a scope, for its services).
  template <typename Child, typename Parent>
  void Start(const SharingPtr<Parent>& parent);
  // The walk's next child; an empty reference at its end.
  template <typename Child, typename Parent>
  SharingPtr<Child> Next(const SharingPtr<Parent>& parent);

 private:
  template <typename Child, typename Parent>
  void CallStart(const Parent& parent);

  SharingPtr<Scope> scope_;
  ScfIter* iter_ = nullptr;
  State state_ = State::Empty;
};

#define TVK_SOL_SCF_WALK(ParentClass, ChildClass, start, step)                   \
  template <>                                                                   \
  struct Walk<ParentClass, ChildClass> {                                        \
    static constexpr std::int32_t kStart = SCF_API::kIter##start;               \
    static constexpr std::int32_t kStep = SCF_API::kIterNext##step;             \
    using StartError = Iter##start##Error;                                      \
    using StepError = IterNext##step##Error;                                    \
  };
TVK_SOL_SCF_WALK(Scope, Service, ScopeServices, Service)
TVK_SOL_SCF_WALK(Service, PropertyGroup, ServicePGs, PG)
TVK_SOL_SCF_WALK(Service, Instance, ServiceInstances, Instance)
TVK_SOL_SCF_WALK(Instance, PropertyGroup, InstancePGs, PG)
TVK_SOL_SCF_WALK(Instance, Snapshot, InstanceSnapshots, Snapshot)
TVK_SOL_SCF_WALK(Snaplevel, PropertyGroup, SnaplevelPGs, PG)
TVK_SOL_SCF_WALK(PropertyGroup, Property, PGProperties, Property)
TVK_SOL_SCF_WALK(Property, Value, PropertyValues, Value)
#undef TVK_SOL_SCF_WALK

namespace WalkDetail {
inline const SharingPtr<Scope>& ScopeOf(const SharingPtr<Scope>& scope) { return scope; }
template <typename Parent>
const SharingPtr<Scope>& ScopeOf(const SharingPtr<Parent>& parent) {
  return parent->GetScope();
}
}  // namespace WalkDetail

template <typename Child, typename Parent>
void Iter::CallStart(const Parent& parent) {
  using Steps = Walk<Parent, Child>;
  const int answer = SCF_API::Instance().Function<Steps::kStart>()(iter_, parent.Library());
  SetStarted(answer);
  if (answer != 0) Throw<typename Steps::StartError>();
}

template <typename Child, typename Parent>
void Iter::Start(const SharingPtr<Parent>& parent) {
  Reset(WalkDetail::ScopeOf(parent));
  Restart();
  CallStart<Child>(*parent);
}

template <typename Child, typename Parent>
SharingPtr<Child> Iter::Next(const SharingPtr<Parent>& parent) {
  using Steps = Walk<Parent, Child>;
  SharingPtr<Child> child = Child::Create(scope_);
  if (NeedsStart()) CallStart<Child>(*parent);
  const int answer = SCF_API::Instance().Function<Steps::kStep>()(iter_, child->Library());
  SetStepResult(answer);
  if (answer == -1) Throw<typename Steps::StepError>();
  if (answer == 0) return SharingPtr<Child>();
  return child;
}

}  // namespace SolSCF
