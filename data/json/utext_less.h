// UTextLess: the byte-wise order of text-keyed maps: unsigned bytes compared up to the shorter
// length, and on an equal prefix the shorter text first. Transparent, so maps keyed by owned
// strings can be searched with a plain range.
#pragma once

#include <cstring>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

struct UTextLess {
  using is_transparent = void;

  static bool Less(UText a, UText b) {
    const std::size_t la = a.Length();
    const std::size_t lb = b.Length();
    if (lb == 0) return false;
    if (la == 0) return true;
    // Most keys differ in their first byte.
    const auto first = static_cast<unsigned char>(*a.begin);
    const auto other = static_cast<unsigned char>(*b.begin);
    if (first != other) return first < other;
    const int order = std::memcmp(a.begin, b.begin, la < lb ? la : lb);
    return order != 0 ? order < 0 : la < lb;
  }

  bool operator()(UText a, UText b) const { return Less(a, b); }
  bool operator()(const AutoUString<UTF8>& a, const AutoUString<UTF8>& b) const { return Less(a.AsUText(), b.AsUText()); }
  bool operator()(const AutoUString<UTF8>& a, UText b) const { return Less(a.AsUText(), b); }
  bool operator()(UText a, const AutoUString<UTF8>& b) const { return Less(a, b.AsUText()); }
};
