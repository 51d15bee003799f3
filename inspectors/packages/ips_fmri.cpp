// Parsing, building and ordering IPS FMRIs.
#include "inspectors/packages/ips_fmri.h"

#include <vector>

// Member initialisers run before the body, so text_ is in place when Parse() reads it.
ips_fmri_base::ips_fmri_base(UText text, bool partial) : text_(text.ToStdString()), partial_(partial) {
  valid_ = Parse();
}

void ips_fmri_base::Assign(UText text) {
  text_ = text.ToStdString();
  valid_ = Parse();
}

void ips_fmri_base::SetFromParts(UText publisher, UText name, UText version) {
  text_ = FullFmriText(publisher, name, version);
  valid_ = Parse();
}

std::string ips_fmri_base::FullFmriText(UText publisher, UText name, UText version) {
  std::string text;
  // The 4 leaves room for "//", the "/" after the publisher and the "@", so the appends below need
  // no second allocation.
  text.reserve(kIpsFmriScheme.Length() + publisher.Length() + name.Length() + version.Length() + 4);
  text += kIpsFmriScheme.View();
  if (!publisher.IsEmpty()) {
    text += "//";
    text += publisher.View();
    text += '/';
  }
  text += name.View();
  if (!version.IsEmpty()) {
    text += '@';
    text += version.View();
  }
  return text;
}

void ips_fmri_base::ClearViews() { publisher_ = fullName_ = category_ = name_ = IpsTextView(); }

bool ips_fmri_base::Parse() {
  ClearViews();
  // A text without a version names none, whatever this object held before.
  version_ = IpsVersion();
  // Stays true for a text without "@" and for the empty text, so VersionValid() can be true while
  // Valid() is false.
  versionValid_ = true;
  if (text_.empty()) return false;

  const std::vector<UText> atPieces = SplitIpsText(UText(text_), "@");
  if (atPieces.size() > 2 || atPieces[0].IsEmpty()) return false;
  if (atPieces.size() == 2) {
    if (atPieces[1].IsEmpty()) return false;
    version_ = IpsVersion(atPieces[1]);
    versionValid_ = version_.Valid();
    // The name views stay absent here, but version_ keeps what its own parse set, and Compare
    // still uses it.
    if (!versionValid_) return false;
  }

  UText rest = atPieces[0];
  if (UTextStartsWith(rest, kIpsFmriScheme)) rest.begin += kIpsFmriScheme.Length();
  if (UTextStartsWith(rest, UText("//"))) {
    rest.begin += 2;
    const std::vector<UText> pieces = SplitIpsText(rest, "/");
    publisher_ = IpsTextView(text_, pieces[0]);
    if (pieces.size() == 1) return true;
    fullName_ = IpsTextView(text_, pieces[1]).Through(IpsTextView(text_, pieces.back()));
  } else {
    // One leading slash is dropped, so "pkg:/a", "pkg:a" and "a" share the full name "a".
    if (UTextStartsWith(rest, UText("/"))) ++rest.begin;
    fullName_ = IpsTextView(text_, rest);
  }

  const std::vector<UText> pieces = SplitIpsText(FullName(), "/");
  name_ = IpsTextView(text_, pieces.back());
  if (pieces.size() >= 2) {
    // "system/library/math" gives the category "system/library" and the name "math".
    category_ = IpsTextView(text_, pieces.front()).Through(IpsTextView(text_, pieces[pieces.size() - 2]));
  }
  return true;
}

int ips_fmri_base::Compare(const ips_fmri_base& other) const {
  const auto skipped = [&](bool thisHas, bool otherHas) {
    return (partial_ && !thisHas) || (other.partial_ && !otherHas);
  };
  int order = 0;
  if (!skipped(HasPublisher(), other.HasPublisher()) && (order = CompareIpsTexts(Publisher(), other.Publisher())) != 0)
    return order;
  if ((order = CompareIpsTexts(Name(), other.Name())) != 0) return order;
  if (!skipped(HasCategory(), other.HasCategory()) && (order = CompareIpsTexts(Category(), other.Category())) != 0)
    return order;
  return CompareIpsVersions(version_, other.version_, partial_, other.partial_);
}
