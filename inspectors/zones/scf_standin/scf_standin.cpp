// The stand-in service configuration library for systems without one: the functions the
// binding looks up, with the library's calling shapes, answering from the JSON repository
// that a connection reads when it binds. The calls nothing in the system makes exist and fail
// with "not supported". Tests inject failures and read call counts through the controls.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "inspectors/zones/scf_library.h"
#include "inspectors/zones/scf_standin/scf_repository.h"
#include "inspectors/zones/scf_standin_control.h"

using namespace ScfStandIn;

// Every library function, declared from the shared table so that a definition below with
// another shape fails to compile.
#define TVK_SCF_STANDIN_DECLARE(position, Name, symbol, result, parameters) \
  extern "C" __attribute__((visibility("default"))) result symbol parameters;
// Both tables expand through the one macro. The extern "C" linkage and default visibility keep the
// plain symbol names available for lookup in the built library.
TVK_SCF_FUNCTIONS(TVK_SCF_STANDIN_DECLARE)
TVK_SMF_FUNCTIONS(TVK_SCF_STANDIN_DECLARE)
#undef TVK_SCF_STANDIN_DECLARE

namespace {

// The stand-in's own code for a repository file it cannot read.
constexpr ScfErrorCode kRepositoryMalformed = 1019;

// The lengths that scf_limit reports. They are not applied to the fixture's texts: CopyText passes
// on a longer text with its full length.
constexpr ssize_t kMaxNameLength = 119;
constexpr ssize_t kMaxValueLength = 4095;
constexpr ssize_t kMaxPGTypeLength = 119;
constexpr ssize_t kMaxFMRILength = 1023;

// One per thread, so a failure in one thread does not disturb what another reads through
// scf_error. Successful calls do not clear it, so it is meaningful only right after a call that
// reported failure.
thread_local ScfErrorCode lastError = ScfCode::kNone;

// A failure that Enter hands out in place of the real work of one function.
struct Injection {
  ScfErrorCode code;
  // Never 0 in the map: scf_standin_fail refuses it and Enter erases an entry whose countdown
  // reaches it.
  std::int32_t times;  // negative: every call
};

// Guards the two count maps, the injections and the object count. It is not recursive, so code
// that holds it must not call Enter or CountObject.
std::mutex controlLock;
// Keyed by the C name of the function. Calls that end in an injected failure are counted too.
std::map<std::string, std::int32_t> callCounts;
std::map<std::int32_t, std::int32_t> limitCounts;
std::map<std::string, Injection> injections;
// Raised by Make and scf_handle_create, lowered by Destroy; handles and iterators count as well as
// the other objects.
std::int32_t liveObjects = 0;

// Counts the call; the code of an injected failure that is due, else 0.
ScfErrorCode Enter(const char* function) {
  std::lock_guard lock(controlLock);
  ++callCounts[function];
  const auto found = injections.find(function);
  if (found == injections.end()) return 0;
  // Copied out first, since the erase below invalidates `found`.
  const ScfErrorCode code = found->second.code;
  // With times = 2 the first call leaves 1, the second reaches 0 and removes the entry but still
  // fails, and the third finds nothing. A negative number is never counted down and lasts until it
  // is replaced or reset.
  if (found->second.times > 0 && --found->second.times == 0) injections.erase(found);
  return code;
}

// Hands `answer` back so that a failing path is a single return statement, whether the function
// answers -1, a null pointer or a type code.
template <typename Answer>
Answer Fail(ScfErrorCode code, Answer answer) {
  lastError = code;
  return answer;
}

void CountObject(std::int32_t change) {
  std::lock_guard lock(controlLock);
  liveObjects += change;
}

}  // namespace

// A call's injected failure, answered with `failure`.
#define TVK_STANDIN_ENTER(failure) \
  if (const ScfErrorCode injected = Enter(__func__)) return Fail(injected, failure)

using RepositoryRef = std::shared_ptr<const Repository>;

// Objects filled through a handle copy its reference to the repository. Unbinding therefore does
// not pull the tree from under them, and a later bind reads the file again while older objects go
// on showing the earlier tree.
struct ScfHandle {
  RepositoryRef repository;  // set while bound
};

// Not an ScfObject, because it stands for the whole repository and has no single node. The
// functions that start from a scope are written out for that reason.
struct ScfScope {
  RepositoryRef repository;  // set once the scope names the local repository
};

// An object of the library refers to one node of the repository it was filled from.
template <typename Node>
struct ScfObject {
  // Owns a share of the tree that `node` points into. The two must change together, or `node`
  // could outlive its memory.
  RepositoryRef repository;
  const Node* node = nullptr;

  void Set(const RepositoryRef& from, const Node* to) {
    repository = from;
    node = to;
  }
};

// Separate structs rather than aliases, so that the compiler keeps the object kinds apart although
// their contents follow one pattern.
struct ScfService : ScfObject<RepoService> {};
struct ScfInstance : ScfObject<RepoInstance> {};
struct ScfPropertyGroup : ScfObject<RepoGroup> {};
struct ScfSnapshot : ScfObject<RepoSnapshot> {};
struct ScfSnaplevel : ScfObject<RepoLevel> {};
struct ScfProperty : ScfObject<RepoProperty> {};
struct ScfValue : ScfObject<RepoValue> {};

// Plain pointers into the tree; they are valid only while the iterator that holds them also holds
// the repository.
template <typename Node>
using Items = std::vector<const Node*>;

// The alternative held by `items` records which kind of node is being walked, and Step uses it to
// refuse an output object of another kind. std::monostate means that no walk has been started.
struct ScfIter {
  RepositoryRef repository;
  std::variant<std::monostate, Items<RepoService>, Items<RepoInstance>, Items<RepoGroup>, Items<RepoSnapshot>,
               Items<RepoProperty>, Items<RepoValue>>
      items;
  // Index of the element the next step gives; equal to the number of items once the walk is over.
  std::size_t next = 0;
};

namespace {

// The handle is only tested for null and need not be bound. The new object is empty, and reading
// from it gives kNotSet until a lookup or an iterator fills it.
template <typename Object>
Object* Make(ScfHandle* handle) {
  if (!handle) return Fail(ScfCode::kInvalidArgument, static_cast<Object*>(nullptr));
  CountObject(1);
  return new Object;
}

template <typename Object>
void Destroy(Object* object) {
  // Destroying null does nothing and must not lower the count, since nothing was counted for it.
  if (!object) return;
  CountObject(-1);
  delete object;
}

// The object's node; null, with the library's error set, when there is none.
template <typename Object>
auto NodeOf(const Object* object) -> decltype(object->node) {
  // Two different errors: no object at all is an invalid argument, while an object that was never
  // filled is not set. Callers only pass their own failure value on, as the error is already
  // recorded here.
  if (!object) return Fail(ScfCode::kInvalidArgument, decltype(object->node){});
  if (!object->node) return Fail(ScfCode::kNotSet, decltype(object->node){});
  return object->node;
}

// The text cut to the buffer with its terminating zero; the answer is its whole length.
ssize_t CopyText(const std::string& text, char* out, size_t size) {
  // "online" with a size of 4 leaves "onl" and a zero and answers 6, so an answer of at least
  // `size` tells the caller that the text was cut. A null buffer or a size of 0 only measures; the
  // test also keeps size - 1 from wrapping round.
  if (out && size > 0) {
    const std::size_t copied = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
  }
  return static_cast<ssize_t>(text.size());
}

// `read` turns the node into a string, which lets names, types and derived FMRI texts share the
// same checks and the same cutting.
template <typename Object, typename Read>
ssize_t ReadText(const Object* object, char* out, size_t size, Read read) {
  const auto node = NodeOf(object);
  if (!node) return -1;
  return CopyText(read(*node), out, size);
}

template <typename Node>
Items<Node> Pointers(const std::vector<std::unique_ptr<Node>>& nodes) {
  Items<Node> items;
  for (const auto& node : nodes) items.push_back(node.get());
  return items;
}

// Values sit directly in their vector instead of behind unique_ptr, so their addresses hold only
// because the vector does not change once the repository is loaded.
Items<RepoValue> Pointers(const std::vector<RepoValue>& values) {
  Items<RepoValue> items;
  for (const RepoValue& value : values) items.push_back(&value);
  return items;
}

// Starts `iter` over the children that `children` gives of the parent's node.
template <typename Object, typename Children>
int StartWalk(ScfIter* iter, const Object* parent, Children children) {
  // Both arguments are checked before the iterator is touched, so a failed start leaves an earlier
  // walk as it was.
  if (!iter) return Fail(ScfCode::kInvalidArgument, -1);
  const auto node = NodeOf(parent);
  if (!node) return -1;
  // The walk takes its own share of the repository, so the parent may be destroyed or refilled
  // while the walk goes on.
  iter->repository = parent->repository;
  iter->items = Pointers(children(*node));
  iter->next = 0;
  return 0;
}

// Answers 1 with `out` filled, 0 at the end and -1 on failure. Over two items the answers are 1,
// 1, 0, and further calls stay at 0 with `out` unchanged. `Node` is named by the caller and
// `Object` is deduced.
template <typename Node, typename Object>
int Step(ScfIter* iter, Object* out) {
  if (!iter || !out) return Fail(ScfCode::kInvalidArgument, -1);
  if (std::holds_alternative<std::monostate>(iter->items)) return Fail(ScfCode::kNotSet, -1);
  const Items<Node>* items = std::get_if<Items<Node>>(&iter->items);
  // A walk was started, but over another kind of node, as when a service is asked of an iterator
  // over groups.
  if (!items) return Fail(ScfCode::kInvalidArgument, -1);
  if (iter->next >= items->size()) return 0;
  out->Set(iter->repository, (*items)[iter->next++]);
  return 1;
}

// Fills `out` with the child named `name`: not found when there is none.
template <typename Object, typename Out, typename Children>
int FindChild(const Object* parent, const char* name, Out* out, Children children) {
  // Names are compared exactly and in file order, so the first of several children with one name
  // is found. On failure `out` keeps what it held.
  if (!name || !out) return Fail(ScfCode::kInvalidArgument, -1);
  const auto node = NodeOf(parent);
  if (!node) return -1;
  for (const auto& child : children(*node)) {
    if (child->name == name) {
      out->Set(parent->repository, child.get());
      return 0;
    }
  }
  return Fail(ScfCode::kNotFound, -1);
}

// Fills `out` with the node's parent of the wanted kind: constraint violated for another kind.
template <typename Object, typename Out, typename Parent>
int FindParent(const Object* object, Out* out, Parent parent) {
  // `parent` reads one back pointer, and null there means that the node hangs under another kind
  // of owner. A group of an instance asked for its service ends up here with kConstraintViolated,
  // although the instance has a service.
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  const auto node = NodeOf(object);
  if (!node) return -1;
  const auto found = parent(*node);
  if (!found) return Fail(ScfCode::kConstraintViolated, -1);
  out->Set(object->repository, found);
  return 0;
}

// The type has to match exactly and nothing is converted: a count cannot be read as an integer,
// even a small one. `read` runs only after the checks, so the caller's output stays untouched on
// failure.
template <typename Out>
int ReadValue(const ScfValue* value, ScfType type, Out read) {
  const RepoValue* node = NodeOf(value);
  if (!node) return -1;
  if (node->type != type) return Fail(ScfCode::kTypeMismatch, -1);
  read(*node);
  return 0;
}

// Relies on the numeric order of the type codes: every code from kTypeUString up is taken for a
// string type.
bool IsStringType(ScfType type) { return type == ScfCode::kTypeAString || type >= ScfCode::kTypeUString; }

// The instance an FMRI ("svc:/service:instance") names, in a repository read now: every
// service management call sees the fixture as it is at that moment.
const RepoInstance* FindInstance(const RepositoryRef& repository, const char* fmri) {
  // The answer points into `repository` without owning it, so the caller must keep its reference
  // for as long as it uses the instance. A null repository is how LoadRepository reports a
  // malformed file.
  if (!fmri) return Fail(ScfCode::kInvalidArgument, static_cast<const RepoInstance*>(nullptr));
  if (!repository) return Fail(kRepositoryMalformed, static_cast<const RepoInstance*>(nullptr));
  for (const auto& service : repository->services)
    for (const auto& instance : service->instances)
      if (FMRIOf(*instance) == fmri) return instance.get();
  return Fail(ScfCode::kNotFound, static_cast<const RepoInstance*>(nullptr));
}

}  // namespace

extern "C" {

// Library objects

ScfHandle* scf_handle_create(ScfVersion version) {
  // This step comes first in a call: it counts the call and may return an injected failure before
  // the arguments are looked at. It has to stand in the exported function itself, since __func__
  // supplies the name that the counts and injections are keyed by.
  TVK_STANDIN_ENTER(nullptr);
  // Only the one version is accepted. The new handle is unbound, and nothing is read from the file
  // until scf_handle_bind.
  if (version != ScfCode::kVersion) return Fail(ScfCode::kNotSupported, static_cast<ScfHandle*>(nullptr));
  CountObject(1);
  return new ScfHandle;
}

ScfScope* scf_scope_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfScope>(handle);
}

ScfService* scf_service_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfService>(handle);
}

ScfPropertyGroup* scf_pg_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfPropertyGroup>(handle);
}

ScfInstance* scf_instance_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfInstance>(handle);
}

ScfSnapshot* scf_snapshot_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfSnapshot>(handle);
}

ScfSnaplevel* scf_snaplevel_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfSnaplevel>(handle);
}

ScfProperty* scf_property_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfProperty>(handle);
}

ScfValue* scf_value_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfValue>(handle);
}

void scf_handle_destroy(ScfHandle* handle) {
  // The destroy calls are counted, but the answer of Enter is dropped, so the object is released
  // even when a failure is injected. Such an injection is still used up by the call.
  Enter(__func__);
  Destroy(handle);
}
void scf_scope_destroy(ScfScope* scope) {
  Enter(__func__);
  Destroy(scope);
}
void scf_service_destroy(ScfService* service) {
  Enter(__func__);
  Destroy(service);
}
void scf_pg_destroy(ScfPropertyGroup* group) {
  Enter(__func__);
  Destroy(group);
}
void scf_instance_destroy(ScfInstance* instance) {
  Enter(__func__);
  Destroy(instance);
}
void scf_snapshot_destroy(ScfSnapshot* snapshot) {
  Enter(__func__);
  Destroy(snapshot);
}
void scf_snaplevel_destroy(ScfSnaplevel* level) {
  Enter(__func__);
  Destroy(level);
}
void scf_property_destroy(ScfProperty* property) {
  Enter(__func__);
  Destroy(property);
}
void scf_value_destroy(ScfValue* value) {
  Enter(__func__);
  Destroy(value);
}

// Connection and scope

int scf_handle_bind(ScfHandle* handle) {
  TVK_STANDIN_ENTER(-1);
  if (!handle) return Fail(ScfCode::kInvalidArgument, -1);
  // A bound handle has to be unbound before it can be bound again; that is also the way to make it
  // see a changed file.
  if (handle->repository) return Fail(ScfCode::kInUse, -1);
  RepositoryRef repository = LoadRepository();
  // The handle stays unbound here, so a later bind can succeed once the file is readable. A
  // missing file does not come this way: it binds to an empty repository.
  if (!repository) return Fail(kRepositoryMalformed, -1);
  handle->repository = std::move(repository);
  return 0;
}

int scf_handle_unbind(ScfHandle* handle) {
  TVK_STANDIN_ENTER(-1);
  if (!handle) return Fail(ScfCode::kInvalidArgument, -1);
  if (!handle->repository) return Fail(ScfCode::kNotBound, -1);
  // Gives up only the handle's own share; scopes, iterators and filled objects keep theirs.
  handle->repository.reset();
  return 0;
}

int scf_handle_get_scope(ScfHandle* handle, const char* name, ScfScope* out) {
  TVK_STANDIN_ENTER(-1);
  if (!handle || !name || !out) return Fail(ScfCode::kInvalidArgument, -1);
  if (!handle->repository) return Fail(ScfCode::kNotBound, -1);
  // There is a single scope, and this is its name.
  if (std::strcmp(name, "localhost") != 0) return Fail(ScfCode::kNotFound, -1);
  // The scope now works without the handle, even after an unbind.
  out->repository = handle->repository;
  return 0;
}

// Iterators

ScfIter* scf_iter_create(ScfHandle* handle) {
  TVK_STANDIN_ENTER(nullptr);
  return Make<ScfIter>(handle);
}

void scf_iter_destroy(ScfIter* iter) {
  Enter(__func__);
  Destroy(iter);
}

void scf_iter_reset(ScfIter* iter) {
  Enter(__func__);
  if (!iter) return;
  // Releases the iterator's share of the tree and returns it to its initial state, so that
  // stepping gives kNotSet until a new walk is started.
  iter->repository.reset();
  iter->items = std::monostate();
  iter->next = 0;
}

int scf_iter_scope_services(ScfIter* iter, const ScfScope* scope) {
  TVK_STANDIN_ENTER(-1);
  // Repeats the steps of StartWalk, which needs a parent with a `node` that a scope does not have.
  // An empty repository still starts a walk, and its first step answers 0.
  if (!iter || !scope) return Fail(ScfCode::kInvalidArgument, -1);
  if (!scope->repository) return Fail(ScfCode::kNotSet, -1);
  iter->repository = scope->repository;
  iter->items = Pointers(scope->repository->services);
  iter->next = 0;
  return 0;
}

int scf_iter_service_pgs(ScfIter* iter, const ScfService* service) {
  TVK_STANDIN_ENTER(-1);
  // Here and in the similar calls below, the lambda returns `auto&` to give the node's own vector.
  // With plain `auto` it would return by value, and a vector of unique_ptr cannot be copied.
  return StartWalk(iter, service, [](const RepoService& node) -> auto& { return node.groups; });
}

int scf_iter_service_instances(ScfIter* iter, const ScfService* service) {
  TVK_STANDIN_ENTER(-1);
  return StartWalk(iter, service, [](const RepoService& node) -> auto& { return node.instances; });
}

int scf_iter_instance_pgs(ScfIter* iter, const ScfInstance* instance) {
  TVK_STANDIN_ENTER(-1);
  return StartWalk(iter, instance, [](const RepoInstance& node) -> auto& { return node.groups; });
}

int scf_iter_instance_snapshots(ScfIter* iter, const ScfInstance* instance) {
  TVK_STANDIN_ENTER(-1);
  return StartWalk(iter, instance, [](const RepoInstance& node) -> auto& { return node.snapshots; });
}

int scf_iter_snaplevel_pgs(ScfIter* iter, const ScfSnaplevel* level) {
  TVK_STANDIN_ENTER(-1);
  return StartWalk(iter, level, [](const RepoLevel& node) -> auto& { return node.groups; });
}

int scf_iter_pg_properties(ScfIter* iter, const ScfPropertyGroup* group) {
  TVK_STANDIN_ENTER(-1);
  return StartWalk(iter, group, [](const RepoGroup& node) -> auto& { return node.properties; });
}

int scf_iter_property_values(ScfIter* iter, const ScfProperty* property) {
  TVK_STANDIN_ENTER(-1);
  // The reference matters most here: a vector of values can be copied, so returning by value would
  // compile and leave the iterator with pointers into a destroyed temporary.
  return StartWalk(iter, property, [](const RepoProperty& node) -> auto& { return node.values; });
}

int scf_iter_service_pgs_typed(ScfIter*, const ScfService*, const char*) {
  // The unsupported calls also pass through Enter, so they are counted and an injected code takes
  // precedence over kNotSupported.
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

int scf_iter_instance_pgs_typed(ScfIter*, const ScfInstance*, const char*) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

int scf_iter_instance_pgs_composed(ScfIter*, const ScfInstance*, const ScfSnapshot*) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

int scf_iter_instance_pgs_typed_composed(ScfIter*, const ScfInstance*, const ScfSnapshot*, const char*) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

int scf_iter_snaplevel_pgs_typed(ScfIter*, const ScfSnaplevel*, const char*) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

int scf_iter_next_service(ScfIter* iter, ScfService* out) {
  // The explicit node type selects the alternative that Step expects in the iterator; it has to
  // agree with the type of `out`.
  TVK_STANDIN_ENTER(-1);
  return Step<RepoService>(iter, out);
}

int scf_iter_next_pg(ScfIter* iter, ScfPropertyGroup* out) {
  TVK_STANDIN_ENTER(-1);
  return Step<RepoGroup>(iter, out);
}

int scf_iter_next_instance(ScfIter* iter, ScfInstance* out) {
  TVK_STANDIN_ENTER(-1);
  return Step<RepoInstance>(iter, out);
}

int scf_iter_next_snapshot(ScfIter* iter, ScfSnapshot* out) {
  TVK_STANDIN_ENTER(-1);
  return Step<RepoSnapshot>(iter, out);
}

int scf_iter_next_property(ScfIter* iter, ScfProperty* out) {
  TVK_STANDIN_ENTER(-1);
  return Step<RepoProperty>(iter, out);
}

int scf_iter_next_value(ScfIter* iter, ScfValue* out) {
  TVK_STANDIN_ENTER(-1);
  return Step<RepoValue>(iter, out);
}

// Names, flags and types

ssize_t scf_service_get_name(const ScfService* service, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(service, out, size, [](const RepoService& node) { return node.name; });
}

ssize_t scf_pg_get_name(const ScfPropertyGroup* group, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(group, out, size, [](const RepoGroup& node) { return node.name; });
}

int scf_pg_get_flags(const ScfPropertyGroup* group, std::uint32_t* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  // Read by hand rather than through ReadText because the result is a number; a failure leaves
  // `*out` alone.
  const RepoGroup* node = NodeOf(group);
  if (!node) return -1;
  *out = node->flags;
  return 0;
}

ssize_t scf_pg_get_type(const ScfPropertyGroup* group, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(group, out, size, [](const RepoGroup& node) { return node.type; });
}

ssize_t scf_instance_get_name(const ScfInstance* instance, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(instance, out, size, [](const RepoInstance& node) { return node.name; });
}

ssize_t scf_snapshot_get_name(const ScfSnapshot* snapshot, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(snapshot, out, size, [](const RepoSnapshot& node) { return node.name; });
}

ssize_t scf_property_get_name(const ScfProperty* property, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(property, out, size, [](const RepoProperty& node) { return node.name; });
}

int scf_property_type(const ScfProperty* property, ScfType* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  const RepoProperty* node = NodeOf(property);
  if (!node) return -1;
  *out = node->type;
  return 0;
}

int scf_property_is_type(const ScfProperty*, ScfType) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

// Values

int scf_value_get_boolean(const ScfValue* value, std::uint8_t* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  return ReadValue(value, ScfCode::kTypeBoolean, [&](const RepoValue& node) { *out = node.boolean ? 1 : 0; });
}

int scf_value_get_count(const ScfValue* value, std::uint64_t* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  return ReadValue(value, ScfCode::kTypeCount, [&](const RepoValue& node) { *out = node.count; });
}

int scf_value_get_integer(const ScfValue* value, std::int64_t* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  return ReadValue(value, ScfCode::kTypeInteger, [&](const RepoValue& node) { *out = node.integer; });
}

int scf_value_get_time(const ScfValue* value, std::int64_t* seconds, std::int32_t* nanoseconds) {
  TVK_STANDIN_ENTER(-1);
  if (!seconds || !nanoseconds) return Fail(ScfCode::kInvalidArgument, -1);
  // A time keeps its seconds in the field that integers use, which is harmless because ReadValue
  // checks the type before that field is read.
  return ReadValue(value, ScfCode::kTypeTime, [&](const RepoValue& node) {
    *seconds = node.integer;
    *nanoseconds = node.nanoseconds;
  });
}

ssize_t scf_value_get_astring(const ScfValue* value, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  const RepoValue* node = NodeOf(value);
  if (!node) return -1;
  // Plain text and every type that IsStringType accepts can be read here, so a "uri" or "fmri"
  // value gives its text without a conversion.
  if (!IsStringType(node->type)) return Fail(ScfCode::kTypeMismatch, -1);
  return CopyText(node->text, out, size);
}

ssize_t scf_value_get_ustring(const ScfValue* value, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  const RepoValue* node = NodeOf(value);
  if (!node) return -1;
  // Narrower than the call above: an "astring" value is refused here, while the codes from
  // kTypeUString up are accepted.
  if (node->type < ScfCode::kTypeUString) return Fail(ScfCode::kTypeMismatch, -1);
  return CopyText(node->text, out, size);
}

ssize_t scf_value_get_opaque(const ScfValue*, void*, size_t) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

ssize_t scf_value_get_as_string(const ScfValue*, char*, size_t) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

ssize_t scf_value_get_as_string_typed(const ScfValue*, ScfType, char*, size_t) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

ScfType scf_value_type(const ScfValue* value) {
  TVK_STANDIN_ENTER(ScfCode::kTypeInvalid);
  const RepoValue* node = NodeOf(value);
  // kTypeInvalid doubles as the failure answer, and NodeOf has then set the error. The loader
  // rejects unknown types, so a filled value does not give it.
  return node ? node->type : ScfCode::kTypeInvalid;
}

ScfType scf_value_base_type(const ScfValue*) {
  TVK_STANDIN_ENTER(ScfCode::kTypeInvalid);
  return Fail(ScfCode::kNotSupported, ScfCode::kTypeInvalid);
}

int scf_value_is_type(const ScfValue*, ScfType) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

// Lookups

int scf_scope_get_service(const ScfScope* scope, const char* name, ScfService* out) {
  TVK_STANDIN_ENTER(-1);
  // The same search as FindChild, written out because a scope has a repository and no node. The
  // name is the one in the file, such as "system/cron", without the "svc:/" prefix.
  if (!scope || !name || !out) return Fail(ScfCode::kInvalidArgument, -1);
  if (!scope->repository) return Fail(ScfCode::kNotSet, -1);
  for (const auto& service : scope->repository->services) {
    if (service->name == name) {
      out->Set(scope->repository, service.get());
      return 0;
    }
  }
  return Fail(ScfCode::kNotFound, -1);
}

int scf_service_get_pg(const ScfService* service, const char* name, ScfPropertyGroup* out) {
  TVK_STANDIN_ENTER(-1);
  return FindChild(service, name, out, [](const RepoService& node) -> auto& { return node.groups; });
}

int scf_service_get_instance(const ScfService* service, const char* name, ScfInstance* out) {
  TVK_STANDIN_ENTER(-1);
  return FindChild(service, name, out, [](const RepoService& node) -> auto& { return node.instances; });
}

int scf_instance_get_pg(const ScfInstance* instance, const char* name, ScfPropertyGroup* out) {
  TVK_STANDIN_ENTER(-1);
  return FindChild(instance, name, out, [](const RepoInstance& node) -> auto& { return node.groups; });
}

int scf_instance_get_pg_composed(const ScfInstance*, const ScfSnapshot*, const char*, ScfPropertyGroup*) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

int scf_instance_get_snapshot(const ScfInstance* instance, const char* name, ScfSnapshot* out) {
  TVK_STANDIN_ENTER(-1);
  return FindChild(instance, name, out, [](const RepoInstance& node) -> auto& { return node.snapshots; });
}

int scf_snapshot_get_base_snaplevel(const ScfSnapshot* snapshot, ScfSnaplevel* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  const RepoSnapshot* node = NodeOf(snapshot);
  if (!node) return -1;
  // A snapshot may be listed without levels, and front() on an empty vector would be undefined.
  if (node->levels.empty()) return Fail(ScfCode::kNotFound, -1);
  out->Set(snapshot->repository, node->levels.front().get());
  return 0;
}

int scf_snaplevel_get_next_snaplevel(const ScfSnaplevel* level, ScfSnaplevel* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  const RepoLevel* node = NodeOf(level);
  if (!node) return -1;
  const auto& levels = node->snapshot->levels;
  // With two levels, index 0 goes on to 1, and index 1 gives 2 >= 2, so the walk ends with
  // kNotFound. A caller has to tell that code from real failures to recognise the end.
  if (node->index + 1 >= levels.size()) return Fail(ScfCode::kNotFound, -1);
  // `level` and `out` may be the same object: the next node is worked out before Set overwrites
  // anything, which allows a loop with a single level object.
  out->Set(level->repository, levels[node->index + 1].get());
  return 0;
}

int scf_snaplevel_get_pg(const ScfSnaplevel* level, const char* name, ScfPropertyGroup* out) {
  TVK_STANDIN_ENTER(-1);
  return FindChild(level, name, out, [](const RepoLevel& node) -> auto& { return node.groups; });
}

int scf_pg_get_property(const ScfPropertyGroup* group, const char* name, ScfProperty* out) {
  TVK_STANDIN_ENTER(-1);
  return FindChild(group, name, out, [](const RepoGroup& node) -> auto& { return node.properties; });
}

int scf_pg_get_underlying_pg(const ScfPropertyGroup*, ScfPropertyGroup*) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

// A property of one value gives it; of none, not found; of several, the first with the
// constraint violated.
int scf_property_get_value(const ScfProperty* property, ScfValue* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  const RepoProperty* node = NodeOf(property);
  if (!node) return -1;
  if (node->values.empty()) return Fail(ScfCode::kNotFound, -1);
  // Filled before the number of values is judged, so with several values the caller has the first
  // one in hand although the answer is -1.
  out->Set(property->repository, &node->values.front());
  return node->values.size() == 1 ? 0 : Fail(ScfCode::kConstraintViolated, -1);
}

// Parents

int scf_pg_get_parent_service(const ScfPropertyGroup* group, ScfService* out) {
  TVK_STANDIN_ENTER(-1);
  // A group in a snapshot's level has neither a service nor an instance of its own, so this call
  // and the next both give kConstraintViolated for it; only the snaplevel call succeeds.
  return FindParent(group, out, [](const RepoGroup& node) { return node.service; });
}

int scf_pg_get_parent_instance(const ScfPropertyGroup* group, ScfInstance* out) {
  TVK_STANDIN_ENTER(-1);
  return FindParent(group, out, [](const RepoGroup& node) { return node.instance; });
}

int scf_pg_get_parent_snaplevel(const ScfPropertyGroup* group, ScfSnaplevel* out) {
  TVK_STANDIN_ENTER(-1);
  return FindParent(group, out, [](const RepoGroup& node) { return node.level; });
}

int scf_instance_get_parent(const ScfInstance* instance, ScfService* out) {
  TVK_STANDIN_ENTER(-1);
  // The loader sets this pointer for every instance, so a filled instance always has its service.
  return FindParent(instance, out, [](const RepoInstance& node) { return node.service; });
}

int scf_snapshot_get_parent(const ScfSnapshot* snapshot, ScfInstance* out) {
  TVK_STANDIN_ENTER(-1);
  return FindParent(snapshot, out, [](const RepoSnapshot& node) { return node.instance; });
}

int scf_snaplevel_get_parent(const ScfSnaplevel*, ScfSnapshot*) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

// FMRI texts

ssize_t scf_scope_to_fmri(const ScfScope*, char*, size_t) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

ssize_t scf_service_to_fmri(const ScfService* service, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(service, out, size, [](const RepoService& node) { return FMRIOf(node); });
}

ssize_t scf_instance_to_fmri(const ScfInstance* instance, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(instance, out, size, [](const RepoInstance& node) { return FMRIOf(node); });
}

ssize_t scf_pg_to_fmri(const ScfPropertyGroup* group, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  // For a group in a snapshot the text names the service at level 0 and the instance at the levels
  // after it, as OwnerFMRI decides.
  return ReadText(group, out, size, [](const RepoGroup& node) { return FMRIOf(node); });
}

ssize_t scf_property_to_fmri(const ScfProperty* property, char* out, size_t size) {
  TVK_STANDIN_ENTER(-1);
  return ReadText(property, out, size, [](const RepoProperty& node) { return FMRIOf(node); });
}

int scf_handle_decode_fmri(ScfHandle*, const char*, ScfScope*, ScfService*, ScfInstance*, ScfPropertyGroup*,
                           ScfProperty*, int) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

// Types, limits and errors

// The string types are kinds of the plain text type; the others stand alone.
int scf_type_base_type(ScfType type, ScfType* out) {
  TVK_STANDIN_ENTER(-1);
  if (!out) return Fail(ScfCode::kInvalidArgument, -1);
  // The answer is the root type in one step: "hostname" goes straight to plain text, not through
  // "host". A code that is not listed is an invalid argument and leaves `*out` alone.
  switch (type) {
    case ScfCode::kTypeBoolean:
    case ScfCode::kTypeCount:
    case ScfCode::kTypeInteger:
    case ScfCode::kTypeTime:
    case ScfCode::kTypeAString:
    case ScfCode::kTypeOpaque: *out = type; return 0;
    case ScfCode::kTypeUString:
    case ScfCode::kTypeURI:
    case ScfCode::kTypeFMRI:
    case ScfCode::kTypeHost:
    case ScfCode::kTypeHostname:
    case ScfCode::kTypeNetAddrV4:
    case ScfCode::kTypeNetAddrV6: *out = ScfCode::kTypeAString; return 0;
    default: return Fail(ScfCode::kInvalidArgument, -1);
  }
}

ssize_t scf_myname(ScfHandle*, char*, size_t) {
  TVK_STANDIN_ENTER(-1);
  return Fail(ScfCode::kNotSupported, -1);
}

ssize_t scf_limit(std::uint32_t code) {
  {
    // Counted apart from Enter, so a request that fails by injection or has an unknown code is
    // included. The block ends the lock before Enter takes the same mutex; holding it longer would
    // deadlock.
    std::lock_guard lock(controlLock);
    ++limitCounts[static_cast<std::int32_t>(code)];
  }
  TVK_STANDIN_ENTER(-1);
  switch (static_cast<std::int32_t>(code)) {
    case ScfCode::kMaxNameLength: return kMaxNameLength;
    case ScfCode::kMaxValueLength: return kMaxValueLength;
    case ScfCode::kMaxPGTypeLength: return kMaxPGTypeLength;
    case ScfCode::kMaxFMRILength: return kMaxFMRILength;
    default: return Fail(ScfCode::kInvalidArgument, -1);
  }
}

// Neither counted nor open to injection, and reading the code does not clear it, so it can be
// asked more than once after a failure.
ScfErrorCode scf_error() { return lastError; }

// The texts are literals, so the caller must not free them. Codes without a case of their own
// share the last text.
const char* scf_strerror(ScfErrorCode code) {
  switch (code) {
    case ScfCode::kNone: return "No error";
    case ScfCode::kNotBound: return "Handle is not bound to the repository";
    case ScfCode::kNotSet: return "Object is not set";
    case ScfCode::kNotFound: return "No such entity in the repository";
    case ScfCode::kTypeMismatch: return "Value is of another type";
    case ScfCode::kInUse: return "Handle is bound already";
    case ScfCode::kConnectionBroken: return "Repository connection broken";
    case ScfCode::kInvalidArgument: return "Invalid argument";
    case ScfCode::kNoMemory: return "Out of memory";
    case ScfCode::kConstraintViolated: return "Constraint violated";
    case ScfCode::kNotSupported: return "Operation not supported by the stand-in library";
    case kRepositoryMalformed: return "Repository file is malformed";
    default: return "Unknown error";
  }
}

// Service management. The stand-in keeps the repository and has no restarter: an instance's
// state is the text of its "restarter" group's "state" property, and it changes only when the
// fixture file does; a disable that names a known instance is accepted and changes nothing.

char* smf_get_state(const char* fmri) {
  TVK_STANDIN_ENTER(nullptr);
  // Held in a local because `instance` points into this tree, which would otherwise be gone before
  // the loops below.
  const RepositoryRef repository = LoadRepository();
  const RepoInstance* instance = FindInstance(repository, fmri);
  if (!instance) return nullptr;
  for (const auto& group : instance->groups) {
    if (group->name != "restarter") continue;
    for (const auto& property : group->properties) {
      // An unusable "state" does not end the search: a property without values or with a first
      // value that is not a text is passed over, and a later match can still answer.
      if (property->name != "state" || property->values.empty() || !IsStringType(property->values[0].type)) continue;
      // Duplicated because the repository is released on return. The caller owns the copy and
      // gives it back with free().
      return ::strdup(property->values[0].text.c_str());
    }
  }
  return Fail(ScfCode::kNotFound, static_cast<char*>(nullptr));
}

int smf_disable_instance(const char* fmri, int flags) {
  TVK_STANDIN_ENTER(-1);
  if (flags != 0) return Fail(ScfCode::kInvalidArgument, -1);
  // The temporary repository lasts until the end of this statement, which is enough since the
  // instance is only tested for null. FindInstance has already set the error when the answer is
  // -1.
  return FindInstance(LoadRepository(), fmri) ? 0 : -1;
}

// Test controls

__attribute__((visibility("default"))) void scf_standin_reset(void) {
  // The number of live objects is left alone: objects made before the reset still exist, and
  // destroying them later would take a cleared count below 0.
  std::lock_guard lock(controlLock);
  callCounts.clear();
  limitCounts.clear();
  injections.clear();
}

__attribute__((visibility("default"))) void scf_standin_fail(const char* function, ScfErrorCode code,
                                                            std::int32_t times) {
  // A stored 0 would never be counted down by Enter and would act like a negative number, failing
  // every call, so it is ignored here.
  if (!function || times == 0) return;
  std::lock_guard lock(controlLock);
  // Replaces an injection still pending for the function instead of adding to it. The name is not
  // checked, so one that matches no function never takes effect.
  injections[function] = Injection{code, times};
}

__attribute__((visibility("default"))) std::int32_t scf_standin_calls(const char* function) {
  std::lock_guard lock(controlLock);
  const auto found = callCounts.find(function ? function : "");
  // Looked up with find, so asking about a function that was not called gives 0 without adding an
  // entry.
  return found == callCounts.end() ? 0 : found->second;
}

__attribute__((visibility("default"))) std::int32_t scf_standin_limit_calls(std::int32_t code) {
  std::lock_guard lock(controlLock);
  // `code` is the limit's code as passed to scf_limit, not an error code.
  const auto found = limitCounts.find(code);
  return found == limitCounts.end() ? 0 : found->second;
}

__attribute__((visibility("default"))) std::int32_t scf_standin_live_objects(void) {
  std::lock_guard lock(controlLock);
  // Back at 0 once every handle, iterator and other object has been destroyed, which lets a caller
  // detect one that was left behind.
  return liveObjects;
}

}  // extern "C"
