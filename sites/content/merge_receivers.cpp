/*
 * Turns the messages of a content file into list items in two steps. Once a message's headers are
 * read, BodyReceiver appends an item with its offsets and flags; when the message ends, End merges
 * the stored notation into the item at the same index. What a leaf's body reveals in between is
 * kept in leaf_ and filler_. The two derived receivers differ in whose notation holder End uses
 * and in when that holder is committed.
 */
#include "sites/content/merge_receivers.h"

#include "data/binary/binary_primitives.h"
#include "data/streams/ignore_receivers.h"
#include "sites/content/notation_holder.h"

void MergeReceiverBase::Begin(StreamOffset start) {
  AdviceListReceiver::Begin(start);
  headers_.Begin();
}

DataReceiver& MergeReceiverBase::HeaderReceiver(StreamOffset lineStart, UText name) {
  DataReceiver* receiver = headers_.HeaderReceiver(name);
  // Null from the flag headers sends the line to the content type field, which BodyReceiver later
  // reads to classify a leaf.
  if (!receiver) return ContentTypeField();
  (void)lineStart;
  return *receiver;
}

LineReceiver& MergeReceiverBase::BodyReceiver(StreamOffset bodyStart) {
  LineReceiver& body = AdviceListReceiver::BodyReceiver(bodyStart);
  bool parentGroup = false, parentVersion7 = false;
  ParentItemFlags(parentGroup, parentVersion7);
  const MergeItemFlags flags = headers_.Flags(parentGroup, parentVersion7);
  AdviceList::NewItem item;
  item.start = RequireUInt32(MessageStart());
  item.end = RequireUInt32(bodyStart);
  item.parentIndex = ParentIndex();
  item.analysis = IsAnalysisContent();
  item.leaf = IsLeaf();
  item.urgent = flags.urgent;
  item.group = flags.group;
  item.version7 = flags.newer;
  item.id = flags.id;
  item.offer = flags.offer;
  item.suppressReporting = flags.suppressReporting;
  item.includeInGroupApplicability = flags.include;
  list_.AppendItem(*GetTarget(), CurrentIndex(), item);
  // A leaf is classified here only when the base would ignore its body; otherwise the receiver the
  // base chose stays in charge.
  if (!IsLeaf() || &body != &IgnoreLineReceiver::Instance()) return body;
  leaf_ = AdviceList::MergedItem();
  filler_.reset();
  switch (MergeItemHeaders::ClassifyLeaf(ContentType().Code(), ContentType().Type())) {
    case MergeLeafKind::AnalysisContent:
      leaf_.plainAnalysis = true;
      break;
    case MergeLeafKind::RelatedAnalysis:
      leaf_.multipartAnalysis = true;
      break;
    case MergeLeafKind::LeafContent:
      filler_ = std::make_unique<LeafContentFiller>(ContentType().Code(), ContentType().Boundary());
      return filler_->BodyReceiver(bodyStart);
    case MergeLeafKind::Other:
      break;
  }
  return body;
}

void MergeReceiverBase::End(StreamOffset end) {
  AdviceListReceiver::End(end);
  if (filler_) {
    leaf_.analysisTemplatePart = filler_->hasAnalysisTemplatePart;
    leaf_.actionPart = filler_->hasActionPart;
    filler_.reset();
  }
  // A message that is not a leaf merges default values, with just its end offset filled in.
  AdviceList::MergedItem merged = IsLeaf() ? leaf_ : AdviceList::MergedItem();
  merged.endOffset = RequireUInt32(end);
  leaf_ = AdviceList::MergedItem();
  list_.UpdateItemFromNotation(Holder(), CurrentIndex(), merged);
}

void MergeAdvisoryReceiver::FileCompleted() { holder_.MarkCommit(); }

MergeBackgroundReceiver::MergeBackgroundReceiver(AdviceList& list) : MergeReceiverBase(list) {}

MergeBackgroundReceiver::~MergeBackgroundReceiver() = default;

AdviceListReceiver& MergeBackgroundReceiver::SetTarget(MessageFile& file) {
  // The old holder is destroyed before the next file's is made and opened, so the two do not
  // overlap.
  holder_.reset();
  holder_ = std::make_unique<NotationHolder>();
  holder_->Open(file);
  return AdviceListReceiver::SetTarget(file);
}

void MergeBackgroundReceiver::FileCompleted() {
  if (!holder_) return;
  holder_->MarkCommit();
  holder_.reset();
}

void MergeBackgroundReceiver::InvalidateOffsets() {
  AdviceListReceiver::InvalidateOffsets();
  holder_.reset();
}

NotationHolder& MergeBackgroundReceiver::Holder() {
  if (!holder_) holder_ = std::make_unique<NotationHolder>();
  return *holder_;
}
