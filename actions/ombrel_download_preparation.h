// Letting Ombrel see an action's download list before the itemized download request goes to
// the relay: every download that peers can share (one with a hash and its algorithm) becomes a
// file entry of the Ombrel core and is asked for; a later call notices a changed list and
// registers it again, and otherwise lets the core say whether the action's peer downloads are
// settled. The core stays ignorant of actions: this adapter reads the download items and talks
// to the core through its table operations. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "actions/downloads/download_item.h"
#include "agent/peers/ombrel.h"
#include "agent/peers/ombrel_file_entry.h"

// The core's table operations the preparation uses.
class OmbrelActionTables {
 public:
  virtual ~OmbrelActionTables() = default;
  virtual std::uint32_t GetActionDownloadState(std::uint64_t actionId) = 0;
  virtual void SetActionDownloadState(std::uint64_t actionId, std::uint32_t state) = 0;
  virtual void RegisterActionDownload(std::uint64_t actionId) = 0;
  virtual std::uint32_t GetActionFileCount(std::uint64_t actionId) = 0;
  virtual void CountUnshareableFile(std::uint64_t actionId) = 0;
  virtual std::vector<std::string> CollectActionFileHashes(std::uint64_t actionId) = 0;
  virtual void ClearActionFiles(std::uint64_t actionId) = 0;
  virtual void AskForFile(const OmbrelFileEntry& entry, std::uint64_t actionId) = 0;
  virtual bool StepActionDownload(std::uint64_t actionId) = 0;
};

// The tables of one Ombrel core (TheOmbrel() in the agent).
class OmbrelCoreTables : public OmbrelActionTables {
 public:
  explicit OmbrelCoreTables(Ombrel& core) : core_(core) {}

  std::uint32_t GetActionDownloadState(std::uint64_t actionId) override { return core_.GetActionDownloadState(actionId); }
  void SetActionDownloadState(std::uint64_t actionId, std::uint32_t state) override {
    core_.SetActionDownloadState(actionId, state);
  }
  void RegisterActionDownload(std::uint64_t actionId) override { core_.RegisterActionDownload(actionId); }
  std::uint32_t GetActionFileCount(std::uint64_t actionId) override { return core_.GetActionFileCount(actionId); }
  void CountUnshareableFile(std::uint64_t actionId) override { core_.CountUnshareableFile(actionId); }
  std::vector<std::string> CollectActionFileHashes(std::uint64_t actionId) override {
    return core_.CollectActionFileHashes(actionId, true);
  }
  void ClearActionFiles(std::uint64_t actionId) override { core_.ClearActionFiles(actionId); }
  void AskForFile(const OmbrelFileEntry& entry, std::uint64_t actionId) override { core_.AskForFile(entry, actionId); }
  bool StepActionDownload(std::uint64_t actionId) override { return core_.StepActionDownload(actionId); }

 private:
  Ombrel& core_;
};

// A download peers can share: it names its hash algorithm and a hash other than "null".
bool IsShareableDownload(const DownloadItem& item);

class OmbrelDownloadPreparation {
 public:
  explicit OmbrelDownloadPreparation(OmbrelActionTables& tables) : tables_(tables) {}

  // True once the core reports every file of the action decided; always false on the first
  // call for an action. A failure while registering raises ErrorPreparingDownloadRequestPostFile.
  bool PrepareActionDownload(std::uint64_t actionId, const DownloadList& downloads);
  // Replaces the action's registrations; true when at least one download was shareable. The
  // registrations made before a failing item remain.
  bool RegisterActionFiles(std::uint64_t actionId, const DownloadList& downloads);
  // The list no longer matches what is registered for the action.
  bool HaveActionFilesChanged(std::uint64_t actionId, const DownloadList& downloads);

 private:
  OmbrelActionTables& tables_;
};
