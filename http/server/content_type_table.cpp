/*
 * Fills a map from extension to media type once, built-in rows first, then either writes those
 * rows to the headers file or reads further rows from it. Lookup cuts the extension off the path
 * with FileNameExtension and searches the same map. A failure in the file step is logged and goes
 * no further, so the table still serves the rows it holds by then.
 */
#include "http/server/content_type_table.h"

#include "data/system/text_file_line_reader.h"
#include "http/server/http_server_logger.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_status.h"
#include "text/charset/text_file.h"
#include "text/format/format_message.h"
#include "text/strings/binary_string_errors.h"
#include "text/strings/text_range_utilities.h"

namespace {

// The table's file is read by the server as root: others may read it, only its owner change
// the types the server sends.
constexpr unsigned kHeadersFileMode = 0644;

}  // namespace

// Scans back from the end and keeps the dot: "a.tar.gz" gives ".gz", while "README" comes back
// whole.
UText FileNameExtension(UText name) {
  for (const char* p = name.end; p > name.begin; --p)
    if (p[-1] == '.') return UText(p - 1, name.end);
  return name;
}

ContentTypeTable::ContentTypeTable(const FileLocation& headersFile) : headersFile_(headersFile) {
  AddBuiltInTypes();
  if (headersFile_.IsEmpty()) return;
  try {
    FileStatus status;
    // Only a file reported absent is written; any other status failure goes on to the read, whose
    // error, if it throws, is logged below.
    if (FileStatus::LStat(status, headersFile_) != 0 && status.kind == FileStatus::Absent)
      WriteHeadersFile();
    else
      ReadHeadersFile();
  } catch (...) {
    const std::string error = DescribeCurrentException();
    HTTPServerLogger::Instance().LogMessage(
        FormatText(UText("Creation of ContentTypeHeaders.txt failed: {error}"), UText(error)).AsUText());
  }
}

void ContentTypeTable::AddBuiltInTypes() {
  for (const BuiltInRow& row : BuiltInRows()) types_[AutoUString<UTF8>(UText(row.extension))] = AutoUString<UTF8>(UText(row.mediaType));
}

void ContentTypeTable::WriteHeadersFile() const {
  AutoUString<UTF8> text;
  for (const auto& [extension, mediaType] : types_)
    text.Append(FormatText(UText("{left} , {right}\n"), extension, mediaType).AsUText());
  WriteNewFileContents(text.AsUText(), headersFile_, kHeadersFileMode);
}

void ContentTypeTable::ReadHeadersFile() {
  TextFileLineReader lines(headersFile_, IANANamedTextEncoding("UTF-8"));
  for (; lines.HasLine(); lines.Advance()) {
    std::vector<UText> parts = SplitUTextBySeparator(lines.Line(), UText(","), true, false);
    std::erase_if(parts, [](UText part) { return part.IsEmpty(); });
    // A file may add extensions, never change a row that is already there.
    if (!parts.empty() && types_.find(parts[0]) != types_.end()) continue;
    // Empty parts are already gone, so ".x,,text/plain" still counts as two. A line with no parts,
    // one or three is logged and reading goes on; a line whose extension is known was skipped
    // above without a message.
    if (parts.size() == 2) {
      types_.emplace(AutoUString<UTF8>(parts[0]), AutoUString<UTF8>(parts[1]));
      continue;
    }
    HTTPServerLogger::Instance().LogMessage(UText("Error occurred while reading ContentTypeHeaders.txt"));
  }
}

UText ContentTypeTable::Lookup(const FileLocation& file) const {
  if (file.IsBinary()) throw UnrepresentableBinaryStringU8();
  const auto found = types_.find(FileNameExtension(UText(file.Text())));
  return found == types_.end() ? UText() : found->second.AsUText();
}
