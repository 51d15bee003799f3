// The readers that load a content file's items into the content-item list: each message of
// the file becomes one item, its flags taken from the message's headers, and at the end of the
// message the item's stored notation is merged into it through a notation holder.
// MergeAdvisoryReceiver works with its caller's holder (gathering, restoring a changed file);
// MergeBackgroundReceiver, the background walk's, makes its own for each file and commits it
// when the file is read to its end, so an interrupted merge leaves the old notations in place.
// Main thread only.
#pragma once

#include <memory>

#include "sites/content/advice_list.h"
#include "sites/content/advice_list_receiver.h"
#include "sites/content/content_fillers.h"
#include "xml/mime/merge_item_headers.h"

class NotationHolder;

class MergeReceiverBase : public AdviceListReceiver {
 public:
  using AdviceListReceiver::AdviceListReceiver;

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  // RequiredValueWouldOverflow for a message at or beyond 4 GiB.
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

 protected:
  virtual NotationHolder& Holder() = 0;

 private:
  MergeItemHeaders headers_;
  std::unique_ptr<LeafContentFiller> filler_;
  AdviceList::MergedItem leaf_;
};

class MergeAdvisoryReceiver : public MergeReceiverBase {
 public:
  MergeAdvisoryReceiver(NotationHolder& holder, AdviceList& list, MessageFile& file)
      : MergeReceiverBase(list, file), holder_(holder) {}

  void FileCompleted() override;

 protected:
  NotationHolder& Holder() override { return holder_; }

 private:
  NotationHolder& holder_;
};

class MergeBackgroundReceiver : public MergeReceiverBase {
 public:
  explicit MergeBackgroundReceiver(AdviceList& list);
  ~MergeBackgroundReceiver() override;

  // A fresh holder over the file's present notations.
  AdviceListReceiver& SetTarget(MessageFile& file) override;
  // The file was read to its end: the notations carried over are kept.
  void FileCompleted() override;
  // The merge was abandoned: the old notations go back.
  void InvalidateOffsets() override;

 protected:
  NotationHolder& Holder() override;

 private:
  std::unique_ptr<NotationHolder> holder_;
};
