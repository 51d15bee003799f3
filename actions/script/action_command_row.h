// The command table as the parser sees it: one row per action-script keyword with its command
// id, the flag that lets the keyword lookup select it, two class marks and the lowest agent
// version that knows the command. The parser searches whatever table it is given, in order.
#pragma once

#include <cstdint>
#include <span>

#include "platform/text_range.h"
#include "relevance/types/version.h"

// Every command id of the action-script language; 81 is not used.
enum class ActionCommandId : std::uint32_t {
  None = 0,
  Delete = 1,
  Copy = 2,
  Move = 3,
  RegSet = 4,
  RegDelete = 5,
  TarnelDelete = 6,
  EnableGathering = 7,
  PauseWhile = 8,
  TarnelClose = 9,
  TarnelRestore = 10,
  BrowseTo = 11,
  Dos = 12,
  Run = 13,
  Wait = 14,
  Script = 15,
  Open = 16,
  Download = 17,
  AppendFile = 18,
  Unsubscribe = 19,
  SiteForceEvaluation = 20,
  SiteGatherSchedulePublisher = 21,
  SiteGatherScheduleManual = 22,
  SiteGatherScheduleDisable = 23,
  SiteGatherScheduleSeconds = 24,
  ContinueIf = 25,
  Comment = 26,
  SetClock = 27,
  Restart = 28,
  Shutdown = 29,
  ActionLockIndefinite = 30,
  ActionUnlock = 31,
  ActionLockUntil = 32,
  ActionRequiresRestart = 33,
  ActionMayRequireRestart = 34,
  ActionRequiresLogin = 35,
  ActionParameterQuery = 36,
  Setting = 37,
  SettingDelete = 38,
  AdministratorAdd = 39,
  AdministratorDelete = 40,
  AdministrativeRightsEnable = 41,
  AdministrativeRightsDisable = 42,
  RunDetached = 43,
  WaitDetached = 44,
  RelaySelect = 45,
  ArchiveNow = 46,
  Extract = 47,
  Utility = 48,
  DownloadAs = 49,
  DownloadNowAs = 50,
  If = 51,
  ElseIf = 52,
  Else = 53,
  EndIf = 54,
  Parameter = 55,
  CreateFileUntil = 56,
  Prefetch = 57,
  CustomSiteSubscribe = 58,
  CustomSiteUnsubscribe = 59,
  RunHidden = 60,
  WaitHidden = 61,
  ActionUsesWow64Redirection = 62,
  RegSet64 = 63,
  RegDelete64 = 64,
  Script64 = 65,
  ActionLaunchPreferenceLowPriority = 66,
  ActionLaunchPreferenceNormalPriority = 67,
  NotifyClient = 68,
  BeginPrefetchBlock = 69,
  AddNoHashPrefetchItem = 70,
  AddPrefetchItem = 71,
  EndPrefetchBlock = 72,
  CollectPrefetchItems = 73,
  ExecutePrefetchPlugIn = 74,
  Exit = 75,
  FolderCreate = 76,
  FolderDelete = 77,
  Override = 78,
  ActionLogCommand = 79,
  ActionLogAll = 80,
  ClientRestart = 82,
  ActionUsesFileEncoding = 83,
  Quarantine = 84,
  AgentInterface = 85,
  ResetA2AAgent = 86,
  BinaryNameDelete = 87,
  BinaryNameCopy = 88,
  BinaryNameMove = 89,
  BinaryNameFolderCreate = 90,
  BinaryNameFolderDelete = 91,
  RegKeyDelete = 92,
  RegKeyDelete64 = 93,
  PluginStore = 94,
  ClientCertificateRefresh = 95,
  Subscribe = 96,
};

struct ActionCommandRow {
  UText keyword;  // lower case, words separated by one blank
  ActionCommandId id = ActionCommandId::None;
  std::uint8_t enabled = 1;  // 0 hides the row from the keyword lookup
  std::uint8_t markA = 0;
  std::uint8_t markB = 0;
  VersionComponents minimumVersion;
};

// A keyword that begins another keyword must stand after it: the lookup takes the first row
// whose keyword begins the line.
using ActionCommandTable = std::span<const ActionCommandRow>;

namespace ActionKeywordTable {
// The first enabled row whose keyword equals the beginning of `line` ignoring case (a row with
// an empty keyword matches any line); null when none does.
const ActionCommandRow* FindPrefix(ActionCommandTable table, UText line);
// The id of the first row whose keyword equals the whole of `text` ignoring case, enabled or
// not; an empty text matches only an empty keyword.
bool Match(ActionCommandTable table, UText text, ActionCommandId& id);
}  // namespace ActionKeywordTable
