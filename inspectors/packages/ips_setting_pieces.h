// One setting of IPS package data in the form [section].name=value: an entry of the image or
// repository configuration file as the INI reader hands it out, or a set action of a catalog
// part. A publisher's section is authority_<publisher>, so the section also splits at "_".
#pragma once

#include <string>

#include "platform/text_range.h"

struct IpsSettingPieces {
  std::string FullSetting;
  // The text before "]." without its opening bracket.
  std::string Section;
  // The parts of the section before and after its first "_".
  std::string SectionPrefix;
  std::string SectionSuffix;
  // From the first "]." to the first "=".
  std::string Name;
  // The second "="-separated piece of a text with three or more.
  std::string ExtraValue;
  // Everything after the first "=", so a URL keeps the "=" of its query.
  std::string Value;

  IpsSettingPieces() = default;
  // FullSetting "[section].name=value", without the bracketed part when the section is empty.
  IpsSettingPieces(UText section, UText name, UText value);

  // Fills every field from a setting text; never fails.
  void Parse(UText setting);
};
