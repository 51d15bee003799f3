// The "action lock state" type: who controls the action lock, whether the computer is locked
// now, until when, and since when the lock setting holds. The lock is the client setting
// "__LockState": "true" (locked with no end), "false", or the zoned date-time of its end.
#include <ctime>
#include <optional>
#include <string>

#include "data/system/action_lock_texts.h"
#include "data/system/action_lock_values.h"
#include "inspectors/agent/client_setting_inspectors.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/system_context.h"
#include "platform/failure_log.h"
#include "relevance/datetime/time_parser.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/time_texts.h"

namespace {

const UText kClientSection("Client");

std::int32_t CodeOf(void* value) { return ValueOf<std::int32_t>(value); }
bool NobodyControls(void* value) { return CodeOf(value) == static_cast<std::int32_t>(ActionLockController::Nobody); }

int EvaluateActionLockState(void* result, void*, void*, void*, void*) {
  auto& system = CurrentInspectorFacet<InspectorSystemContext>();
  const auto get = RequireFacetEntry<InspectorSystemContextError>(system.GetLockControllerCode);
  std::int32_t code = 0;
  if (!get(system, code)) throw NoSuchObject();
  new (result) std::int32_t(code);
  return 1;
}

// The lock setting with a value; NoSuchObject when it is missing or has none.
NamedSetting ReadLockSetting() {
  std::optional<NamedSetting> setting = LookupClientSetting(kClientSection, ActionLockTexts::StateSetting);
  if (!setting || setting->Setting().IsDeleted()) throw NoSuchObject();
  return *setting;
}

// 0 locked with no end, 1 not locked, else the end in microseconds; the time parser's failure
// for any other text.
std::int64_t ReadLockStateValue() {
  NamedSetting setting = ReadLockSetting();
  const UText text = setting.Setting().Value();
  if (!text.IsEmpty() && UTextEqualsIgnoringCase(text, ActionLockTexts::LockedValue)) return kLockedIndefinitely;
  if (!text.IsEmpty() && UTextEqualsIgnoringCase(text, ActionLockTexts::UnlockedValue)) return kNotLocked;
  return ParseTimeWithZone(text).ToMicroseconds() / 1000000 * 1000000;
}

// True while `expiry` lies ahead of the apparent server time, or of the local clock's second.
bool BeforeExpiry(std::int64_t expiry) {
  std::int64_t now = 0;
  if (auto* system = dynamic_cast<InspectorSystemContext*>(InspectorContext::Current())) {
    if (system->ApparentServerTime) now = system->ApparentServerTime(*system);
  }
  if (now != 0) return now < expiry;
  return static_cast<std::uint64_t>(std::time(nullptr)) < static_cast<std::uint64_t>(expiry) / 1000000;
}

// A missing setting leaves the computer unlocked; a damaged one keeps it locked, so that a
// text nobody can read never releases held actions.
bool Locked() {
  std::int64_t value = 0;
  try {
    value = ReadLockStateValue();
  } catch (const NoSuchObject&) {
    return false;
  } catch (const NoInspectorContext&) {
    return false;
  } catch (...) {
    FailureLog::WriteCurrentException(UText("Unreadable action lock state, kept locked: "));
    return true;
  }
  if (value == kLockedIndefinitely) return true;
  if (value == kNotLocked) return false;
  return BeforeExpiry(value);
}

int IsLocked(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = Locked() ? 1 : 0;
  return 1;
}

int ExpirationDate(void* result, void*, void* state, void*, void*) {
  if (NobodyControls(state)) throw NoSuchObject();
  const std::int64_t value = ReadLockStateValue();
  if (static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(kNotLocked)) throw NoSuchObject();
  new (result) std::int64_t(value);
  return 1;
}

int EffectiveDate(void* result, void*, void* state, void*, void*) {
  if (NobodyControls(state)) throw NoSuchObject();
  NamedSetting setting = ReadLockSetting();
  const std::int64_t date = setting.Setting().EffectiveDate();
  if (date == kNoEffectiveDate) throw NoSuchObject();
  new (result) std::int64_t(date);
  return 1;
}

int Controller(void* result, void*, void* state, void*, void*) {
  MakeStringValue(result, ActionLockControllerText(static_cast<ActionLockController>(CodeOf(state))));
  return 1;
}

int LockString(void* result, void*, void*, void*, void*) {
  MakeStringValue(result, UText(Locked() ? "Yes" : ""));
  return 1;
}

void AsString(void* result, void* state, void*) {
  if (NobodyControls(state)) throw NoSuchObject();
  const std::int64_t value = ReadLockStateValue();
  if (value == kLockedIndefinitely || value == kNotLocked || !BeforeExpiry(value)) {
    MakeStringValue(result, UText());
    return;
  }
  MakeStringValue(result, UText(TimeAsDateTimeString(value, LocalTimeZoneOffset())));
}

struct ActionLockInspectors {
  StaticRegistrations<1, 7> r;
  ActionLockInspectors() {
    const char* t = "action lock state";
    r.Type(t, sizeof(std::int32_t), nullptr, nullptr);
    r.Property(t, "action lock states", "", "", t, EvaluateActionLockState, nullptr, NoCacheHook);
    r.Property("locked", "lockeds", "", t, "boolean", IsLocked, nullptr, NoCacheHook);
    r.Property("expiration date", "expiration dates", "", t, "time", ExpirationDate, nullptr, NoCacheHook);
    r.Property("effective date", "effective dates", "", t, "time", EffectiveDate, nullptr, NoCacheHook);
    r.Property("controller", "controllers", "", t, "string", Controller, nullptr, NoCacheHook);
    r.Property("lock string", "lock strings", "", t, "string", LockString, nullptr, NoCacheHook);
    r.Cast("string", t, "string", AsString, NoCacheHook);
  }
};

const ActionLockInspectors actionLockInspectors;

}  // namespace
