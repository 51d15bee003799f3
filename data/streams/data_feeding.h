// Feeding whole byte ranges through receivers and filters, and the two collecting receivers
// at the end of many chains (into a standard string, into a byte vector).
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/memory/data_filter.h"
#include "platform/streams/data_receiver.h"

// Receive of each range in order; no Begin or End.
void ReceivePieces(DataReceiver& receiver, std::span<const UText> pieces);
// Begin, ReceivePieces, End.
void ReceiveRange(DataReceiver& receiver, std::span<const UText> pieces);

namespace DataFiltering {
// Begin, Receive of `bytes` and End through a DataFilterer running `filter` into `next`.
void Chain(DataReceiver& next, UText bytes, DataFilter& filter);
// The same for a sequence of ranges.
void FilterWhole(DataReceiver& next, std::span<const UText> pieces, DataFilter& filter);
}  // namespace DataFiltering

// The output of `filter` over `bytes`, collected into a standard string.
std::string FilterToString(UText bytes, DataFilter& filter);

// Collects a stream into a standard string; a new stream (Begin) starts the string over.
class StringReceiver : public DataReceiver {
 public:
  explicit StringReceiver(std::string& target) : target_(target) {}
  void Begin() override { target_.clear(); }
  void Receive(UText bytes) override { target_.append(bytes.begin, bytes.Length()); }

 private:
  std::string& target_;
};

// Appends everything received to the caller's byte vector, after what it already holds.
// Reusable: End forgets the target, so SetTarget comes before each stream.
class VectorAppender : public DataReceiver {
 public:
  VectorAppender() = default;
  explicit VectorAppender(std::vector<unsigned char>& target) : target_(&target) {}
  void SetTarget(std::vector<unsigned char>& target) { target_ = &target; }
  void Receive(UText bytes) override {
    target_->insert(target_->end(), reinterpret_cast<const unsigned char*>(bytes.begin),
                    reinterpret_cast<const unsigned char*>(bytes.begin) + bytes.Length());
  }
  void End() override { target_ = nullptr; }

 private:
  std::vector<unsigned char>* target_ = nullptr;
};
