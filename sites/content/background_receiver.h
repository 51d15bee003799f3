// The background walk's reader of a content file whose items are in the content-item list:
// as each message streams past it collects the relevance clauses and the action settings,
// decides from evaluation periods and the saved resume offset whether the item is due,
// evaluates it in the order targeting, failure, expiration, applicability and stores the
// outcome in the item. It also decides whether the file may be side-lined (all its items not
// relevant for reasons that still hold). BackgroundPeriods is the walk's period bookkeeping:
// per file the last evaluation start, its offset and the pass's start; the greatest common
// divisors of the periods met. Main thread only; one background receiver at a time.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "sites/content/advice_list_receiver.h"
#include "sites/content/evaluation_resume_state.h"
#include "sites/content/relevant_message_fields.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/integer_maker.h"

// The background walk needs no more of the file: the rest is skipped.
struct SkipMessageFile : DebuggableException {};

namespace BackgroundPeriods {
inline constexpr std::int64_t kMinimumPeriod = 1000000;

// A file's evaluation starts: its last evaluation time, the pass's start and the file's offset.
void StartLoop(std::int64_t lastEvaluation, std::int64_t evaluationStart, std::int64_t offset);
void RecordLoopElapsed(std::int64_t elapsed);
// A period met in the file (raised to a second); the due divisor takes those whose boundary
// lies between the pass's start and the loop's elapsed time.
void NotePeriod(std::int64_t period);
bool IsDue(std::int64_t period);
std::int64_t AllPeriodsDivisor();
std::int64_t DuePeriodsDivisor();
}  // namespace BackgroundPeriods

class EasyBackgroundReceiver : public AdviceListReceiver {
 public:
  EasyBackgroundReceiver(AdviceList& list, EvaluationResumeState& resume);

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset end) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

  AdviceListReceiver& SetTarget(MessageFile& file) override;
  // The value goes to the relevance engine, under the applicability guard's engine context.
  void SetEvaluationBudget(std::int64_t value) override;
  // True at the end of a file whose items may all be side-lined.
  bool EvaluationAllowed() override { return sideLine_; }
  // Notes where the file's items end: the end of its first item, extended over the items of
  // the same file that follow it in the list.
  void FileStarting() override;

  const SideLinedState& SideLined() const { return sideLinedState_; }
  std::uint32_t FileItemsEnd() const { return fileItemsEnd_; }

 private:
  bool IsDeleted(std::uint32_t index) const;
  void Evaluate(AdviceItem& item, std::uint32_t index, StreamOffset bodyStart, bool groupHeader, bool group);
  void UpdateSideLine(bool group, bool skip, const AdviceItem& item, const std::uint32_t stamp[4]);
  // Each guard is reset once the item's evaluation is done. One that cannot be is an engine
  // failure: it is logged and recorded, and the rest of the file is skipped (SkipMessageFile).
  void ResetGuards(const AdviceItem& item);

  EvaluationResumeState& resume_;
  RelevanceResult result_;
  RelevantMessageFields fields_;
  BufferFiller filler_;
  IntegerMaker integers_;
  InlineBuffer<32> tarnelId_, childPeriod_, period_, minimumVersion_, include_;
  std::uint32_t suppressReporting_ = 0;
  bool relevanceSeen_ = false;
  bool applicabilityCollected_ = false;
  bool anyHeader_ = false;
  bool sideLine_ = false;
  std::uint32_t fileItemsEnd_ = 0;
};
