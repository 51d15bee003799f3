// The action status lines of the client log (the last operations of Log) and the
// content-item status line.
#include "agent/core/action_status_lines.h"

#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "platform/threads/main_thread.h"
#include "settings/debug_messages.h"
#include "sites/site.h"
#include "text/charset/client_transcode.h"
#include "text/format/format_message.h"

namespace {

const ActionLogLookups builtIn;
const ActionLogLookups* installed = &builtIn;


std::string QvfToUTF8(const std::string& subject) {
  UTF8String converted;
  const LabelledString qvf(UText(subject), QvfTextEncoding());
  if (!ClientTranscode::Instance().QvfToUTF8(qvf, converted).IsSuccess()) return subject;
  return converted.AsUText().ToStdString();
}

std::string DetailPrefix(const char* base, UText detail) {
  if (detail.IsEmpty()) return base;
  return FormatText("{s} ({i})", UText(base), detail).AsUText().ToStdString();
}

}  // namespace

const ActionLogLookups& ActionLogLookups::Instance() { return *installed; }

void ActionLogLookups::Install(const ActionLogLookups* lookups) { installed = lookups ? lookups : &builtIn; }

void Log::LogCommandStatus(UText prefix, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                           bool omitText) {
  AssertMainThread();
  const ActionLogLookups& lookups = ActionLogLookups::Instance();
  const std::optional<std::string> keyword = lookups.CommandKeyword(commandId);
  if (!keyword) return;
  std::string line;
  if (!prefix.IsEmpty()) line += prefix.ToStdString() + " ";
  line += *keyword + " ";
  if (!omitText) line += commandText.ToStdString() + " ";
  if (actionIndex != -1) {
    if (const std::optional<ActionLineIdentity> action = lookups.ActionAt(actionIndex)) {
      if (action->groupLeaderId)
        line += "(group:" + std::to_string(*action->groupLeaderId) + ",action:" + std::to_string(action->actionId) + ")";
      else
        line += "(action:" + std::to_string(action->actionId) + ")";
    }
  }
  if (Site* owner = ActionSiteOwner::Get())
    LogSiteStatus(*owner, UText(line));
  else
    LogMessage(UText(line));
}

void Log::LogCommandStarted(UText commandText, std::int32_t actionIndex, std::int32_t commandId, bool omitText) {
  LogCommandStatus(UText("Command started -"), commandText, actionIndex, commandId, omitText);
}

void Log::LogCommandSucceeded(UText commandText, std::int32_t actionIndex, std::int32_t commandId, bool omitText) {
  paused_ = false;
  LogCommandStatus(UText("Command succeeded"), commandText, actionIndex, commandId, omitText);
}

void Log::LogCommandSucceededWith(UText detail, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                  bool omitText) {
  paused_ = false;
  LogCommandStatus(UText(DetailPrefix("Command succeeded", detail)), commandText, actionIndex, commandId, omitText);
}

void Log::LogCommandPaused(UText commandText, std::int32_t actionIndex, std::int32_t commandId, bool omitText) {
  if (paused_) return;
  paused_ = true;
  LogCommandStatus(UText("Paused"), commandText, actionIndex, commandId, omitText);
}

void Log::LogCommandNotPaused(UText commandText, std::int32_t actionIndex, std::int32_t commandId, bool omitText) {
  paused_ = false;
  LogCommandStatus(UText("Not paused"), commandText, actionIndex, commandId, omitText);
}

void Log::LogCommandFailed(UText detail, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                           bool omitText) {
  paused_ = false;
  LogCommandStatus(UText(DetailPrefix("Command failed", detail)), commandText, actionIndex, commandId, omitText);
}

void Log::LogRelevanceSubstitutionFailed(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                         bool omitText) {
  LogCommandFailed(UText("Relevance substitution failed"), commandText, actionIndex, commandId, omitText);
}

void LogContentItemStatus(Site* site, const ContentItemLineIdentity& item, UText prefix) {
  try {
    const std::string subject = QvfToUTF8(item.qvfSubject);
    if (subject.compare(0, 16, "Status Of Action") == 0) return;
    const std::string id = std::to_string(item.id);
    const auto line = FormatText("{msg}{subject} (tarnel:{id})", prefix, UText(subject), UText(id));
    if (site) Log::Instance().Write(UText(site->Name()), UText(site->DecodedURL()), line.AsUText());
    EmitDebugMessage(line.AsUText());
  } catch (...) {
  }
}
