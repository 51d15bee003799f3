// The configuration-file table of the chain, the loading of each file (with the agent's
// file created from its template), and the change tests over the remembered times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <thread>

#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "platform/system_paths.h"
#include "platform/threads/stop_query.h"
#include "settings/own_file_losses.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"

namespace {

struct RowSpec {
  const char* path;
  int sourceCode;  // 99: watched only, never read
};

// Row 1 is the agent's own file; rows 7 and 8 are watched only and share one time.
constexpr RowSpec kRowSpecs[SettingsFileChain::kRows] = {
    {"/var/opt/TVKClient/tvkclient.config", 0},
    {"/var/opt/TVKRelay/tvkrelay.config", 1},
    {"/var/opt/TVKPontrel/tvkpontrel.config", 4},
    {"/var/opt/TVKServer/tvkserver.config", 2},
    {"/var/opt/TVKVistrelServer/tvkvistrel.config", 3},
    {"/var/opt/TVKConsrel/tvkconsrelservice.config", 3},
    {"/var/opt/Hadrel/lorvane.config", 99},
    {"/var/opt/Hadrel/lorvanetest.config", 99},
    {"/var/opt/TVKDelvrel/tvkdelvrel.config", 5},
};

// Modification time to the microsecond, so that two changes within one second both count.
std::int64_t ModificationTime(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000;
}

std::int64_t StatusChangeTime(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
}

// An in-place writer (`cat new > file`, a redirected program, cp onto the file) truncates the
// file before it writes: a reading that holds no setting is looked at again this often, this
// far apart, for this long, before it is taken: a writer a loaded machine leaves waiting between
// the two steps is not taken for one that emptied the file.
constexpr std::chrono::milliseconds kLossLookPause{10};
constexpr std::chrono::milliseconds kLossWait{1000};

}  // namespace

SettingsFileChain::SettingsFileChain(std::string root) {
  for (int i = 0; i < kRows; ++i) {
    rows_[i].path = FileLocation(root + kRowSpecs[i].path);
    rows_[i].sourceCode = kRowSpecs[i].sourceCode;
    rows_[i].time = &times_[i == 7 ? 6 : i];
  }
}

SettingsFileChain& SettingsFileChain::Process() {
  static SettingsFileChain chain(SystemPaths::Root());
  return chain;
}

namespace {

// What stands at a settings path in place of a regular file, as the log names it; null for a
// regular file.
const char* NonRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// The descriptor of the file another component's row names, opened read only as the computer's
// file it is: never through a link at its name (ELOOP) and never waiting; -1 with errno set.
int OpenComponentFile(const FileLocation& location, const struct stat& looked) {
  struct stat64 selected {};
  selected.st_dev = looked.st_dev;
  selected.st_ino = looked.st_ino;
  UnixPlatform::FileReadingPath path;
  try {
    ComputerFiles::OpenSelected(location, selected, path);
  } catch (const FileIOError& failure) {
    errno = failure.Code() != 0 ? failure.Code() : EINVAL;
    return -1;
  }
  const int descriptor = path.descriptor;
  path.descriptor = -1;
  return descriptor;
}

// Opens the regular file at the row's place for reading, its status in `status`; -1 when
// nothing is there or what is there is no regular file (`status` then tells which), or it cannot
// be opened. A FIFO or a device is never opened, so no open waits, and what a link names is read
// only where the agent's own file's row follows it (the place is then the file it ends at).
int OpenRegular(const StoredPlace& place, bool agentsOwn, struct stat& status, bool& present) {
  present = place.Status("", status) == 0;
  if (!present || !S_ISREG(status.st_mode)) return -1;
  // Non-blocking and not following a link, for a file replaced since it was looked at.
  int descriptor = agentsOwn ? place.OpenForReading() : OpenComponentFile(place.Named(), status);
  if (descriptor < 0) {
    const int error = errno;
    present = place.Status("", status) == 0;
    errno = error;
    return -1;
  }
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    // A failed fstat leaves nothing to go on: the file counts as unreadable.
    if (!NonRegularKind(status.st_mode)) status.st_mode = S_IFREG;
    ::close(descriptor);
    return -1;
  }
  // Reads of a regular file should wait as usual (a locked file on some systems).
  ::fcntl(descriptor, F_SETFL, 0);
  return descriptor;
}

}  // namespace

bool SettingsFileChain::Remembers(const Row& row, const struct stat& status) const {
  return ModificationTime(status) == row.time->load() && status.st_ino == row.inode.load() &&
         status.st_size == row.size.load() && StatusChangeTime(status) == row.changeTime.load();
}

void SettingsFileChain::Remember(Row& row, const struct stat& status) {
  row.time->store(ModificationTime(status));
  row.inode.store(status.st_ino);
  row.size.store(status.st_size);
  row.changeTime.store(StatusChangeTime(status));
}

int SettingsFileChain::ReadWhileEmptied(Row& row, const IniDictionary* before, int descriptor,
                                                      struct stat& status) {
  const auto until = std::chrono::steady_clock::now() + kLossWait;
  while (std::chrono::steady_clock::now() < until && EmptiedOfSettings(before, row.dictionary.get())) {
    std::this_thread::sleep_for(kLossLookPause);
    const StoredPlace place = Place(row);
    struct stat now {};
    // Gone or no regular file by now: the next look at the file tells that.
    if (place.Status("", now) != 0 || !S_ISREG(now.st_mode)) break;
    if (Remembers(row, now)) continue;
    bool present = false;
    const int again = OpenRegular(place, &row == &rows_[0], now, present);
    if (again < 0) break;
    ::close(descriptor);
    descriptor = again;
    status = now;
    Remember(row, status);
    row.dictionary.reset(IniDictionary::LoadFromDescriptor(descriptor));
  }
  return descriptor;
}

StoredPlace SettingsFileChain::Place(const Row& row) const {
  // The agent's own file may be a link an administrator placed to a private file of the agent's
  // user along a safe way: that file is read, watched and written in its own folder. Every other
  // link is never followed.
  return &row == &rows_[0] ? StoredDoor::Reach(StoredRow::SettingsFile, row.path) : StoredDoor::Reach(row.path);
}

bool SettingsFileChain::LoadFile(Row& row, bool create) {
  StoredPlace place = Place(row);
  struct stat status {};
  // Only a path where nothing stands at all is made from the template: a link, even one that
  // names nothing, is refused below.
  if (create && place.Status("", status) == ENOENT) {
    if (WriteBackHeldSettings(row, nullptr)) return true;
    const FileLocation templatePath(row.path.Text() + ".default");
    const std::string templateNative = templatePath.NativePath();
    if (::stat(templateNative.c_str(), &status) != 0) {
      std::fprintf(stderr, "No default config file found: %s\n", templateNative.c_str());
    } else {
      const std::optional<std::string> bytes =
          StoredDoor::ReadWhole(StoredRow::SettingsTemplate, templatePath, std::numeric_limits<std::size_t>::max());
      if (!bytes || !StoredDoor::Write(StoredRow::SettingsFile, row.path, UText(*bytes)))
        std::fprintf(stderr, "Error copying default config file\n");
      place = Place(row);
    }
  }
  // The status comes from the descriptor that is read, so time and contents belong together.
  // A file that cannot be opened may still be there (no read right): only a missing one
  // needs no second look.
  bool present = false;
  int descriptor = OpenRegular(place, &row == &rows_[0], status, present);
  const int openError = errno;
  if (!present) {
    if (row.dictionary || row.time->load() != 0) ++generation_;
    row.time->store(0);
    row.inode.store(0);
    row.size.store(-1);
    row.changeTime.store(0);
    const IniDictionaryPtr before = std::move(row.dictionary);
    TellWhatTheLoadLost(row, before.get(), ENOENT);
    if (create) {
      std::perror(("Could not find config file '" + row.path.NativePath() + "'").c_str());
      return false;
    }
    return true;
  }
  if (const char* kind = NonRegularKind(status.st_mode)) {
    if (create && S_ISDIR(status.st_mode) && !Remembers(row, status) && WriteBackHeldSettings(row, &status)) return true;
    Refuse(row, status, kind);
    return true;
  }
  if (!Remembers(row, status)) {
    if (HeldThroughRefusedRead(row, descriptor, openError, status)) {
      if (descriptor >= 0) ::close(descriptor);
      return true;
    }
    // The agent's first read of a file gives way to a stop asked for meanwhile (a file of very
    // many settings takes a while): what it read in part is dropped, so that nothing is written
    // from it, and the file is still to be read.
    const bool mayAbandon = !row.dictionary && role_ == SettingsFileRole::Agent;
    IniDictionaryPtr read;
    if (descriptor >= 0) read.reset(IniDictionary::LoadFromDescriptor(descriptor, mayAbandon ? AgentStopRequested : nullptr));
    if (descriptor >= 0 && !read) {
      ::close(descriptor);
      return false;
    }
    ++generation_;
    Remember(row, status);
    // A file that cannot be opened has no dictionary until it changes.
    IniDictionaryPtr before = std::move(row.dictionary);
    row.dictionary = std::move(read);
    const bool own = &row == &rows_[0] && role_ == SettingsFileRole::Agent;
    if (own) ownFileKept_ = false;
    // The agent's own file found holding no setting is most often a writer caught between
    // truncating and writing: taken only once it stays so, and even then the agent keeps its
    // own GlobalOptions (its computer id above all) and writes them with its next change.
    bool keep = false;
    if (descriptor >= 0 && own && EmptiedOfSettings(before.get(), row.dictionary.get())) {
      descriptor = ReadWhileEmptied(row, before.get(), descriptor, status);
      keep = EmptiedOfSettings(before.get(), row.dictionary.get());
    }
    // Lines none of which is a setting are the operator's, in a form the reader does not take:
    // they are kept aside under a name of their own, and every setting the agent held is written
    // in their place. Where no copy can be made the file is kept as it is, and the agent's changes
    // are held in memory until it is readable again (or the next start stops on it).
    if (const std::string unreadable = keep ? UnreadableOwnFile(row.path, row.dictionary.get()) : std::string();
        !unreadable.empty()) {
      row.dictionary = std::move(before);
      const std::string aside = KeepAside(row, descriptor);
      if (aside.empty()) {
        SettingsNotices::Say(unreadable +
                             ": it is kept as it is, and the agent goes on with the settings it read before, its "
                             "changes held in memory, until the file holds settings again.");
        ownFileKept_ = true;
      } else {
        SettingsNotices::Say(unreadable + ": it is kept aside as " + aside +
                             ", and the settings the agent read before are written in its place.");
        SaveAgentFile(true);
      }
    } else {
      TellWhatTheLoadLost(row, before.get(), descriptor >= 0 ? 0 : openError, keep);
      if (keep) KeepOwnOptions(before.get(), row.dictionary.get());
    }
  }
  // The mode is widened on the file that was read and checked, never on whatever the path
  // names by now, nor on a private file a link placed. Only the owner (or root) can widen it;
  // anyone else reads the file as it is. The change it makes to the status is the agent's own:
  // remembered, not taken for an edit.
  if (create && descriptor >= 0 && place.How() == StoredPlace::Reached::Itself && (status.st_mode & 0444) != 0444 &&
      (::geteuid() == 0 || status.st_uid == ::geteuid()) &&
      ::fchmod(descriptor, (status.st_mode & 07777) | 0444) == 0 && ::fstat(descriptor, &status) == 0 &&
      ModificationTime(status) == row.time->load() && status.st_size == row.size.load())
    Remember(row, status);
  if (descriptor >= 0) ::close(descriptor);
  return true;
}

bool SettingsFileChain::WriteBackHeldSettings(Row& row, const struct stat* standing) {
  const int held = SettingCount(row.dictionary.get());
  if (&row != &rows_[0] || role_ != SettingsFileRole::Agent || held == 0) return false;
  const StoredPlace place = Place(row);
  if (standing) {
    if (place.How() != StoredPlace::Reached::Itself) return false;
    // What cannot go aside is told once by the door and stands; the settings stay held.
    if (!StoredDoor::SetAsideFolder(StoredRow::SettingsFile, place, "")) {
      Remember(row, *standing);
      return true;
    }
  } else {
    SettingsNotices::Say("The settings file " + row.path.DisplayText() + " is gone: the agent writes the " +
                         std::to_string(held) + (held == 1 ? " setting" : " settings") +
                         " it holds back in its place.");
  }
  // Nothing stands at the name now: the save makes the file anew.
  row.time->store(0);
  row.inode.store(0);
  row.size.store(-1);
  row.changeTime.store(0);
  ++generation_;
  ownFileKept_ = false;
  heldThroughRefusedRead_ = false;
  heldFrom_.reset();
  if (SaveAgentFile(true)) StoredDoor::Written(row.path);
  return true;
}

std::string SettingsFileChain::KeepAside(const Row& row, int descriptor) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string();
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  // "<file>.replaced-<UTC time>", with a count when that is taken, as a kept edit is set aside.
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char stamp[32] = {};
  if (!::gmtime_r(&now, &parts) || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts) == 0)
    return std::string();
  const std::string base = Place(row).Real().Text() + ".replaced-" + stamp;
  for (int count = 1; count <= 100; ++count) {
    const FileLocation aside(base + (count > 1 ? "-" + std::to_string(count) : ""));
    struct stat status {};
    if (::lstat(aside.NativePath().c_str(), &status) == 0) continue;
    // Private: the file may hold what only the agent's user reads.
    return StoredDoor::Write(StoredRow::SettingsKept, aside, UText(bytes), 0600) ? aside.DisplayText() : std::string();
  }
  return std::string();
}

void SettingsFileChain::Refuse(Row& row, const struct stat& status, const char* kind) {
  // Said once for each thing put there; what reads find stays as it was.
  if (Remembers(row, status)) return;
  Remember(row, status);
  std::string line = "The settings file " + row.path.DisplayText() + " is " + kind + ", not a regular file: it is not read";
  if (&row != &rows_[0] || role_ != SettingsFileRole::Agent)
    line += ".";
  else if (row.dictionary && S_ISLNK(status.st_mode))
    // A link another user could have pointed anywhere stays as it is (the start stops on it).
    line += ", and the agent keeps the settings it holds.";
  else if (row.dictionary)
    line += ", and the agent keeps the settings it holds and writes them in its place at its next change.";
  else
    line += ", and the agent can keep no setting until a regular file is there.";
  SettingsNotices::Say(line);
}

void SettingsFileChain::TellWhatTheLoadLost(const Row& row, const IniDictionary* before, int openError,
                                            bool ownOptionsKept) {
  const IniDictionary* after = row.dictionary.get();
  if (after && after->overlongLines > 0)
    SettingsNotices::Say("The settings file " + row.path.DisplayText() + " holds " + std::to_string(after->overlongLines) +
                         (after->overlongLines == 1 ? " setting" : " settings") + " whose line is longer than the " +
                         std::to_string(kIniLineLimit) + " bytes the file may hold (" + after->firstOverlong +
                         "): left out whole, and not kept when the settings are written.");
  if (after && after->unwritableValues > 0)
    SettingsNotices::Say("The settings file " + row.path.DisplayText() + " holds " +
                         std::to_string(after->unwritableValues) +
                         (after->unwritableValues == 1 ? " setting whose value is" : " settings whose values are") +
                         " taken as read, but percent-encoded as the file is written " +
                         (after->unwritableValues == 1 ? "its line" : "their lines") + " would be longer than the " +
                         std::to_string(kIniLineLimit) + " bytes the file may hold (" + after->firstUnwritable +
                         "): left out of the file when it is next written.");
  if (&row != &rows_[0] || role_ != SettingsFileRole::Agent) return;
  const std::string lost = OwnFileLossNotice(row.path, before, after, openError, ownOptionsKept);
  if (!lost.empty()) SettingsNotices::Say(lost);
}

void SettingsFileChain::EnsureLoaded() {
  if (loaded_.load()) return;
  ReentrantMutexGuard guard(mutex_);
  if (loaded_.load()) return;
  loaded_.store(true);
  // Only a file read anew (or gone) moves the count: a reload that finds every file as it was
  // leaves what reads found standing.
  const bool create = role_ == SettingsFileRole::Agent && !firstFileFlag_;
  if (!LoadFile(rows_[0], create)) return;
  LoadFile(rows_[1], false);
  LoadFile(rows_[2], false);
  if (!rows_[1].dictionary) LoadFile(rows_[3], false);
  LoadFile(rows_[4], false);
  LoadFile(rows_[5], false);
  LoadFile(rows_[8], false);
}

std::int32_t SettingsFileChain::IgnoredLines(int row) {
  EnsureLoaded();
  ReentrantMutexGuard guard(mutex_);
  const IniDictionaryPtr& dictionary = rows_[row - 1].dictionary;
  return dictionary ? dictionary->ignoredLines : 0;
}

std::string SettingsFileChain::UnreadableOwnFileNotice() {
  EnsureLoaded();
  ReentrantMutexGuard guard(mutex_);
  const std::string unreadable = UnreadableOwnFile(rows_[0].path, rows_[0].dictionary.get());
  if (unreadable.empty()) return unreadable;
  return unreadable + ": it is kept as it is, and the agent stops rather than start as a new computer without its "
                      "settings.";
}

void SettingsFileChain::RefreshForRead() {
  // Before the first load (or with a reload pending) the files are read whole anyway.
  if (role_ == SettingsFileRole::QueryTool && loaded_.load() && !SettingsReadScope::AlreadyChecked(this))
    ReloadIfChanged();
  EnsureLoaded();
}

namespace {
thread_local int readScopeDepth = 0;
thread_local const SettingsFileChain* readScopeChecked = nullptr;
}  // namespace

SettingsReadScope::SettingsReadScope() { ++readScopeDepth; }

SettingsReadScope::~SettingsReadScope() {
  if (--readScopeDepth == 0) readScopeChecked = nullptr;
}

bool SettingsReadScope::AlreadyChecked(const SettingsFileChain* chain) {
  if (readScopeDepth == 0) return false;
  if (readScopeChecked == chain) return true;
  readScopeChecked = chain;
  return false;
}

bool SettingsFileChain::FileChanged(int row) {
  if (row < 1 || row > kRows) return false;
  const Row& entry = rows_[row - 1];
  struct stat status {};
  // The path itself is looked at: a link is a change of its own, never the file it names (but
  // for the one the agent's own file follows).
  if (Place(entry).Status("", status) != 0) return entry.time->load() > 0;
  // Any other time, forwards or back, another file or another size is a change: a copy that
  // kept an older time (cp -p, rsync -a, tar) is still another file.
  return !Remembers(entry, status);
}

bool SettingsFileChain::AnyChanged() {
  for (int row = 1; row <= kRows; ++row)
    if (FileChanged(row)) return true;
  return false;
}

bool SettingsFileChain::IsReadRow(int row) const {
  if (row == 7 || row == 8) return false;
  return row != 4 || !rows_[1].dictionary;
}

void SettingsFileChain::ReloadIfChanged() {
  // Under the mutex: an update under way keeps the dictionary it changes until it is saved.
  ReentrantMutexGuard guard(mutex_);
  bool changed = false;
  for (int row = 1; row <= kRows; ++row) {
    if (!FileChanged(row)) continue;
    changed = true;
    // A file read into the chain changed: reads may find something else from now on. The
    // watched-only files count as changed whenever they exist and change nothing read.
    if (IsReadRow(row)) {
      ++generation_;
      break;
    }
  }
  if (changed) loaded_.store(false);
}

void SettingsFileChain::LookAtReplacedFile() {
  if (role_ != SettingsFileRole::Agent) return;
  // Under the mutex: no save of the file runs meanwhile.
  ReentrantMutexGuard guard(mutex_);
  if (::LookAtReplacedFile(Place(rows_[0]))) ReloadIfChanged();
}

void SettingsFileChain::TakeUpLeftoverReplacedFile() {
  if (role_ != SettingsFileRole::Agent) return;
  ReentrantMutexGuard guard(mutex_);
  if (::TakeUpLeftoverReplacedFile(Place(rows_[0]))) ReloadIfChanged();
}

void SettingsFileChain::ReloadOwnFileIfChanged() {
  if (role_ != SettingsFileRole::Agent) return;
  // A reload asked for since the caller's own look is done now, the mutex being held.
  EnsureLoaded();
  if (FileChanged(1)) LoadFile(rows_[0], !firstFileFlag_);
}

std::int64_t SettingsFileChain::LatestModificationTime() const {
  std::int64_t latest = 0;
  for (const auto& time : times_) latest = std::max(latest, time.load());
  return latest;
}
