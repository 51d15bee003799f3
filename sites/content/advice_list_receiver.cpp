#include "sites/content/advice_list_receiver.h"

#include <strings.h>

#include "sites/content/advice_list.h"
#include "xml/mime/media_type.h"

namespace {

// Set by each Begin, cleared by each End and Reset: only one receiver walks at a time.
bool justBegun = false;

constexpr std::string_view kAnalysisType = "application/x-vantor-zozureva-analysis";

}  // namespace

AdviceListReceiver::AdviceListReceiver(AdviceList& list) : list_(list) { list_.AddReceiver(*this); }

AdviceListReceiver::AdviceListReceiver(AdviceList& list, MessageFile& file) : AdviceListReceiver(list) {
  SetTarget(file);
}

AdviceListReceiver::~AdviceListReceiver() { list_.RemoveReceiver(*this); }

AdviceListReceiver& AdviceListReceiver::SetTarget(MessageFile& file) {
  target_ = &file;
  filesRead_ = 0;
  return *this;
}

void AdviceListReceiver::Reset() {
  DigestReceiver::Reset();
  ++filesRead_;
  base_ = target_ ? list_.FindFileFirstIndex(*target_) : list_.Count();
  container_ = parent_ = current_ = base_;
  begun_ = ended_ = 0;
  openContainers_ = 0;
  justBegun = false;
  invalid_ = false;
}

void AdviceListReceiver::Begin(StreamOffset start) {
  DigestReceiver::Begin(start);
  current_ = base_ + begun_;
  ++begun_;
  parent_ = container_;
  justBegun = true;
}

LineReceiver& AdviceListReceiver::BodyReceiver(StreamOffset bodyStart) {
  LineReceiver& body = DigestReceiver::BodyReceiver(bodyStart);
  if (!IsLeaf()) {
    container_ = current_;
    ++openContainers_;
  }
  return body;
}

void AdviceListReceiver::End(StreamOffset end) {
  ++ended_;
  DigestReceiver::End(end);
  if (IsLeaf()) {
    current_ = base_ + begun_ - 1;
  } else {
    --openContainers_;
    if (!(justBegun && base_ + begun_ == current_ + 1)) {
      if (current_ < list_.Count()) current_ -= list_.At(current_).parentDistance;
      if (parent_ < list_.Count()) parent_ -= list_.At(parent_).parentDistance;
    }
    container_ = parent_;
  }
  justBegun = false;
}

void AdviceListReceiver::ParentItemFlags(bool& group, bool& version7) const {
  group = version7 = false;
  if (parent_ == current_ || parent_ >= list_.Count()) return;
  const std::uint32_t flags = list_.At(parent_).flags;
  group = (flags & NotationFlags::Group) != 0;
  version7 = (flags & 0x4000) != 0;
}

bool AdviceListReceiver::ParentRelevant() const {
  if (parent_ == current_) return true;
  return parent_ < list_.Count() && (list_.At(parent_).flags & NotationFlags::Relevant) != 0;
}

bool AdviceListReceiver::IsAnalysisContent() const {
  const UText type = ContentType().Type();
  return ContentType().Code() == MediaType::kMultipartRelated && type.Length() == kAnalysisType.size() &&
         strncasecmp(type.begin, kAnalysisType.data(), kAnalysisType.size()) == 0;
}

void AdviceListReceiver::AdjustForRemoval(std::uint32_t first, std::uint32_t end, bool fromBackground) {
  if (invalid_) return;
  try {
    for (std::uint32_t* index : {&current_, &container_, &parent_, &base_}) {
      if (*index < first) continue;
      if (*index < end) throw InvalidIndex();
      *index -= end - first;
    }
  } catch (const InvalidIndex&) {
    invalid_ = true;
    if (!fromBackground) AdviceListHooks::Instance().RestartBackgroundEvaluation();
  }
}
