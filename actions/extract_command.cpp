// "extract": unpacks an archive the action downloaded into a folder. The archive is only ever
// taken from the action's "__Download" folder: its name must be one plain file name there.
#include <cstdint>
#include <string>

#include "actions/action_shell_command.h"
#include "agent/core/event_message_log.h"
#include "agent/formats/archive_extraction.h"
#include "platform/files/file_error.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_status.h"
#include "settings/client_option_table.h"
#include "sites/client_directories.h"

namespace {

constexpr std::uint32_t kMinimumDiskFreeMB = 52;  // _TVKClient_Download_MinimumDiskFreeMB

// Empty, ".", "..", or holding "/" or NUL: no name of a file inside the folder.
bool IsPlainFileName(UText name) {
  if (name.IsEmpty() || UTextEquals(name, UText(".")) || UTextEquals(name, UText(".."))) return false;
  for (const char* c = name.begin; c != name.end; ++c)
    if (*c == '/' || *c == '\0') return false;
  return true;
}

// A compressed archive inflates to no more than the destination's disk can take while it
// keeps the free space that downloads keep, so that no archive fills the disk.
std::uint64_t InflationLimit(const FileLocation& destination) {
  const std::uint64_t free = FreeDiskBytes(destination);
  const std::uint64_t reserve = std::uint64_t{GetUIntClientOption(kMinimumDiskFreeMB)} << 20;
  return free > reserve ? free - reserve : 1;
}

}  // namespace

bool ActionShellCommand::Extract() {
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  const UText name = ActionTokenCursor::First(TokenCursor(), substituted.AsUText(), false);
  const UText destinationText = ActionTokenCursor::Next(TokenCursor(), false);
  if (name.IsEmpty()) {
    ReportFailure(UText("Missing source '<no path>'"), ArgumentText());
    return false;
  }
  const FileLocation downloads = ClientDirectories::PathInDownloadsDir(WorkingFolder());
  const char* const notFound = "Unable to extract file.  Named file not found in __Download folder";
  if (!IsPlainFileName(name)) {
    ReportFailure(UText(notFound), ArgumentText());
    return false;
  }
  const FileLocation source(downloads, name);
  FileStatus status;
  FileStatus::LStat(status, source);
  if (status.kind == FileStatus::Absent) {
    ReportFailure(UText(notFound), ArgumentText());
    return false;
  }
  try {
    FileLocation destination = downloads;
    if (!destinationText.IsEmpty())
      destination = destinationText.begin[0] == '/' ? FileLocation(destinationText.ToStdString())
                                                    : FileLocation(WorkingFolder(), destinationText);
    FileStatus there;
    FileStatus::LStat(there, destination);
    if (there.kind == FileStatus::Absent) ActionPaths::CreateDirectoryRecursive(destination);
    FileStatus::LStat(there, destination);
    if (!there.ShowsFolder()) {
      ReportFailure(UText("Destination Directory invalid '" + destination.DisplayText() + "'"), ArgumentText());
      return false;
    }
    ExtractArchiveFile(source, destination, InflationLimit(destination));
  } catch (const FileIOError& e) {
    EmitVerboseMessage(UText("ExtractCommand caught FileIOError: " + DescribeFileError(e)));
    ReportFailure(UText("Unable to extract archive file."), ArgumentText());
    return false;
  } catch (const DebuggableException& e) {
    EmitVerboseMessage(UText(std::string("ExtractCommand caught DebuggableException: ") + e.what()));
    ReportFailure(UText("Unable to extract archive file."), ArgumentText());
    return false;
  }
  LogSucceeded(ArgumentText());
  return true;
}
