// Bucket k covers bytes [F(2^k - 1), F(2^(k+1) - 1)) of the logical array, F the first size.
#include "relevance/engine/segmented_array.h"

#include <bit>

SegmentedArray::SegmentedArray(std::uint32_t elementSize, MutableUText firstBucket)
    : elementSize_(elementSize), firstBucketSize_(static_cast<std::uint32_t>(firstBucket.Length())) {
  buckets_[0] = firstBucket.begin;
}

SegmentedArray::Location SegmentedArray::Locate(std::size_t byteOffset) const {
  const std::size_t v = byteOffset / firstBucketSize_ + 1;
  const int k = std::bit_width(v) - 1;
  return {k, byteOffset + firstBucketSize_ - BucketSize(k)};
}

void* SegmentedArray::Append() {
  const Location at = Locate(std::size_t{count_} * elementSize_);
  char*& bucket = buckets_[static_cast<std::size_t>(at.bucket)];
  if (!bucket) bucket = new char[BucketSize(at.bucket)];
  ++count_;
  return bucket + at.offset;
}

void* SegmentedArray::At(std::uint32_t index) const {
  const Location at = Locate(std::size_t{index} * elementSize_);
  return buckets_[static_cast<std::size_t>(at.bucket)] + at.offset;
}

void SegmentedArray::Shrink(std::uint32_t n) {
  count_ = n > count_ ? 0 : count_ - n;
  // One bucket beyond the one in use stays, so a count moving across a boundary does not
  // allocate and free the same bucket again and again.
  const int k = Locate(2 * std::size_t{count_} * elementSize_).bucket;
  for (int b = k + 1; b < BucketCount && buckets_[static_cast<std::size_t>(b)]; ++b) {
    delete[] buckets_[static_cast<std::size_t>(b)];
    buckets_[static_cast<std::size_t>(b)] = nullptr;
  }
}

void SegmentedArray::RemoveLastIf(const void* address) {
  if (count_ && At(count_ - 1) == address) Shrink(1);
}

void SegmentedArray::Clear() {
  count_ = 0;
  for (int b = 1; b < BucketCount && buckets_[static_cast<std::size_t>(b)]; ++b) {
    delete[] buckets_[static_cast<std::size_t>(b)];
    buckets_[static_cast<std::size_t>(b)] = nullptr;
  }
}

void SegmentedArray::FreeBuckets() {
  for (int b = 1; b < BucketCount; ++b) {
    delete[] buckets_[static_cast<std::size_t>(b)];
    buckets_[static_cast<std::size_t>(b)] = nullptr;
  }
}
