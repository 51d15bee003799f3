// The records the agent and its user-interface client share beyond the messages themselves:
// the tray and balloon display modes read from their setting texts, the support files (icons,
// pages, translation tables) a starting client is handed with its base folder and its UI
// settings, and the client's look-ups among those files. No agent code: the client links it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"

namespace TrayMode {
inline constexpr std::int32_t kNoTray = 0;
inline constexpr std::int32_t kActionsTray = 1;
inline constexpr std::int32_t kOffersTray = 2;
inline constexpr std::int32_t kAlwaysTray = 3;
}  // namespace TrayMode

namespace BalloonMode {
inline constexpr std::int32_t kNoBalloon = 0;
inline constexpr std::int32_t kHalfBalloon = 1;
inline constexpr std::int32_t kAlwaysBalloon = 2;
}  // namespace BalloonMode

// The first name of the table equal to the text ignoring case; the default (OffersTray,
// HalfBalloon) for an empty or unknown text. Nothing is trimmed.
std::int32_t ParseTrayMode(UText text);
std::int32_t ParseBalloonMode(UText text);

inline constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
inline constexpr std::int64_t kMicrosecondsPerDay = 86'400 * kMicrosecondsPerSecond;

// What a client is configured by; the defaults are those of the settings' own defaults.
struct UISettings {
  std::int64_t remindInterval = 1800 * kMicrosecondsPerSecond;
  std::optional<DateTime> remindTime;
  std::uint32_t historyModeUser = 1;
  std::optional<std::int64_t> historyWindowUser = 30 * kMicrosecondsPerDay;
  std::uint32_t historyModeTech = 3;
  std::optional<std::int64_t> historyWindowTech = 30 * kMicrosecondsPerDay;
  std::int32_t balloonMode = BalloonMode::kHalfBalloon;
  std::int32_t trayMode = TrayMode::kOffersTray;
  bool mainDialogEnabled = false;
  bool allowSnooze = true;
  bool alwaysTopmost = false;
  bool displaySingleActionSummary = true;
  bool localeEnable = true;
  bool persistRunningMessage = false;
  bool actionRunningTopmost = false;
  std::int64_t idleThreshold = 600 * kMicrosecondsPerSecond;
  bool powerHistoryEnabled = false;
  bool actionRunningTray = false;
  std::optional<std::string> initialUITab;
  bool hideProgressTab = false;
  std::uint32_t initialMainDialogWidth = 800;
  std::uint32_t initialMainDialogHeight = 600;
  std::optional<std::string> selfServiceApp;
  std::uint32_t ssaV2Mode = 0;
  bool ssaV3Enable = false;
};

// One file handed to a client. Names are compared in their byte form when they have one.
struct SupportFile {
  FileName fileName;
  // Empty for a file at the top of the base folder.
  FileName folderName;
  // The file's bytes as Base64 lines.
  std::string content;
};

// A file the session chose to hand over, under the name (and folder) the client is to use.
struct SupportFileSource {
  FileLocation file;
  FileName fileName;
  FileName folderName;
};
using SupportFileSources = std::vector<SupportFileSource>;

// The file's name and Base64 content; the file layer's error when it cannot be read.
SupportFile MakeSupportFile(const FileLocation& file, const FileName& folderName = FileName());

// The top-level files, then those of the sub folders, read in the order given; the first file
// that cannot be read stops it with its error.
std::vector<SupportFile> MakeSupportFiles(const SupportFileSources& topLevel, const SupportFileSources& subFolders);

struct InitializationInfo {
  InitializationInfo() = default;
  // The top-level files, then those of the sub folders, in the order given; the base folder
  // is `name` below `parent`. The first file that cannot be read stops it with its error.
  InitializationInfo(const SupportFileSources& topLevel, const SupportFileSources& subFolders,
                     const FileLocation& parent, UText name, const UISettings& settings);
  // The same with the base folder made from a path text.
  InitializationInfo(const SupportFileSources& topLevel, const SupportFileSources& subFolders, UText path,
                     const UISettings& settings);
  // Files read before, for a session that hands the same files to each of its clients.
  InitializationInfo(std::vector<SupportFile> files, UText path, const UISettings& settings);

  // The first top-level file of that name, ignoring case; null when there is none.
  const SupportFile* FindFile(UText name) const;
  const SupportFile* FindClientIcon() const { return FindFile(UText("_clientui.ico")); }
  const SupportFile* FindBrandTable() const { return FindFile(UText("_brand.xlat")); }
  const SupportFile* FindNoSelectionPage() const { return FindFile(UText("_noselection.html")); }
  const SupportFile* FindCurrentDashboard() const { return FindFile(UText("_currentDashboard.html")); }
  const SupportFile* FindCurrentTechnicianPage() const { return FindFile(UText("_currentTechnician.html")); }
  // "_brand<locale>.xlat", else the same for the fallback locale; empty locales are passed over.
  const SupportFile* FindBrandTranslation(UText locale, UText fallback) const;
  // "<locale>.xlat", else the fallback's.
  const SupportFile* FindTranslation(UText locale, UText fallback) const;

  std::vector<SupportFile> supportFiles;
  FileLocation baseDirectory;
  UISettings initialUISettings;

 private:
  const SupportFile* FindTable(UText prefix, UText locale, UText fallback) const;
};
