// Taking a setting text apart and putting one together.
#include "inspectors/packages/ips_setting_pieces.h"

#include <vector>

#include "inspectors/packages/ips_version.h"
#include "text/strings/text_range_utilities.h"

namespace {

// From the start of the second piece to the end of the last.
std::string AfterFirst(const std::vector<UText>& pieces) {
  return pieces.size() < 2 ? std::string() : UText(pieces[1].begin, pieces.back().end).ToStdString();
}

}  // namespace

IpsSettingPieces::IpsSettingPieces(UText section, UText name, UText value)
    : Section(section.ToStdString()), Name(name.ToStdString()), Value(value.ToStdString()) {
  if (!section.IsEmpty()) FullSetting = "[" + Section + "].";
  FullSetting += Name + "=" + Value;
}

void IpsSettingPieces::Parse(UText text) {
  // Copied first: `text` may be this record's own FullSetting.
  std::string copy = text.ToStdString();
  *this = IpsSettingPieces();
  FullSetting = std::move(copy);
  const UText setting(FullSetting);

  const std::vector<UText> byEquals = SplitIpsText(setting, "=");
  if (byEquals.size() >= 2) {
    const std::ptrdiff_t equals = UText::Find(setting, UText("="));
    Value = TrimWhitespace(UText(setting.begin + equals + 1, setting.end)).ToStdString();
  }
  if (byEquals.size() >= 3) ExtraValue = byEquals[1].ToStdString();

  const std::vector<UText> byBracket = SplitIpsText(byEquals[0], "].");
  if (!byBracket[0].IsEmpty()) Section = UText(byBracket[0].begin + 1, byBracket[0].end).ToStdString();

  const std::vector<UText> bySection = SplitIpsText(UText(Section), "_");
  SectionPrefix = bySection[0].ToStdString();
  SectionSuffix = AfterFirst(bySection);

  Name = AfterFirst(byBracket);
}
