// Background content evaluation: keeps the content items of every loaded site evaluated. The
// walk goes site by site, file by file, through the bytes of each file, and feeds each file to
// the merge receiver (which rebuilds a changed file's items in the list) or to the background
// receiver (which evaluates the items as their text streams past). The evaluation manager runs
// it in slices with a time budget; each slice continues where the previous one stopped. Code
// that changes sites, actions or caches under the walk suspends it with nested Stop and Reset;
// the first Stop saves the position and the walk resumes there after the last Reset.
// BackgroundEvaluation is the controller, BackgroundAdviceEvaluation the walk. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "agent/core/evaluation_manager.h"
#include "data/files/file_reading_loop.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "sites/content/background_receiver.h"
#include "sites/content/content_services.h"
#include "sites/content/evaluation_resume_state.h"
#include "sites/content/merge_receivers.h"
#include "sites/content/message_file.h"
#include "settings/stopwatch.h"

class AdviceList;
class MessageFile;
class Site;
class TimingInspectorInterrupterPort;

// One receiver's reading chain: raw bytes into lines, lines into messages, messages into it.
class AdviceFileReaderChain {
 public:
  explicit AdviceFileReaderChain(AdviceListReceiver& receiver)
      : receiver_(receiver), messages_(receiver), lines_(messages_) {}

  // The receiver's target becomes the file; the chain starts at offset 0.
  void StartFile(MessageFile& file);
  void Receive(UText bytes) { lines_.Receive(bytes); }
  // The last line, then the receiver's end of the file.
  void Finish();
  // The receiver forgets the positions it saved for the file.
  void Invalidate() { receiver_.InvalidateOffsets(); }
  AdviceListReceiver& Receiver() { return receiver_; }

 private:
  AdviceListReceiver& receiver_;
  MessageMaker messages_;
  LineMaker lines_;
};

class BackgroundAdviceEvaluation {
 public:
  enum State : std::uint32_t { Evaluating = 0, Merging = 1, BetweenFiles = 2 };

  BackgroundAdviceEvaluation(AdviceList& list, AdviceFileReaderChain& background, AdviceFileReaderChain& merge,
                             std::vector<char>& buffer, EvaluationResumeState& resume, const Stopwatch& clock);

  void ReadSome(std::int64_t budget);
  // Saves the position (unless saved already) and closes the current file.
  void Stop();
  void CloseCurrentFile();

  std::uint32_t suspendCount = 0;
  bool stopped = false;
  bool restartPending = true;

  State CurrentState() const { return state_; }
  Site* CurrentSite() const { return site_; }
  MessageFile* CurrentFile() const { return file_; }

  // The third word of the stamp of "computer id", 0 until it could be evaluated.
  static std::uint32_t ComputerIdFingerprint();

  // Told of a file whose items, taken out of the list when its reading failed, are read in
  // again from the same bytes (once that reading is complete): its results were acknowledged for
  // items the list lost in between. Null for none.
  using ReadInAgainNotice = void (*)(MessageFile& file);
  static void SetReadInAgainNotice(ReadInAgainNotice notice);

 private:
  bool StartSiteLoop();
  bool StartFileLoop();
  bool OpenCurrentFile();
  // Whether the file is no longer at its name for the walk to read (removed, its folder gone,
  // or something the rule set aside stood there): it is then marked damaged, told once, and
  // its site's gather is asked to fetch it again; its items keep their notations meanwhile.
  bool GoneFromItsName(MessageFile& file);
  void AdvanceDataLoop();
  // The file changed under the visit: nothing more is taken from it now, and what a merge took
  // from it goes again; its next visit reads it anew.
  void LeaveChangedFile();
  // Runs `feed` on a chain; a failure other than the walk's own signals becomes the file's.
  void FeedChain(const std::function<void()>& feed);
  bool FinishDataLoop();
  void CompleteFile();
  void NonTargetedFile(MessageFile& file, Site& site);
  bool ProblematicFilesCleared();
  void StampCheck();
  void NextFile();
  void ZeroOffsets();
  // The file may be side-lined: whether it is in fact not targeted at this computer (its one
  // fingerprint is the computer id's in an action site).
  bool IsNonTargeted();
  bool SideLineCanHold();
  void SideLine(MessageFile& file, const char* logText);
  void RecordSchedule(MessageFile& file);
  void HandleNonTargeted();
  void HandleSkip();
  void HandleFileError();
  // To the next file after one the walk is done with.
  void MoveOn();
  // To the next file after one that failed while it was read.
  void MoveOnFromFailedFile();
  AdviceFileReaderChain& ActiveChain() { return state_ == Merging ? merge_ : background_; }
  EasyBackgroundReceiver& BackgroundReceiver() { return static_cast<EasyBackgroundReceiver&>(background_.Receiver()); }

  AdviceList& list_;
  Site* site_ = nullptr;
  MessageFile* file_ = nullptr;
  bool fileOpen_ = false;
  std::optional<FileReadingLoop> loop_;
  // The current file as the visit found it at its name, and the open file as it was then: each
  // chunk is taken only while the open file is still so.
  ContentFileStamp opened_, openedFile_;
  std::int64_t stampInterval_ = 86400ll * 1000000;
  std::int64_t evaluationStart_ = 0;
  EvaluationResumeState& resume_;
  State state_ = BetweenFiles;
  AdviceFileReaderChain& background_;
  AdviceFileReaderChain& merge_;
  std::vector<char>& buffer_;
  const Stopwatch& clock_;
  Stopwatch stampWatch_;
  bool markClearedThisVisit_ = false;
  // The merge under way reads in again the items of a file that did not change.
  bool readingInAgain_ = false;
};

class BackgroundEvaluation : public BackgroundEvaluationPort {
 public:
  // The process's controller, built on first use for the content-item list; it also becomes
  // the evaluation manager's background evaluation and installs the content services.
  static BackgroundEvaluation& Instance();
  static BackgroundEvaluation* Existing();
  // Stop and Reset of the controller when there is one.
  static void StopExisting();
  static void ResetExisting();
  // Suspends, deletes the site, resumes; never raises.
  static void DeleteSite(Site* site);
  // Clears, deletes every site and destroys the controller.
  static void Shutdown();

  explicit BackgroundEvaluation(AdviceList& list);
  ~BackgroundEvaluation() override;
  BackgroundEvaluation(const BackgroundEvaluation&) = delete;
  BackgroundEvaluation& operator=(const BackgroundEvaluation&) = delete;

  // The evaluation manager's view.
  bool RunnerFlag() override;
  bool IsFinished() override { return IsSuspended(); }
  // One slice with the manager's work budget.
  void RunSlice() override;
  void SetProcessingAction(bool value) override { resume_.processingAction = value; }
  void Stop() override;
  void Reset() override;
  void Restart() override;

  void RunSlice(std::int64_t budget);
  void SetEvaluationBudget(std::int64_t value) { backgroundReceiver_.SetEvaluationBudget(value); }
  bool IsSuspended() const;
  bool PassComplete() const;
  bool IsMerging() const;
  // Suspends; drops the free cached notations and messages; deletes the sites not marked to
  // stay; resumes.
  void ClearAll();

  EvaluationResumeState& ResumeState() { return resume_; }
  BackgroundAdviceEvaluation* Runner() { return runner_.get(); }
  EasyBackgroundReceiver& Receiver() { return backgroundReceiver_; }

  std::uint8_t managerBytes[2] = {0, 0};

 private:
  AdviceList& list_;
  std::vector<char> buffer_;
  EvaluationResumeState resume_;
  Stopwatch clock_;
  EasyBackgroundReceiver backgroundReceiver_;
  AdviceFileReaderChain backgroundChain_;
  MergeBackgroundReceiver mergeReceiver_;
  AdviceFileReaderChain mergeChain_;
  std::unique_ptr<BackgroundAdviceEvaluation> runner_;
};

// Nested suspension of the walk for a scope: Stop on entry, Reset on every way out. Without a
// controller (none was made: no walk runs) it does nothing.
class BackgroundEvaluationSuspension {
 public:
  explicit BackgroundEvaluationSuspension(BackgroundEvaluation& controller) : controller_(&controller) {
    controller_->Stop();
  }
  explicit BackgroundEvaluationSuspension(BackgroundEvaluation* controller) : controller_(controller) {
    if (controller_) controller_->Stop();
  }
  ~BackgroundEvaluationSuspension() {
    if (controller_) controller_->Reset();
  }
  BackgroundEvaluationSuspension(const BackgroundEvaluationSuspension&) = delete;
  BackgroundEvaluationSuspension& operator=(const BackgroundEvaluationSuspension&) = delete;

 private:
  BackgroundEvaluation* controller_;
};
