// A growable array whose elements never move: up to 24 buckets, bucket 0 supplied by the
// owner and bucket k (from the heap, on first use) twice the size of bucket k - 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text_range.h"

class SegmentedArray {
 public:
  static constexpr int BucketCount = 24;

  // `firstBucket` is the owner's storage, a whole multiple of the element size.
  SegmentedArray(std::uint32_t elementSize, MutableUText firstBucket);
  ~SegmentedArray() { FreeBuckets(); }
  SegmentedArray(const SegmentedArray&) = delete;
  SegmentedArray& operator=(const SegmentedArray&) = delete;

  // A slot for a new last element (uninitialised).
  void* Append();
  // Removes the last n elements; frees the buckets wholly above twice the new size.
  void Shrink(std::uint32_t n);
  // Removes the last element when `address` is its address.
  void RemoveLastIf(const void* address);
  void Clear();
  void FreeBuckets();

  std::uint32_t Count() const { return count_; }
  void* At(std::uint32_t index) const;
  bool BucketAllocated(int k) const { return buckets_[static_cast<std::size_t>(k)] != nullptr; }

 private:
  struct Location {
    int bucket;
    std::size_t offset;
  };
  Location Locate(std::size_t byteOffset) const;
  std::size_t BucketSize(int k) const { return std::size_t{firstBucketSize_} << k; }

  std::uint32_t elementSize_;
  std::uint32_t firstBucketSize_;
  std::uint32_t count_ = 0;
  std::array<char*, BucketCount> buckets_{};
};
