#include "agent/formats/report_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/action_paths.h"
#include "platform/files/file_paths.h"
#include "platform/files/stored_door.h"

ReportEncryption ReportEncryptionFromText(UText text) {
  if (UTextEqualsIgnoringCase(text, UText("required"))) return ReportEncryption::Required;
  if (UTextEqualsIgnoringCase(text, UText("optional"))) return ReportEncryption::Optional;
  return ReportEncryption::Neither;
}

// The copies go to a folder the administrator's settings name, not to one of the agent's own.
CarbonCopySink::CarbonCopySink(const std::string& path) : path_(path) {
  const FileLocation location = FileLocation::FromNativePath(path.c_str());
  ActionPaths::RemoveFile(location);
  descriptor_ = ActionPaths::CreateExclusive(location, 0600);
  struct stat status {};
  if (descriptor_ >= 0 && ::fstat(descriptor_, &status) == 0) {
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
}

CarbonCopySink::~CarbonCopySink() {
  Rollback();
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!recordKept_) RemoveMadeFile();
}

void CarbonCopySink::RemoveMadeFile() const {
  if (inode_ == 0) return;
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
    ActionPaths::RemoveFile(FileLocation::FromNativePath(path_.c_str()));
}

void CarbonCopySink::Rollback() {
  if (descriptor_ < 0 || !inRecord_) return;
  inRecord_ = false;
  // Whatever stays of a record that cannot be cut back is no record: the copy is given up.
  if (::ftruncate(descriptor_, recordStart_) != 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

void CarbonCopySink::Begin() {
  Rollback();
  if (descriptor_ < 0) return;
  recordStart_ = ::lseek(descriptor_, 0, SEEK_END);
  if (recordStart_ < 0) {
    ::close(descriptor_);
    descriptor_ = -1;
    return;
  }
  inRecord_ = true;
}

void CarbonCopySink::Receive(UText bytes) {
  if (descriptor_ >= 0 && !WriteAllRetryingEintr(descriptor_, bytes.begin, bytes.Length())) {
    Rollback();
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }
}

void CarbonCopySink::End() {
  if (descriptor_ >= 0 && inRecord_) recordKept_ = true;
  inRecord_ = false;
}

bool MakePrivateFolder(const std::string& path) {
  return ActionPaths::MakePrivateFolder(FileLocation::FromNativePath(path.c_str()));
}

bool CopyFileExclusively(const std::string& from, const std::string& to) {
  // The report is the agent's own stored file: opened through the door, never waiting on a FIFO.
  const int in = StoredDoor::OpenDescriptor(FileLocation::FromNativePath(from.c_str()), O_RDONLY);
  if (in < 0) return false;
  const int out = ActionPaths::CreateExclusive(FileLocation::FromNativePath(to.c_str()), 0600);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    ok = n > 0 && WriteAllRetryingEintr(out, buffer, static_cast<std::size_t>(n));
  }
  ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

std::string CarbonCopyName(std::uint32_t number, const char* suffix) {
  char name[9];
  std::snprintf(name, sizeof name, "%08x", number);
  return std::string(name) + suffix;
}
