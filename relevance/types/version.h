// The version value: the text it was made from, kept verbatim, and the numeric components of a
// dotted decimal text of at most four parts. The component record's parse, compare and format
// operations also serve the agent's version comparisons outside the language.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "relevance/types/inspector_string.h"
#include "text/strings/auto_ustring.h"

struct VersionComponentsNotInspectable : DebuggableException {};

struct VersionComponents {
  std::uint32_t components[4] = {0, 0, 0, 0};
  std::uint32_t count = 4;
};

class Version {
 public:
  Version() = default;
  Version(const Version& other);
  Version& operator=(const Version& other) = default;

  // Parses a version text; false (with four zero components) when it is not one.
  static bool Parse(const char* text, std::size_t length, VersionComponents& out);
  static void ParseString(UText text, VersionComponents& out) { Parse(text.begin, text.Length(), out); }
  static bool Equals(const VersionComponents& a, const VersionComponents& b);
  static bool LessOrEqual(const VersionComponents& a, const VersionComponents& b);
  static bool Less(const VersionComponents& a, const VersionComponents& b) { return !LessOrEqual(b, a); }
  static bool Greater(const VersionComponents& a, const VersionComponents& b) { return !LessOrEqual(a, b); }
  static bool GreaterOrEqual(const VersionComponents& a, const VersionComponents& b) { return LessOrEqual(b, a); }
  static AutoUString<UTF8> Format(const VersionComponents& c);
  static std::string FormatText(const VersionComponents& c);

  static Version FromText(const char* text, std::size_t length);
  static Version FromString(const inspector_string& s) { return FromText(s.View().begin, s.View().Length()); }
  // The text read as local 8-bit text, in UTF-8; InvalidTextEncoding when it cannot be read.
  inspector_string ToString() const;
  // The version completed to four components, or a copy when it has four already.
  Version Pad() const;

  bool operator==(const Version& other) const { return Compare(other) == 0; }
  bool operator<(const Version& other) const { return Compare(other) < 0; }
  bool operator<=(const Version& other) const { return Compare(other) <= 0; }

  const std::string& Text() const { return text_; }
  const VersionComponents& Components() const { return components_; }
  bool Inspectable() const { return inspectable_; }

 private:
  // Negative, zero or positive. Two inspectable versions compare by components; otherwise
  // by text, an inspectable side standing for its components' shortest text, so that the
  // order stays consistent with the components' equality.
  int Compare(const Version& other) const;
  std::string OrderText() const;

  std::string text_;
  VersionComponents components_;
  bool inspectable_ = false;
};

// strcmp-like comparison of two NUL-terminated texts in which runs of digits compare as numbers
// and leading zeros make a run smaller.
int CompareVersionTexts(const char* left, const char* right);
