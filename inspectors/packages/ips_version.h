// IPS package versions: a component, an optional build after ",", an optional branch after
// "-" and an optional timestamp after ":" (0.5.11,5.11-0.175.1:20120919T185104Z), parsed into
// views of the stored text, and the orders of versions and of dotted numbers. A partial side
// of a comparison lets the parts it lacks match anything.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/text_range.h"

// A part of an owner's stored text. It is kept as offsets, so a copy of the owner reads its
// own copy of the text. Absent (never set) and empty read alike as the empty text.
class IpsTextView {
 public:
  IpsTextView() = default;
  // `piece` lies inside `text`.
  IpsTextView(const std::string& text, UText piece)
      : begin_(static_cast<std::size_t>(piece.begin - text.data())),
        end_(static_cast<std::size_t>(piece.end - text.data())),
        present_(true) {}

  bool Present() const { return present_; }
  UText In(const std::string& text) const {
    return present_ ? UText(text.data() + begin_, text.data() + end_) : UText(text.data(), std::size_t{0});
  }
  // From the start of this view to the end of `last`.
  IpsTextView Through(const IpsTextView& last) const {
    IpsTextView joined = *this;
    joined.end_ = last.end_;
    return joined;
  }

 private:
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool present_ = false;
};

// The split of every IPS name and version text: pieces trimmed, empty pieces kept.
std::vector<UText> SplitIpsText(UText text, const char* separator);
// -1, 0 or 1: unsigned bytes, the shorter text first on an equal prefix.
int CompareIpsTexts(UText a, UText b);

class IpsVersion {
 public:
  // The empty version: valid, without parts.
  IpsVersion() = default;
  // Stores the text and parses it; the result is kept in Valid().
  explicit IpsVersion(UText text);

  // Parses the stored text again, every field cleared first. A text with exactly one "@" is
  // replaced by the trimmed text after it. On failure the fields already set stay set.
  bool ParseIpsVersion();

  const std::string& Text() const { return text_; }
  // The text before ":" and after it, trimmed; the timestamp is absent when that is empty.
  UText Release() const { return release_.In(text_); }
  UText Timestamp() const { return timestamp_.In(text_); }
  bool HasTimestamp() const { return timestamp_.Present(); }
  const std::string& Component() const { return component_; }
  const std::string& Build() const { return build_; }
  const std::string& Branch() const { return branch_; }
  bool HasComponent() const { return hasComponent_; }
  bool HasBuild() const { return hasBuild_; }
  // True whenever the release holds a "-", even with nothing after it.
  bool HasBranch() const { return hasBranch_; }
  bool Valid() const { return valid_; }

 private:
  void Clear();

  std::string text_;
  IpsTextView release_;
  IpsTextView timestamp_;
  std::string component_;
  std::string build_;
  std::string branch_;
  bool hasComponent_ = false;
  bool hasBuild_ = false;
  bool hasBranch_ = false;
  bool valid_ = true;
};

// One part (component, build or branch) of a version, and whether the version has it.
struct IpsVersionPart {
  std::string text;
  bool present = false;
};

// The parts of a version as the relevance types show them. A version without a component
// has none of the three: each raises NoSuchObject.
IpsVersionPart IpsComponentVersion(const IpsVersion& version);
IpsVersionPart IpsBuildVersion(const IpsVersion& version);
IpsVersionPart IpsBranchVersion(const IpsVersion& version);

// Negative, zero or positive as `a` orders before, with or after `b`: the pieces between
// separators compared as unsigned 64-bit numbers, position by position, the shorter list
// padded with 0; an empty piece is 0 and blanks around pieces do not count. Raises
// NoSuchObject when a compared piece is not a decimal number of at most 64 bits; the pieces
// after the deciding position are not read.
int CompareDottedNumbers(UText a, UText b, UText separator);

// Whether every piece of the component, build and branch is such a number, so that the
// version compares with any other without raising.
bool IpsVersionComparable(const IpsVersion& version);

// Component, build, branch (dotted numbers) and timestamp (bytes), the first difference
// deciding. A part is skipped when a partial side lacks it; otherwise a missing part is 0,
// or for the timestamp the empty text.
int CompareIpsVersions(const IpsVersion& a, const IpsVersion& b, bool partialA, bool partialB);
