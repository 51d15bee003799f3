// The rows are constant data: the table is complete before main runs and is never changed.
#include "actions/action_commands.h"

#include <array>
#include <string_view>

namespace {

using Id = ActionCommandId;

constexpr ActionCommandRow Row(std::string_view keyword, Id id, std::uint8_t markA, std::uint8_t markB,
                               VersionComponents minimumVersion) {
  return ActionCommandRow{UText(keyword), id, 1, markA, markB, minimumVersion};
}

// keyword, id, mark A, mark B, minimum agent version
constexpr std::array kRows{
    Row("delete", Id::Delete, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("copy", Id::Copy, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("move", Id::Move, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("folder create", Id::FolderCreate, 0, 0, {{7, 2, 1, 410}, 4}),
    Row("folder delete", Id::FolderDelete, 0, 0, {{7, 2, 1, 410}, 4}),
    Row("regset64", Id::RegSet64, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("regdelete64", Id::RegDelete64, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("regkeydelete64", Id::RegKeyDelete64, 0, 0, {{9, 5, 12, 0}, 4}),
    Row("regkeydelete", Id::RegKeyDelete, 0, 0, {{9, 5, 12, 0}, 4}),
    Row("script64", Id::Script64, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("regset", Id::RegSet, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("regdelete", Id::RegDelete, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("tarnel delete", Id::TarnelDelete, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("pause while", Id::PauseWhile, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("enable gathering", Id::EnableGathering, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("tarnel close", Id::TarnelClose, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("tarnel restore", Id::TarnelRestore, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("browse to", Id::BrowseTo, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("dos", Id::Dos, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("runhidden", Id::RunHidden, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("waithidden", Id::WaitHidden, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("rundetached", Id::RunDetached, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("waitdetached", Id::WaitDetached, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("run", Id::Run, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("wait", Id::Wait, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("override", Id::Override, 0, 0, {{8, 2, 531, 0}, 4}),
    Row("script", Id::Script, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("open", Id::Open, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("download now as", Id::DownloadNowAs, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("download as", Id::DownloadAs, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("download", Id::Download, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("appendfile", Id::AppendFile, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("unsubscribe", Id::Unsubscribe, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("//", Id::Comment, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("site force evaluation", Id::SiteForceEvaluation, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("site gather schedule publisher", Id::SiteGatherSchedulePublisher, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("site gather schedule manual", Id::SiteGatherScheduleManual, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("site gather schedule disable", Id::SiteGatherScheduleDisable, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("site gather schedule seconds", Id::SiteGatherScheduleSeconds, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("continue if", Id::ContinueIf, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("set clock", Id::SetClock, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("restart", Id::Restart, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("shutdown", Id::Shutdown, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("action lock until", Id::ActionLockUntil, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("action lock indefinite", Id::ActionLockIndefinite, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("action log command", Id::ActionLogCommand, 1, 1, {{8, 2, 474, 0}, 4}),
    Row("action log all", Id::ActionLogAll, 1, 1, {{8, 2, 474, 0}, 4}),
    Row("action unlock", Id::ActionUnlock, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("action requires restart", Id::ActionRequiresRestart, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("action may require restart", Id::ActionMayRequireRestart, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("action requires login", Id::ActionRequiresLogin, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("action parameter query", Id::ActionParameterQuery, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("setting delete", Id::SettingDelete, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("setting", Id::Setting, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("administrator add", Id::AdministratorAdd, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("administrator delete", Id::AdministratorDelete, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("administrative rights enable", Id::AdministrativeRightsEnable, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("administrative rights disable", Id::AdministrativeRightsDisable, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("subscribe", Id::Subscribe, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("relay select", Id::RelaySelect, 1, 1, {{0, 0, 0, 0}, 4}),
    Row("archive now", Id::ArchiveNow, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("extract", Id::Extract, 0, 0, {{0, 0, 0, 0}, 4}),
    Row("utility", Id::Utility, 1, 0, {{6, 0, 0, 0}, 4}),
    Row("if", Id::If, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("elseif", Id::ElseIf, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("else", Id::Else, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("endif", Id::EndIf, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("parameter", Id::Parameter, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("createfile until", Id::CreateFileUntil, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("prefetch", Id::Prefetch, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("custom site subscribe", Id::CustomSiteSubscribe, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("custom site unsubscribe", Id::CustomSiteUnsubscribe, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("action uses wow64 redirection", Id::ActionUsesWow64Redirection, 1, 1, {{6, 0, 0, 0}, 4}),
    Row("action launch preference low-priority", Id::ActionLaunchPreferenceLowPriority, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("action launch preference normal-priority", Id::ActionLaunchPreferenceNormalPriority, 0, 0, {{6, 0, 0, 0}, 4}),
    Row("action uses file encoding", Id::ActionUsesFileEncoding, 1, 1, {{9, 5, 5, 0}, 4}),
    Row("notify client", Id::NotifyClient, 1, 1, {{6, 0, 14, 0}, 4}),
    Row("client certificate refresh", Id::ClientCertificateRefresh, 1, 1, {{10, 0, 7, 0}, 4}),
    Row("client restart", Id::ClientRestart, 1, 0, {{8, 2, 30000, 0}, 4}),
    Row("begin prefetch block", Id::BeginPrefetchBlock, 1, 0, {{7, 2, 1, 72}, 4}),
    Row("add nohash prefetch item", Id::AddNoHashPrefetchItem, 0, 0, {{7, 2, 1, 72}, 4}),
    Row("add prefetch item", Id::AddPrefetchItem, 0, 0, {{7, 2, 1, 72}, 4}),
    Row("collect prefetch items", Id::CollectPrefetchItems, 0, 0, {{7, 2, 1, 72}, 4}),
    Row("execute prefetch plug-in", Id::ExecutePrefetchPlugIn, 0, 0, {{7, 2, 1, 72}, 4}),
    Row("end prefetch block", Id::EndPrefetchBlock, 1, 0, {{7, 2, 1, 72}, 4}),
    Row("exit", Id::Exit, 1, 1, {{8, 0, 0, 0}, 4}),
    Row("quarantine", Id::Quarantine, 1, 0, {{9, 5, 5, 0}, 4}),
    Row("reset a2a agent", Id::ResetA2AAgent, 1, 0, {{9, 5, 5, 0}, 4}),
    Row("agent interface", Id::AgentInterface, 1, 0, {{9, 5, 5, 0}, 4}),
    Row("binary name delete", Id::BinaryNameDelete, 0, 0, {{9, 5, 5, 0}, 4}),
    Row("binary name copy", Id::BinaryNameCopy, 0, 0, {{9, 5, 5, 0}, 4}),
    Row("binary name move", Id::BinaryNameMove, 0, 0, {{9, 5, 5, 0}, 4}),
    Row("binary name folder create", Id::BinaryNameFolderCreate, 0, 0, {{9, 5, 5, 0}, 4}),
    Row("binary name folder delete", Id::BinaryNameFolderDelete, 0, 0, {{9, 5, 5, 0}, 4}),
    Row("plugin store", Id::PluginStore, 1, 1, {{10, 0, 0, 0}, 4}),
};
static_assert(kRows.size() == 95);

}  // namespace

ActionCommandTable ActionCommands::Table() { return kRows; }

const ActionCommandRow* ActionCommands::FindForLine(UText line) { return ActionKeywordTable::FindPrefix(kRows, line); }

bool ActionCommands::IdOfKeyword(UText text, ActionCommandId& id) { return ActionKeywordTable::Match(kRows, text, id); }

UText ActionCommands::KeywordOf(ActionCommandId id) {
  for (const ActionCommandRow& row : kRows)
    if (row.id == id) return row.keyword;
  return UText(std::string_view("unknown"));
}
