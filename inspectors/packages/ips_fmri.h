// IPS FMRIs: the names of package versions, "pkg:", then "//" and a publisher and "/" when
// one is named, the package name with its leading path (system/library), then "@" and a
// version (pkg://pubA/system/library@0.5.11-0.175). Parsed into views of the stored text and
// ordered by publisher, last name component, leading path and version. A partial FMRI (a
// dependency target, a pattern) matches any value in the parts it lacks.
#pragma once

#include <string>

#include "inspectors/packages/ips_version.h"

// The scheme prefix of every FMRI text.
inline constexpr UText kIpsFmriScheme("pkg:", 4);

class ips_fmri_base {
 public:
  const std::string& Text() const { return text_; }
  // Absent unless the "//" form names one.
  UText Publisher() const { return publisher_.In(text_); }
  bool HasPublisher() const { return publisher_.Present(); }
  UText FullName() const { return fullName_.In(text_); }
  // The name without its last component; absent for a one-component name.
  UText Category() const { return category_.In(text_); }
  bool HasCategory() const { return category_.Present(); }
  UText Name() const { return name_.In(text_); }
  // The empty version when the text names none.
  const IpsVersion& Version() const { return version_; }
  bool VersionValid() const { return versionValid_; }
  bool Valid() const { return valid_; }
  bool Partial() const { return partial_; }

  // Stores `text` and parses it.
  void Assign(UText text);
  // The text "pkg:", "//" publisher "/" when there is a publisher, the name, "@" version when
  // there is a version; then parsed.
  void SetFromParts(UText publisher, UText name, UText version);
  // That text alone, the key under which the catalogs find their records.
  static std::string FullFmriText(UText publisher, UText name, UText version);
  // Parses the stored text into the views and the version and returns whether it is well
  // formed: not empty, at most one "@" with a name before it and a valid version after it.
  bool Parse();

  // Negative, zero or positive; each side's own partial flag decides what it matches. The
  // name is compared before the category, so FMRIs order by their last component first.
  // Raises NoSuchObject through the version order.
  int Compare(const ips_fmri_base& other) const;

 protected:
  explicit ips_fmri_base(bool partial) : partial_(partial) {}
  ips_fmri_base(UText text, bool partial);

 private:
  void ClearViews();

  IpsVersion version_;
  bool versionValid_ = true;
  std::string text_;
  IpsTextView publisher_;
  IpsTextView fullName_;
  IpsTextView category_;
  IpsTextView name_;
  bool valid_ = false;
  bool partial_ = false;
};

// "ips fmri" (every part compared) and "ips partial matching fmri".
template <bool IsPartial>
class ips_fmri : public ips_fmri_base {
 public:
  ips_fmri() : ips_fmri_base(IsPartial) {}
  explicit ips_fmri(UText text) : ips_fmri_base(text, IsPartial) {}
};
