#include "crypto/client/identity_files.h"

#include <array>
#include <cerrno>
#include <ctime>

#include <sys/stat.h>

#include "crypto/certificate_files.h"
#include "crypto/client/host_identity_list.h"
#include "inspectors/general/random_values.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/system_paths.h"
#include "settings/lock_file.h"
#include "text/charset/text_file.h"

namespace {

constexpr std::int64_t kLockWait = 10'000'000;
constexpr unsigned kFileMode = 0400;
constexpr unsigned kFolderMode = 0500;

constexpr const char* kFileNames[4] = {"TVKShared.id", "TVKLib.id", "TVKDeploy.id", "TVKComm.id"};

// Seven lines of 71 characters; it carries no data.
constexpr const char kBanner[] =
    "/* ***************************************************************** */\n"
    "/*                                                                   */\n"
    "/* Installation identity of the TVK components of this computer.     */\n"
    "/* Do not remove or edit this file: the data the components protect  */\n"
    "/* with it could no longer be read.                                  */\n"
    "/*                                                                   */\n"
    "/* ***************************************************************** */\n";
static_assert(sizeof kBanner - 1 == 7 * 72);

// The fixed text is kept only as the difference from a key, so it never sits in the program.
constexpr std::array<unsigned char, 4> kFixedKey = {0x5A, 0xC3, 0x17, 0x8E};
consteval std::array<unsigned char, 36> Hidden(const char (&text)[37]) {
  std::array<unsigned char, 36> table{};
  for (std::size_t i = 0; i < 36; ++i)
    table[i] = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) + kFixedKey[i % 4]);
  return table;
}
constexpr std::array<unsigned char, 36> kFixedTable = Hidden("Kv7#pQ9-tVk.iD/2024:sYs!dRv-Ky,Ln0@x");

}  // namespace

namespace IdentityFiles {

FileLocation CommonFolder() { return FileLocation(SystemPaths::Map("/var/opt/TVKCommon")); }

FileLocation IdentityFile(int number) { return FileLocation::ChildNamed(CommonFolder(), UText(kFileNames[number - 1])); }

FileLocation LockName() { return FileLocation::ChildNamed(CommonFolder(), UText(".IDAccess")); }

void EnsureCommonFolder() {
  // The shared folder's own parent is the computer's ("/var/opt"), made as any named folder is.
  const FileLocation folder = CommonFolder();
  if (!ExistsWithoutFollowing(folder.Parent())) ActionPaths::CreateDirectoryRecursive(folder.Parent());
  if (!StoredDoor::MakeFolder(StoredRow::CommonFolder, folder)) throw DirectoryCreateFailed(folder, errno);
}

}  // namespace IdentityFiles

void WriteIdentityFile(const FileLocation& location) {
  const auto seconds = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t modified = (seconds & ~std::int64_t{0xFF}) | (RandomUInt32() & 0xFF);
  std::string text = kBanner;
  text += "ID = ";
  text += std::to_string(RandomUInt32());
  text += '\n';
  WriteNewFileContents(UText(text), location, 0666);
  FileEntry entry(location);
  entry.RaiseIfUnreadable(0, false);
  StoredDoor::SetModificationTime(StoredRow::CommonFile, entry, modified * 1000000);
  if (location.Exists()) StoredDoor::SetMode(StoredRow::CommonFile, location, kFileMode);
}

std::uint8_t IdentityFileByte(const FileLocation& location) {
  FileStatus status;
  if (FileStatus::LStat(status, location) != 0 || !status.IsReadable()) throw FileNotFoundError(location, 0);
  return static_cast<std::uint8_t>(status.target.st_mtime & 0xFF);
}

std::string IdentityNumberText() {
  IdentityFiles::EnsureCommonFolder();
  {
    LockFile lock(IdentityFiles::LockName(), kLockWait, kSharedRecordLockRows);
    if (!IdentityFiles::IdentityFile(4).Exists()) {
      // Only the missing ones: a file kept from before still counts.
      for (int number = 1; number <= 4; ++number)
        if (!IdentityFiles::IdentityFile(number).Exists()) WriteIdentityFile(IdentityFiles::IdentityFile(number));
      StoredDoor::SetMode(StoredRow::CommonFolder, IdentityFiles::CommonFolder(), kFolderMode);
    }
  }
  std::uint32_t number = 0;
  for (int file = 1; file <= 4; ++file) number = (number << 8) | IdentityFileByte(IdentityFiles::IdentityFile(file));
  return std::to_string(number);
}

void RestrictIdentityFileModes() {
  if (!IdentityFiles::CommonFolder().Exists()) return;
  LockFile lock(IdentityFiles::LockName(), kLockWait, kSharedRecordLockRows);
  for (int number = 1; number <= 4; ++number)
    if (IdentityFiles::IdentityFile(number).Exists()) StoredDoor::SetMode(StoredRow::CommonFile, IdentityFiles::IdentityFile(number), kFileMode);
  StoredDoor::SetMode(StoredRow::CommonFolder, IdentityFiles::CommonFolder(), kFolderMode);
  lock.RestrictModes();
}

std::string FixedIdentityText() {
  std::string text(36, '\0');
  for (std::size_t i = 0; i < 36; ++i) text[i] = static_cast<char>(kFixedTable[i] - kFixedKey[i % 4]);
  return text;
}

std::string ClientHostIdentity() {
  const HostNameInfo host;
  std::string name(host.name.AsUText().View());
  RecordHostComponent(UText(name), ClientComponentName());
  return name;
}

UText ClientComponentName() {
  static constexpr char kName[] = "Client";
  return UText(kName);
}
