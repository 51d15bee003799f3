// Version texts: the dotted decimal grammar, component comparison and rendering, the
// number-aware text comparison, and the value operations built on them.
#include "relevance/types/version.h"

#include "text/strings/local_conversions.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

std::uint32_t At(const VersionComponents& c, std::uint32_t i) { return i < c.count ? c.components[i] : 0; }

}  // namespace

// The copy keeps the text and the count, but sets components beyond the count to zero.
Version::Version(const Version& other) : text_(other.text_), inspectable_(other.inspectable_) {
  components_.count = other.components_.count;
  for (std::uint32_t i = 0; i < 4; ++i) components_.components[i] = At(other.components_, i);
}

bool Version::Parse(const char* text, std::size_t length, VersionComponents& out) {
  out = VersionComponents();
  // Empty text succeeds here with four zeros, while FromText does not call Parse for it and leaves
  // the version not inspectable.
  if (length == 0) return true;
  VersionComponents c;
  c.count = 0;
  std::uint32_t j = 0;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (IsDigit(b)) {
      v = v * 10 + (b - '0');
      // Checking after each digit also prevents overflow on long texts, since the value never
      // exceeds 655359 before the test.
      if (v > 65535) return false;
    } else if (b == '.' || b == ',') {
      c.components[j] = v;
      // A fourth separator would start a fifth part, so 1.2.3.4.5 fails here. Empty parts count as
      // zero: "1..2" gives 1, 0, 2.
      if (j == 3) return false;
      ++j;
      v = 0;
    } else {
      return false;
    }
  }
  c.components[j] = v;
  c.count = j + 1;
  out = c;
  return true;
}

bool Version::Equals(const VersionComponents& a, const VersionComponents& b) {
  const std::uint32_t m = a.count > b.count ? a.count : b.count;
  for (std::uint32_t i = 0; i < m; ++i)
    if (At(a, i) != At(b, i)) return false;
  return true;
}

bool Version::LessOrEqual(const VersionComponents& a, const VersionComponents& b) {
  const std::uint32_t m = a.count > b.count ? a.count : b.count;
  for (std::uint32_t i = 0; i < m; ++i) {
    // The first differing part decides: for 1.10 and 1.9 the second parts are 10 and 9, so the
    // answer is false.
    if (At(a, i) < At(b, i)) return true;
    if (At(a, i) > At(b, i)) return false;
  }
  return true;
}

std::string Version::FormatText(const VersionComponents& c) {
  std::string text;
  for (std::uint32_t i = 0; i < c.count && i < 4; ++i) {
    if (i) text += '.';
    text += std::to_string(c.components[i]);
  }
  return text;
}

AutoUString<UTF8> Version::Format(const VersionComponents& c) {
  const std::string text = FormatText(c);
  return AutoUString<UTF8>(UText(text));
}

Version Version::FromText(const char* text, std::size_t length) {
  Version v;
  if (text && length) {
    v.text_.assign(text, length);
    v.inspectable_ = Parse(text, length, v.components_);
  }
  return v;
}

inspector_string Version::ToString() const {
  const AutoUString<UTF8> utf8 = ConvertLocal8BitToUTF8(UText(text_));
  return inspector_string(utf8.AsUText());
}

Version Version::Pad() const {
  if (components_.count == 4) return *this;
  Version v;
  v.components_.count = 4;
  for (std::uint32_t i = 0; i < 4; ++i) v.components_.components[i] = At(components_, i);
  v.text_ = FormatText(v.components_);
  v.inspectable_ = true;
  return v;
}

std::string Version::OrderText() const {
  VersionComponents c = components_;
  while (c.count > 1 && c.components[c.count - 1] == 0) --c.count;
  return FormatText(c);
}

int Version::Compare(const Version& other) const {
  if (inspectable_ && other.inspectable_) {
    if (Equals(components_, other.components_)) return 0;
    return LessOrEqual(components_, other.components_) ? -1 : 1;
  }
  if (!inspectable_ && !other.inspectable_) return CompareVersionTexts(text_.c_str(), other.text_.c_str());
  if (inspectable_) return CompareVersionTexts(OrderText().c_str(), other.text_.c_str());
  return CompareVersionTexts(text_.c_str(), other.OrderText().c_str());
}

int CompareVersionTexts(const char* left, const char* right) {
  if (left == right) return 0;
  const auto* l = reinterpret_cast<const unsigned char*>(left);
  const auto* r = reinterpret_cast<const unsigned char*>(right);
  bool lastDigit = false;
  bool zeroRun = true;
  // The common prefix is skipped while noting whether a digit run is open at the mismatch and
  // whether it has held only zeros so far.
  while (*l == *r) {
    if (!*l) return 0;
    if (IsDigit(*l)) {
      if (!lastDigit) zeroRun = true;
      lastDigit = true;
      if (*l != '0') zeroRun = false;
    } else {
      lastDigit = false;
      zeroRun = true;
    }
    ++l;
    ++r;
  }
  const int difference = int(*l) - int(*r);
  if (!(IsDigit(*l) && IsDigit(*r)) && !lastDigit) return difference;
  // An extra leading zero makes a run smaller: "1.05" sorts before "1.5".
  if (zeroRun) {
    if (*l == '0') return -1;
    if (*r == '0') return 1;
  }
  // The longer remaining run is the larger number, so "1.10" comes after "1.9". Runs of equal
  // length are decided by the first differing byte, as with 12 and 15.
  for (std::size_t k = 0;; ++k) {
    if (!IsDigit(l[k])) return IsDigit(r[k]) ? -1 : difference;
    if (!IsDigit(r[k])) return 1;
  }
}
