// The string value's sharing: inline texts are copied, heap texts are shared through one
// count block and freed by the last value that holds them; views follow the indices.
#include "relevance/types/inspector_string.h"

#include <cstring>

#include "relevance/engine/cache_key.h"
#include "text/strings/text_range_utilities.h"

inspector_string::inspector_string(UText bytes) {
  const std::uint32_t length = static_cast<std::uint32_t>(bytes.Length());
  // A text of exactly 64 bytes still fits inline, and one of 65 takes a heap block. The inline
  // branch leaves count_ null, which is how Release and ShareText tell the two forms apart.
  if (length <= kInlineBytes) {
    if (length) std::memcpy(inline_, bytes.begin, length);
    bytes_ = inline_;
  } else {
    char* heap = new char[length];
    std::memcpy(heap, bytes.begin, length);
    // The destructor does not run for an object whose constructor throws, so the block must be
    // freed here if no count can be made.
    try {
      count_ = SharingPtrBase::CreateCount();
    } catch (...) {
      delete[] heap;
      throw;
    }
    bytes_ = heap;
  }
  // The length has to be set before the indices, because Text() is built from bytes_ and length_.
  length_ = length;
  SetIndices(0, CountUTF8Characters(Text()));
}

inspector_string& inspector_string::operator=(const inspector_string& other) {
  if (this != &other) {
    const inspector_string keep(other);  // `other` may live in a text this value frees
    Release();
    ShareFrom(keep, keep.start_, keep.end_, keep.ViewOffset(), keep.ViewOffset() + keep.View().Length());
  }
  return *this;
}

// Resets the text to an empty inline one but leaves the indices and view pointers as they were, so
// a caller that keeps the object must set them next, as assignment does through ShareFrom.
void inspector_string::Release() {
  if (count_ && SharingPtrBase::Release(count_)) delete[] bytes_;
  count_ = nullptr;
  bytes_ = inline_;
  length_ = 0;
}

void inspector_string::ShareFrom(const inspector_string& other, std::uint32_t start, std::uint32_t end) {
  ShareText(other);
  SetIndices(start, end);
}

// The offsets are trusted to match the two character indices, which saves walking the UTF-8 again.
// They are offsets and not pointers because an inline text lands in this object's own buffer, at
// another address.
void inspector_string::ShareFrom(const inspector_string& other, std::uint32_t start, std::uint32_t end,
                                 std::size_t beginOffset, std::size_t endOffset) {
  ShareText(other);
  start_ = start;
  end_ = end;
  viewBegin_ = bytes_ + beginOffset;
  viewEnd_ = bytes_ + endOffset;
}

// Expects a value that holds no block, either new or just released: the inline branch does not
// touch count_, so a count left there would make Release treat inline_ as heap memory.
void inspector_string::ShareText(const inspector_string& other) {
  if (other.count_) {
    SharingPtrBase::Share(count_, other.count_);
    bytes_ = other.bytes_;
  } else {
    if (other.length_) std::memcpy(inline_, other.bytes_, other.length_);
    bytes_ = inline_;
  }
  length_ = other.length_;
}

// Needs start <= end, since the difference is unsigned. The end is measured from the view's
// beginning, so the prefix is walked once. For the bytes 61 C3 A9 62, characters [1, 2) give byte
// offsets 1 to 3.
void inspector_string::SetIndices(std::uint32_t start, std::uint32_t end) {
  start_ = start;
  end_ = end;
  const UText text = Text();
  viewBegin_ = bytes_ + UTF8ByteLengthOfCharacters(text, start);
  viewEnd_ = viewBegin_ + UTF8ByteLengthOfCharacters(UText(viewBegin_, bytes_ + length_), end - start);
}

std::uint32_t inspector_string::TextCharacterCount() const { return CountUTF8Characters(Text()); }

inspector_string inspector_string::Concatenate(UText left, UText right) {
  const AutoUString<UTF8> joined = ConcatenateUText(left, right);
  return inspector_string(joined.AsUText());
}

namespace {

// When one text is a prefix of the other, the shorter sorts first: "ab" against "abc" gives -1. An
// empty side skips memcmp, whose pointers must be valid even for length zero.
int CompareBytes(UText a, UText b) {
  const std::size_t na = a.Length(), nb = b.Length();
  const std::size_t n = na < nb ? na : nb;
  if (n) {
    if (const int c = std::memcmp(a.begin, b.begin, n)) return c;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

}  // namespace

bool StringEqualsText(const inspector_string& s, UText text) {
  const UText v = s.View();
  return v.Length() == text.Length() && (v.IsEmpty() || std::memcmp(v.begin, text.begin, v.Length()) == 0);
}
bool StringDiffers(const inspector_string& a, const inspector_string& b) { return !StringEqualsText(a, b.View()); }
bool StringLessThan(const inspector_string& a, const inspector_string& b) { return CompareBytes(a.View(), b.View()) < 0; }
bool StringLessOrEqual(const inspector_string& a, const inspector_string& b) {
  return CompareBytes(a.View(), b.View()) <= 0;
}

void AddStringToKey(CacheKey& key, const void* value) { key.AddBytes(static_cast<const inspector_string*>(value)->View()); }

// The destructor is virtual, so derived values are destroyed fully, provided that their
// inspector_string base sits at the address passed in.
void DestroyInspectorString(void* value) { static_cast<inspector_string*>(value)->~inspector_string(); }

// Returns the same view, so the check can wrap an argument in place.
UText RequireNoNul(UText view) {
  if (!view.IsEmpty() && std::memchr(view.begin, 0, view.Length())) throw EmbeddedNulInString();
  return view;
}
