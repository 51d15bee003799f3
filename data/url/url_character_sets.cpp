// The URL byte sets, composed from the unreserved set and lists of delimiters.
#include "data/url/url_character_sets.h"

namespace {

CharacterSet Unreserved() {
  CharacterSet set = AlphanumericSet();
  // The additions go into a local copy of the alphanumeric set, so each caller gets a set of its
  // own that it can extend further.
  for (char c : {'-', '.', '_', '~'}) set.Add(static_cast<unsigned char>(c));
  return set;
}

// Takes the set by value, so passing a shared one such as URLPathCharacterSet() leaves that one
// unchanged. The byte list ends at its NUL, so NUL itself can't be added this way.
CharacterSet With(CharacterSet set, const char* bytes) {
  for (const char* p = bytes; *p; ++p) set.Add(static_cast<unsigned char>(*p));
  return set;
}

constexpr const char* kSubDelimiters = "!$&'()*+,;=";
constexpr const char* kGenDelimiters = ":/?#[]@";

}  // namespace

const CharacterSet& URLCharacterClasses() {
  // The function-local static gives callers a reference that stays valid, which URLEncoder needs
  // because it keeps only a pointer to its set.
  static const CharacterSet set = Unreserved();
  return set;
}

const CharacterSet& URLSubComponentDelimiterSet() {
  static const CharacterSet set = With(CharacterSet(), kSubDelimiters);
  return set;
}

const CharacterSet& URLGenDelimiterSet() {
  static const CharacterSet set = With(CharacterSet(), kGenDelimiters);
  return set;
}

const CharacterSet& URLReservedSet() {
  // Going through the two accessors makes sure both operands are built before they are combined.
  static const CharacterSet set = URLGenDelimiterSet() | URLSubComponentDelimiterSet();
  return set;
}

const CharacterSet& URLPathCharacterSet() {
  // With '%' in the set an encoder leaves existing escapes alone: "a%20b c" becomes "a%20b%20c".
  static const CharacterSet set = With(With(Unreserved(), kSubDelimiters), "%:@");
  return set;
}

const CharacterSet& URLQueryCharacterSet() {
  static const CharacterSet set = With(URLPathCharacterSet(), "/?");
  return set;
}

const CharacterSet& URLFragmentCharacterSet() {
  static const CharacterSet set = With(URLPathCharacterSet(), "/?");
  return set;
}

const CharacterSet& URLSegmentNoColonSet() {
  // A ':' is escaped here, "a:b" becoming "a%3ab", so the parser can't take it for the end of a
  // scheme.
  static const CharacterSet set = With(With(Unreserved(), kSubDelimiters), "%@");
  return set;
}

const CharacterSet& URLRegNameSet() {
  static const CharacterSet set = With(With(Unreserved(), kSubDelimiters), "%");
  return set;
}

const CharacterSet& URLUserInfoSet() {
  // The '@' stays outside, so one inside the user information is escaped and can't be read as the
  // delimiter before the host.
  static const CharacterSet set = With(With(Unreserved(), kSubDelimiters), "%:");
  return set;
}

const CharacterSet& URLPrintableSet() {
  static const CharacterSet set = [] {
    // The printable bytes but the percent sign.
    CharacterSet printable;
    printable.AddRange(' ', '~');
    CharacterSet percent;
    percent.Add('%');
    // Without '%' in the set an encoder escapes the percent sign too: "%41" becomes "%2541", and
    // one decoding gives "%41" back.
    return printable.Subtract(percent);
  }();
  return set;
}
