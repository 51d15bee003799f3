#include "xml/mime/action_field_receiver.h"

#include <algorithm>
#include <iterator>

#include "data/streams/ignore_receivers.h"

namespace {

enum class Field {
  DistributionPeriod, Distributor, IssuerName, Parameter, UI1, AllowPostponeSeconds, AutorunSeconds, ConfirmationMessage,
  DeadlineToRun, EndUserGroup, UIName, ProgressText, ProgressTitle, RemoteConsoles, RequestSave, ShortDescription,
  ActivateWhen, ContentType, LockingExempt, PostActionShutdown, PostActionMessageText, PostActionMessageTitle,
  ShutdownAllowCancel, ShutdownPostponeSeconds, SiteContext, TarnelContext, TrivialAction,
};

struct Entry {
  const char* name;
  Field field;
};

// Sorted byte-wise by name.
constexpr Entry kFields[] = {
    {"action-distribution-period", Field::DistributionPeriod},
    {"action-distributor", Field::Distributor},
    {"action-issuer-name", Field::IssuerName},
    {"action-parameter", Field::Parameter},
    {"action-ui-1", Field::UI1},
    {"action-ui-allow-postpone-seconds", Field::AllowPostponeSeconds},
    {"action-ui-autorun-seconds", Field::AutorunSeconds},
    {"action-ui-confirmation-message", Field::ConfirmationMessage},
    {"action-ui-deadline-to-run", Field::DeadlineToRun},
    {"action-ui-end-user-group", Field::EndUserGroup},
    {"action-ui-name", Field::UIName},
    {"action-ui-progress-text", Field::ProgressText},
    {"action-ui-progress-title", Field::ProgressTitle},
    {"action-ui-remote-consoles", Field::RemoteConsoles},
    {"action-ui-request-save", Field::RequestSave},
    {"action-ui-short-description", Field::ShortDescription},
    {"activate-when", Field::ActivateWhen},
    {"content-type", Field::ContentType},
    {"locking-exempt", Field::LockingExempt},
    {"post-action-shutdown", Field::PostActionShutdown},
    {"post-action-ui-message-text", Field::PostActionMessageText},
    {"post-action-ui-message-title", Field::PostActionMessageTitle},
    {"post-action-ui-shutdown-allow-cancel", Field::ShutdownAllowCancel},
    {"post-action-ui-shutdown-postpone-seconds", Field::ShutdownPostponeSeconds},
    {"site-context", Field::SiteContext},
    {"tarnel-context", Field::TarnelContext},
    {"trivial-action", Field::TrivialAction},
};

const Entry* Lookup(UText name) {
  const Entry* found = std::lower_bound(std::begin(kFields), std::end(kFields), name,
                                        [](const Entry& e, UText n) { return CompareCStringWithUText(e.name, n) < 0; });
  return found != std::end(kFields) && CompareCStringWithUText(found->name, name) == 0 ? found : nullptr;
}

// Digits only; 0 when empty, with another byte, or too large.
std::uint64_t ParseTarnelId(const std::string& text) {
  std::uint64_t value = 0;
  if (text.empty()) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

ActionFieldReceiver::ActionFieldReceiver(ActionHeaderFields& record, ActionFieldServices& services, DataFilter& percentDecoder,
                                         bool allConstraints, bool parametersOnly)
    : record_(record),
      services_(services),
      allConstraints_(allConstraints),
      parametersOnly_(parametersOnly),
      decodedText_(percentDecoder, text_) {
  fieldMaker_.SetTarget(contentType_);
}

void ActionFieldReceiver::Begin(StreamOffset) {
  constraintText_.clear();
  contentType_.Reset(0);
}

DataReceiver& ActionFieldReceiver::HeaderReceiver(StreamOffset, UText name) {
  constraintPending_ = false;
  parameterPending_ = false;
  const Entry* entry = Lookup(name);
  if (!entry) return IgnoreDataReceiver::Instance();
  switch (entry->field) {
    case Field::Parameter:
      parameterPending_ = true;
      return Text(parameterText_);
    case Field::ActivateWhen:
      if (parametersOnly_ || record_.constraintFailed) return IgnoreDataReceiver::Instance();
      if (allConstraints_) {
        if (record_.constraintCount < kMaxConstraints) ++record_.constraintCount;
      } else {
        if (record_.constraintCount != 0) return IgnoreDataReceiver::Instance();
        record_.constraintCount = 1;
      }
      constraintPending_ = true;
      return Text(constraintText_);
    case Field::ContentType: return fieldMaker_;
    case Field::TarnelContext: return Text(record_.tarnelContext);
    case Field::SiteContext: return Text(record_.siteContext);
    default: break;
  }
  if (parametersOnly_) return IgnoreDataReceiver::Instance();
  const auto raw = [this](BufferRecord& buffer) -> DataReceiver& {
    filler_.Bind(buffer, BufferFiller::PlainCopy());
    return filler_;
  };
  switch (entry->field) {
    case Field::DistributionPeriod: return raw(record_.distributionPeriod);
    case Field::UI1: return raw(record_.ui1);
    case Field::DeadlineToRun: return raw(record_.deadlineToRun);
    case Field::PostActionShutdown: return raw(record_.postActionShutdown);
    case Field::Distributor: return Text(record_.distributor);
    case Field::IssuerName: return Text(record_.issuerName);
    case Field::ConfirmationMessage: return Text(record_.confirmationMessage);
    case Field::EndUserGroup:
      text_.destination = &record_.endUserGroup;
      return decodedText_;
    case Field::UIName: return Text(record_.uiName);
    case Field::ProgressText: return Text(record_.progressText);
    case Field::ProgressTitle: return Text(record_.progressTitle);
    case Field::ShortDescription: return Text(record_.shortDescription);
    case Field::LockingExempt: return Text(record_.lockingExempt);
    case Field::PostActionMessageText: return Text(record_.postActionMessageText);
    case Field::PostActionMessageTitle: return Text(record_.postActionMessageTitle);
    case Field::AllowPostponeSeconds: return integers_.SetTarget(&record_.allowPostponeSeconds);
    case Field::AutorunSeconds: return integers_.SetTarget(&record_.autorunSeconds);
    case Field::RemoteConsoles: return integers_.SetTarget(&record_.remoteConsoles);
    case Field::RequestSave: return integers_.SetTarget(&record_.requestSave);
    case Field::ShutdownAllowCancel: return integers_.SetTarget(&record_.shutdownAllowCancel);
    case Field::ShutdownPostponeSeconds: return integers_.SetTarget(&record_.shutdownPostponeSeconds);
    case Field::TrivialAction: return integers_.SetTarget(&trivialAction_);
    default: return IgnoreDataReceiver::Instance();
  }
}

void ActionFieldReceiver::EndOfHeader(StreamOffset) {
  if (constraintPending_) {
    constraintPending_ = false;
    const bool holds = services_.EvaluateConstraint(constraintText_, ParseTarnelId(record_.tarnelContext), record_.siteContext);
    record_.constraintFailed = !holds;
    if (!holds) reading_ = false;
  } else if (parameterPending_) {
    parameterPending_ = false;
    std::string utf8;
    if (services_.TranscodeQvfToUTF8(parameterText_, utf8, "ActionFieldReceiver::EndField")) record_.parameterLines.push_back(std::move(utf8));
    parameterText_.clear();
  }
}

LineReceiver& ActionFieldReceiver::BodyReceiver(StreamOffset bodyStart) {
  record_.bodyStart = bodyStart;
  record_.messageEnd = bodyStart;
  reading_ = false;
  return IgnoreLineReceiver::Instance();
}

void ActionFieldReceiver::End(StreamOffset end) {
  record_.messageEnd = end;
  if (!parametersOnly_) record_.trivial = trivialAction_ == 1;
  record_.contentTypeCode = contentType_.Code();
}
