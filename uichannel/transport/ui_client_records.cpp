#include "uichannel/transport/ui_client_records.h"

#include <array>

#include "xml/content/base64_attachment.h"

namespace {

struct ModeName {
  const char* text;
  std::int32_t value;
};

constexpr std::array<ModeName, 4> kTrayModes{{{"NoTray", TrayMode::kNoTray},
                                               {"ActionsTray", TrayMode::kActionsTray},
                                               {"OffersTray", TrayMode::kOffersTray},
                                               {"AlwaysTray", TrayMode::kAlwaysTray}}};
constexpr std::array<ModeName, 3> kBalloonModes{{{"NoBalloon", BalloonMode::kNoBalloon},
                                                  {"HalfBalloon", BalloonMode::kHalfBalloon},
                                                  {"AlwaysBalloon", BalloonMode::kAlwaysBalloon}}};

template <std::size_t N>
std::int32_t ParseMode(UText text, const std::array<ModeName, N>& table, std::int32_t fallback) {
  if (text.IsEmpty()) return fallback;
  for (const ModeName& mode : table)
    if (UTextEqualsIgnoringCase(text, UText(mode.text))) return mode.value;
  return fallback;
}

}  // namespace

std::int32_t ParseTrayMode(UText text) { return ParseMode(text, kTrayModes, TrayMode::kOffersTray); }
std::int32_t ParseBalloonMode(UText text) { return ParseMode(text, kBalloonModes, BalloonMode::kHalfBalloon); }

SupportFile MakeSupportFile(const FileLocation& file, const FileName& folderName) {
  SupportFile support;
  support.fileName = file.Name();
  support.folderName = folderName;
  const Base64FileAttachment attachment(file, CopiedUString<UTF8>(), CopiedUString<UTF8>());
  support.content.assign(attachment.content.begin(), attachment.content.end());
  return support;
}

std::vector<SupportFile> MakeSupportFiles(const SupportFileSources& topLevel, const SupportFileSources& subFolders) {
  std::vector<SupportFile> files;
  const auto add = [&files](const SupportFileSources& sources, bool withFolders) {
    for (const SupportFileSource& source : sources) {
      SupportFile file = MakeSupportFile(source.file, withFolders ? source.folderName : FileName());
      file.fileName = source.fileName;
      files.push_back(std::move(file));
    }
  };
  add(topLevel, false);
  add(subFolders, true);
  return files;
}

InitializationInfo::InitializationInfo(const SupportFileSources& topLevel, const SupportFileSources& subFolders,
                                       const FileLocation& parent, UText name, const UISettings& settings)
    : supportFiles(MakeSupportFiles(topLevel, subFolders)),
      baseDirectory(FileLocation(parent, name)),
      initialUISettings(settings) {}

InitializationInfo::InitializationInfo(const SupportFileSources& topLevel, const SupportFileSources& subFolders,
                                       UText path, const UISettings& settings)
    : InitializationInfo(MakeSupportFiles(topLevel, subFolders), path, settings) {}

InitializationInfo::InitializationInfo(std::vector<SupportFile> files, UText path, const UISettings& settings)
    : supportFiles(std::move(files)), baseDirectory(FileLocation(path)), initialUISettings(settings) {}

const SupportFile* InitializationInfo::FindFile(UText name) const {
  for (const SupportFile& file : supportFiles)
    if (file.folderName.IsEmpty() && UTextEqualsIgnoringCase(file.fileName.Key(), name)) return &file;
  return nullptr;
}

const SupportFile* InitializationInfo::FindTable(UText prefix, UText locale, UText fallback) const {
  const auto named = [&](UText which) {
    std::string name(prefix.begin, prefix.Length());
    name.append(which.begin, which.Length());
    name += ".xlat";
    return FindFile(UText(name));
  };
  if (!locale.IsEmpty())
    if (const SupportFile* found = named(locale)) return found;
  return fallback.IsEmpty() ? nullptr : named(fallback);
}

const SupportFile* InitializationInfo::FindBrandTranslation(UText locale, UText fallback) const {
  return FindTable(UText("_brand"), locale, fallback);
}

const SupportFile* InitializationInfo::FindTranslation(UText locale, UText fallback) const {
  return FindTable(UText(), locale, fallback);
}
