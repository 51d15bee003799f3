// The headers of one content item as its on-demand evaluation reads them: the relevance
// expressions by kind (applicability, targeting, expiration, failure) into four guards, the
// content type, and the action settings in fixed buffers and integers. Header names are
// compared byte for byte with their lower-case forms. The decision at the end of the headers
// is made from what is collected here.
#pragma once

#include <cstdint>

#include "data/streams/message_receiver.h"
#include "data/streams/retry_period_maker.h"
#include "settings/guard_receiver.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/integer_maker.h"
#include "xml/mime/structured_field.h"

class AdviceItem;
class InspectorContext;

// The outcome of evaluating one item's headers.
struct RelevanceResult {
  bool relevant = false;
  bool reused = false;
  std::uint32_t stamp[4] = {0, 1, 1, 1};
  bool continueReading = true;
  bool actionPath = false;
  bool failed = false;
  bool expired = false;
  bool hasRetryDelay = false;
  bool runToCompletion = false;
  bool continueOnError = false;
  bool applicable = false;
  bool newlyApplicable = false;
  bool groupSubAction = false;
  bool clearChildren = false;
  std::uint64_t bodyPosition = 0;
  std::int32_t contentType = 0x7000;
  std::uint32_t itemIndex = 0;
  AdviceItem* item = nullptr;
};

// Evaluates the headers of the item at `index` of the content-item list into `result`,
// and its containers when it is relevant. MessageFileError (the content file's) when the
// item cannot be read; an interrupted evaluation (ControlAction) passes after a log line.
void EvaluateRelevantMessage(RelevanceResult& result, std::uint32_t index, AdviceItem& item);
// A fresh result for the item at `index`, its stored state as the starting point.
void InitialiseRelevanceResult(RelevanceResult& result, std::uint32_t index, AdviceItem& item);

class RelevantMessageFields : public MessageReceiver {
 public:
  enum Kind { Applicability = 1, Targeting = 2, Expiration = 3, Failure = 4 };

  RelevantMessageFields(InspectorContext* context, RelevanceResult& result);
  // The background walk traces each expression it evaluates; an evaluation on demand is traced
  // by its caller.
  void TraceSteps(bool on) { traceSteps_ = on; }

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  // The guard of an "x-relevant-when" clause of the current kind. A failure clause counts as
  // classified, the sub-action rule's, only when `subActionRule` is set.
  DataReceiver& RelevanceClause(bool subActionRule);
  void EndOfHeader(StreamOffset end) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

  GuardReceiver& Guard(Kind kind) { return guards_[kind - 1]; }
  Kind CurrentKind() const { return kind_; }
  const ContentTypeReceiver& ContentType() const { return contentType_; }
  UText ComponentType() const { return componentType_.Text(); }
  UText SuccessCriteria() const { return successCriteria_.Text(); }
  UText ReportCriteria() const { return reportCriteria_.Text(); }
  UText GroupErrorPolicy() const { return groupErrorPolicy_.Text(); }
  UText ActionEndTime() const { return actionEndTime_.Text(); }
  UText SiteContext() const { return siteContext_.Text(); }
  std::uint32_t RetryLimit() const { return retryLimit_; }
  std::uint32_t TryLimit() const { return tryLimit_; }
  std::uint32_t UseUTC() const { return useUTC_; }
  std::uint32_t Offer() const { return offer_; }
  std::int64_t RetryDelay() const { return retryDelay_; }
  bool TargetingReceived() const { return targetingReceived_; }
  bool ExpirationReceived() const { return expirationReceived_; }
  bool FailureReceived() const { return failureReceived_; }
  // Failure expressions that came through "x-relevant-when" under the kind Failure.
  bool FailureClassified() const { return failureClassified_; }

 private:
  // The decision at the end of the headers (relevant_message.cpp).
  void Decide();
  // `step` names the trace of the evaluation when steps are traced.
  bool Holds(Kind kind, const char* step);
  bool ApplicabilityWithReuse(const char* step);
  void PlainEvaluation();
  void ActionPath(bool targeted);

  GuardReceiver guards_[4];
  Kind kind_ = Applicability;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker contentTypeField_;
  BufferFiller filler_;
  IntegerMaker integers_;
  ActionRetryPeriodMaker retryPeriod_;
  InlineBuffer<32> componentType_;
  InlineBuffer<32> classification_;
  InlineBuffer<32> reportCriteria_;
  InlineBuffer<32> successCriteria_;
  InlineBuffer<32> groupErrorPolicy_;
  InlineBuffer<31> actionEndTime_;
  InlineBuffer<1024> siteContext_;
  std::uint32_t retryLimit_ = 0;
  std::uint32_t tryLimit_ = 0;
  std::uint32_t useUTC_ = 0;
  std::uint32_t offer_ = 0;
  std::int64_t retryDelay_ = 0;
  bool targetingReceived_ = false;
  bool expirationReceived_ = false;
  bool failureReceived_ = false;
  bool failureClassified_ = false;
  bool classifying_ = false;
  bool traceSteps_ = false;
  RelevanceResult& result_;
};
