#include "agent/settings_upgrade.h"

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "agent/core/client_log.h"
#include "agent/text_conversions.h"
#include "data/url/url_encoding.h"
#include "platform/ascii.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "settings/debug_messages.h"
#include "settings/decoded_names.h"
#include "settings/ini_dictionary.h"
#include "settings/settings_roots.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/encoding_names.h"
#include "text/strings/utf8_validity.h"

namespace {

void Debug(const std::string& text) { EmitDebugMessage(UText(text)); }

const CharacterSet& HeaderSafeSet() {
  static const CharacterSet set = [] {
    CharacterSet s = IdentifierCharacterSet();
    for (char c : {' ', '-', '[', '\\', ']'}) s.Add(static_cast<unsigned char>(c));
    return s;
  }();
  return set;
}

}  // namespace

std::string UpgradeHeaderLine(UText line) {
  const auto text = UrlDecodeToText(line, QvfTextEncoding(), InvalidCharacterAction::Stop);
  return UrlEncodeToString(text.AsUText(), HeaderSafeSet());
}

void UpgradeSettingsFileHeaders() {
  Debug("Upgrading Unix Settings");
  const FileLocation settings = StoredInventory::LocationOf(StoredRow::SettingsFile);
  // Read and replaced whole through the settings file's row: a private file a link placed is
  // rewritten where it is and keeps its mode; a failure leaves the file as it was.
  const std::optional<std::string> text =
      StoredDoor::ReadWhole(StoredRow::SettingsFile, settings, std::numeric_limits<std::size_t>::max());
  if (text) {
    std::string upgraded;
    // Lines end as the settings reader ends them, a lone carriage return among the ends: a
    // file of such lines is not taken for one header.
    for (std::size_t at = 0; at < text->size();) {
      const std::size_t end = IniLineEnd(*text, at);
      std::string line = text->substr(at, end - at);
      at = end;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      const std::size_t start = line.find_first_not_of(" \t\r\n\v\f");
      std::string written = line;
      if (start != std::string::npos && line[start] == '[') {
        const std::string header = line.substr(start);
        Debug("Converting line " + header);
        try {
          written = UpgradeHeaderLine(UText(header));
        } catch (...) {
          Debug("Conversion failed.");
        }
      }
      upgraded += written + '\n';
    }
    if (StoredDoor::Write(StoredRow::SettingsFile, settings, UText(upgraded))) RefreshSettingsFiles();
  }
  Debug("Unix Settings Upgrade completed.");
}

namespace {

// A value is UTF-8 when it transcodes to UTF-16 whole.
bool ConvertsToUTF16(UText value) {
  try {
    ToUTF16(value);
    return true;
  } catch (const InvalidTextEncoding&) {
    return false;
  }
}

}  // namespace

void UpgradeClientSettingValues() {
  Debug("Upgrading Unix Client Setting Values");
  std::vector<std::string> invalid;
  for (auto setting = ClientSettingsStore().IterateSubsection(UText("Client")); !setting.AtEnd(); setting.Next()) {
    UnixSetting& current = setting.Current();
    if (!current.Exists() || current.IsDeleted()) continue;
    const std::string name = DecodedStoredName(UText(current.Name()));
    if (ConvertsToUTF16(current.Value())) {
      Debug("Name=" + name + ". No upgrade required.");
    } else {
      Debug("Name=" + name + ". Value not in UTF-8.");
      invalid.push_back(name);
    }
  }
  if (invalid.empty()) {
    Debug("No client settings values required to upgrade.");
    return;
  }
  const bool fromLocal = CompareTextEncodingNames(QvfTextEncoding(), IANANamedTextEncoding("UTF-8"));
  const char* source = fromLocal ? "Local" : "QVF";
  for (const std::string& name : invalid) {
    bool exists = false;
    const std::string bytes = ClientSettingsSection().GetText(UText(name), exists);
    Debug("Try to convert value of " + name + " from " + source + " to UTF-8.");
    std::string converted;
    const bool done = (fromLocal ? TranscodeLocalToUTF8(UText(bytes), converted, UText(""))
                                 : TranscodeQvfToUTF8(UText(bytes), converted, UText(""))) &&
                      IsValidUTF8(UText(converted));
    if (done) {
      Debug("Converted. Value=" + converted);
      ClientSettingsSection().SetTextUndated(UText(name), UText(converted));
    } else {
      Debug(std::string("Convert ") + source + " to UTF-8 failed.");
      LogMessage(UText("Client Setting " + name + " contains value that cannot be converted to UTF-8. Value replaced with " +
                       kRemovedSettingText));
      ClientSettingsSection().SetTextUndated(UText(name), UText(kRemovedSettingText));
    }
  }
  Debug("Unix Setting Values Upgrade completed.");
  ClientSettingsSection().Flush();
}
