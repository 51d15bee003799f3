// The action family: the host's actions as the relevance type "action", with their ids,
// constraints, counts, flags, exit codes, status words and state texts.
#include <new>
#include <string>

#include "inspectors/agent/action_context.h"
#include "inspectors/agent/inspector_family.h"
#include "relevance/types/string_value_access.h"

namespace {

InspectorActionContext& Actions() { return CurrentInspectorFacetOr<InspectorActionContext, InspectorActionContextError>(); }

const ActionSnapshot& ActionOf(void* value) { return *static_cast<const ActionSnapshot*>(value); }

bool MayContinue() { return InspectorInterrupter::Current().MayContinue(); }

// Runs a facet entry into a fresh snapshot in `result`; no value when the host has none.
template <typename Fill>
int PutAction(void* result, Fill fill) {
  ActionSnapshot action;
  if (!fill(action)) return 0;
  new (result) ActionSnapshot(std::move(action));
  return 1;
}

int CurrentAction(void* result, void*, void*, void*, void*) {
  InspectorActionContext& actions = Actions();
  const auto get = RequireFacetEntry<InspectorActionContextError>(actions.GetCurrentAction);
  return PutAction(result, [&](ActionSnapshot& a) { return get(actions, a); });
}

int ActiveAction(void* result, void*, void*, void*, void*) {
  InspectorActionContext& actions = Actions();
  const auto get = RequireFacetEntry<InspectorActionContextError>(actions.GetActiveAction);
  return PutAction(result, [&](ActionSnapshot& a) { return get(actions, a); });
}

int ActionById(void* result, void* argument, void*, void*, void*) {
  const std::int64_t id = *static_cast<const std::int64_t*>(argument);
  if (id < 0) return 0;
  InspectorActionContext& actions = Actions();
  const auto find = RequireFacetEntry<InspectorActionContextError>(actions.FindActionById);
  // Ids above 32 bits have no action: the host is asked for the low word only.
  if (static_cast<std::uint64_t>(id) > 0xffffffffu) return 0;
  return PutAction(result, [&](ActionSnapshot& a) {
    return find(actions, 0, static_cast<std::uint32_t>(id), a, MayContinue);
  });
}

int PutInteger(void* result, std::int64_t value) {
  new (result) std::int64_t(value);
  return 1;
}

int PutBoolean(void* result, std::uint8_t flag) {
  *static_cast<unsigned char*>(result) = flag != 0 ? 1 : 0;
  return 1;
}

int Id(void* r, void*, void* o, void*, void*) {
  return PutInteger(r, static_cast<std::int64_t>(ActionOf(o).contentItem.id));
}
int Constraint(void* r, void*, void* o, void*, void*) {
  const ActionSnapshot& a = ActionOf(o);
  if (!a.constrained) throw NoSuchObject();
  return PutInteger(r, a.constraintCode <= 200 ? a.constraintCode : 0);
}
int SystemConstraint(void* r, void*, void* o, void*, void*) {
  const ActionSnapshot& a = ActionOf(o);
  if (!a.constrained || a.constraintCode <= 200) throw NoSuchObject();
  return PutInteger(r, a.constraintCode - 200);
}
int DownloadFailure(void* r, void*, void* o, void*, void*) {
  const ActionSnapshot& a = ActionOf(o);
  if (!a.constrained || a.constraintCode < 213 || a.constraintCode > 215) throw NoSuchObject();
  return PutInteger(r, a.constraintCode - 213);
}
int FirstActiveCount(void* r, void*, void* o, void*, void*) { return PutInteger(r, ActionOf(o).firstActiveCount); }
int ActiveCount(void* r, void*, void* o, void*, void*) { return PutInteger(r, ActionOf(o).activeCount); }
int ActiveLineNumber(void* r, void*, void* o, void*, void*) {
  if (ActionOf(o).groupLeader) throw NoSuchObject();
  return PutInteger(r, ActionOf(o).activeLineNumber);
}
int LastActiveLineNumber(void* r, void*, void* o, void*, void*) {
  return PutInteger(r, ActionOf(o).lastActiveLineNumber);
}
int OriginTarnelId(void* r, void*, void* o, void*, void*) {
  if (ActionOf(o).originTarnelId == 0) throw NoSuchObject();
  return PutInteger(r, static_cast<std::int64_t>(ActionOf(o).originTarnelId));
}
int PersistentConstraint(void* r, void*, void* o, void*, void*) {
  return PutInteger(r, ActionOf(o).persistentConstraint);
}
int ExitCode(void* r, void*, void* o, void*, void*) {
  if (!ActionOf(o).hasExitCode) throw NoSuchObject();
  return PutInteger(r, ActionOf(o).exitCode);
}

template <std::uint8_t ActionSnapshot::*Flag>
int FlagOf(void* r, void*, void* o, void*, void*) {
  return PutBoolean(r, ActionOf(o).*Flag);
}
int Pending(void* r, void*, void* o, void*, void*) { return PutBoolean(r, ActionOf(o).contentItem.relevant); }

int Status(void* r, void*, void* o, void*, void*) {
  MakeStringValue(r, ActionStatusText(ActionOf(o)));
  return 1;
}

struct TextCollector : DataReceiver {
  std::string text;
  void Begin() override { text.reserve(256); }
  void Receive(UText bytes) override { text.append(bytes.begin, bytes.end); }
};

void AsString(void* result, void* operand, void*) {
  TextCollector collector;
  WriteActionStateText(collector, ActionOf(operand));
  MakeStringValue(result, UText(collector.text));
}

// The current action's id: answers about "action" change with it.
void FoldCurrentAction(CacheKey& key) {
  auto* actions = dynamic_cast<InspectorActionContext*>(InspectorContext::Current());
  ActionSnapshot action;
  if (actions && actions->GetCurrentAction && actions->GetCurrentAction(*actions, action))
    key.AddBytes(UText(reinterpret_cast<const char*>(&action.contentItem.id), sizeof action.contentItem.id));
}

FamilyGlobalDependency* currentActionDependency = nullptr;
void CurrentActionKey(CacheKey& key) { currentActionDependency->AddTo(key); }

void DestroyAction(void* value) { static_cast<ActionSnapshot*>(value)->~ActionSnapshot(); }

struct ActionInspectors {
  FamilyGlobalDependency currentAction{"CurrentAction", FoldCurrentAction};
  StaticRegistrations<1, 28> r;
  ActionInspectors() {
    currentActionDependency = &currentAction;
    const char* a = "action";
    const char* integer = "integer";
    const char* boolean = "boolean";
    const KeyCallback pass = PassThroughCacheHook;
    r.Type(a, sizeof(ActionSnapshot), nullptr, nullptr, DestroyAction);
    r.Property(a, "actions", "", "", a, CurrentAction, nullptr, CurrentActionKey);
    r.Property("active action", "active actions", "", "", a, ActiveAction, nullptr, NoCacheHook);
    r.Property(a, "actions", integer, "", a, ActionById, nullptr, NoCacheHook);
    r.Property("id", "ids", "", a, integer, Id, nullptr, pass);
    r.Property("constraint", "constraints", "", a, integer, Constraint, nullptr, pass);
    r.Property("system constraint", "system constraints", "", a, integer, SystemConstraint, nullptr, pass);
    r.Property("first active count", "first active counts", "", a, integer, FirstActiveCount, nullptr, pass);
    r.Property("active count", "active counts", "", a, integer, ActiveCount, nullptr, pass);
    r.Property("active line number", "active line numbers", "", a, integer, ActiveLineNumber, nullptr, pass);
    r.Property("last active line number", "last active line numbers", "", a, integer, LastActiveLineNumber, nullptr,
               pass);
    r.Property("origin tarnel id", "origin tarnel ids", "", a, integer, OriginTarnelId, nullptr, pass);
    r.Property("constrained", "constraineds", "", a, boolean, FlagOf<&ActionSnapshot::constrained>, nullptr, pass);
    r.Property("pending", "pendings", "", a, boolean, Pending, nullptr, pass);
    r.Property("waiting for download", "waiting for downloads", "", a, boolean,
               FlagOf<&ActionSnapshot::waitingForDownload>, nullptr, pass);
    r.Property("active", "actives", "", a, boolean, FlagOf<&ActionSnapshot::active>, nullptr, pass);
    r.Property("pending restart", "pending restarts", "", a, boolean, FlagOf<&ActionSnapshot::pendingRestart>,
               nullptr, pass);
    r.Property("pending login", "pending logins", "", a, boolean, FlagOf<&ActionSnapshot::pendingLogin>, nullptr,
               pass);
    r.Property("group leader", "group leaders", "", a, boolean, FlagOf<&ActionSnapshot::groupLeader>, nullptr, pass);
    r.Property("offer", "offers", "", a, boolean, FlagOf<&ActionSnapshot::offer>, nullptr, pass);
    r.Property("offer accepted", "offer accepteds", "", a, boolean, FlagOf<&ActionSnapshot::offerAccepted>, nullptr,
               pass);
    r.Property("persistent constraint", "persistent constraints", "", a, integer, PersistentConstraint, nullptr,
               pass);
    r.Property("download failure", "download failures", "", a, integer, DownloadFailure, nullptr, pass);
    r.Property("exit code", "exit codes", "", a, integer, ExitCode, nullptr, pass);
    r.Property("status", "statuss", "", a, "string", Status, nullptr, pass);
    r.Cast("string", a, "string", AsString, pass);
  }
};

const ActionInspectors actionInspectors;

}  // namespace
