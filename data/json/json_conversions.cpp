// Readers and writers of file locations, site versions, local texts and numbers.
#include "data/json/json_conversions.h"

#include "text/strings/local_conversions.h"

const JSONValue::Ptr& ReadJSONFileLocation(const JSONValue::Ptr& value, FileLocation& target) {
  // The string is extracted before the assignment begins, so a mismatch thrown here leaves target
  // as it was.
  target = FileLocation(JSONValue::AsJSONString(value).AsUText());
  return value;
}

const JSONValue::Ptr& ReadJSONSiteVersion(const JSONValue::Ptr& value, ManyVersion& target) {
  target = ParseSiteVersionList(JSONValue::AsJSONString(value).AsUText());
  return value;
}

void WriteJSONFileLocation(JSONWriter& writer, const FileLocation& location) {
  // Both branches are made UText to give the conditional one type; a temporary behind the view
  // lives until WriteString returns.
  writer.WriteString(location.IsBinary() ? UText(location.Binary()) : UText(location.Text()));
}

void WriteJSONSiteVersion(JSONWriter& writer, const ManyVersion& version) {
  // Trimming comes before formatting, so the text written is that of the trimmed version.
  writer.WriteString(ManyVersion::Format(version.Trimmed()).Text());
}

void WriteJSONLocalText(JSONWriter& writer, const char* text, std::size_t length) {
  // The view is bounded by length, so text needs no closing NUL.
  writer.WriteString(ConvertLocal8BitToUTF8(UText(text, length)));
}

void WriteJSONInteger64(JSONWriter& writer, const std::int64_t& value) { writer.WriteInteger(value); }

void WriteJSONQuad(JSONWriter& writer, JSONQuad value) { writer.WriteFloat(value, 0.001); }
