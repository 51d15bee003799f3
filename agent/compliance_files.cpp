// Reading and writing the compliance request and response documents. Both are written under a
// temporary name and moved into place, so a reader on the other side never sees half a file.
#include "agent/compliance_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "data/numerals/numerals.h"
#include "data/streams/data_feeding.h"
#include "data/files/file_reading_loop.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/stored_door.h"
#include "xml/content/compliance_request_types.h"
#include "xml/mime/transfer_decodings.h"
#include "xml/stream_xml_writer.h"
#include "xml/xml_tree_parser_pl.h"

namespace {

// The word of a type; empty for a code that has none.
UText TypeName(ComplianceRequestType type) {
  return ComplianceRequestTypeName(static_cast<std::int32_t>(type)).value_or(UText());
}

// False, and `type` unchanged, when the text is none of the three words.
bool TypeFromName(UText text, ComplianceRequestType& type) {
  std::int32_t code = -1;
  ReadComplianceRequestType(text, code);
  if (code < 0) return false;
  type = static_cast<ComplianceRequestType>(code);
  return true;
}

// The file (a regular one; with `expected`, the one whose status that is) read chunk by chunk
// into a new tree; null when the document is not complete. A file that ends before the size it
// had when opened fails like an unreadable one.
std::unique_ptr<XMLTreeParserPL> ParseDocumentFile(const FileLocation& location, const struct stat64* expected) {
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenByPath(location, path);
  struct stat64 opened {};
  if (expected && (::fstat64(path.descriptor, &opened) != 0 || opened.st_dev != expected->st_dev ||
                   opened.st_ino != expected->st_ino))
    RaiseReadingError(location, ESTALE);
  auto parser = std::make_unique<XMLTreeParserPL>();
  char buffer[2048];
  try {
    for (FileReadingLoop loop(MutableUText(buffer, sizeof buffer), path, 0); loop.Remaining() != 0; loop.Consume())
      parser->ScanMarkup(loop.Chunk());
  } catch (const FileReadingLoopEndOfFileError&) {
    RaiseReadingError(location, EIO);
  }
  if (!parser->IsComplete()) return nullptr;
  return parser;
}

// A request or response document: the streaming writer's lines, each break an LF.
class Document {
 public:
  Document() { lines_.Reset(UText("\n"), collected_); }
  StreamXMLWriter& Writer() { return writer_; }
  std::string Finish() {
    writer_.Finish();
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  StringReceiver collected_{bytes_};
  LineFlattener lines_;
  StreamXMLWriter writer_{lines_, 0};
};

void AddAttribute(XMLAttributeList& attributes, UText name, UText value) {
  attributes.Append({CopiedUString<UTF8>(name), CopiedUString<UTF8>(value)});
}

void WriteElement(StreamXMLWriter& writer, const char* name, UText text) {
  writer.StartElement(UText(name), StreamXMLWriter::NoAttributes());
  writer.WriteText(text);
  writer.EndElement();
}

// `bytes` under `temporary` (made afresh), synced, then moved over `final`, both of `row`; on a
// failure the temporary is removed and the final file left alone.
template <typename Failure>
void PlaceDocument(StoredRow row, const FileLocation& temporary, const FileLocation& final, const std::string& bytes) {
  bool made = false;
  try {
    // A stale temporary, or a link planted under its name, goes first (a folder goes aside by the
    // rule, with what it holds): the new one is created exclusively, so nothing is written through
    // a link.
    StoredDoor::Remove(row, temporary);
    UnixPlatform::FileWritingPath file;
    StoredDoor::OpenWriting(row, temporary, file, StoredOpen::New);
    made = true;
    FileWriter writer(file, 0);
    writer.WriteBytes(UText(bytes));
    file.Sync();
    file.Close();
    StoredDoor::Move(row, temporary, row, final);
  } catch (...) {
    if (made) StoredDoor::Remove(row, temporary);
    throw Failure();
  }
}

}  // namespace

void ComplianceRecordList::Init(ComplianceRequestType responseType) {
  type = responseType;
  records_.clear();
  progressError = 0;
  progressPercent = 0;
  progressState = 2;
}

void ComplianceRecordList::AddRecord(UText designator, UText result, UText resultType, UText evaluationTime,
                                     UText description, UText comment) {
  records_.push_back({designator.ToStdString(), result.ToStdString(), resultType.ToStdString(),
                      evaluationTime.ToStdString(), description.ToStdString(), comment.ToStdString()});
}

namespace ComplianceFiles {

// The folders are never destroyed: the detached watcher may still look at them while the
// process exits.
const FileLocation& RequestFolder() {
  static const FileLocation& folder = *[] {
    auto* location = new FileLocation(StoredInventory::LocationOf(StoredRow::RequestFolder));
    // What stands in its place and is no folder goes aside by the stored things' rule.
    StoredDoor::MakeFolder(StoredRow::RequestFolder, *location, 0755);
    struct stat64 status {};
    if (::lstat64(location->NativePath().c_str(), &status) != 0) RaiseReadingError(*location, errno);
    if (!S_ISDIR(status.st_mode)) throw FileFoundError(*location, EEXIST);
    return location;
  }();
  return folder;
}

const FileLocation& ResponseFolder() {
  static const FileLocation& folder = *new FileLocation(StoredInventory::LocationOf(StoredRow::ResponseFolder));
  return folder;
}

FileLocation RequestFile() { return FileLocation(RequestFolder(), UText("request.xml")); }
FileLocation ResponseFile() { return FileLocation(ResponseFolder(), UText("response.xml")); }
FileLocation LockFile() { return FileLocation(RequestFolder(), UText("lockfile")); }

bool ParseRequestFile(ComplianceRequest& out, const FileLocation& location) {
  // Only a regular file of root's (or of the agent's own user) is read, never through a link.
  struct stat64 status {};
  if (::lstat64(location.NativePath().c_str(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode) || (status.st_uid != 0 && status.st_uid != ::geteuid())) return false;
  std::unique_ptr<XMLTreeParserPL> parser;
  try {
    parser = ParseDocumentFile(location, &status);
  } catch (const FileIOError&) {
    return false;
  }
  if (!parser || parser->Root()->Name().View() != "TVKClientComplianceRequest") return false;
  ComplianceRequestType type = ComplianceRequestType::Progress;
  std::string url, document;
  std::uint32_t flags = 0;
  for (const XMLElementPL& child : parser->Root()->ClearElements()) {
    const UText name = child.Name();
    if (name.View() == "RequestType")
      TypeFromName(child.Text(), type);
    else if (name.View() == "RequestURL")
      url = child.Text().ToStdString();
    else if (name.View() == "RequestDOC")
      document = child.Text().ToStdString();
    else if (name.View() == "RequestFlags")
      flags = ParseDecimal32(child.Text());
  }
  if (type == ComplianceRequestType::Close)
    out = ComplianceRequest::MakeClose();
  else if (type == ComplianceRequestType::Open)
    out = ComplianceRequest::MakeOpen(std::move(url), std::move(document), flags);
  else
    out = ComplianceRequest();
  return true;
}

bool ReadRequestFile(ComplianceRequest& out) { return ParseRequestFile(out, RequestFile()); }

std::string ResponseDocument(const ComplianceRecordList& list) {
  Document document;
  StreamXMLWriter& writer = document.Writer();
  XMLAttributeList attributes;
  AddAttribute(attributes, UText("Version"), UText("1.0"));
  AddAttribute(attributes, UText("Encoding"), UText("UTF-8"));
  writer.StartDocument(UText("TVKClientComplianceResponse"), attributes, nullptr);
  WriteElement(writer, "ResponseType", TypeName(list.type));
  if (list.type == ComplianceRequestType::Progress) {
    WriteElement(writer, "ResponseProgressState", FormatDecimal32(list.progressState, 1).Text());
    WriteElement(writer, "ResponseProgressError", FormatSignedDecimal32(list.progressError, 1).Text());
    WriteElement(writer, "ResponseProgressPercent", FormatDecimal32(list.progressPercent, 1).Text());
  }
  for (std::size_t index = 0; index < list.Count(); ++index) {
    const ComplianceRecord& record = list.At(index);
    writer.StartElement(UText("ResponseItem"), StreamXMLWriter::NoAttributes());
    WriteElement(writer, "Designator", UText(record.designator));
    WriteElement(writer, "Result", UText(record.result));
    WriteElement(writer, "ResultType", UText(record.resultType));
    WriteElement(writer, "EvaluationTime", UText(record.evaluationTime));
    WriteElement(writer, "Description", UText(record.description));
    WriteElement(writer, "Comment", UText(record.comment));
    writer.EndElement();
  }
  return document.Finish();
}

void WriteResponseFile(const ComplianceRecordList& list) {
  const std::string bytes = ResponseDocument(list);
  PlaceDocument<ClientComplianceResponseIOWriteFailure>(
      StoredRow::ComplianceResponseFile, FileLocation(ResponseFolder(), UText("responseTemp.xml")), ResponseFile(), bytes);
}

void DeleteRequestFile() { StoredDoor::Delete(StoredRow::ComplianceRequestFile, RequestFile()); }
void DeleteResponseFile() { StoredDoor::Delete(StoredRow::ComplianceResponseFile, ResponseFile()); }

std::string RequestDocument(const ComplianceRequest& request) {
  Document document;
  StreamXMLWriter& writer = document.Writer();
  XMLAttributeList attributes;
  AddAttribute(attributes, UText("Version"), UText("1.0"));
  writer.StartDocument(UText("TVKClientComplianceRequest"), attributes, nullptr);
  // A type without a word writes no type element and nothing that would follow it.
  const std::optional<UText> word = ComplianceRequestTypeName(static_cast<std::int32_t>(request.type));
  if (word) WriteElement(writer, "RequestType", *word);
  if (word && request.type == ComplianceRequestType::Open) {
    WriteElement(writer, "RequestURL", UText(request.url));
    WriteElement(writer, "RequestDOC", UText(request.document));
    WriteElement(writer, "RequestFlags", FormatDecimal32(request.flags, 1).Text());
  }
  return document.Finish();
}

void WriteRequestFile(const ComplianceRequest& request) {
  const std::string bytes = RequestDocument(request);
  PlaceDocument<ClientComplianceRequestIOWriteFailure>(
      StoredRow::ComplianceRequestFile, FileLocation(RequestFolder(), UText("requestTemp.xml")), RequestFile(), bytes);
}

bool RequestFileExists() {
  struct stat64 status {};
  return ::lstat64(RequestFile().NativePath().c_str(), &status) == 0;
}

void ParseResponseFile(ComplianceRecordList& out, const FileLocation& location) {
  std::unique_ptr<XMLTreeParserPL> parser;
  try {
    parser = ParseDocumentFile(location, nullptr);
  } catch (const FileIOError&) {
    throw ClientComplianceResponseReadFailure();
  }
  if (!parser) throw ClientComplianceResponseReadFailure();
  if (parser->Root()->Name().View() != "TVKClientComplianceResponse") throw ClientComplianceResponseBadDocumentType();
  out.Init(ComplianceRequestType::Progress);
  bool typed = false;
  for (const XMLElementPL& child : parser->Root()->ClearElements()) {
    const UText name = child.Name();
    if (name.View() == "ResponseType") {
      typed = TypeFromName(child.Text(), out.type) || typed;
    } else if (name.View() == "ResponseProgressState") {
      out.progressState = ParseDecimal32(child.Text());
    } else if (name.View() == "ResponseProgressError") {
      out.progressError = ParseInt32Strict(child.Text());
    } else if (name.View() == "ResponseProgressPercent") {
      out.progressPercent = ParseDecimal32(child.Text());
    } else if (name.View() == "ResponseItem") {
      std::string texts[6];
      static constexpr const char* kFields[6] = {"Designator", "Result",      "ResultType",
                                                 "EvaluationTime", "Description", "Comment"};
      for (const XMLElementPL& field : child.Children())
        for (int index = 0; index < 6; ++index)
          if (field.Name().View() == kFields[index]) texts[index] = field.Text().ToStdString();
      out.AddRecord(UText(texts[0]), UText(texts[1]), UText(texts[2]), UText(texts[3]), UText(texts[4]),
                    UText(texts[5]));
    }
  }
  if (!typed) throw ClientComplianceResponseTypeFailure();
}

void ReadResponseFile(ComplianceRecordList& out) { ParseResponseFile(out, ResponseFile()); }

}  // namespace ComplianceFiles
