// The JSON file of the "-setSettings" action, read into two lists of key and value entries:
// "global_settings" and "client_settings", each in file order. A list stops silently at the
// first malformed entry and stays empty when its member is missing or not an array.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/json/json_value.h"
#include "platform/files/file_location.h"

struct SettingsDocumentEntry {
  std::string key;
  // Absent for a JSON null.
  std::optional<std::string> value;
};

struct SettingsDocument {
  std::vector<SettingsDocumentEntry> globalSettings;
  std::vector<SettingsDocumentEntry> clientSettings;
};

// Errors of reading or parsing the file reach the caller; nothing else does.
void ReadSettingsFile(const FileLocation& location, SettingsDocument& document);
void ReadSettingsDocument(const JSONValue::Ptr& root, SettingsDocument& document);
void ReadSettingsArray(const JSONValue::Ptr& root, UText member, std::vector<SettingsDocumentEntry>& list);
void ReadSettingsEntry(const JSONValue::Ptr& value, SettingsDocumentEntry& entry);
// A null leaves the text absent; anything else must be a string.
void ReadOptionalJSONString(const JSONValue::Ptr& value, std::optional<std::string>& text);
