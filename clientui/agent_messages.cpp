#include "clientui/agent_messages.h"

#include <string_view>

#include "data/numerals/numerals.h"
#include "platform/exceptions/numeral_failures.h"
#include "relevance/datetime/time_parser.h"
#include "relevance/datetime/xml_duration.h"
#include "xml/xml_bool.h"

namespace {

// The last child named `name`, or null.
const XMLElement* LastChild(const XMLElement& parent, const char* name) {
  const XMLElement* found = nullptr;
  for (const XMLElement& child : parent.Children()) {
    if (UTextEquals(child.Name(), name)) found = &child;
  }
  return found;
}

std::string TextOf(const XMLElement& element) {
  UText text = element.Text();
  return std::string(reinterpret_cast<const char*>(text.begin), text.Length());
}

// Every matching child is converted in document order, so a bad earlier one still fails.
template <typename Convert>
void ForEachChild(const XMLElement& parent, const char* name, Convert convert) {
  for (const XMLElement& child : parent.Children()) {
    if (UTextEquals(child.Name(), name)) convert(child);
  }
}

// Reserves room for every child named `name`, then appends `make(child)` for each in turn.
template <typename Element, typename Make>
void AppendEachChild(const XMLElement& parent, const char* name, std::vector<Element>& out, Make make) {
  std::size_t count = 0;
  ForEachChild(parent, name, [&](const XMLElement&) { ++count; });
  out.reserve(out.size() + count);
  ForEachChild(parent, name, [&](const XMLElement& child) { out.push_back(make(child)); });
}

}  // namespace

void ReadChildText(const XMLElement& parent, const char* name, std::string& out) {
  if (const XMLElement* child = LastChild(parent, name)) out = TextOf(*child);
}

void ReadChildBool(const XMLElement& parent, const char* name, bool& out) {
  if (const XMLElement* child = LastChild(parent, name)) out = ParseBoolText(child->Text());
}

void ReadChildUInt32(const XMLElement& parent, const char* name, std::uint32_t& out) {
  ForEachChild(parent, name, [&](const XMLElement& child) {
    const std::uint64_t value = ParseDecimal64Strict(child.Text());
    if (value > 0xFFFFFFFFu) throw NumeralTooLarge();
    out = static_cast<std::uint32_t>(value);
  });
}

void ReadChildId(const XMLElement& parent, const char* name, std::uint64_t& out) {
  ForEachChild(parent, name, [&](const XMLElement& child) { out = ParseDecimal64Strict(child.Text()); });
}

void FindChildDuration(const XMLElement& parent, const char* name, std::int64_t& out) {
  ForEachChild(parent, name, [&](const XMLElement& child) { out = XMLDurationToMicroseconds(child.Text()); });
}

void ReadChildOptionalText(const XMLElement& parent, const char* name, std::optional<std::string>& out) {
  const XMLElement* child = LastChild(parent, name);
  if (child) {
    out = TextOf(*child);
  } else {
    out.reset();
  }
}

void ReadChildOptionalDuration(const XMLElement& parent, const char* name, std::optional<std::int64_t>& out) {
  std::optional<std::int64_t> value;
  ForEachChild(parent, name, [&](const XMLElement& child) { value = XMLDurationToMicroseconds(child.Text()); });
  out = value;
}

void ReadChildOptionalDateTime(const XMLElement& parent, const char* name, std::optional<DateTime>& out) {
  std::optional<DateTime> value;
  ForEachChild(parent, name, [&](const XMLElement& child) { value = ParseTimeWithZone(child.Text()); });
  out = value;
}

void ReadActionTags(const XMLElement& element, std::vector<std::string>& out) {
  AppendEachChild(element, "Tag", out, TextOf);
}

void ReadActionRequest(const XMLElement& element, ActionRequestRecord& out) {
  ReadChildOptionalText(element, "PreActionMessage", out.preActionMessage);
  ReadChildOptionalDateTime(element, "Deadline", out.deadline);
  ReadChildText(element, "ShortDescription", out.shortDescription);
  ReadChildOptionalText(element, "Preview", out.preview);
  ReadChildId(element, "ID", out.id);
  ReadChildText(element, "Title", out.title);
  ReadChildBool(element, "Cancellable", out.cancellable);
  ReadChildBool(element, "Restart", out.restart);
  ReadChildBool(element, "Shutdown", out.shutdown);
  ReadChildBool(element, "IncludedCommand", out.includedCommand);
  ReadChildBool(element, "ForceRun", out.forceRun);
  ReadChildBool(element, "RequestSave", out.requestSave);
  ReadChildBool(element, "UseCannedStrings", out.useCannedStrings);
  ReadChildOptionalText(element, "SourceActionTitle", out.sourceActionTitle);
  ReadChildOptionalText(element, "MetaData", out.metaData);
  ReadChildId(element, "ContentID", out.contentID);
  ReadChildText(element, "SiteURL", out.siteURL);
  ForEachChild(element, "ActionTags", [&](const XMLElement& child) { ReadActionTags(child, out.actionTags); });
}

void ReadMessageRequest(const XMLElement& element, MessageRequestRecord& out) {
  ReadChildBool(element, "IsCompletionMessage", out.isCompletionMessage);
  ReadChildOptionalDuration(element, "Timeout", out.timeout);
  ReadChildText(element, "Title", out.title);
  ReadChildText(element, "Message", out.message);
  ReadChildId(element, "ID", out.id);
  ReadChildText(element, "ActionState", out.actionState);
}

void ReadSupportFile(const XMLElement& element, SupportFileRecord& out) {
  ReadChildText(element, "FileName", out.fileName);
  ReadChildText(element, "SubFolder", out.subFolder);
  ReadChildText(element, "Content", out.content);
}

void ReadSupportFiles(const XMLElement& element, std::vector<SupportFileRecord>& out) {
  AppendEachChild(element, "SupportFiles", out, [](const XMLElement& child) {
    SupportFileRecord file;
    ReadSupportFile(child, file);
    return file;
  });
}

void ReadInitialUISettings(const XMLElement& element, InitialUISettingsRecord& out) {
  FindChildDuration(element, "RemindInterval", out.remindInterval);
  ReadChildOptionalDateTime(element, "RemindTime", out.remindTime);
  ReadChildUInt32(element, "HistoryMode", out.historyMode);
  ReadChildUInt32(element, "TechHistoryMode", out.techHistoryMode);
  ReadChildOptionalDuration(element, "MaxHistoryAge", out.maxHistoryAge);
  ReadChildOptionalDuration(element, "MaxTechHistoryAge", out.maxTechHistoryAge);
  ReadChildUInt32(element, "BalloonMode", out.balloonMode);
  ReadChildUInt32(element, "TrayMode", out.trayMode);
  ReadChildBool(element, "HasMainDialog", out.hasMainDialog);
  ReadChildBool(element, "AllowSnooze", out.allowSnooze);
  ReadChildBool(element, "AlwaysTopmost", out.alwaysTopmost);
  ReadChildBool(element, "DisplaySingleActionSummary", out.displaySingleActionSummary);
  ReadChildBool(element, "UseLocale", out.useLocale);
  FindChildDuration(element, "IdleThreshold", out.idleThreshold);
  ReadChildBool(element, "UseActivityTracking", out.useActivityTracking);
  ReadChildBool(element, "ActionRunningTray", out.actionRunningTray);
  ReadChildOptionalText(element, "InitialTabID", out.initialTabID);
  ReadChildBool(element, "HideProgressTab", out.hideProgressTab);
  ReadChildUInt32(element, "MainDialogMinWidth", out.mainDialogMinWidth);
  ReadChildUInt32(element, "MainDialogMinHeight", out.mainDialogMinHeight);
  ReadChildOptionalText(element, "SelfServiceApp", out.selfServiceApp);
  ReadChildBool(element, "PersistRunningMessage", out.persistRunningMessage);
  ReadChildBool(element, "TopmostRunningMessage", out.topmostRunningMessage);
  ReadChildUInt32(element, "SSAv2Mode", out.ssaV2Mode);
  ReadChildBool(element, "SSAv3Enable", out.ssaV3Enable);
}

void ReadInitializationInfo(const XMLElement& element, InitializationInfoRecord& out) {
  ForEachChild(element, "BaseDirectory", [&](const XMLElement& child) { out.baseDirectory = FileLocation(child.Text()); });
  ReadSupportFiles(element, out.supportFiles);
  ForEachChild(element, "InitialUISettings", [&](const XMLElement& child) { ReadInitialUISettings(child, out.initialUISettings); });
}
