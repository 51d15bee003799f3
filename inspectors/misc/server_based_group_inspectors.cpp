// Server-based groups: the server makes a computer a member of a group by sending it a client
// setting named "__Group_1_" and the group's identifier, whose value "True" says it is one.
// The groups are read from the client settings store at every evaluation; nothing is cached.
#include <new>
#include <optional>
#include <string>

#include "inspectors/agent/inspector_family.h"
#include "relevance/types/string_value_access.h"
#include "settings/decoded_names.h"
#include "settings/inspector_settings_context.h"
#include "settings/named_setting.h"

namespace {

const UText kGroupSettingPrefix("__Group_1_");
const UText kClientSection("Client");

struct ServerBasedGroup {
  std::string name;  // decoded, prefix included
  std::string value;
};

ServerBasedGroup& GroupOf(void* value) { return *static_cast<ServerBasedGroup*>(value); }

UnixSettingIterator ClientSettings() {
  return CurrentInspectorFacet<InspectorSettingsContext>().ClientSettings().IterateSubsection(kClientSection);
}

std::string DecodedName(const UnixSetting& setting) { return DecodedStoredName(UText(setting.Name())); }

// A setting that holds a text value. Only an effective date kept without a value (what a dated
// deletion leaves) has no text; such a setting is no group.
bool HoldsText(UnixSetting& setting) { return setting.Exists() && !setting.IsDeleted(); }

bool IsGroupSetting(UnixSetting& setting) {
  return HoldsText(setting) && UTextStartsWith(UText(setting.Name()), kGroupSettingPrefix);
}

// The first setting from the iterator's position on with a text value whose decoded name is
// `name`; the iterator stays on it, or at the end.
bool SeekGroupNamed(UnixSettingIterator& settings, UText name) {
  for (; !settings.AtEnd(); settings.Next()) {
    UnixSetting& setting = settings.Current();
    if (HoldsText(setting) && UTextEquals(UText(DecodedName(setting)), name)) return true;
  }
  return false;
}

ServerBasedGroup GroupFrom(UnixSetting& setting) { return {DecodedName(setting), setting.Value().ToStdString()}; }

int GroupNamed(void* result, void* argument, void*, void*, void*) {
  const UText name = StringValueBytes(argument);
  if (name.IsEmpty()) throw NoSuchObject();
  const std::string fullName =
      UTextStartsWith(name, kGroupSettingPrefix) ? name.ToStdString() : kGroupSettingPrefix.ToStdString() + name.ToStdString();
  UnixSettingIterator settings = ClientSettings();
  if (!SeekGroupNamed(settings, UText(fullName))) throw NoSuchObject();
  new (result) ServerBasedGroup(GroupFrom(settings.Current()));
  return 1;
}

using GroupWalk = std::optional<UnixSettingIterator>;

void StartWalk(GroupWalk& walk, void*, void*) { walk.emplace(ClientSettings()); }
bool WalkAtEnd(GroupWalk& walk) { return walk->AtEnd(); }

int NextGroup(void* result, GroupWalk& walk, void*, void*) {
  UnixSettingIterator& settings = *walk;
  while (!settings.AtEnd() && !IsGroupSetting(settings.Current())) settings.Next();
  if (settings.AtEnd()) throw NoSuchObject();
  new (result) ServerBasedGroup(GroupFrom(settings.Current()));
  settings.Next();
  return 1;
}

using Groups = PluralSteps<GroupWalk, &StartWalk, &WalkAtEnd, &NextGroup>;

void AsString(void* result, void* operand, void*) {
  const UText name(GroupOf(operand).name);
  if (name.Length() <= kGroupSettingPrefix.Length() || !UTextStartsWith(name, kGroupSettingPrefix))
    throw NoSuchObject();
  MakeStringValue(result, UText(name.begin + kGroupSettingPrefix.Length(), name.end));
}

int IsMember(void* result, void*, void* directObject, void*, void*) {
  const UText value(GroupOf(directObject).value);
  if (value.IsEmpty()) throw NoSuchObject();
  *static_cast<unsigned char*>(result) = UTextEquals(value, UText("True")) ? 1 : 0;
  return 1;
}

int SettingOfGroup(void* result, void*, void* directObject, void*, void*) {
  UnixSettingIterator settings = ClientSettings();
  if (!SeekGroupNamed(settings, UText(GroupOf(directObject).name))) throw NoSuchObject();
  new (result) NamedSetting(settings);
  return 1;
}

void DestroyGroup(void* value) { GroupOf(value).~ServerBasedGroup(); }

struct ServerBasedGroupInspectors {
  StaticRegistrations<1, 5> r;
  ServerBasedGroupInspectors() {
    const char* t = "server based group";
    const char* plural = "server based groups";
    r.Type(t, sizeof(ServerBasedGroup), nullptr, nullptr, DestroyGroup);
    r.Property(t, plural, "string", "client", t, GroupNamed, nullptr, NoCacheHook);
    Groups::Register(r, t, plural, "", "client", t, NoCacheHook);
    r.Cast("string", t, "string", AsString, NoCacheHook);
    r.Property("member", "members", "", t, "boolean", IsMember, nullptr, NoCacheHook);
    r.Property("setting", "settings", "", t, "setting", SettingOfGroup, nullptr, NoCacheHook);
  }
};

const ServerBasedGroupInspectors serverBasedGroupInspectors;

}  // namespace
