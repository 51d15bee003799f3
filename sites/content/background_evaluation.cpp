/*
 * Walks the files of the sites marked for evaluation in time-limited slices. A file goes through
 * the merge chain when its stamp differs from the recorded one or its items are out of the list,
 * and through the evaluating chain otherwise. ReadSome drives this: StartSiteLoop and
 * StartFileLoop choose the place, OpenCurrentFile chooses the chain, AdvanceDataLoop feeds one
 * chunk and FinishDataLoop closes the file. A merged file stays current, so it is opened a second
 * time to be evaluated. Stop saves the place in the resume slot, which a later pass uses up, and
 * ReadSome does nothing until as many Resets have followed.
 */
#include "sites/content/background_evaluation.h"

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/deferred_action.h"
#include "relevance/engine/inspector_caches.h"
#include "relevance/engine/inspector_context.h"
#include "settings/guard_receiver.h"
#include "sites/content/advice_list.h"
#include "sites/content/content_item_cache.h"
#include "sites/content/content_services.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_file.h"
#include "sites/site.h"
#include "sites/site_data_list.h"

namespace {

std::unique_ptr<BackgroundEvaluation>& TheController() {
  // The list's holder is made first, so that at exit it goes after the controller, whose
  // receivers leave the list when they are destroyed.
  static const bool listHolderFirst = (AdviceList::Existing(), true);
  (void)listHolderFirst;
  // Stays empty until Instance fills it, so Existing can answer null without building a
  // controller.
  static std::unique_ptr<BackgroundEvaluation> controller;
  return controller;
}

// Zero doubles as "not known yet", so ComputerIdFingerprint evaluates again for as long as the
// word is zero.
std::uint32_t& CachedComputerIdWord() {
  static std::uint32_t word = 0;
  return word;
}

// The evaluation time of the file being evaluated, for the level-2000 timing lines.
std::int64_t fileEvaluationTime = 0;

BackgroundAdviceEvaluation::ReadInAgainNotice readInAgainNotice = nullptr;

// The cast is unchecked: the walk relies on a site's items being MessageFile objects, here and in
// NextFile.
MessageFile* FirstMessageFile(Site& site) { return static_cast<MessageFile*>(site.FirstItem()); }

// A null site or file is logged as an empty name, so Stop can log a point that has no current
// file.
UText NameOf(const Site* site) { return site ? UText(site->Name()) : UText(); }
UText NameOf(const MessageFile* file) { return file ? UText(file->fileName) : UText(); }

// The port that times and throttles the walk's evaluations: the one of the context they are
// evaluated in. Between two evaluations no inspector context is current on this thread.
TimingInspectorInterrupterPort* EvaluationTimingPort() {
  // Null when the context is not a timing port; ReadSome then charges the whole elapsed time to
  // the file.
  return dynamic_cast<TimingInspectorInterrupterPort*>(AdviceListHooks::Instance().EvaluationContext());
}

void LogFileStatus(MessageFile& file, const std::string& text) {
  if (file.site) LogSiteStatus(*file.site, UText(text + file.fileName));
}

}  // namespace

// The target is set before the reset, and the line maker is put at offset 0 before FileStarting,
// so the receiver hears of the start with its file known and the chain ready.
void AdviceFileReaderChain::StartFile(MessageFile& file) {
  receiver_.SetTarget(file);
  receiver_.Reset();
  lines_.Begin(0);
  receiver_.FileStarting();
}

void AdviceFileReaderChain::Finish() {
  lines_.End();
  receiver_.FileCompleted();
}

BackgroundAdviceEvaluation::BackgroundAdviceEvaluation(AdviceList& list, AdviceFileReaderChain& background,
                                                       AdviceFileReaderChain& merge, std::vector<char>& buffer,
                                                       EvaluationResumeState& resume, const Stopwatch& clock)
    : list_(list), resume_(resume), background_(background), merge_(merge), buffer_(buffer), clock_(clock) {}

void BackgroundAdviceEvaluation::ZeroOffsets() { resume_.resumeOffset = resume_.currentOffset = 0; }

// Moves the pointer only. The offsets and state_ still describe the old file until the caller
// resets them. At the last file file_ becomes null, which ReadSome takes as the end of the site.
void BackgroundAdviceEvaluation::NextFile() {
  if (file_) file_ = static_cast<MessageFile*>(file_->next);
}

// Feeds the expression to a GuardReceiver by hand, as if it had been read from a file, and keeps
// one word of the resulting position. IsNonTargeted compares that word with what a file's
// evaluation collected.
std::uint32_t BackgroundAdviceEvaluation::ComputerIdFingerprint() {
  std::uint32_t& word = CachedComputerIdWord();
  if (word != 0) return word;
  try {
    GuardReceiver guard(AdviceListHooks::Instance().EvaluationContext());
    guard.Begin();
    guard.Receive(UText("computer id"));
    guard.End();
    guard.EvaluateWithPosition();
    word = guard.Position().keyFlags;
  } catch (...) {
    // Tried again at the next comparison.
  }
  return word;
}

void BackgroundAdviceEvaluation::SetReadInAgainNotice(ReadInAgainNotice notice) { readInAgainNotice = notice; }

// Runs only as a pass begins. The first call finds the watch stopped and just starts it; later the
// stamps are reset at the first pass that begins after more than 86400 * 1000000 microseconds, one
// day.
void BackgroundAdviceEvaluation::StampCheck() {
  if (stampWatch_.IsRunning() && stampWatch_.Elapsed() > stampInterval_) {
    list_.ResetItemStamps();
    stampWatch_.Reset();
  }
  if (!stampWatch_.IsRunning()) stampWatch_.Start();
}

// The budget is compared only after a chunk has been handled, so a slice can overrun it by the
// time that chunk took. The slice also ends early when a pass ends or a file is passed over
// instead of opened.
void BackgroundAdviceEvaluation::ReadSome(std::int64_t budget) {
  if (suspendCount != 0) return;
  if (restartPending) {
    restartPending = false;
    // Each pass sees the computer as it is now: the date, the zone and whatever the inspector
    // caches held is judged stale afresh; the stored results' stamps then tell what changed.
    ExpireInspectorCaches(AdviceListHooks::Instance().EvaluationContext(), 0);
    StampCheck();
    site_ = SiteList::Head();
    StartSiteLoop();
    return;
  }
  Stopwatch slice;
  slice.Start();
  try {
    for (;;) {
      if (!site_) {
        // Every site has been visited. The next slice sees the flag and starts again from the head
        // of the site list.
        restartPending = true;
        return;
      }
      if (!file_) {
        LogEvaluationCompleteForSite(NameOf(site_));
        ++site_->statistics.numberOfEvaluations;
        site_ = site_->Next();
        if (!StartSiteLoop()) return;
        continue;
      }
      // An earlier slice stopped between two files, with file_ already on the one to visit next.
      if (state_ == BetweenFiles) {
        if (!StartFileLoop()) return;
        continue;
      }
      // CompleteFile sets state_ back to BetweenFiles, so the kind of visit has to be kept here to
      // tell a finished merge from a finished evaluation below.
      const State remembered = state_;
      TimingInspectorInterrupterPort* port = EvaluationTimingPort();
      for (;;) {
        // An empty file has nothing remaining from the start: it skips the feeding and goes
        // straight to FinishDataLoop.
        if (loop_ && loop_->Remaining() != 0) {
          Stopwatch window;
          window.Start();
          if (port) port->ResetEvaluationTimers();
          AdvanceDataLoop();
          // Time the port excludes is not charged: a window of 900 microseconds with 200 excluded
          // adds 700 to the site and to the file.
          const std::int64_t charged = window.Elapsed() - (port ? port->ExcludedTime() : 0);
          if (site_) site_->statistics.totalEvaluationTime += charged;
          fileEvaluationTime += charged;
        }
        // True only for a file not targeted at this computer, which is now deleted instead of
        // being scheduled again.
        if (FinishDataLoop()) {
          HandleNonTargeted();
          return;
        }
        // CloseCurrentFile clears both pointers, so a Stop made while the chunk was evaluated
        // leaves nothing to continue with.
        if (!site_ || !file_) return;
        if (!fileOpen_) break;
        if (slice.Elapsed() > budget) return;
      }
      // The file's data ended.
      if (slice.Elapsed() > budget) {
        // file_ still points at the merged file, so the next slice opens it again and evaluates
        // it.
        if (remembered == Merging) return;
        if (ProblematicFilesCleared()) restartPending = true;
        NextFile();
        ZeroOffsets();
        state_ = BetweenFiles;
        return;
      }
      if (remembered == Merging) {
        state_ = BetweenFiles;
        if (!StartFileLoop()) return;
        continue;
      }
      // Has to come before NextFile, because it clears the mark of the file that file_ points to.
      const bool cleared = ProblematicFilesCleared();
      NextFile();
      ZeroOffsets();
      if (cleared) {
        restartPending = true;
        return;
      }
      if (restartPending) return;
      state_ = BetweenFiles;
      if (!StartFileLoop()) return;
    }
  } catch (const ControlAction&) {
    // The position is saved and the file closed; the suspension count stays as it was.
    if (!stopped) {
      Stop();
      // With no suspension there is no Reset to come that would clear the flag, and the next
      // controller Stop would then close the file without saving its position.
      if (suspendCount == 0) stopped = false;
    } else {
      CloseCurrentFile();
    }
    throw;
  } catch (const SkipMessageFile&) {
    HandleSkip();
  } catch (const MessageFileError&) {
    HandleFileError();
  }
}

// When the last problematic mark goes while a resume point is waiting, no file is opened here: the
// next slice begins a new pass, which can then go to that point.
void BackgroundAdviceEvaluation::MoveOn() {
  if (ProblematicFilesCleared()) restartPending = true;
  NextFile();
  ZeroOffsets();
  state_ = BetweenFiles;
  if (!restartPending) StartFileLoop();
}

void BackgroundAdviceEvaluation::MoveOnFromFailedFile() {
  // The failed file keeps its problematic mark: the next passes visit it in problematic mode.
  NextFile();
  ZeroOffsets();
  state_ = BetweenFiles;
  StartFileLoop();
}

void BackgroundAdviceEvaluation::HandleNonTargeted() {
  // Kept because the walk must step off the file before NonTargetedFile takes it out of the site;
  // afterwards its link to the next file can't be relied on.
  MessageFile* finished = file_;
  CompleteFile();
  if (ProblematicFilesCleared()) restartPending = true;
  NextFile();
  if (finished && site_) NonTargetedFile(*finished, *site_);
}

// Handles a file whose receiver asked to leave the rest unread. An evaluated file is treated as if
// read to its end: side-lined if possible, scheduled and recorded as in sync. A file being merged
// is only closed.
void BackgroundAdviceEvaluation::HandleSkip() {
  if (!file_) return;
  MessageFile& file = *file_;
  if (fileOpen_ && state_ == Evaluating) {
    if (BackgroundReceiver().EvaluationAllowed()) {
      // Asked before side-lining, since a non-targeted file is deleted and has no state worth
      // keeping.
      if (IsNonTargeted()) {
        HandleNonTargeted();
        return;
      }
      if (SideLineCanHold()) SideLine(file, "BackgroundAdviceEvaluation SkipMessageFile optimization of ");
    }
    RecordSchedule(file);
    file.FileInSync(opened_);
    CompleteFile();
  } else if (fileOpen_) {
    CompleteFile();
  }
  MoveOn();
}

void BackgroundAdviceEvaluation::HandleFileError() {
  if (!file_) return;
  MessageFile& file = *file_;
  LogFileStatus(file, "BackgroundAdviceEvaluation::ReadSome doing problematic of ");
  list_.RemoveFileItems(file, true);
  file.SetUnlisted(true);
  if (fileOpen_) CompleteFile();
  // A mark that StartFileLoop cleared in this visit is not set again; otherwise a file that keeps
  // failing would hold the whole walk in problematic mode.
  if (!markClearedThisVisit_) file.SetProblematic(true);
  MoveOnFromFailedFile();
}

// Exactly one entry must have been collected. A file that depends on the computer id and on
// something else has two and is not non-targeted, whatever the site.
bool BackgroundAdviceEvaluation::IsNonTargeted() {
  const SideLinedState& state = BackgroundReceiver().SideLined();
  return state.Count() == 1 && SideLinedState::ToPath(state.At(0)).keyFlags == ComputerIdFingerprint() && site_ &&
         site_->IsMasterActionSite();
}

// A side-line with nothing recorded to hold never holds: the next visit would read the file
// again and side-line it again, a status line each time, for a file that has nothing to skip.
bool BackgroundAdviceEvaluation::SideLineCanHold() { return BackgroundReceiver().SideLined().Count() != 0; }

// Copies the collected state into the file, so that later passes can ask StillHolds and go past
// the file without opening it. Its items leave the list in the meantime.
void BackgroundAdviceEvaluation::SideLine(MessageFile& file, const char* logText) {
  const SideLinedState& collected = BackgroundReceiver().SideLined();
  file.SetSideLined(true);
  // Entries of an earlier side-lining must not mix with the new ones, since the state is tested as
  // a whole.
  file.sideLinedState.Clear();
  for (std::size_t i = 0; i < collected.Count(); ++i) file.sideLinedState.Add(collected.At(i));
  LogFileStatus(file, logText);
  list_.RemoveFileItems(file, true);
  file.SetUnlisted(true);
  LogSidelinedFile(file.location);
}

void BackgroundAdviceEvaluation::RecordSchedule(MessageFile& file) {
  file.RecordEvaluation(fileEvaluationTime, evaluationStart_, BackgroundPeriods::AllPeriodsDivisor());
}

// False means that a file was passed over at opening and the slice should end. True means either
// that a file is open or that there is none left, which the caller sees from site_ and file_.
bool BackgroundAdviceEvaluation::StartSiteLoop() {
  EvaluationResumeSlot& slot = resume_.Current();
  // Problematic files come first: the walk jumps to the next marked site that has one, and a saved
  // resume point waits until the count is zero.
  if (MessageFiles::ProblematicCount() != 0) {
    while (site_ && (!site_->EvaluationMarked() || MessageFiles::ProblematicCount(*site_) == 0)) site_ = site_->Next();
    if (!site_) return true;
  } else if (!slot.IsEmpty()) {
    if (!site_) return true;
    Site* found = nullptr;
    // The saved site may have been deleted since, so its address is only compared with the sites
    // still in the list and nothing is read through it before a match.
    for (Site* each = SiteList::Head(); each; each = each->Next()) {
      if (each == slot.site) {
        found = each;
        break;
      }
      LogEvaluationResumeSkipSite(NameOf(each));
    }
    if (found && found->EvaluationMarked()) {
      site_ = found;
      LogEvaluationResumingAtSite(NameOf(found));
      // Clearing the site but leaving the file tells StartFileLoop that this is the saved site and
      // that the saved file is still to be found in it.
      slot.site = nullptr;
    } else if (found) {
      // The slot is kept, so the resume point is tried again at a later site loop; for now the
      // walk goes on from site_.
      LogEvaluationResumePostponed(NameOf(found));
    } else {
      LogEvaluationResumeAtSiteLoopStart();
      slot.site = nullptr;
      slot.file = nullptr;
    }
  }
  while (site_ && !site_->EvaluationMarked()) site_ = site_->Next();
  if (!site_) return true;
  file_ = FirstMessageFile(*site_);
  ZeroOffsets();
  return StartFileLoop();
}

bool BackgroundAdviceEvaluation::StartFileLoop() {
  resume_.resumeOffset = 0;
  markClearedThisVisit_ = false;
  if (!site_) return true;
  EvaluationResumeSlot& slot = resume_.Current();
  // Holds only after StartSiteLoop has reached the saved site and cleared slot.site, and never
  // while problematic files are being visited.
  if (MessageFiles::ProblematicCount() == 0 && slot.file && !slot.site) {
    MessageFile* saved = slot.file;
    while (file_ && file_ != saved) {
      LogEvaluationResumeSkip(NameOf(file_));
      NextFile();
      ZeroOffsets();
    }
    bool resumed = false;
    if (file_) {
      try {
        // An equal address does not prove that it is the same file, so location and date must
        // match too, and its items must be in the list and its content unchanged. Otherwise the
        // site is walked from its first file.
        resumed = file_->location.Compare(slot.location) == 0 && file_->date == slot.modificationTime &&
                  !file_->damaged && !file_->Unlisted() && !file_->FileChanged();
      } catch (const MessageFileError&) {
        resumed = false;
      }
    }
    if (resumed) {
      // Only noted in resume_, which the background receiver was built with; nothing here moves
      // the reading itself.
      resume_.resumeOffset = slot.offset;
      slot.file = nullptr;
      LogEvaluationResumingAtFile(NameOf(file_));
    } else {
      LogEvaluationResumeAtFileLoopStart();
      file_ = FirstMessageFile(*site_);
      slot.file = nullptr;
      ZeroOffsets();
    }
  }
  // Taken once before the search, so marks cleared inside the loop do not change which files it
  // passes over.
  const bool problematicMode = MessageFiles::ProblematicCount() != 0;
  while (file_) {
    MessageFile& file = *file_;
    if (file.sideLined) {
      // StillHolds works in the list's evaluation context, so the list's position is saved first
      // and put back on both branches.
      EvaluationPosition saved;
      list_.SaveEvaluationPosition(saved, site_->Record(), 0xFFFFFFFFu, 1);
      const bool holds = ClientSettings::GetResourceEnableSideLineOptimization() &&
                         file.sideLinedState.StillHolds(AdviceListHooks::Instance().EvaluationContext());
      if (holds) {
        file.SetProblematic(false);
        list_.RestoreEvaluationPosition(saved);
        NextFile();
        ZeroOffsets();
        continue;
      }
      // Its items left the list when it was side-lined; this mark makes OpenCurrentFile merge them
      // in again before they are evaluated.
      file.SetUnlisted(true);
      LogUnsidelinedFile(file.location);
      file.SetSideLined(false);
      file.sideLinedState.Clear();
      list_.RestoreEvaluationPosition(saved);
    }
    // Its real content is fetched again first; its items keep their notations meanwhile.
    if (file.damaged || (problematicMode && !file.problematic)) {
      NextFile();
      ZeroOffsets();
      continue;
    }
    // Visits one to three keep the mark. The fourth raises the count to 4, clears the mark and
    // still reads the file, but a failure in that visit no longer makes it problematic.
    if (file.problematic && ++file.problematicVisits > 3) {
      file.SetProblematic(false);
      markClearedThisVisit_ = true;
    }
    break;
  }
  if (!file_) return true;
  return OpenCurrentFile();
}

bool BackgroundAdviceEvaluation::GoneFromItsName(MessageFile& file) {
  static const char kRoutine[] = "BackgroundAdviceEvaluation::StartFileLoop";
  // What stands there of another kind, or refused to the agent, goes aside by the rule, whose
  // line names the path: a second line would tell the same thing.
  FileLocation aside;
  StoredInventory::Prepare(StoredRow::SiteContentFile, file.location, 0777, &aside);
  if (aside.IsEmpty()) {
    if (ExistsWithoutFollowing(file.location)) return false;
    // Once damaged, or set aside as it was read, the file was told already.
    if (!file.damaged && !file.toldGone && !StoredInventory::WasSetAside(file.location))
      NotationFile::MarkDamaged(file, kRoutine, "missing");
  }
  // Told: readers that find the name empty say no more. Fetched again by its gather, not read
  // in again by the walk.
  file.toldGone = true;
  file.AwaitRefetch();
  return true;
}

// On true the file is open and one chain has been started on it. On false file_ already points at
// the next file and state_ is BetweenFiles, so callers need not advance.
bool BackgroundAdviceEvaluation::OpenCurrentFile() {
  MessageFile& file = *file_;
  if (GoneFromItsName(file)) {
    // A copy the open-file cache still holds is not the file at the name any more.
    file.RealClose();
    NextFile();
    ZeroOffsets();
    state_ = BetweenFiles;
    return false;
  }
  try {
    file.Open();
    fileOpen_ = true;
    resume_.currentOffset = 0;
    loop_.reset();
    // The open file first: a write landing between the two looks like a change at the name.
    openedFile_ = file.StampOfOpenFile();
    opened_ = file.StampOnDisk();
    loop_.emplace(MutableUText(buffer_.data(), buffer_.size()), file.Path(), 0);
    // Two cases lead to a merge: the stamp differs from the recorded one, or it agrees but the
    // items are out of the list. Only a file with neither is evaluated.
    bool merge = false;
    readingInAgain_ = false;
    if (!(opened_ == file.Recorded())) {
      // A file no gather wrote that is not what its site's list says is not new content: its
      // items keep their notations, it is not evaluated, and the site's gather fetches it again.
      // Something of another kind put there as it was opened is the rule's, as before the open.
      const bool gone = GoneFromItsName(file);
      if (gone || NotationFile::MarkIfDamaged(file, "BackgroundAdviceEvaluation::StartFileLoop")) {
        state_ = BetweenFiles;
        CompleteFile();
        if (gone) file.RealClose();
        NextFile();
        ZeroOffsets();
        return false;
      }
      if (!file.Unlisted()) {
        LogFileStatus(file, "BackgroundAdviceEvaluation::StartFileLoop noticed changes to ");
        list_.RemoveFileItems(file, true);
        file.SetUnlisted(true);
      }
      merge = true;
    } else if (file.Unlisted()) {
      merge = true;
      // Taken out when its reading failed, not for a change of its bytes.
      readingInAgain_ = file.problematic;
    }
    if (merge) {
      file.ClearEvaluation();
      merge_.StartFile(file);
      state_ = Merging;
    } else {
      evaluationStart_ = clock_.Elapsed();
      BackgroundPeriods::RecordLoopElapsed(evaluationStart_);
      BackgroundPeriods::StartLoop(file.evaluationTime2, evaluationStart_, file.evaluationDelay);
      // Needs the StartLoop call above, which sets the times of this file. A problematic file is
      // evaluated whether it is due or not.
      if (!file.problematic && !BackgroundPeriods::IsDue(file.evaluationTime3)) {
        if (fileOpen_) CompleteFile();
        NextFile();
        ZeroOffsets();
        state_ = BetweenFiles;
        return false;
      }
      if (GetDebugMessageLevel() >= 2000) {
        fileEvaluationTime = 0;
        EmitKindIfVerbose2000(UText(file.problematic ? "Evaluate unprocessed file" : "Evaluate file"),
                              UText(site_->Name() + "/" + file.fileName));
      }
      fileEvaluationTime = 0;
      background_.StartFile(file);
      state_ = Evaluating;
    }
    // Cleared when a merge starts, not when it ends. Stop, LeaveChangedFile and HandleFileError
    // therefore set it again when they break a merge off, so that the next visit merges anew.
    file.SetUnlisted(false);
    return true;
  } catch (const ControlAction&) {
    // Not a failure of the file: ReadSome saves the position for it, and the file must not be
    // marked problematic.
    throw;
  } catch (...) {
    if (fileOpen_) CompleteFile();
    LogFileStatus(file, "BackgroundAdviceEvaluation::StartFileLoop exception making problematic of ");
    list_.RemoveFileItems(file, true);
    file.SetUnlisted(true);
    if (!markClearedThisVisit_) file.SetProblematic(true);
    NextFile();
    ZeroOffsets();
    state_ = BetweenFiles;
    return false;
  }
}

void BackgroundAdviceEvaluation::FeedChain(const std::function<void()>& feed) {
  // The receivers evaluate the site's content with the site as the current site.
  const CurrentSiteScope currentSite(site_ ? site_->Record() : nullptr);
  try {
    feed();
  } catch (const DeferredAction&) {
    throw;
  } catch (const SkipMessageFile&) {
    throw;
  } catch (const MessageFileError&) {
    throw;
  } catch (...) {
    // Content the readers cannot take (bad MIME, offsets past 4 GiB) makes the file problematic
    // rather than ending the evaluation.
    TurnIntoMessageFileError(*file_, "AdvanceDataLoop");
  }
}

void BackgroundAdviceEvaluation::AdvanceDataLoop() {
  // A chunk read after another writer changed the file may hold its bytes, not the items'.
  if (!(file_->StampOfOpenFile() == openedFile_)) return LeaveChangedFile();
  FeedChain([&] { ActiveChain().Receive(loop_->Chunk()); });
  try {
    // Done only after the chain has taken the chunk; FinishDataLoop acts once nothing remains.
    loop_->Consume();
  } catch (...) {
    TurnIntoMessageFileError(*file_, "AdvanceDataLoop");
  }
}

// Records neither schedule nor stamp and leaves file_ where it is. ReadSome sees the file closed,
// then opens the same one again after a merge or goes to the next after an evaluation.
void BackgroundAdviceEvaluation::LeaveChangedFile() {
  MessageFile& file = *file_;
  if (state_ == Merging) {
    merge_.Invalidate();
    list_.RemoveFileItems(file, true);
    file.SetUnlisted(true);
  }
  CompleteFile();
  ZeroOffsets();
}

// When it returns true the file is still open, and HandleNonTargeted has to complete it. In the
// other cases with all data read, the file is closed here.
bool BackgroundAdviceEvaluation::FinishDataLoop() {
  if (!fileOpen_ || !loop_ || loop_->Remaining() != 0 || state_ == BetweenFiles) return false;
  MessageFile& file = *file_;
  // Read now because CompleteFile resets state_ before the notice is sent.
  const bool readInAgain = state_ == Merging && readingInAgain_;
  if (state_ == Merging) {
    FeedChain([&] { merge_.Finish(); });
  } else {
    FeedChain([&] { background_.Finish(); });
    if (BackgroundReceiver().EvaluationAllowed()) {
      try {
        if (IsNonTargeted()) return true;
        if (SideLineCanHold()) SideLine(file, "BackgroundAdviceEvaluation::FinishDataLoop side line file ");
      } catch (...) {
        // The file is still recorded, synchronised and completed.
      }
    }
    RecordSchedule(file);
  }
  // Uses the stamp taken at opening, not a fresh one, so a write made during the reading still
  // shows as a change at the next visit.
  file.FileInSync(opened_);
  CompleteFile();
  if (readInAgain && readInAgainNotice) readInAgainNotice(file);
  return false;
}

// Keeps file_, so the caller can still step on from it. The timing line comes first because it
// depends on state_ still being Evaluating; a second call releases nothing, as fileOpen_ is then
// false.
void BackgroundAdviceEvaluation::CompleteFile() {
  if (state_ == Evaluating && GetDebugMessageLevel() >= 2000 && file_ && site_)
    EmitKindIfVerbose2000(UText("Complete file"), UText(site_->Name() + "/" + file_->fileName + ": " +
                                                        std::to_string(fileEvaluationTime) + " microseconds"));
  if (file_ && fileOpen_) file_->ReleaseUse();
  fileOpen_ = false;
  loop_.reset();
  background_.Invalidate();
  merge_.Invalidate();
  state_ = BetweenFiles;
}

// Drops the walk's place entirely. The next slice starts a pass at the list head, and only a
// filled resume slot leads it back. The chains are invalidated here too, for when no file was
// open.
void BackgroundAdviceEvaluation::CloseCurrentFile() {
  if (file_ && fileOpen_) CompleteFile();
  background_.Invalidate();
  merge_.Invalidate();
  BackgroundReceiver().SetEvaluationBudget(0);
  site_ = nullptr;
  file_ = nullptr;
  ZeroOffsets();
  state_ = BetweenFiles;
  restartPending = true;
}

void BackgroundAdviceEvaluation::Stop() {
  stopped = true;
  EvaluationResumeSlot& slot = resume_.Current();
  // A resume point not used up yet is not overwritten by the place where the walk happens to be
  // now.
  if (site_ && slot.IsEmpty()) {
    slot.site = site_;
    slot.file = file_;
    // A nonzero resumeOffset with the same location and date means that this visit was itself a
    // resumed one, so the older offset stays: with slot.offset 5000 and currentOffset 1200, 5000
    // is kept.
    const bool keep = file_ && resume_.resumeOffset != 0 && slot.location.Compare(file_->location) == 0 &&
                      slot.modificationTime == file_->date;
    if (!keep) {
      slot.location = file_ ? file_->location : FileLocation();
      slot.modificationTime = file_ ? file_->date : 0;
      slot.offset = resume_.currentOffset;
    }
    LogEvaluationStopPoint(NameOf(site_), NameOf(file_), slot.offset, resume_.processingAction);
  }
  // A merge is not resumed halfway: the items it added go, and the file is marked unlisted so that
  // it is merged from its start.
  if (state_ == Merging && file_) {
    LogFileStatus(*file_, "BackgroundAdviceEvaluation::Stop file merge ");
    merge_.Invalidate();
    state_ = BetweenFiles;
    list_.RemoveFileItems(*file_, true);
    file_->SetUnlisted(true);
  }
  // Must follow the saving above, since it clears site_ and file_.
  CloseCurrentFile();
}

// The caller has already moved file_ on, so the walk continues from there at the end. The items go
// and the file is closed before it is deleted; a failed deletion is only logged, and the file
// leaves the site all the same.
void BackgroundAdviceEvaluation::NonTargetedFile(MessageFile& file, Site& site) {
  LogSiteStatus(site, UText("BackgroundAdviceEvaluation NonTargetedFile optimization of " + file.fileName));
  if (auto* services = dynamic_cast<OmittedFileServices*>(&SiteContentServices::Instance()))
    services->ListOf(site).Insert(UText(file.fileName));
  list_.RemoveFileItems(file, true);
  file.RealClose();
  try {
    StoredDoor::Delete(StoredRow::SiteContentFile, file.location);
  } catch (const std::exception&) {
    LogMessage(UText("BackgroundAdviceEvaluation could not delete " + file.location.DisplayText()));
  }
  file.RemoveFromSite();
  ZeroOffsets();
  state_ = BetweenFiles;
  StartFileLoop();
}

// True only when this call cleared the last mark and a resume point is waiting. A count going from
// 2 to 1 gives false, and so does 1 to 0 with an empty slot.
bool BackgroundAdviceEvaluation::ProblematicFilesCleared() {
  const std::uint32_t before = MessageFiles::ProblematicCount();
  if (file_) file_->SetProblematic(false);
  if (before == 0 || MessageFiles::ProblematicCount() != 0 || resume_.Current().IsEmpty()) return false;
  if (resume_.processingAction) resume_.actionRestart = true;
  return true;
}

BackgroundEvaluation& BackgroundEvaluation::Instance() {
  std::unique_ptr<BackgroundEvaluation>& controller = TheController();
  if (!controller) {
    ContentServices::Install();
    controller = std::make_unique<BackgroundEvaluation>(AdviceList::Instance());
    BackgroundEvaluationSeam::Install(controller.get());
  }
  return *controller;
}

BackgroundEvaluation* BackgroundEvaluation::Existing() { return TheController().get(); }

void BackgroundEvaluation::StopExisting() {
  if (BackgroundEvaluation* controller = Existing()) controller->Stop();
}

void BackgroundEvaluation::ResetExisting() {
  if (BackgroundEvaluation* controller = Existing()) controller->Reset();
}

BackgroundEvaluation::BackgroundEvaluation(AdviceList& list)
    : list_(list),
      buffer_(1024),
      backgroundReceiver_(list, resume_),
      backgroundChain_(backgroundReceiver_),
      mergeReceiver_(list),
      mergeChain_(mergeReceiver_) {
  resume_.Attach();
  // The walk keeps references to the chains, the buffer, resume_ and clock_, so it is made after
  // them and must be destroyed before them.
  runner_ = std::make_unique<BackgroundAdviceEvaluation>(list, backgroundChain_, mergeChain_, buffer_, resume_, clock_);
  clock_.Reset();
  clock_.Start();
}

BackgroundEvaluation::~BackgroundEvaluation() {
  // An exception must not leave a destructor, so a failed clearing is dropped and the walk is
  // still closed.
  try {
    ClearAll();
  } catch (...) {
  }
  if (runner_) runner_->CloseCurrentFile();
  runner_.reset();
}

// Differs from PassComplete only when there is no walk: this one then answers true, the other
// false.
bool BackgroundEvaluation::RunnerFlag() { return runner_ ? runner_->restartPending : true; }
bool BackgroundEvaluation::PassComplete() const { return runner_ ? runner_->restartPending : false; }
bool BackgroundEvaluation::IsSuspended() const { return !runner_ || runner_->suspendCount != 0; }
bool BackgroundEvaluation::IsMerging() const {
  return runner_ && runner_->CurrentState() == BackgroundAdviceEvaluation::Merging;
}

void BackgroundEvaluation::RunSlice() { RunSlice(EvaluationManager::Instance().WorkSliceTimer().WorkMicroseconds()); }

void BackgroundEvaluation::RunSlice(std::int64_t budget) {
  if (runner_) runner_->ReadSome(budget);
}

// Only the first of nested calls saves the position; a later one just closes whatever is open. The
// count goes up in both cases, so each call needs its own Reset.
void BackgroundEvaluation::Stop() {
  if (!runner_) return;
  if (!runner_->stopped)
    runner_->Stop();
  else
    runner_->CloseCurrentFile();
  ++runner_->suspendCount;
}

// A call without a matching Stop is ignored, which keeps the unsigned count from wrapping. After
// two Stops the first Reset leaves 1 and the walk stays suspended; the second reaches 0 and clears
// stopped.
void BackgroundEvaluation::Reset() {
  if (!runner_ || runner_->suspendCount == 0) return;
  if (--runner_->suspendCount == 0) runner_->stopped = false;
}

// Forgets the saved positions in all slots. A file being read is not closed, and the walk goes on
// from where it is.
void BackgroundEvaluation::Restart() {
  LogEvaluationResumeStateReset();
  resume_.resumeOffset = resume_.currentOffset = 0;
  for (EvaluationResumeSlot& slot : resume_.slots) slot.Reset();
}

void BackgroundEvaluation::ClearAll() {
  // Closes the current file and clears the walk's pointers first, since the site they point into
  // may be among those deleted below.
  BackgroundEvaluationSuspension suspension(*this);
  NotationCache::Instance().DropAll();
  ContentItemCache::Instance().DropAll();
  SiteList::DeleteUnmarked();
}

void BackgroundEvaluation::DeleteSite(Site* site) {
  // Makes the walk let go of the site before it is deleted. Instance builds the controller if
  // there is none yet.
  BackgroundEvaluationSuspension suspension(Instance());
  try {
    Site::Delete(site);
  } catch (...) {
  }
}

void BackgroundEvaluation::Shutdown() {
  std::unique_ptr<BackgroundEvaluation>& controller = TheController();
  if (!controller) return;
  controller->ClearAll();
  {
    // The inner scope ends the suspension while the controller still exists, because its
    // destructor calls Reset on it.
    BackgroundEvaluationSuspension suspension(*controller);
    Sites::DeleteAll();
  }
  // Taken back before the controller is destroyed, so that the evaluation manager is not left with
  // a pointer to it.
  BackgroundEvaluationSeam::Install(nullptr);
  controller.reset();
}
