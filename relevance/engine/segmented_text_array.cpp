// The texts live in the segmented array's slots, constructed in place.
#include "relevance/engine/segmented_text_array.h"

#include <new>

SegmentedTextArray::SegmentedTextArray()
    : array_(sizeof(Element), MutableUText(firstBucket_, sizeof firstBucket_)) {}

UText SegmentedTextArray::At(std::uint32_t index) const {
  if (index >= Count()) throw BadIndex();
  return ElementAt(index).AsUText();
}

bool SegmentedTextArray::Contains(UText text) const {
  for (std::uint32_t i = 0; i < Count(); ++i)
    if (UTextEquals(ElementAt(i).AsUText(), text)) return true;
  return false;
}

void SegmentedTextArray::Append(UText text) {
  Element copy(text);
  void* slot = array_.Append();
  new (slot) Element(std::move(copy));
}

void SegmentedTextArray::InitFrom(const std::function<void(SegmentedTextArray&)>& source) {
  Destroy();
  try {
    source(*this);
  } catch (...) {
    Destroy();
    throw;
  }
}

void SegmentedTextArray::Destroy() {
  for (std::uint32_t i = Count(); i > 0; --i) static_cast<Element*>(array_.At(i - 1))->~Element();
  array_.Clear();
  array_.FreeBuckets();
}
