// Manual groups: a client setting named "__Group_0_" followed by the group's identifier, whose
// value "True" makes the computer a member. The inspectors list such settings, find one by
// identifier or name, and answer membership, read from the client settings store of the
// evaluation context's settings facet.
#include <new>
#include <optional>
#include <string>

#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "settings/decoded_names.h"
#include "settings/inspector_settings_context.h"
#include "settings/named_setting.h"

namespace {

const UText kPrefix("__Group_0_");

struct ManualGroup {
  std::string name;  // decoded, prefix included
  std::string value;
};

UnixSettingIterator ClientSubsection() {
  return CurrentInspectorFacet<InspectorSettingsContext>().ClientSettings().IterateSubsection(UText("Client"));
}

std::string DecodedName(const UnixSetting& setting) { return DecodedStoredName(UText(setting.Name())); }

// The first setting below "Client" whose decoded name is `name`, or the iterator at its end.
UnixSettingIterator FindByDecodedName(const std::string& name) {
  UnixSettingIterator iterator = ClientSubsection();
  while (!iterator.AtEnd() && DecodedName(iterator.Current()) != name) iterator.Next();
  return iterator;
}

int Put(void* result, ManualGroup group) {
  new (result) ManualGroup(std::move(group));
  return 1;
}

int GroupByName(void* result, void* argument, void*, void*, void*) {
  const UText text = StringValueBytes(argument);
  if (text.IsEmpty()) return 0;
  const std::string name =
      UTextStartsWith(text, kPrefix) ? text.ToStdString() : kPrefix.ToStdString() + text.ToStdString();
  UnixSettingIterator iterator = FindByDecodedName(name);
  if (iterator.AtEnd()) return 0;
  return Put(result, {name, iterator.Current().Value().ToStdString()});
}

// The state of "manual groups": the iterator below "Client", open while a list runs.
using GroupsState = std::optional<UnixSettingIterator>;

void ConstructGroupsState(void* state) { new (state) GroupsState(); }
void DestroyGroupsState(void* state) { static_cast<GroupsState*>(state)->~GroupsState(); }

int NextGroup(void* result, void*, void*, void* state, void*) {
  GroupsState& groups = *static_cast<GroupsState*>(state);
  if (!groups || groups->AtEnd()) return 0;
  UnixSettingIterator& iterator = *groups;
  while (!UTextStartsWith(UText(iterator.Current().Name()), kPrefix)) {
    iterator.Next();
    if (iterator.AtEnd()) throw NoSuchObject();
  }
  ManualGroup group{DecodedName(iterator.Current()), iterator.Current().Value().ToStdString()};
  iterator.Next();
  return Put(result, std::move(group));
}

int FirstGroup(void* result, void* argument, void* directObject, void* state, void* data) {
  GroupsState& groups = *static_cast<GroupsState*>(state);
  groups.reset();
  groups.emplace(ClientSubsection());
  return NextGroup(result, argument, directObject, state, data);
}

int Member(void* result, void*, void* directObject, void*, void*) {
  const auto& group = *static_cast<const ManualGroup*>(directObject);
  if (group.value.empty()) return 0;
  *static_cast<unsigned char*>(result) = group.value == "True" ? 1 : 0;
  return 1;
}

int SettingOfGroup(void* result, void*, void* directObject, void*, void*) {
  const auto& group = *static_cast<const ManualGroup*>(directObject);
  UnixSettingIterator iterator = FindByDecodedName(group.name);
  if (iterator.AtEnd()) return 0;
  new (result) NamedSetting(iterator);
  return 1;
}

void Identifier(void* result, void* operand, void*) {
  const auto& group = *static_cast<const ManualGroup*>(operand);
  const UText name(group.name);
  if (name.Length() <= kPrefix.Length() || !UTextStartsWith(name, kPrefix)) throw NoSuchObject();
  MakeStringValue(result, UText(name.begin + kPrefix.Length(), name.end));
}

void DestroyGroup(void* value) { static_cast<ManualGroup*>(value)->~ManualGroup(); }

struct ManualGroupInspectors {
  StaticRegistrations<1, 5> r;
  ManualGroupInspectors() {
    const char* t = "manual group";
    // The settings change under a running agent: nothing here is cached.
    r.Type(t, sizeof(ManualGroup), nullptr, nullptr, DestroyGroup);
    r.Property(t, "manual groups", "string", "client", t, GroupByName, nullptr, nullptr);
    r.PluralProperty(t, "manual groups", "", "client", t, sizeof(GroupsState), FirstGroup, NextGroup,
                     ConstructGroupsState, DestroyGroupsState);
    r.Property("member", "members", "", t, "boolean", Member, nullptr, nullptr);
    r.Property("setting", "settings", "", t, "setting", SettingOfGroup, nullptr, nullptr);
    r.Cast("string", t, "string", Identifier);
  }
};

const ManualGroupInspectors manualGroupInspectors;

}  // namespace
