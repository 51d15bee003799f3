#include "settings/settings_document.h"

#include "data/json/json_parse.h"
#include "data/json/json_member_access.h"
#include "data/json/json_type_mismatch.h"

void ReadOptionalJSONString(const JSONValue::Ptr& value, std::optional<std::string>& text) {
  if (value->IsNull()) {
    text.reset();
    return;
  }
  AutoUString<UTF8> read;
  JSONValue::AsString(value, read);
  text = read.AsUText().ToStdString();
}

void ReadSettingsEntry(const JSONValue::Ptr& value, SettingsDocumentEntry& entry) {
  AutoUString<UTF8> key;
  ReadJSONMember(value, "key", [&](const JSONValue::Ptr& member) { JSONValue::AsString(member, key); });
  ReadJSONMember(value, "value", [&](const JSONValue::Ptr& member) { ReadOptionalJSONString(member, entry.value); });
  entry.key = key.AsUText().ToStdString();
}

void ReadSettingsArray(const JSONValue::Ptr& root, UText member, std::vector<SettingsDocumentEntry>& list) {
  ReadJSONMember(root, member, [&](const JSONValue::Ptr& array) {
    for (const JSONValue::Ptr& element : AsJSONArray(array).Elements()) {
      SettingsDocumentEntry entry;
      ReadSettingsEntry(element, entry);
      list.push_back(std::move(entry));
    }
  });
}

void ReadSettingsDocument(const JSONValue::Ptr& root, SettingsDocument& document) {
  try {
    ReadSettingsArray(root, "global_settings", document.globalSettings);
  } catch (...) {
  }
  try {
    ReadSettingsArray(root, "client_settings", document.clientSettings);
  } catch (...) {
  }
}

void ReadSettingsFile(const FileLocation& location, SettingsDocument& document) {
  JSONValue::Ptr root = ParseJSONToTree(location);
  ReadSettingsDocument(root, document);
}
