/*
 * Sorts the headers of one content item into guards, text buffers and integers, and starts the
 * relevance decision where the body begins. Begin clears what an earlier item left, HeaderReceiver
 * picks the receiver for each value, and EndOfHeader applies a finished classification, which
 * sends later clauses to another guard. BodyReceiver then calls Decide, which works from what has
 * arrived by then. The results go into the RelevanceResult given to the constructor, which must
 * outlive this object.
 */
#include "sites/content/relevant_message_fields.h"

#include <algorithm>
#include <string_view>

#include "data/streams/ignore_receivers.h"

namespace {

constexpr std::pair<std::string_view, RelevantMessageFields::Kind> kKinds[] = {
    {"Applicability", RelevantMessageFields::Applicability},
    {"Targeting", RelevantMessageFields::Targeting},
    {"Expiration", RelevantMessageFields::Expiration},
    {"Failure", RelevantMessageFields::Failure},
};

}  // namespace

RelevantMessageFields::RelevantMessageFields(InspectorContext* context, RelevanceResult& result)
    : guards_{GuardReceiver(context), GuardReceiver(context), GuardReceiver(context), GuardReceiver(context)},
      contentTypeField_(contentType_),
      result_(result) {}

void RelevantMessageFields::Begin(StreamOffset) {
  for (BufferRecord* buffer : std::initializer_list<BufferRecord*>{&componentType_, &classification_, &reportCriteria_,
                                                                   &successCriteria_, &groupErrorPolicy_,
                                                                   &actionEndTime_, &siteContext_})
    buffer->Clear();
  retryLimit_ = tryLimit_ = useUTC_ = offer_ = 0;
  retryDelay_ = 0;
  targetingReceived_ = expirationReceived_ = failureReceived_ = failureClassified_ = false;
  for (GuardReceiver& guard : guards_) guard.Reset();
  // Clauses before the first classification header therefore count as applicability.
  kind_ = Applicability;
  contentType_.Reset(0);
}

DataReceiver& RelevantMessageFields::HeaderReceiver(StreamOffset, UText name) {
  const std::string_view n = name.View();
  classifying_ = false;
  auto keep = [&](BufferRecord& buffer) -> DataReceiver& {
    filler_.Bind(buffer, BufferFiller::PlainCopy());
    return filler_;
  };
  if (n == "x-relevant-when") return RelevanceClause(true);
  if (n == "x-classify-subsequent-relevance") {
    classifying_ = true;
    return keep(classification_);
  }
  if (n == "x-failed-when") {
    // Fills the same guard as a classified failure clause, but leaves failureClassified_ unset, so
    // PlainEvaluation does not consult it.
    failureReceived_ = true;
    return Guard(Failure);
  }
  if (n == "content-type") return contentTypeField_;
  if (n == "x-action-component-type") return keep(componentType_);
  if (n == "action-retry-limit") return integers_.SetTarget(&retryLimit_);
  if (n == "action-try-limit") return integers_.SetTarget(&tryLimit_);
  if (n == "action-try-delay") {
    retryPeriod_.SetTarget(&retryDelay_);
    return retryPeriod_;
  }
  if (n == "action-end-time") return keep(actionEndTime_);
  if (n == "action-use-utc") return integers_.SetTarget(&useUTC_);
  if (n == "x-success-criteria") return keep(successCriteria_);
  if (n == "x-report-criteria") return keep(reportCriteria_);
  if (n == "x-group-error-policy") return keep(groupErrorPolicy_);
  if (n == "site-context") return keep(siteContext_);
  if (n == "x-offer") return integers_.SetTarget(&offer_);
  return IgnoreDataReceiver::Instance();
}

DataReceiver& RelevantMessageFields::RelevanceClause(bool subActionRule) {
  classifying_ = false;
  // The flags record that a clause was present at all, which lets the decision tell an absent
  // expression from one that does not hold.
  if (kind_ == Targeting) targetingReceived_ = true;
  if (kind_ == Expiration) expirationReceived_ = true;
  if (kind_ == Failure) {
    failureReceived_ = true;
    if (subActionRule) failureClassified_ = true;
  }
  return Guard(kind_);
}

void RelevantMessageFields::EndOfHeader(StreamOffset) {
  // The classification can be read only now, when its value is complete. After "Failure", the next
  // "x-relevant-when" goes to the failure guard; a text that matches no name leaves the current
  // kind in force.
  if (!classifying_) return;
  classifying_ = false;
  const std::string_view text = classification_.Text().View();
  for (const auto& [name, kind] : kKinds)
    if (text == name) kind_ = kind;
  classification_.Clear();
}

LineReceiver& RelevantMessageFields::BodyReceiver(StreamOffset bodyStart) {
  result_.bodyPosition = bodyStart;
  result_.contentType = contentType_.Code();
  // Without an item there is nothing to decide, and only the body position and content type are
  // reported.
  if (result_.item) Decide();
  result_.continueReading = false;
  return IgnoreLineReceiver::Instance();
}

void RelevantMessageFields::End(StreamOffset) { result_.continueReading = false; }
