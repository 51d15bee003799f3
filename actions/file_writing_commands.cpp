// The action's two text files below its working folder: "__appendfile", one line per
// "appendfile", and "__createfile", the script lines up to a delimiter. "action uses file
// encoding" picks their character set and whether a UTF encoding starts with its byte-order
// mark; the mark is written once, before the first line of a file.
#include <string>

#include "actions/action_shell_command.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "text/charset/text_encoding.h"

namespace {

constexpr const char* kAppendFileName = "__appendfile";
constexpr const char* kCreateFileName = "__createfile";

// A line that the file's encoding cannot hold.
struct LineTranscodingFailed : DebuggableException {};

bool NamedAs(const IANANamedTextEncoding& encoding, const char* name) {
  return CompareTextEncodingNames(encoding, IANANamedTextEncoding(name));
}

}  // namespace

AutoUString<Binary8Bit> ActionShellCommand::EncodeLine(UText line, bool firstWrite) const {
  AutoUString<Binary8Bit> bytes;
  if (NamedAs(fileEncoding_, "utf-8")) {
    if (fileEncodingNamed_ && !fileEncodingNoBOM_ && firstWrite) bytes.Append(UText("\xEF\xBB\xBF"));
    bytes.Append(line);
    return bytes;
  }
  TextEncoding encoding(fileEncoding_.CName(), InvalidCharacterAction::Stop);
  if (!encoding.FromUTF8(line, bytes).IsSuccess()) throw LineTranscodingFailed();
  // The converter starts every text with its byte-order mark; the file keeps only the first.
  std::uint32_t mark = 0;
  if (NamedAs(fileEncoding_, "utf-16") || NamedAs(fileEncoding_, "utf16"))
    mark = 2;
  else if (NamedAs(fileEncoding_, "utf-32") || NamedAs(fileEncoding_, "utf32"))
    mark = 4;
  if (mark && !(firstWrite && !fileEncodingNoBOM_) && bytes.Size() >= mark) bytes.EraseCount(0, mark);
  return bytes;
}

bool ActionShellCommand::UseFileEncoding() {
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  const UText name = ActionTokenCursor::First(TokenCursor(), substituted.AsUText(), false);
  if (name.IsEmpty()) {
    ReportFailure("No encoding name specified.", substituted.AsUText());
    return false;
  }
  if (UTextEqualsIgnoringCase(name, "local")) {
    const std::string content = context_->ContentEncodingName();
    fileEncoding_ = IANANamedTextEncoding(UText(content));
    fileEncodingNamed_ = false;
    fileEncodingNoBOM_ = false;
    LogMessage(UText("Local encoding specified for writing file: " + content + " - "), substituted.AsUText());
    return true;
  }
  const std::string nameText = name.ToStdString();
  try {
    TextEncoding accepted(name, InvalidCharacterAction::Stop);
  } catch (const DebuggableException&) {
    ReportFailure(UText("Invalid encoding name specified: " + nameText), substituted.AsUText());
    return false;
  }
  const bool utf = name.Length() >= 3 && UTextEqualsIgnoringCase(UText(name.begin, 3), "utf");
  const UText option = ActionTokenCursor::Next(TokenCursor(), false);
  const bool noBOM = utf && !option.IsEmpty();
  if (noBOM && !UTextEqualsIgnoringCase(option, "NoBOM")) {
    ReportFailure(UText("Invalid BOM option specified for encoding: " + nameText), substituted.AsUText());
    return false;
  }
  fileEncoding_ = IANANamedTextEncoding(name);
  fileEncodingNamed_ = true;
  fileEncodingNoBOM_ = noBOM;
  const char* suffix = utf ? (noBOM ? " (without BOM) - " : " (with BOM) - ")
                           : (option.IsEmpty() ? " - " : " (BOM option ignored) - ");
  LogMessage(UText("Encoding specified for writing file: " + nameText + suffix), substituted.AsUText());
  return true;
}

bool ActionShellCommand::StartAppendFile() {
  appendFileLocation_ = FileLocation(workingFolder_, UText(kAppendFileName));
  try {
    ActionPaths::ForceNonexistence(appendFileLocation_, context_->FileRetries());
  } catch (const DebuggableException&) {
    ReportFailure(UText(std::string("Can't remove old '") + kAppendFileName + "'"), ArgumentText());
    return false;
  }
  LogSucceeded(ArgumentText());
  return true;
}

bool ActionShellCommand::AppendFile() {
  AutoUString<UTF8> substituted;
  substitutingFileText_ = true;
  const bool substitutedOk = SubstituteArguments(substituted);
  substitutingFileText_ = false;
  if (!substitutedOk) {
    ReportSubstitutionFailure(ArgumentText());
    return false;
  }
  // A file that went away since the last line is started anew.
  if (appendFileStarted_) {
    FileStatus status;
    if (!appendFileLocation_.IsEmpty()) FileStatus::LStat(status, appendFileLocation_);
    if (status.kind == FileStatus::Absent) appendFileStarted_ = false;
  }
  if (!appendFileStarted_ && !StartAppendFile()) return false;

  AutoUString<UTF8> line(substituted.AsUText());
  line.Append('\n');
  AutoUString<Binary8Bit> bytes;
  try {
    bytes = EncodeLine(line.AsUText(), !appendFileStarted_);
  } catch (const DebuggableException&) {
    ReportFailure(UText("Transcoding error to " + fileEncoding_.Name().ToStdString() + " while writing file"),
                  substituted.AsUText());
    return false;
  }
  try {
    UnixPlatform::FileWritingPath file;
    ActionPaths::OpenForWriting(appendFileLocation_, file, UnixPlatform::FileWritingPath::Mode::OpenOrCreate);
    FileWriter writer(file);
    writer.WriteBytes(bytes.AsUText());
  } catch (const DebuggableException&) {
    ReportFailure("Failed writing to file", substituted.AsUText());
    return false;
  }
  if (!appendFileStarted_) {
    LogSucceededWithInfo("file created", substituted.AsUText());
    appendFileStarted_ = true;
  }
  LogSucceeded(substituted.AsUText());
  return true;
}

bool ActionShellCommand::CreateFileUntil(UText& lines, std::uint16_t& linesConsumed) {
  const UText delimiter = ActionTokenCursor::First(TokenCursor(), ArgumentText(), true);
  if (delimiter.IsEmpty()) {
    ReportFailure("Missing delimiter in command", ArgumentText());
    return false;
  }
  if (!UText::ContainsText(lines, delimiter)) {
    ReportFailure("Missing delimiter in script", ArgumentText());
    return false;
  }
  const FileLocation location(workingFolder_, UText(kCreateFileName));
  UnixPlatform::FileWritingPath file;
  try {
    ActionPaths::ForceNonexistence(location, context_->FileRetries());
    ActionPaths::OpenForWriting(location, file, UnixPlatform::FileWritingPath::Mode::CreateNew);
  } catch (const DebuggableException&) {
    ReportFailure(UText(std::string("Can't remove old '") + kCreateFileName + "'"), ArgumentText());
    return false;
  }
  FileWriter writer(file, 0);
  bool firstWrite = true;
  UText line;
  try {
    while (ReadLine(lines, line)) {
      ++linesConsumed;
      const std::ptrdiff_t at = UText::Find(line, delimiter);
      const bool last = at >= 0;
      AutoUString<UTF8> substituted;
      substitutingFileText_ = true;
      const bool substitutedOk = SubstituteText(last ? UText(line.begin, static_cast<std::size_t>(at)) : line, substituted);
      substitutingFileText_ = false;
      if (!substitutedOk) {
        ReportFailure("Substitution failed while writing file", ArgumentText());
        return false;
      }
      if (!last) substituted.Append('\n');
      AutoUString<Binary8Bit> bytes;
      try {
        bytes = EncodeLine(substituted.AsUText(), firstWrite);
      } catch (const LineTranscodingFailed&) {
        ReportFailure(UText("Transcoding error to " + fileEncoding_.Name().ToStdString() + " while writing file"),
                      ArgumentText());
        return false;
      }
      writer.WriteBytes(bytes.AsUText());
      firstWrite = false;
      if (last) break;
    }
  } catch (const DebuggableException&) {
    ReportFailure("Unable to create file", ArgumentText());
    return false;
  }
  LogSucceeded(ArgumentText());
  return true;
}
