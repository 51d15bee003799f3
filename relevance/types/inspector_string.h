// The string value of the relevance language: a text shared between copies (inline up to 64
// bytes, else one heap block with a count), the character indices that the value covers in
// it, and the byte view they select. Lengths and indices count UTF-8 lead bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/sharing/sharing_ptr.h"
#include "platform/text_range.h"
#include "platform/exceptions/debuggable_exception.h"

struct CacheKey;

class inspector_string {
 public:
  static constexpr std::uint32_t kInlineBytes = 64;

  inspector_string() { SetIndices(0, 0); }
  // A new text covering all of `bytes`.
  explicit inspector_string(UText bytes);
  inspector_string(const inspector_string& other) {
    ShareFrom(other, other.start_, other.end_, other.ViewOffset(), other.ViewOffset() + other.View().Length());
  }
  inspector_string& operator=(const inspector_string& other);
  virtual ~inspector_string() { Release(); }

  // A plain string: for a string its copy, for derived values a new text of the view only.
  virtual inspector_string Clone() const { return inspector_string(*this); }

  UText View() const { return UText(viewBegin_, viewEnd_); }
  // The whole shared text.
  UText Text() const { return UText(bytes_, length_); }
  std::uint32_t Start() const { return start_; }
  std::uint32_t End() const { return end_; }
  std::uint32_t TextCharacterCount() const;
  // The byte offset of the view in the shared text.
  std::uint32_t ViewOffset() const { return static_cast<std::uint32_t>(viewBegin_ - bytes_); }

  static inspector_string Concatenate(UText left, UText right);
  // A string of outside UTF-8 text, normalised to NFC (normalized_string.cpp).
  static inspector_string FromNormalized(UText text);

 protected:
  // Shares `other`'s text and covers the characters [start, end) of it.
  void ShareFrom(const inspector_string& other, std::uint32_t start, std::uint32_t end);
  // The same with the byte offsets of the two indices already known.
  void ShareFrom(const inspector_string& other, std::uint32_t start, std::uint32_t end, std::size_t beginOffset,
                 std::size_t endOffset);

 private:
  void Release();
  void ShareText(const inspector_string& other);
  void SetIndices(std::uint32_t start, std::uint32_t end);

  const char* bytes_ = inline_;
  std::uint32_t length_ = 0;
  // Null for inline text.
  SharingPtrBase::CountBlock* count_ = nullptr;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
  const char* viewBegin_ = inline_;
  const char* viewEnd_ = inline_;
  char inline_[kInlineBytes];
};

// A part of a longer shared text that keeps its place in it.
class substring : public inspector_string {
 public:
  substring() = default;
  substring(const inspector_string& text, std::uint32_t start, std::uint32_t end) { ShareFrom(text, start, end); }
  substring(const inspector_string& text, std::uint32_t start, std::uint32_t end, std::size_t beginOffset,
            std::size_t endOffset) {
    ShareFrom(text, start, end, beginOffset, endOffset);
  }
  inspector_string Clone() const override { return inspector_string(View()); }
};

// The comparisons of views, by unsigned bytes.
bool StringEqualsText(const inspector_string& s, UText text);
bool StringDiffers(const inspector_string& a, const inspector_string& b);
bool StringLessThan(const inspector_string& a, const inspector_string& b);
bool StringLessOrEqual(const inspector_string& a, const inspector_string& b);

// The cache-key fold of strings: the view's bytes.
void AddStringToKey(CacheKey& key, const void* value);
// The value destructor of every type whose value derives from inspector_string.
void DestroyInspectorString(void* value);

// A text that may become a path, a command or a C string: raises EmbeddedNulInString when the
// view holds a NUL byte, which would otherwise cut the text there.
struct EmbeddedNulInString : DebuggableException {};
UText RequireNoNul(UText view);
