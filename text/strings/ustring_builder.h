// UStringBuilder<T>: the standard way to build a text. It receives pieces as a UTextReceiver
// and collects them into one AutoUString, from which the caller takes the result. The small
// receivers beside it store a built text into a target string at End (UStringReceiver), or
// pass pieces on to a receiver that the caller begins and ends itself (UTextAppender,
// UTextConcatenator).
#pragma once

#include <cstdint>
#include <utility>

#include "text/strings/auto_ustring.h"
#include "text/strings/copied_ustring.h"
#include "text/strings/text_receiver.h"

template <typename T>
class UStringBuilder : UTextReceiver<T> {
 public:
  using Range = UTextFor<T>;

  explicit UStringBuilder(std::uint32_t initialCapacity = 256) : initialCapacity_(initialCapacity) {}

  UTextReceiver<T>& AsReceiver() { return *this; }

  // What was received since the last Begin; take it out with Text().Take().
  AutoUString<T>& Text() { return text_; }
  const AutoUString<T>& Text() const { return text_; }
  const T& Encoding() const { return encoding_; }

  // Begin, the whole text, End; for callers that have the text in one piece.
  void Build(Range text, const T& encoding = T()) {
    Begin(encoding);
    Receive(text);
    End();
  }

 private:
  void Begin(const T& encoding) override {
    encoding_ = encoding;
    // One block of exactly the initial capacity now, so a producer that knows its final
    // length causes one allocation.
    AutoUString<T> fresh(0, initialCapacity_);
    fresh.SetEncoding(encoding);
    text_.Assign(std::move(fresh));
  }
  void Receive(Range piece) override { text_.Append(piece); }
  void End() override {}
  std::uint32_t SizeHint(Range piece) override {
    return text_.Size() + static_cast<std::uint32_t>(piece.Length());
  }

  std::uint32_t initialCapacity_;
  [[no_unique_address]] T encoding_{};
  AutoUString<T> text_;
};

namespace detail {
template <typename S>
struct StringTraits;
template <typename T>
struct StringTraits<AutoUString<T>> {
  using Encoding = T;
  static void Store(AutoUString<T>& target, AutoUString<T>& built) { target.Assign(std::move(built)); }
};
template <typename T>
struct StringTraits<CopiedUString<T>> {
  using Encoding = T;
  // The target lets go of its group first, so a shared block is neither leaked nor written.
  static void Store(CopiedUString<T>& target, AutoUString<T>& built) { target.AssignMoved(built); }
};
}  // namespace detail

// Builds a text and stores it into `target` at End; a text that fails part-way leaves the
// target as it was.
template <typename S>
class UStringReceiver : UTextReceiver<typename detail::StringTraits<S>::Encoding> {
 public:
  using T = typename detail::StringTraits<S>::Encoding;
  using Range = UTextFor<T>;

  explicit UStringReceiver(S& target) : target_(target), builder_(256) {}

  UTextReceiver<T>& AsReceiver() { return *this; }

 private:
  void Begin(const T& encoding) override { builder_.AsReceiver().Begin(encoding); }
  void Receive(Range piece) override { builder_.AsReceiver().Receive(piece); }
  void End() override {
    builder_.AsReceiver().End();
    detail::StringTraits<S>::Store(target_, builder_.Text());
  }

  S& target_;
  UStringBuilder<T> builder_;
};

// Passes pieces on to a sink that the caller begins and ends, so that several texts fed
// through it reach the sink as one.
template <typename T>
class UTextAppender : UTextReceiver<T> {
 public:
  using Range = UTextFor<T>;

  explicit UTextAppender(UTextReceiver<T>& sink) : sink_(sink) {}
  UTextReceiver<T>& AsReceiver() { return *this; }

 private:
  void Begin(const T&) override {}
  void Receive(Range piece) override { sink_.Receive(piece); }
  void End() override {}

  UTextReceiver<T>& sink_;
};

// The same role under the name its producers use when they join texts.
template <typename T>
class UTextConcatenator : UTextReceiver<T> {
 public:
  using Range = UTextFor<T>;

  explicit UTextConcatenator(UTextReceiver<T>& sink) : sink_(sink) {}
  UTextReceiver<T>& AsReceiver() { return *this; }

 private:
  void Begin(const T&) override {}
  void Receive(Range piece) override { sink_.Receive(piece); }
  void End() override {}

  UTextReceiver<T>& sink_;
};
