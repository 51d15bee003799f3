#include "sites/gather/gathered_files.h"

#include <memory>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/platform_hooks.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/site_file_kind.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/content/advice_list.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/merge_receivers.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_buffer.h"
#include "sites/gather/site_sync_state.h"
#include "sites/site.h"
#include "sites/std_file_list.h"

namespace Gather {
namespace {

// A file the gather failed to read back into the list.
struct MergeFailed : DebuggableException {};

// What this computer's files refused (a folder that takes no write, a thing of the wrong kind
// that could not go aside) says nothing of the site's content: the gather fails with the
// file's text, the site keeps what it has and the gather is tried again at its pace. Only
// content that cannot be read as content is the site's data corrupted.
TransferStatus LocalFailure(const std::string& cause) {
  return TransferStatus(TransferStatus::LocalFileError, UText(cause));
}

bool IsContentFile(const FileLocation& location) { return SiteFileKind::OfFileName(location.Name()) == SiteFileKind::Qvf; }

MessageFile* FileRecord(Site& site, const FileLocation& location) {
  return static_cast<MessageFile*>(site.FindItemByLocation(location));
}

// The notation file (".dat", or ".tmp" while notations are carried over) of a listed or loaded
// content file lives beside it and is not a file of the list.
bool IsNotationFileOf(Site& site, const STDFileList& list, const std::string& name) {
  if (name.size() < 5) return false;
  const std::string suffix = name.substr(name.size() - 4);
  if (suffix != ".dat" && suffix != ".tmp") return false;
  const std::string stem = name.substr(0, name.size() - 4);
  return list.Find(stem) || FileRecord(site, FileLocation(site.SiteFolder(), UText(stem)));
}

class Passes {
 public:
  Passes(SiteSyncState& state, bool& contentChanged, NotationHolder& holder)
      : state_(state), site_(state.site), changed_(contentChanged), holder_(holder) {}

  // Reads a content file into the list through the holder; on failure the file's items leave
  // the list and MergeFailed carries `failureText` on.
  void Merge(MessageFile& file, std::uint32_t& count, const std::string& failureText) {
    if (count++ % 16 == 15) NotationFileBuffer::FlushIfEnabled();
    AdviceList& list = state_.list ? *state_.list : AdviceList::Instance();
    try {
      MergeAdvisoryReceiver receiver(holder_, list, file);
      ReadAdviceFile(receiver);
    } catch (...) {
      LogSiteStatus(site_, UText(failureText + file.location.DisplayText()));
      BackgroundEvaluationSuspension suspension(BackgroundEvaluation::Existing());
      list.RemoveFileItems(file, false);
      throw;
    }
  }

  void RemoveFiles(const std::vector<FileLocation>& candidates) {
    if (candidates.empty()) return;
    LogSiteStatus(site_, UText("Gather::SyncSiteByFile deleting files - count: " + std::to_string(candidates.size())));
    for (const FileLocation& location : candidates) {
      if (MessageFile* file = FileRecord(site_, location)) {
        LogPathDebug(UText("Gather removing deleted file of "), location);
        BackgroundEvaluationSuspension suspension(BackgroundEvaluation::Existing());
        // The holder takes the file's record out of the site when it commits.
        List().RemoveFileItems(*file, false);
        file->RealClose();
        changed_ = true;
      }
      // A stray file with no record is deleted unread: items read from it would stay listed
      // for a file that is gone.
      StoredDoor::Delete(StoredRow::SiteContentFile, location);
      changed_ = true;
    }
  }

  void ReplaceFiles(std::vector<FileListEntry>& files) {
    if (files.empty()) return;
    LogSiteStatus(site_, UText("Gather::SyncSiteByFile merging files - count: " + std::to_string(files.size())));
    std::uint32_t merged = 0;
    for (const FileListEntry& entry : files) {
      const auto [target, staged] = Place(entry);
      MessageFile* file = FileRecord(site_, target);
      if (file) {
        changed_ = true;
        BackgroundEvaluationSuspension suspension(BackgroundEvaluation::Existing());
        file->SetProblematic(true);
        file->RealClose();
      }
      StoredDoor::Move(StoredRow::SiteStagedFile, staged, StoredRow::SiteContentFile, target);
      if (!file) continue;
      LogPathDebug(UText("Gather merging changes from file"), target);
      List().RemoveFileItems(*file, false);
      file->damaged = false;
      file->toldGone = false;
      file->SetUnlisted(false);
      file->SetSideLined(false);
      file->ClearEvaluation();
      Merge(*file, merged, "Gather::SyncSiteByFile error merging data problematic ");
    }
    files.clear();
  }

  void AddFiles(std::vector<FileListEntry>& files) {
    if (files.empty()) return;
    LogSiteStatus(site_, UText("Gather::SyncSiteByFile adding files - count: " + std::to_string(files.size())));
    std::uint32_t merged = 0;
    for (const FileListEntry& entry : files) {
      const auto [target, staged] = Place(entry);
      StoredDoor::Move(StoredRow::SiteStagedFile, staged, StoredRow::SiteContentFile, target);
      if (!target.Exists() || !IsContentFile(target) || FileRecord(site_, target)) continue;
      // None when the notation file of that location is still registered to another record.
      std::unique_ptr<MessageFile> created = MessageFile::Create(site_, target);
      if (!created) continue;
      site_.MarkChanged();
      MessageFile& file = static_cast<MessageFile&>(*site_.AdoptItem(std::move(created)));
      changed_ = true;
      BackgroundEvaluationSuspension suspension(site_.EvaluationMarked() ? BackgroundEvaluation::Existing() : nullptr);
      file.SetProblematic(true);
      LogPathDebug(UText("Gather adding new file "), target);
      file.SetUnlisted(false);
      Merge(file, merged, "Gather::SyncSiteByFile error merging data2 problematic ");
    }
    files.clear();
  }

 private:
  // An entry's file in the content folder and its staged copy.
  std::pair<FileLocation, FileLocation> Place(const FileListEntry& entry) const {
    const std::string path = entry.LocalPath();
    return {FileLocation::ChildNamed(site_.SiteFolder(), UText(path)),
            FileLocation::ChildNamed(state_.stagingFolder, UText(path))};
  }
  AdviceList& List() { return state_.list ? *state_.list : AdviceList::Instance(); }

  SiteSyncState& state_;
  Site& site_;
  bool& changed_;
  NotationHolder& holder_;
};

}  // namespace

TransferStatus SyncSiteByFile(SiteSyncState& state, const STDFileList& list, bool& contentChanged,
                              const CommitHook& commitHook, const NotationHolder::RemainingCallback& notationCallback,
                              const StagingFetch& fetch, std::vector<FileListEntry>& missing,
                              std::vector<FileListEntry>& changed) {
  Site& site = state.site;
  TransferStatus status(TransferStatus::UndefinedError, UText());
  if (fetch) {
    status = fetch(missing);
    if (!status.IsSuccess()) return status;
    status = fetch(changed);
    if (!status.IsSuccess()) return status;
  }

  // Files of the content folder the new list does not name.
  std::vector<FileLocation> candidates;
  std::uint32_t seen = 0;
  // A name that is no text comes in its byte form: no entry of the list names it, so it goes.
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::SiteFolder, site.SiteFolder(), loop, UText(), true);
  for (; loop.HasCurrent(); loop.Advance()) {
    if (++seen % 16 == 0) ClientCpuBudget::Check();
    const FileEntry& entry = loop.Current();
    if (!entry.status.ShowsRegularFile() || IsReservedSiteFileName(entry.location)) continue;
    const std::string name = entry.location.Name().text;
    if (IsNotationFileOf(site, list, name)) continue;
    const FileListEntry* listed = list.Find(name);
    // What the stored-things rule set aside is kept for whoever looks into it.
    if (!listed && StoredInventory::IsSetAsideName(name)) continue;
    if (!listed || !SameStoredName(listed->LocalPath(), name)) candidates.push_back(entry.location);
  }

  bool processingAction = false;
  TransferStatus hooked = commitHook ? commitHook(list, site, processingAction) : TransferStatus(0, UText());
  if (processingAction) EvaluationManager::Instance().SetProcessingAction();
  if (!hooked.IsSuccess()) return hooked;

  NotationHolder holder;
  // Each pass gives the budget a turn before its first file and every 256th.
  std::uint32_t pushed = 0;
  for (const FileLocation& location : candidates) {
    if (pushed++ % 256 == 0) ClientCpuBudget::Check();
    if (MessageFile* file = FileRecord(site, location); file && IsContentFile(location)) holder.PushItemRemoved(*file);
  }
  pushed = 0;
  for (const FileListEntry& entry : changed) {
    if (pushed++ % 256 == 0) ClientCpuBudget::Check();
    if (MessageFile* file = FileRecord(site, FileLocation::ChildNamed(site.SiteFolder(), UText(entry.LocalPath()))))
      holder.PushItem(*file);
  }
  ClientCpuBudget::Check();
  holder.MarkCommit();

  const char* stage = "0";
  try {
    // The notation buffer follows the process's switch for the passes and is flushed at their end.
    NotationBufferScope buffer(NotationFileBuffer::IsEnabled());
    Passes passes(state, contentChanged, holder);
    stage = "1";
    passes.RemoveFiles(candidates);
    stage = "10";
    passes.ReplaceFiles(changed);
    stage = "50";
    passes.AddFiles(missing);
    stage = "100";
    NotationFileBuffer::FlushIfEnabled();
    stage = "101";
    holder.TransferRemaining(ClientDirectories::SiteDeletedLocation(UText(site.Name())), notationCallback);
    if (contentChanged) {
      SiteCounter::Bump(nullptr);
      // Items of the cycle under way were judged against content that is gone.
      EvaluationManager::NoteCycleDisturbed();
    }
    stage = "105";
    ClientCpuBudget::Check();
    buffer.End();
  } catch (const FileIOError& e) {
    LogMessage(UText(std::string("Gather::SyncSiteByFile caught FileIOError (") + stage + ") " + DescribeFileError(e)));
    return LocalFailure(e.GetMessage().ToStdString());
  } catch (const ContentFileError& e) {
    LogMessage(UText(std::string("Gather::SyncSiteByFile caught DebuggableException (") + stage + ") " + e.what()));
    if (!e.LocalCause().empty()) return LocalFailure(e.LocalCause());
    return TransferStatus(26, UText());
  } catch (const DebuggableException& e) {
    LogMessage(UText(std::string("Gather::SyncSiteByFile caught DebuggableException (") + stage + ") " + e.what()));
    return TransferStatus(26, UText());
  } catch (...) {
    LogMessage(UText(std::string("Gather::SyncSiteByFile Unhandled exception (") + stage + ")"));
    return TransferStatus(26, UText());
  }
  return TransferStatus(TransferStatus::Success, UText());
}

}  // namespace Gather
