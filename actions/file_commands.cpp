// Deleting, copying and moving files and creating and deleting folders, in two families: plain
// names as text, and binary names as the hexadecimal form of their bytes, for names that are
// valid text in no encoding. Both families read their names alike and report in their own
// words; failures are reported after the file layer's retries.
#include <string>

#include "actions/action_shell_command.h"
#include "platform/ascii.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_status.h"
#include "text/strings/binary_strings.h"

namespace {

constexpr const char* kNoPath = "<no path>";

std::string Quoted(const std::string& display) { return "'" + display + "'"; }

// Inside a handler: the failure text of the file operation that raised. A file error gives its
// number, signed with its own message, or unsigned alone; anything else gives its description
// in the binary family only.
std::string FileFailureText(const std::string& fileErrorHead, const std::string& otherHead, bool withReason,
                            bool binary) {
  try {
    throw;
  } catch (const FileIOError& e) {
    return fileErrorHead + " failed (" +
           (withReason ? std::to_string(e.Code()) + " - " + e.GetMessage().ToStdString()
                       : std::to_string(static_cast<unsigned>(e.Code()))) +
           ")";
  } catch (...) {
    return otherHead + " failed" + (binary ? " - " + DescribeCurrentException() : std::string());
  }
}

}  // namespace

// One or two names as written, their bytes (binary family: decoded), their locations and
// display texts.
struct ActionShellCommand::PathArguments {
  AutoUString<UTF8> substituted;
  UText written[2];
  std::string bytes[2];
  FileLocation locations[2];
  std::string display[2];
  bool resolved[2] = {false, false};
  int count = 0;

  bool Empty(int i) const { return bytes[i].empty(); }
};

bool ActionShellCommand::ValidateHexParameter(UText argument, UText label, UText commandText) {
  const std::string where = label.ToStdString() + " '" + argument.ToStdString() + "'";
  for (const char* p = argument.begin; p < argument.end; ++p) {
    if (!HexDigitSet().Contains(*p)) {
      ReportFailure(UText(where + " contains character not valid as hexadecimal."), commandText);
      return false;
    }
  }
  if (argument.Length() % 2 != 0) {
    ReportFailure(UText(where + " contains odd number of characters. Hexadecimal parameter must contain even number "
                                "of characters."),
                  commandText);
    return false;
  }
  return true;
}

// Substitutes the arguments and reads `count` names. False when the command ends here: a
// failed substitution (reported; `count` is then -1, which "delete" needs to tell apart) or,
// for binary names, an argument that is no hexadecimal text (reported by the check).
bool ActionShellCommand::ReadPathArguments(bool binary, int count, const char* const* labels, PathArguments& out) {
  if (!SubstituteArgumentsOrReport(out.substituted)) {
    out.count = -1;
    return false;
  }
  out.count = count;
  for (int i = 0; i < count; ++i)
    out.written[i] = i == 0 ? ActionTokenCursor::First(TokenCursor(), out.substituted.AsUText(), false)
                            : ActionTokenCursor::Next(TokenCursor(), false);
  for (int i = 0; i < count; ++i) {
    if (binary) {
      if (!ValidateHexParameter(out.written[i], labels[i], ArgumentText())) return false;
      out.bytes[i] = HexToBytes(out.written[i]).AsUText().ToStdString();
    } else {
      out.bytes[i] = out.written[i].ToStdString();
    }
  }
  for (int i = 0; i < count; ++i) {
    if (out.Empty(i)) {
      out.display[i] = kNoPath;
      continue;
    }
    try {
      out.locations[i] = binary ? LocationFromBinaryName(UText(out.bytes[i])) : LocationFromText(UText(out.bytes[i]));
      out.display[i] = out.locations[i].DisplayText();
      out.resolved[i] = true;
    } catch (const DebuggableException&) {
      out.display[i] = out.written[i].ToStdString();
    }
  }
  return true;
}

bool ActionShellCommand::DeleteEntry(const PathArguments& names, bool binary) {
  const std::string nothing = "No " + Quoted(names.display[0]) + " exists to delete, no failure reported";
  if (names.Empty(0)) {
    LogSucceeded(UText(nothing));
    return true;
  }
  try {
    if (!names.resolved[0]) throw InvalidFileLocation(0);
    FileStatus status;
    FileStatus::LStat(status, names.locations[0]);
    if (status.kind == FileStatus::Absent) {
      LogSucceeded(UText(nothing));
      return true;
    }
    ActionPaths::ForceNonexistence(names.locations[0], context_->FileRetries());
  } catch (...) {
    const std::string head = "Delete of " + Quoted(names.display[0]);
    ReportFailure(UText(FileFailureText(head, head, binary, binary)), ArgumentText());
    return false;
  }
  LogSucceeded(names.substituted.AsUText());
  return true;
}

bool ActionShellCommand::CopyOrMove(const PathArguments& names, bool binary, bool move) {
  const std::string verb = move ? "Move of " : "Copy of ";
  const std::string pair = Quoted(names.display[0]) + " to " + Quoted(names.display[1]);
  if (names.Empty(0) || names.Empty(1)) {
    ReportFailure(UText("Missing source " + Quoted(names.display[0]) + " or " + Quoted(names.display[1])),
                  ArgumentText());
    return false;
  }
  try {
    if (!names.resolved[0] || !names.resolved[1]) throw InvalidFileLocation(0);
    if (move)
      ActionPaths::MoveFile(names.locations[0], names.locations[1], context_->FileRetries());
    else
      ActionPaths::CopyFile(names.locations[0], names.locations[1], context_->FileRetries());
  } catch (...) {
    ReportFailure(UText(FileFailureText(verb + pair, verb + pair, true, binary)), ArgumentText());
    return false;
  }
  LogSucceeded(names.substituted.AsUText());
  return true;
}

bool ActionShellCommand::FolderCommand(const PathArguments& names, bool binary, const std::string& verb,
                                       const std::function<FolderStep(const FileLocation&, const std::string&)>& step) {
  const std::string dest = Quoted(names.display[0]);
  if (names.Empty(0)) {
    ReportFailure(UText("Missing destination " + dest), ArgumentText());
    return false;
  }
  FolderStep outcome = FolderStep::Done;
  try {
    if (!names.resolved[0]) throw InvalidFileLocation(0);
    outcome = step(names.locations[0], dest);
  } catch (...) {
    ReportFailure(UText(FileFailureText(verb + (binary ? " " : " of ") + dest, verb + " of " + dest, binary, binary)),
                  ArgumentText());
    return false;
  }
  if (outcome == FolderStep::ReportedFailure) return false;
  if (outcome == FolderStep::Done) LogSucceeded(names.substituted.AsUText());
  return true;
}

bool ActionShellCommand::CreateFolder(const PathArguments& names, bool binary) {
  return FolderCommand(names, binary, "Folder create", [](const FileLocation& folder, const std::string&) {
    ActionPaths::CreateDirectoryRecursive(folder);
    return FolderStep::Done;
  });
}

// A symbolic link to a folder is a folder by its type, but only the link goes: the removal
// never walks into the target.
bool ActionShellCommand::DeleteFolder(const PathArguments& names, bool binary) {
  return FolderCommand(names, binary, "Folder delete", [this](const FileLocation& folder, const std::string& shown) {
    FileStatus status;
    FileStatus::LStat(status, folder);
    if (status.kind == FileStatus::Absent) {
      LogSucceeded(UText("No " + shown + " exists to delete, no failure reported"));
      return FolderStep::LoggedItself;
    }
    if (!status.ShowsFolder()) {
      ReportFailure(UText("Destination " + shown + " is not a directory"), ArgumentText());
      return FolderStep::ReportedFailure;
    }
    if (status.IsSymbolicLink())
      ActionPaths::DeleteDirectory(folder, context_->FileRetries());
    else
      ActionPaths::DeleteRecursive(folder, context_->FileRetries());
    return FolderStep::Done;
  });
}

bool ActionShellCommand::Delete() {
  PathArguments names;
  // A delete whose names cannot be substituted is reported and lets the action go on.
  if (!ReadPathArguments(false, 1, nullptr, names)) return names.count < 0;
  return DeleteEntry(names, false);
}

bool ActionShellCommand::BinaryNameDelete() {
  static const char* const labels[] = {"File name"};
  PathArguments names;
  if (!ReadPathArguments(true, 1, labels, names)) return names.count < 0;
  return DeleteEntry(names, true);
}

bool ActionShellCommand::Copy() {
  PathArguments names;
  return ReadPathArguments(false, 2, nullptr, names) && CopyOrMove(names, false, false);
}

bool ActionShellCommand::BinaryNameCopy() {
  static const char* const labels[] = {"Copy source", "Copy destination"};
  PathArguments names;
  return ReadPathArguments(true, 2, labels, names) && CopyOrMove(names, true, false);
}

bool ActionShellCommand::Move() {
  PathArguments names;
  return ReadPathArguments(false, 2, nullptr, names) && CopyOrMove(names, false, true);
}

bool ActionShellCommand::BinaryNameMove() {
  static const char* const labels[] = {"Move source", "Move destination"};
  PathArguments names;
  return ReadPathArguments(true, 2, labels, names) && CopyOrMove(names, true, true);
}

bool ActionShellCommand::FolderCreate() {
  PathArguments names;
  return ReadPathArguments(false, 1, nullptr, names) && CreateFolder(names, false);
}

bool ActionShellCommand::BinaryNameFolderCreate() {
  static const char* const labels[] = {"Folder name"};
  PathArguments names;
  return ReadPathArguments(true, 1, labels, names) && CreateFolder(names, true);
}

bool ActionShellCommand::FolderDelete() {
  PathArguments names;
  return ReadPathArguments(false, 1, nullptr, names) && DeleteFolder(names, false);
}

bool ActionShellCommand::BinaryNameFolderDelete() {
  static const char* const labels[] = {"Folder name"};
  PathArguments names;
  return ReadPathArguments(true, 1, labels, names) && DeleteFolder(names, true);
}
