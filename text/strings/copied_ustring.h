// CopiedUString<T>: a copy-on-write owning string. Copies of a heap text share its block under
// one SharingPtr count and never write to it; any change makes the changed copy private first,
// and the copy that drops the last reference frees the block. Texts of up to 64 units are
// copied outright, as AutoUString does.
#pragma once

#include <utility>

#include "data/sharing/sharing_ptr.h"
#include "text/strings/auto_ustring.h"

template <typename T>
class CopiedUString {
 public:
  using Unit = typename T::Unit;
  using Range = UTextFor<T>;
  using CountBlock = SharingPtrBase::CountBlock;

  CopiedUString() : count_(SharingPtrBase::CreateCount()) {}
  // The text is copied before the count is made, so a failing allocation leaks neither.
  explicit CopiedUString(Range text) : text_(text), count_(SharingPtrBase::CreateCount()) {}
  explicit CopiedUString(AutoUString<T>&& text) : text_(std::move(text)), count_(SharingPtrBase::CreateCount()) {}
  CopiedUString(const CopiedUString& other) { Join(other); }
  ~CopiedUString() { Leave(); }

  CopiedUString& operator=(const CopiedUString& other) {
    if (this != &other) {
      Leave();
      Join(other);
    }
    return *this;
  }
  // The range is copied before this string lets go of its text, so it may point into it.
  CopiedUString& operator=(Range text) {
    AutoUString<T> copy(text, text_.Encoding());
    Detach();
    text_.Assign(std::move(copy));
    return *this;
  }
  CopiedUString& AssignMoved(AutoUString<T>& source) {
    Detach();
    text_.Assign(std::move(source));
    return *this;
  }

  CopiedUString& Append(Range text) {
    if (text.IsEmpty()) return *this;
    if (SharingPtrBase::IsUnique(count_)) {
      // No other copy exists, so nobody else can come to share the block while it changes.
      text_.shared_ = false;
      text_.Append(text);
      return *this;
    }
    const std::uint32_t n = text_.Size();
    const std::uint32_t m = n + static_cast<std::uint32_t>(text.Length());
    AutoUString<T> grown(0, std::max({AutoUString<T>::kInlineUnits, 2 * n, m}));
    grown.SetEncoding(text_.Encoding());
    grown.Append(text_.AsUText()).Append(text);
    Detach();
    text_.Assign(std::move(grown));
    return *this;
  }
  CopiedUString& Append(Unit unit) { return Append(Range(&unit, 1)); }
  CopiedUString& operator+=(Range text) { return Append(text); }
  CopiedUString& operator+=(Unit unit) { return Append(unit); }

  void Clear() { Detach(); }

  const AutoUString<T>& Text() const { return text_; }
  Range AsUText() const { return text_.AsUText(); }
  std::uint32_t Size() const { return text_.Size(); }
  bool IsEmpty() const { return text_.IsEmpty(); }
  const T& Encoding() const { return text_.Encoding(); }
  const Unit& operator[](std::uint32_t index) const { return text_[index]; }
  const Unit* begin() const { return text_.begin(); }
  const Unit* end() const { return text_.end(); }
  // The number of copies sharing this string's count, for tests and diagnostics.
  std::int32_t ShareCount() const { return SharingPtrBase::Count(count_); }

  friend bool operator==(const CopiedUString& a, const CopiedUString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CopiedUString& a, Range b) { return a.text_ == b; }

 private:
  // As copy construction: inline texts are copied, heap texts shared, and the count joined.
  // The source is only read, so one string may be copied from several threads at once.
  void Join(const CopiedUString& other) noexcept {
    text_.encoding_ = other.text_.encoding_;
    if (other.text_.IsInline()) {
      text_.CopyIn(other.text_.AsUText());
    } else {
      text_.begin_ = other.text_.begin_;
      text_.end_ = other.text_.end_;
      text_.capacity_ = other.text_.capacity_;
      text_.shared_ = true;
    }
    SharingPtrBase::Share(count_, other.count_);
  }

  // Drops this copy's text and its reference to the count; the block goes with the last one.
  // Releasing reports the last reference exactly once, so copies that leave at the same time
  // on different threads free the block once.
  void Leave() noexcept {
    Unit* block = text_.IsInline() ? nullptr : text_.begin_;
    text_.Abandon();
    if (SharingPtrBase::Release(count_)) delete[] block;
  }

  // Makes this copy private and empty.
  void Detach() {
    if (SharingPtrBase::IsUnique(count_)) {
      if (!text_.IsInline()) delete[] text_.begin_;
      text_.Abandon();
      return;
    }
    CountBlock* fresh = SharingPtrBase::CreateCount();
    Leave();
    count_ = fresh;
  }

  AutoUString<T> text_;
  CountBlock* count_ = nullptr;
};
