// The readers of a site's content files that map each message of the file to its index in
// the content-item list: the index of the message being walked, of its container, of the
// file's first item, kept valid while the list removes items under the walk.
#pragma once

#include <cstdint>

#include "sites/content/digest_receiver.h"
#include "sites/site_content.h"

class AdviceList;
class MessageFile;

class AdviceListReceiver : public DigestReceiver {
 public:
  AdviceListReceiver(AdviceList& list, MessageFile& file);
  explicit AdviceListReceiver(AdviceList& list);
  ~AdviceListReceiver() override;

  void Begin(StreamOffset start) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;
  void Reset() override;

  virtual AdviceListReceiver& SetTarget(MessageFile& file);
  virtual void InvalidateOffsets() { invalid_ = true; }
  virtual void FileCompleted() {}
  virtual void SetEvaluationBudget(std::int64_t) {}
  virtual bool EvaluationAllowed() { return false; }
  virtual void FileStarting() {}

  MessageFile* GetTarget() const { return target_; }
  std::uint32_t CurrentIndex() const { return current_; }
  std::uint32_t ParentIndex() const { return parent_; }
  std::uint32_t ContainerIndex() const { return container_; }
  std::uint32_t BaseIndex() const { return base_; }
  bool IsInvalid() const { return invalid_; }
  std::uint32_t FilesRead() const { return filesRead_; }

  // Bits 9 and 14 of the parent item; both false for the top-level message.
  void ParentItemFlags(bool& group, bool& version7) const;
  bool ParentRelevant() const;
  bool IsAnalysisContent() const;
  // Items [first, end) left the list.
  void AdjustForRemoval(std::uint32_t first, std::uint32_t end, bool fromBackground);

 protected:
  AdviceList& list_;
  SideLinedState sideLinedState_;

 private:
  MessageFile* target_ = nullptr;
  std::uint32_t filesRead_ = 0;
  std::uint32_t container_ = 0;
  std::uint32_t parent_ = 0;
  std::int32_t openContainers_ = 0;
  std::uint32_t begun_ = 0;
  std::uint32_t ended_ = 0;
  std::uint32_t base_ = 0;
  std::uint32_t current_ = 0;
  bool invalid_ = false;
};
