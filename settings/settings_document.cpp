#include "settings/settings_document.h"

#include "data/json/json_parse.h"
#include "data/json/json_type_mismatch.h"

namespace {

const JSONValue::Ptr& RequireMember(const JSONObject& object, UText name) {
  const JSONValue::Ptr* member = object.Find(name);
  if (!member) throw NoSuchJSONValue(name);
  return *member;
}

}  // namespace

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
  const JSONObject& object = JSONValue::AsObject(value);
  AutoUString<UTF8> key;
  try {
    JSONValue::AsString(RequireMember(object, "key"), key);
    ReadOptionalJSONString(RequireMember(object, "value"), entry.value);
  } catch (const JSONTypeMismatch& mismatch) {
    throw JSONValueFieldTypeMismatch(mismatch.ExpectedType());
  }
  entry.key = key.AsUText().ToStdString();
}

void ReadSettingsArray(const JSONValue::Ptr& root, UText member, std::vector<SettingsDocumentEntry>& list) {
  const JSONObject& object = JSONValue::AsObject(root);
  const JSONValue::Ptr& array = RequireMember(object, member);
  if (!array->IsArray()) throw JSONTypeMismatch("array");
  for (const JSONValue::Ptr& element : static_cast<const JSONArray&>(*array).Elements()) {
    SettingsDocumentEntry entry;
    ReadSettingsEntry(element, entry);
    list.push_back(std::move(entry));
  }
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
