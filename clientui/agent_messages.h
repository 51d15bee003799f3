// The agent's messages to the client, read from their parsed elements into plain records.
// Each reader fills a freshly made record; a conversion failure leaves by its exception with
// the fields read before it already set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "relevance/datetime/date_time.h"
#include "xml/xml_element.h"

struct ActionRequestRecord {
  std::uint64_t id = 0;
  std::optional<DateTime> deadline;
  std::optional<std::string> preview, preActionMessage, sourceActionTitle, metaData;
  std::string title, shortDescription;
  bool cancellable = false, shutdown = false, restart = false, includedCommand = false;
  bool forceRun = false, requestSave = false, useCannedStrings = false;
  std::uint64_t contentID = 0;
  std::string siteURL;
  std::vector<std::string> actionTags;
};

struct MessageRequestRecord {
  std::string title, message, actionState;
  bool isCompletionMessage = false;
  std::optional<std::int64_t> timeout;  // microseconds
  std::uint64_t id = 0;
};

struct SupportFileRecord {
  std::string fileName, subFolder;  // UTF-8 names
  std::string content;              // the file's bytes in Base64
};

// Fields whose value the agent always sends start as false or 0.
struct InitialUISettingsRecord {
  std::int64_t remindInterval = 0;  // microseconds
  std::optional<DateTime> remindTime;
  std::uint32_t historyMode = 0;
  std::optional<std::int64_t> maxHistoryAge;
  std::uint32_t techHistoryMode = 0;
  std::optional<std::int64_t> maxTechHistoryAge;
  std::uint32_t balloonMode = 1, trayMode = 2;
  bool hasMainDialog = true, allowSnooze = true, alwaysTopmost = false, displaySingleActionSummary = true;
  bool useLocale = false, persistRunningMessage = false, topmostRunningMessage = false;
  std::int64_t idleThreshold = 0;  // microseconds
  bool useActivityTracking = false, actionRunningTray = false;
  std::optional<std::string> initialTabID;
  bool hideProgressTab = false;
  std::uint32_t mainDialogMinWidth = 0, mainDialogMinHeight = 0;
  std::optional<std::string> selfServiceApp;
  std::uint32_t ssaV2Mode = 0;
  bool ssaV3Enable = false;
};

struct InitializationInfoRecord {
  std::vector<SupportFileRecord> supportFiles;
  FileLocation baseDirectory;
  InitialUISettingsRecord initialUISettings;
};

// Children named `name`, last one wins; the destination is unchanged when there is none.
void ReadChildText(const XMLElement& parent, const char* name, std::string& out);
void ReadChildBool(const XMLElement& parent, const char* name, bool& out);
// NotANumeral, or NumeralTooLarge beyond 32 (64) bits.
void ReadChildUInt32(const XMLElement& parent, const char* name, std::uint32_t& out);
// The destination is unchanged when there is no such child; a malformed duration fails.
void FindChildDuration(const XMLElement& parent, const char* name, std::int64_t& out);
void ReadChildId(const XMLElement& parent, const char* name, std::uint64_t& out);
// Optional destinations become empty when there is no such child.
void ReadChildOptionalText(const XMLElement& parent, const char* name, std::optional<std::string>& out);
void ReadChildOptionalDuration(const XMLElement& parent, const char* name, std::optional<std::int64_t>& out);
// NoTimeZone for a text that names no zone.
void ReadChildOptionalDateTime(const XMLElement& parent, const char* name, std::optional<DateTime>& out);

void ReadActionRequest(const XMLElement& element, ActionRequestRecord& out);
// Appends the Tag children; several ActionTags elements add up.
void ReadActionTags(const XMLElement& element, std::vector<std::string>& out);
void ReadMessageRequest(const XMLElement& element, MessageRequestRecord& out);
void ReadInitializationInfo(const XMLElement& element, InitializationInfoRecord& out);
// Appends one record per SupportFiles child, in document order.
void ReadSupportFiles(const XMLElement& element, std::vector<SupportFileRecord>& out);
void ReadSupportFile(const XMLElement& element, SupportFileRecord& out);
void ReadInitialUISettings(const XMLElement& element, InitialUISettingsRecord& out);
