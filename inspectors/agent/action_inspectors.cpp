// The action family: the host's actions as the relevance type "action", with their ids,
// constraints, counts, flags, times, parameters, header lines, exit codes, status words and
// state texts, and the relevant offers of a site that are actions.
#include <new>
#include <string>

#include "inspectors/agent/action_context.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/tarnel_header_steps.h"
#include "relevance/types/concatenation_target.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"

namespace {
InspectorActionContext& Actions() { return CurrentInspectorFacetOr<InspectorActionContext, NoInspectorContext>(); }
}  // namespace

ActionSnapshot CurrentActionInContext() {
  InspectorActionContext& actions = Actions();
  ActionSnapshot action;
  if (!RequireFacetEntry<InspectorActionContextError>(actions.GetCurrentAction)(actions, action)) throw NoSuchObject();
  return action;
}

namespace {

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
  new (result) ActionSnapshot(CurrentActionInContext());
  return 1;
}

int ActiveAction(void* result, void*, void*, void*, void*) {
  InspectorActionContext& actions = Actions();
  const auto get = RequireFacetEntry<InspectorActionContextError>(actions.GetActiveAction);
  return PutAction(result, [&](ActionSnapshot& a) { return get(actions, a); });
}

// No value for an id above 32 bits: the host is asked for the low word only.
bool FindAction(std::int64_t id, ActionSnapshot& action) {
  if (static_cast<std::uint64_t>(id) > 0xffffffffu) throw NoSuchObject();
  InspectorActionContext& actions = Actions();
  const auto find = RequireFacetEntry<InspectorActionContextError>(actions.FindActionById);
  return find(actions, 0, static_cast<std::uint32_t>(id), action, MayContinue);
}

int ActionById(void* result, void* argument, void*, void*, void*) {
  const std::int64_t id = *static_cast<const std::int64_t*>(argument);
  if (id < 0) return 0;
  return PutAction(result, [&](ActionSnapshot& a) { return FindAction(id, a); });
}

// The relevant offers of a site, in the host's order; an offer without an action ends the list.
int NextOfferAction(void* result, std::uint32_t& position, void*, void* site) {
  InspectorTarnelContext& tarnels = CurrentTarnelContext();
  if (TarnelRelevanceUnavailable(tarnels)) throw CannotEvaluateNow();
  TarnelRecord item;
  if (!NextSiteTarnel(tarnels, ValueOf<SiteValue>(site), position, true, true, item)) throw NoSuchObject();
  position = item.position + 1;
  ActionSnapshot action;
  if (!FindAction(static_cast<std::int64_t>(item.id), action)) throw NoSuchObject();
  new (result) ActionSnapshot(std::move(action));
  return 1;
}
void StartAtFirst(std::uint32_t& position, void*, void*) { position = 0; }
using OfferActions = PluralSteps<std::uint32_t, StartAtFirst, nullptr, NextOfferAction>;

int PutParameter(void* result, const ActionSnapshot& action, void* name) {
  const ActionParameterLookup& lookup = action.parameters;
  UText value;
  if (!lookup.find || !lookup.find(lookup.source, StringValueBytes(name), value)) throw NoSuchObject();
  MakeStringValue(result, value);
  return 1;
}
int ActionParameter(void* result, void* name, void* action, void*, void*) {
  return PutParameter(result, ActionOf(action), name);
}
int WorldParameter(void* result, void* name, void*, void*, void*) {
  return PutParameter(result, CurrentActionInContext(), name);
}

const TarnelRecord& ContentItemOf(void* action) { return ActionOf(action).contentItem; }
using Headers = TarnelHeaderSteps<ContentItemOf>;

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

// Microseconds since 1970; 0 is none.
template <std::int64_t ActionSnapshot::*Time>
int TimeOf(void* r, void*, void* o, void*, void*) {
  const std::int64_t time = ActionOf(o).*Time;
  if (time == 0) throw NoSuchObject();
  return Int64Value::Put(r, time);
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

// The current action's two counts, high byte first; zeros when no action is current. The key
// is folded while cache entries are stamped, where a missing facet is no failure: "action"
// itself raises it.
void FoldCurrentAction(CacheKey& key) {
  auto* actions = dynamic_cast<InspectorActionContext*>(InspectorContext::Current());
  ActionSnapshot action;
  if (!actions || !actions->GetCurrentAction || !actions->GetCurrentAction(*actions, action)) {
    action.firstActiveCount = action.activeCount = 0;
  }
  const char counts[4] = {static_cast<char>(action.firstActiveCount >> 8), static_cast<char>(action.firstActiveCount),
                          static_cast<char>(action.activeCount >> 8), static_cast<char>(action.activeCount)};
  key.AddBytes(UText(counts, sizeof counts));
}

FamilyGlobalDependency* currentActionDependency = nullptr;
void CurrentActionKey(CacheKey& key) { currentActionDependency->AddTo(key); }

void DestroyAction(void* value) { static_cast<ActionSnapshot*>(value)->~ActionSnapshot(); }

// The plain concatenation's question: the running action, as the host describes it, asks for
// the local encoding. No context, no action facet or no entry to describe the action is a no,
// answered without raising: the question comes at every plain concatenation.
bool ActiveActionAsksForLocalEncoding() {
  auto* actions = dynamic_cast<InspectorActionContext*>(InspectorContext::Current());
  if (!actions || !actions->GetActiveAction) return false;
  ActionSnapshot action;
  return actions->GetActiveAction(*actions, action) && action.localEncoding;
}

struct ActionInspectors {
  FamilyGlobalDependency currentAction{"CurrentAction", FoldCurrentAction};
  StaticRegistrations<1, 38> r;
  ActionInspectors() {
    currentActionDependency = &currentAction;
    SetActionLocalEncodingQuery(&ActiveActionAsksForLocalEncoding);
    const char* a = "action";
    const char* integer = "integer";
    const char* boolean = "boolean";
    const KeyCallback pass = PassThroughCacheHook;
    const KeyCallback none = NoCacheHook;
    r.Type(a, sizeof(ActionSnapshot), nullptr, nullptr, DestroyAction);
    r.Property("parameter", "parameters", "string", a, "string", ActionParameter, nullptr, NoCacheHook);
    r.Property("parameter", "parameters", "string", "", "string", WorldParameter, nullptr, NoCacheHook);
    OfferActions::Register(r, "relevant offer action", "relevant offer actions", "", "site", a, pass);
    Headers::Register(r, a);
    r.Property(a, "actions", "", "", a, CurrentAction, nullptr, CurrentActionKey);
    r.Property("active action", "active actions", "", "", a, ActiveAction, nullptr, NoCacheHook);
    r.Property(a, "actions", integer, "", a, ActionById, nullptr, NoCacheHook);
    r.Property("id", "ids", "", a, integer, Id, nullptr, none);
    r.Property("constraint", "constraints", "", a, integer, Constraint, nullptr, none);
    r.Property("system constraint", "system constraints", "", a, integer, SystemConstraint, nullptr, none);
    r.Property("first active count", "first active counts", "", a, integer, FirstActiveCount, nullptr, pass);
    r.Property("active count", "active counts", "", a, integer, ActiveCount, nullptr, pass);
    r.Property("active line number", "active line numbers", "", a, integer, ActiveLineNumber, nullptr, none);
    r.Property("last active line number", "last active line numbers", "", a, integer, LastActiveLineNumber, nullptr,
               none);
    r.Property("origin tarnel id", "origin tarnel ids", "", a, integer, OriginTarnelId, nullptr, none);
    r.Property("constrained", "constraineds", "", a, boolean, FlagOf<&ActionSnapshot::constrained>, nullptr, none);
    r.Property("pending", "pendings", "", a, boolean, Pending, nullptr, none);
    r.Property("waiting for download", "waiting for downloads", "", a, boolean,
               FlagOf<&ActionSnapshot::waitingForDownload>, nullptr, none);
    r.Property("active", "actives", "", a, boolean, FlagOf<&ActionSnapshot::active>, nullptr, none);
    r.Property("pending restart", "pending restarts", "", a, boolean, FlagOf<&ActionSnapshot::pendingRestart>,
               nullptr, none);
    r.Property("pending login", "pending logins", "", a, boolean, FlagOf<&ActionSnapshot::pendingLogin>, nullptr,
               none);
    r.Property("group leader", "group leaders", "", a, boolean, FlagOf<&ActionSnapshot::groupLeader>, nullptr, none);
    r.Property("offer", "offers", "", a, boolean, FlagOf<&ActionSnapshot::offer>, nullptr, none);
    r.Property("offer accepted", "offer accepteds", "", a, boolean, FlagOf<&ActionSnapshot::offerAccepted>, nullptr,
               none);
    r.Property("persistent constraint", "persistent constraints", "", a, integer, PersistentConstraint, nullptr,
               none);
    r.Property("pending time", "pending times", "", a, "time", TimeOf<&ActionSnapshot::pendingTime>, nullptr, none);
    r.Property("complete time", "complete times", "", a, "time", TimeOf<&ActionSnapshot::completeTime>, nullptr,
               none);
    r.Property("active start time", "active start times", "", a, "time", TimeOf<&ActionSnapshot::activeStartTime>,
               nullptr, none);
    r.Property("last active time", "last active times", "", a, "time", TimeOf<&ActionSnapshot::lastActiveTime>,
               nullptr, none);
    r.Property("last change time", "last change times", "", a, "time", TimeOf<&ActionSnapshot::lastChangeTime>,
               nullptr, none);
    r.Property("download failure", "download failures", "", a, integer, DownloadFailure, nullptr, none);
    r.Property("exit code", "exit codes", "", a, integer, ExitCode, nullptr, none);
    r.Property("status", "statuss", "", a, "string", Status, nullptr, none);
    r.Cast("string", a, "string", AsString, none);
  }
};

const ActionInspectors actionInspectors;

}  // namespace
