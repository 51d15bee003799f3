/*
 * Wraps the C calls of the service configuration library in objects that release what they hold
 * and throw a separate error type per call. All scopes share one counted connection: the first
 * user connects and the last disconnects. Objects are created empty in a scope and then filled by
 * a call on another object. Lookups pass through LookupAnswer, which separates an expected absence
 * from a failure, and texts through ReadText, which sizes its buffer from cached library limits.
 * Iter tracks the state of a library iterator and holds the scope it works in.
 */
#include "inspectors/zones/sol_scf.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "relevance/engine/inspector_defined_error.h"

namespace SolSCF {
namespace {

// The connection is shared by every scope of the process; the lock keeps its user count and
// handle consistent when values are released on another thread than the one that made them.
std::mutex connectionLock;
// Non-null exactly while users is above zero, except inside the locked sections that change the
// two together.
ScfHandle* connection = nullptr;
std::int32_t users = 0;

// The library's text limits, read once on first need (0: not read yet).
enum class TextLimit : std::size_t { Name, Value, PGType, FMRI };
// Indexed by TextLimit, so the order must follow the enumerators: TextLimit::PGType is 2 and picks
// the third entry.
constexpr std::int32_t kLimitCodes[] = {ScfCode::kMaxNameLength, ScfCode::kMaxValueLength,
                                        ScfCode::kMaxPGTypeLength, ScfCode::kMaxFMRILength};
std::atomic<std::int32_t> limits[std::size(kLimitCodes)];

constexpr const char kLocalScope[] = "localhost";
constexpr const char kSourceName[] = "c/SolSCF";

template <std::int32_t position>
auto Function() {
  return SCF_API::Instance().Function<position>();
}

ScfErrorCode LastError() { return Function<SCF_API::kError>()(); }

std::size_t Limit(TextLimit which) {
  std::atomic<std::int32_t>& limit = limits[static_cast<std::size_t>(which)];
  // Relaxed order is enough because the number guards no other data. Two threads that both find 0
  // each ask the library and store the answer.
  std::int32_t value = limit.load(std::memory_order_relaxed);
  if (value == 0) {
    const ssize_t answer =
        Function<SCF_API::kLimit>()(static_cast<std::uint32_t>(kLimitCodes[static_cast<std::size_t>(which)]));
    // A negative limit would size no buffer: every one is the library's failure.
    if (answer < 0) Throw<LimitError>();
    // The cap keeps the value inside an int32, with room for the byte ReadText adds: an answer of
    // 2147483648 is stored as 2147483646.
    value = static_cast<std::int32_t>(std::min<ssize_t>(answer, INT32_MAX - 1));
    limit.store(value, std::memory_order_relaxed);
  }
  return static_cast<std::size_t>(value);
}

// One call filling a buffer sized from the limit. The library answers the text's whole
// length, which may exceed what the buffer held: only what it held is kept.
template <typename CallError, typename LibraryObject>
std::string ReadText(TextLimit which, ssize_t (*read)(const LibraryObject*, char*, size_t),
                     const LibraryObject* object) {
  const std::size_t limit = Limit(which);
  // The extra byte is for the terminating zero. With a limit of 5 the buffer has 6 bytes; an
  // answer of 9 then keeps 5 characters, an answer of 3 keeps 3.
  std::vector<char> buffer(limit + 1, '\0');
  const ssize_t answer = read(object, buffer.data(), buffer.size());
  // The sign has to be tested before the cast below, which would turn -1 into a huge length.
  if (answer < 0) Throw<CallError>();
  return std::string(buffer.data(), std::min(static_cast<std::size_t>(answer), limit));
}

// A lookup's answer: found, or not found on the library's `notFound` code.
template <typename CallError>
Lookup LookupAnswer(bool failed, ScfErrorCode notFound) {
  if (!failed) return Lookup::Found;
  // The library's error code belongs to its latest failure, so it must be read before any further
  // library call. Codes other than the expected one become CallError.
  if (LastError() == notFound) return Lookup::NotFound;
  Throw<CallError>();
}

// Whether the group's parent is of kind Parent, asked with a temporary object of that kind.
template <typename Parent, typename CallError, typename ParentCall>
bool HasParentOfKind(const SharingPtr<Scope>& scope, ParentCall parentCall, const ScfPropertyGroup* group) {
  // The object only gives the library something to fill and is dropped on return. A constraint
  // violation means a parent of another kind and yields false; other failures throw.
  const SharingPtr<Parent> parent = Parent::Create(scope);
  return LookupAnswer<CallError>(parentCall(group, parent->Library()) != 0, ScfCode::kConstraintViolated) ==
         Lookup::Found;
}

}  // namespace

// Connection

SharingPtr<Handle> Handle::Acquire() { return SharingPtr<Handle>(new Handle); }

// Connects for the first user only, under the lock, so a second thread waits and then finds the
// finished connection. The count rises last: a constructor that throws gets no destructor call,
// and nothing would take the count back.
Handle::Handle() {
  const SCF_API& api = SCF_API::Instance();
  std::lock_guard lock(connectionLock);
  if (!connection) {
    ScfHandle* handle = api.Function<SCF_API::kHandleCreate>()(ScfCode::kVersion);
    if (!handle) Throw<HandleCreateError>();
    if (api.Function<SCF_API::kHandleBind>()(handle) != 0) {
      // The handle is not yet stored in connection, so no destructor would ever release it.
      api.Function<SCF_API::kHandleDestroy>()(handle);
      Throw<HandleBindError>();
    }
    connection = handle;
  }
  ++users;
}

// With two users the first release leaves 1 and returns, and the second reaches 0 and disconnects.
// The lock covers the teardown too, so a thread acquiring meanwhile waits and then makes a new
// connection.
Handle::~Handle() {
  const SCF_API& api = SCF_API::Instance();
  std::lock_guard lock(connectionLock);
  if (--users > 0) return;
  api.Function<SCF_API::kHandleUnbind>()(connection);
  api.Function<SCF_API::kHandleDestroy>()(connection);
  connection = nullptr;
}

// The lock covers only the read. The pointer stays valid after the return only while some Handle
// exists, so the caller must hold one, directly or through an open scope; with no users it is
// null.
ScfHandle* Handle::Connection() {
  std::lock_guard lock(connectionLock);
  return connection;
}

// Scope

SharingPtr<Scope> Scope::Create(bool open) {
  SharingPtr<Scope> scope(new Scope);
  if (open) scope->Open();
  return scope;
}

Scope::~Scope() { Close(); }

void Scope::Open() {
  const SCF_API& api = SCF_API::Instance();
  // Released again by a failure below, which takes the connection down when nobody else holds it.
  SharingPtr<Handle> user = Handle::Acquire();
  ScfScope* scope = api.Function<SCF_API::kScopeCreate>()(Handle::Connection());
  if (!scope) Throw<ScopeCreateError>();
  if (api.Function<SCF_API::kHandleGetScope>()(Handle::Connection(), kLocalScope, scope) != 0) {
    api.Function<SCF_API::kScopeDestroy>()(scope);
    Throw<HandleGetScopeError>();
  }
  // The old scope is given up only when the new one is complete, so a failed reopen leaves this
  // object as it was. The new user is already counted: for a sole scope the count goes 1, 2, 1 and
  // the connection survives.
  Close();
  scope_ = scope;
  user_ = std::move(user);
}

void Scope::EnsureOpen() {
  if (!IsOpen()) Open();
}

void Scope::Close() {
  if (!scope_) return;
  // The library scope must go before the user, because releasing the last user destroys the
  // connection the scope belongs to.
  Function<SCF_API::kScopeDestroy>()(scope_);
  scope_ = nullptr;
  user_ = SharingPtr<Handle>();
}

// The scope must be open, since scope_ is null otherwise and is passed on unchecked. A missing
// service is an answer; other failures throw.
Lookup Scope::GetService(const char* name, Service& service) const {
  return LookupAnswer<ScopeGetServiceError>(
      Function<SCF_API::kScopeGetService>()(scope_, name, service.Library()) != 0, ScfCode::kNotFound);
}

// Objects

SharingPtr<Service> Service::Create(const SharingPtr<Scope>& scope) { return SharingPtr<Service>(new Service(scope)); }

std::string Service::GetName() const {
  return ReadText<ServiceGetNameError>(TextLimit::Name, Function<SCF_API::kServiceGetName>(), Library());
}

std::string Service::ToFMRI() const {
  return ReadText<ServiceToFMRIError>(TextLimit::FMRI, Function<SCF_API::kServiceToFMRI>(), Library());
}

Lookup Service::GetInstance(const char* name, Instance& instance) const {
  return LookupAnswer<ServiceGetInstanceError>(
      Function<SCF_API::kServiceGetInstance>()(Library(), name, instance.Library()) != 0, ScfCode::kNotFound);
}

Lookup Service::GetPG(const char* name, PropertyGroup& group) const {
  return LookupAnswer<ServiceGetPGError>(
      Function<SCF_API::kServiceGetPG>()(Library(), name, group.Library()) != 0, ScfCode::kNotFound);
}

SharingPtr<PropertyGroup> PropertyGroup::Create(const SharingPtr<Scope>& scope) {
  return SharingPtr<PropertyGroup>(new PropertyGroup(scope));
}

std::string PropertyGroup::GetName() const {
  return ReadText<PGGetNameError>(TextLimit::Name, Function<SCF_API::kPGGetName>(), Library());
}

std::string PropertyGroup::GetType() const {
  return ReadText<PGGetTypeError>(TextLimit::PGType, Function<SCF_API::kPGGetType>(), Library());
}

std::uint32_t PropertyGroup::GetFlags() const {
  std::uint32_t flags = 0;
  if (Function<SCF_API::kPGGetFlags>()(Library(), &flags) != 0) Throw<PGGetFlagsError>();
  return flags;
}

std::string PropertyGroup::ToFMRI() const {
  return ReadText<PGToFMRIError>(TextLimit::FMRI, Function<SCF_API::kPGToFMRI>(), Library());
}

Lookup PropertyGroup::GetProperty(const char* name, Property& property) const {
  return LookupAnswer<PGGetPropertyError>(
      Function<SCF_API::kPGGetProperty>()(Library(), name, property.Library()) != 0, ScfCode::kNotFound);
}

// A group's parent may be a service, an instance or a snaplevel. The library reports a request for
// the wrong kind as a constraint violation, so that code is the negative answer here, and
// kNotFound would throw.
Lookup PropertyGroup::GetParentService(Service& service) const {
  return LookupAnswer<PGGetParentServiceError>(
      Function<SCF_API::kPGGetParentService>()(Library(), service.Library()) != 0,
      ScfCode::kConstraintViolated);
}

Lookup PropertyGroup::GetParentInstance(Instance& instance) const {
  return LookupAnswer<PGGetParentInstanceError>(
      Function<SCF_API::kPGGetParentInstance>()(Library(), instance.Library()) != 0,
      ScfCode::kConstraintViolated);
}

Lookup PropertyGroup::GetParentSnaplevel(Snaplevel& level) const {
  return LookupAnswer<PGGetParentSnaplevelError>(
      Function<SCF_API::kPGGetParentSnaplevel>()(Library(), level.Library()) != 0,
      ScfCode::kConstraintViolated);
}

bool PropertyGroup::HasParentService() const {
  return HasParentOfKind<Service, PGGetParentServiceError>(GetScope(), Function<SCF_API::kPGGetParentService>(),
                                                           Library());
}

bool PropertyGroup::HasParentInstance() const {
  return HasParentOfKind<Instance, PGGetParentInstanceError>(GetScope(), Function<SCF_API::kPGGetParentInstance>(),
                                                             Library());
}

bool PropertyGroup::HasParentSnaplevel() const {
  return HasParentOfKind<Snaplevel, PGGetParentSnaplevelError>(
      GetScope(), Function<SCF_API::kPGGetParentSnaplevel>(), Library());
}

SharingPtr<Instance> Instance::Create(const SharingPtr<Scope>& scope) {
  return SharingPtr<Instance>(new Instance(scope));
}

std::string Instance::GetName() const {
  return ReadText<InstanceGetNameError>(TextLimit::Name, Function<SCF_API::kInstanceGetName>(), Library());
}

std::string Instance::ToFMRI() const {
  return ReadText<InstanceToFMRIError>(TextLimit::FMRI, Function<SCF_API::kInstanceToFMRI>(), Library());
}

Lookup Instance::GetPG(const char* name, PropertyGroup& group) const {
  return LookupAnswer<InstanceGetPGError>(
      Function<SCF_API::kInstanceGetPG>()(Library(), name, group.Library()) != 0, ScfCode::kNotFound);
}

Lookup Instance::GetSnapshot(const char* name, Snapshot& snapshot) const {
  return LookupAnswer<InstanceGetSnapshotError>(
      Function<SCF_API::kInstanceGetSnapshot>()(Library(), name, snapshot.Library()) != 0,
      ScfCode::kNotFound);
}

// There is no not-found answer here: each failure is thrown, whatever its code.
void Instance::GetParent(Service& service) const {
  if (Function<SCF_API::kInstanceGetParent>()(Library(), service.Library()) != 0) {
    Throw<InstanceGetParentError>();
  }
}

SharingPtr<Snapshot> Snapshot::Create(const SharingPtr<Scope>& scope) {
  return SharingPtr<Snapshot>(new Snapshot(scope));
}

std::string Snapshot::GetName() const {
  return ReadText<SnapshotGetNameError>(TextLimit::Name, Function<SCF_API::kSnapshotGetName>(), Library());
}

// Only -1 counts as failure here, whereas the lookups by name take any nonzero answer. NotFound
// means the snapshot has no levels.
Lookup Snapshot::GetBaseSnaplevel(Snaplevel& level) const {
  return LookupAnswer<SnapshotGetBaseSnaplevelError>(
      Function<SCF_API::kSnapshotGetBaseSnaplevel>()(Library(), level.Library()) == -1, ScfCode::kNotFound);
}

void Snapshot::GetParent(Instance& instance) const {
  if (Function<SCF_API::kSnapshotGetParent>()(Library(), instance.Library()) != 0) {
    Throw<SnapshotGetParentError>();
  }
}

SharingPtr<Snaplevel> Snaplevel::Create(const SharingPtr<Scope>& scope) {
  return SharingPtr<Snaplevel>(new Snaplevel(scope));
}

Lookup Snaplevel::GetPG(const char* name, PropertyGroup& group) const {
  return LookupAnswer<SnaplevelGetPGError>(
      Function<SCF_API::kSnaplevelGetPG>()(Library(), name, group.Library()) != 0, ScfCode::kNotFound);
}

// NotFound marks the end of the chain, so a caller can follow the levels from the base one until
// it gets that answer.
Lookup Snaplevel::GetNextSnaplevel(Snaplevel& next) const {
  return LookupAnswer<SnaplevelGetNextSnaplevelError>(
      Function<SCF_API::kSnaplevelGetNextSnaplevel>()(Library(), next.Library()) == -1, ScfCode::kNotFound);
}

SharingPtr<Property> Property::Create(const SharingPtr<Scope>& scope) {
  return SharingPtr<Property>(new Property(scope));
}

std::string Property::GetName() const {
  return ReadText<PropertyGetNameError>(TextLimit::Name, Function<SCF_API::kPropertyGetName>(), Library());
}

std::string Property::ToFMRI() const {
  return ReadText<PropertyToFMRIError>(TextLimit::FMRI, Function<SCF_API::kPropertyToFMRI>(), Library());
}

ScfType Property::Type() const {
  ScfType type = ScfCode::kTypeInvalid;
  if (Function<SCF_API::kPropertyType>()(Library(), &type) != 0) Throw<PropertyTypeError>();
  return type;
}

// The library call is meant for a property with exactly one value. With none or several it reports
// an error, which is thrown here.
void Property::GetValue(Value& value) const {
  if (Function<SCF_API::kPropertyGetValue>()(Library(), value.Library()) != 0) {
    Throw<PropertyGetValueError>();
  }
}

SharingPtr<Value> Value::Create(const SharingPtr<Scope>& scope) { return SharingPtr<Value>(new Value(scope)); }

bool Value::GetBoolean() const {
  std::uint8_t byte = 0;
  if (Function<SCF_API::kValueGetBoolean>()(Library(), &byte) != 0) Throw<ValueGetBooleanError>();
  return byte != 0;
}

std::uint64_t Value::GetCount() const {
  std::uint64_t count = 0;
  if (Function<SCF_API::kValueGetCount>()(Library(), &count) != 0) Throw<ValueGetCountError>();
  return count;
}

std::int64_t Value::GetInteger() const {
  std::int64_t integer = 0;
  if (Function<SCF_API::kValueGetInteger>()(Library(), &integer) != 0) Throw<ValueGetIntegerError>();
  return integer;
}

void Value::GetTime(std::int64_t& seconds, std::int32_t& nanoseconds) const {
  if (Function<SCF_API::kValueGetTime>()(Library(), &seconds, &nanoseconds) != 0) {
    Throw<ValueGetTimeError>();
  }
}

std::string Value::GetAString() const {
  return ReadText<ValueGetAStringError>(TextLimit::Value, Function<SCF_API::kValueGetAString>(), Library());
}

std::string Value::GetUString() const {
  return ReadText<ValueGetUStringError>(TextLimit::Value, Function<SCF_API::kValueGetUString>(), Library());
}

ScfType Value::ValueType() const {
  const ScfType type = Function<SCF_API::kValueType>()(Library());
  // This call returns the type itself and no status, so the invalid type doubles as its failure
  // answer. A smf_value therefore cannot be built with that type.
  if (type == ScfCode::kTypeInvalid) Throw<ValueTypeError>();
  return type;
}

// Types

const char* SCFTypeName(ScfType type) {
  switch (type) {
    case ScfCode::kTypeInvalid: return "SCF_TYPE_INVALID";
    case ScfCode::kTypeBoolean: return "SCF_TYPE_BOOLEAN";
    case ScfCode::kTypeCount: return "SCF_TYPE_COUNT";
    case ScfCode::kTypeInteger: return "SCF_TYPE_INTEGER";
    case ScfCode::kTypeTime: return "SCF_TYPE_TIME";
    case ScfCode::kTypeAString: return "SCF_TYPE_ASTRING";
    case ScfCode::kTypeOpaque: return "SCF_TYPE_OPAQUE";
    case ScfCode::kTypeUString: return "SCF_TYPE_USTRING";
    case ScfCode::kTypeURI: return "SCF_TYPE_URI";
    case ScfCode::kTypeFMRI: return "SCF_TYPE_FMRI";
    case ScfCode::kTypeHost: return "SCF_TYPE_HOST";
    case ScfCode::kTypeHostname: return "SCF_TYPE_HOSTNAME";
    case ScfCode::kTypeNetAddrV4: return "SCF_TYPE_NET_ADDR_V4";
    case ScfCode::kTypeNetAddrV6: return "SCF_TYPE_NET_ADDR_V6";
    default: return "UNKNOWN";
  }
}

ScfType TypeBaseType(ScfType type) {
  ScfType base = ScfCode::kTypeInvalid;
  if (Function<SCF_API::kTypeBaseType>()(type, &base) != 0) Throw<TypeBaseTypeError>();
  return base;
}

void ResetLimitsForTesting() {
  // Zero is the mark for a limit not read yet, so the next use of each asks the library again.
  for (auto& limit : limits) limit.store(0);
}

// Iterator

Iter::~Iter() {
  Close();
  scope_ = SharingPtr<Scope>();
}

// The scope comes by value, so this call holds its own share and Close can drop the iterator's
// hold on the same scope without closing it. A scope must be open, or there is no connection to
// create the iterator on.
void Iter::Reset(SharingPtr<Scope> scope) {
  Close();
  iter_ = Function<SCF_API::kIterCreate>()(Handle::Connection());
  // scope_ and state_ are set only after this check, so a failed creation never leaves the
  // iterator marked as Created.
  if (!iter_) Throw<IterCreateError>();
  scope_ = std::move(scope);
  state_ = State::Created;
}

void Iter::Restart() {
  // Empty and Failed iterators are refused, each with its own number, and need a Reset first. In
  // state Created no walk has begun, so there is nothing to undo.
  switch (state_) {
    case State::Empty: throw InspectorInternalError(kSourceName, 279);
    case State::Failed: throw InspectorInternalError(kSourceName, 282);
    case State::Created: return;
    case State::Started: Function<SCF_API::kIterReset>()(iter_); return;
  }
}

// Tells the stepping code whether the library's start call must come first. Its answer has to go
// to SetStarted, or the state stays Created and the next step would start once more.
bool Iter::NeedsStart() const {
  switch (state_) {
    case State::Empty: throw InspectorInternalError(kSourceName, 304);
    case State::Failed: throw InspectorInternalError(kSourceName, 307);
    case State::Created: return true;
    case State::Started: return false;
  }
  return false;
}

void Iter::SetStarted(int answer) { state_ = answer != 0 ? State::Failed : State::Started; }

void Iter::SetStepResult(int answer) {
  // Unlike a start, where any nonzero answer fails, a step fails only on -1. The library answers 1
  // for an item and 0 at the end, and both leave the state alone.
  if (answer == -1) state_ = State::Failed;
}

void Iter::Close() {
  if (!iter_) return;
  // Destroyed while scope_ still keeps the connection open: dropping the scope first could release
  // the last user and the connection under the iterator.
  Function<SCF_API::kIterDestroy>()(iter_);
  iter_ = nullptr;
  scope_ = SharingPtr<Scope>();
  state_ = State::Empty;
}

}  // namespace SolSCF
