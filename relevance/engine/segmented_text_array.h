// SegmentedTextArray: a growable list of owned texts whose elements never move, for the lists
// of site names that the site checks compare with the sites on disk.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "relevance/engine/segmented_array.h"
#include "text/strings/auto_ustring.h"

// An element index at or beyond the count.
struct BadIndex : DebuggableException {};

class SegmentedTextArray {
 public:
  SegmentedTextArray();
  ~SegmentedTextArray() { Destroy(); }
  SegmentedTextArray(const SegmentedTextArray&) = delete;
  SegmentedTextArray& operator=(const SegmentedTextArray&) = delete;

  std::uint32_t Count() const { return array_.Count(); }
  UText At(std::uint32_t index) const;
  // Byte for byte; an empty text matches only an empty element.
  bool Contains(UText text) const;
  void Append(UText text);

  // Empties the array and lets `source` append its texts; when the source fails, the array
  // is emptied again and the failure passes on.
  void InitFrom(const std::function<void(SegmentedTextArray&)>& source);

 private:
  using Element = AutoUString<UTF8>;
  static constexpr std::uint32_t kFirstBucketElements = 4;

  const Element& ElementAt(std::uint32_t index) const { return *static_cast<const Element*>(array_.At(index)); }
  // Destroys the elements from the last to the first, then frees the buckets.
  void Destroy();

  alignas(Element) char firstBucket_[kFirstBucketElements * sizeof(Element)];
  SegmentedArray array_;
};
