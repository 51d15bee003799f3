// Every row of the agent's inventory of stored things crossed with every damage that applies to
// it, through the real agent: each row's fields say which damages apply and what the agent must
// do, so a new row gets its cases by itself. Two phases: a damage laid in the row's place before
// a start, and one planted while the agent runs, at the moment its writer comes to use the thing
// (an inotify watch on the row's folder), after which the agent is watched for a minute.
// Independent cases share the lives of one agent (a clean life, a damaged life ended by SIGTERM,
// the damage again and a life ended by kill -9, and a life after), each case asserting on its
// own path and naming its row and damage when it fails. Each damaged life runs a probe action
// that writes a setting and takes a fast query, so that their writers come to their rows. The
// probe actions stay relevant after their run, so that only their stored state keeps them from
// running again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"
#include "platform/files/undecodable_names.h"
#include "testsupport/immutable_file.h"
#include "testsupport/small_disk.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

enum class Damage {
  // Laid in the row's place before a start.
  Missing,
  FileForFolder,
  FolderForFile,
  DanglingLink,
  LinkToRegularFile,
  LinkToDevZero,
  Fifo,
  ZeroLength,
  RandomBytes,
  CutInTheMiddle,
  Unreadable,
  ImmutableBeforeStart,
  ImmutableWhileRunning,
  UndecodableSibling,
  // Planted while the agent runs, as its writer comes to use the thing.
  RunningFolder,
  RunningFifo,
  RunningLinkOutside,
  RunningImmutable,
  RunningUnreadable,
  RunningRemoved,
};

constexpr Damage kDamages[] = {Damage::Missing,       Damage::FileForFolder,        Damage::FolderForFile,
                               Damage::DanglingLink,  Damage::LinkToRegularFile,    Damage::LinkToDevZero,
                               Damage::Fifo,          Damage::ZeroLength,           Damage::RandomBytes,
                               Damage::CutInTheMiddle, Damage::Unreadable,          Damage::ImmutableBeforeStart,
                               Damage::ImmutableWhileRunning, Damage::UndecodableSibling,
                               Damage::RunningFolder, Damage::RunningFifo,          Damage::RunningLinkOutside,
                               Damage::RunningImmutable, Damage::RunningUnreadable, Damage::RunningRemoved};

bool PlantedWhileRunning(Damage damage) { return damage >= Damage::RunningFolder; }

const char* NameOf(Damage damage) {
  switch (damage) {
    case Damage::Missing: return "Missing";
    case Damage::FileForFolder: return "FileForFolder";
    case Damage::FolderForFile: return "FolderForFile";
    case Damage::DanglingLink: return "DanglingLink";
    case Damage::LinkToRegularFile: return "LinkToRegularFile";
    case Damage::LinkToDevZero: return "LinkToDevZero";
    case Damage::Fifo: return "Fifo";
    case Damage::ZeroLength: return "ZeroLength";
    case Damage::RandomBytes: return "RandomBytes";
    case Damage::CutInTheMiddle: return "CutInTheMiddle";
    case Damage::Unreadable: return "Unreadable";
    case Damage::ImmutableBeforeStart: return "ImmutableBeforeStart";
    case Damage::ImmutableWhileRunning: return "ImmutableWhileRunning";
    case Damage::UndecodableSibling: return "UndecodableSibling";
    case Damage::RunningFolder: return "RunningFolder";
    case Damage::RunningFifo: return "RunningFifo";
    case Damage::RunningLinkOutside: return "RunningLinkOutside";
    case Damage::RunningImmutable: return "RunningImmutable";
    case Damage::RunningUnreadable: return "RunningUnreadable";
    case Damage::RunningRemoved: return "RunningRemoved";
  }
  return "?";
}

// What a damaged life must say of the row's path.
enum class Told {
  Nothing,     // no line: made anew silently, or followed
  SetAside,    // once: "<path> was no folder|regular file: moved aside to ..."
  Refused,     // once: "<path> could not be read[, written or searched] ...: moved aside to ..."
  Unwritable,  // once, when its writer writes: "<path> cannot be written (..."
  AtMostOnce,  // what the bytes say is the reader's own line: never more than one
  PassedOver,  // a name the locale cannot read, at most once for each walk of the life
  WhenMet,     // planted while it runs: at most once, when a writer meets it; once when set aside
};

struct Outcome {
  Told told;
  // The computer id and the state the row holds survive the damage.
  bool keepsIdentity = true;
};

bool IsFile(const StoredEntry& entry) { return entry.kind != StoredKind::Folder; }
// A row that carries identity or state: refused, it stops the agent rather than being replaced.
bool CarriesState(const StoredEntry& entry) { return entry.refused == StoredRefusal::Stops; }

// ---- The link rule: what a link in the row's place gives, in both phases. Kept here alone, so
// that a change of which links are followed, and where a link not followed stops the agent, is
// made in one place.
std::optional<Outcome> LinkOutcome(const StoredEntry& entry, Damage damage) {
  const bool folder = !IsFile(entry);
  const Outcome aside{Told::SetAside, !CarriesState(entry)};
  switch (damage) {
    // A link the row does not follow, where identity or state is kept, stops the start with the
    // row's reason: StoredInventoryRefusal covers it, as no life of this table could go on.
    case Damage::DanglingLink:
    case Damage::LinkToDevZero:
      if (CarriesState(entry)) return std::nullopt;
      return aside;
    case Damage::LinkToRegularFile:
      // A private file of the agent's own user along a safe way, through a link the row follows,
      // is read and written through, keeping what it holds.
      if (!folder && entry.links == StoredLinks::FollowPrivate && entry.kind != StoredKind::LockFile)
        return Outcome{Told::Nothing, true};
      if (CarriesState(entry)) return std::nullopt;
      return aside;
    case Damage::RunningLinkOutside:
      // A row that carries identity or state is the link rule's own case (LinkedSettingsFile,
      // StoredInventoryRefusal): what a link there gives is decided at the start.
      if (CarriesState(entry)) return std::nullopt;
      return Outcome{Told::WhenMet, true};
    default:
      break;
  }
  return std::nullopt;
}
// ---- End of the link rule.

// The rule of the second phase, planted while the agent runs. Left out, and why:
// - Rows whose failure stops the agent (the data, global, logs and relay-chain folders) and the
//   locks: a damage there while it runs may end the agent with the row's reason, which no
//   shared life could go on from; LocalObstacles (the data folder moved away), StoredWhileRunning
//   (the logs folder replaced, __Global immutable) and the installed service's lock rows cover them.
// - A folder in a folder row's place: that is its own kind.
// - Immutable for a folder: every writer below it tells its own path; for a row never written:
//   no writer meets it.
// - Mode 000 for a row that carries identity or state: the next start stops on it by the
//   refusal rule (StoredInventoryRefusal), so no life after could go on.
// - Removed for a row that is not lasting: absent is its ordinary state.
// - A full disk is the file system's, not a row's: StoredDamageFullDisk below fills it while the
//   agent runs, for every row at once.
std::optional<Outcome> OutcomeWhileRunning(const StoredEntry& entry, Damage damage) {
  if (entry.failure == StoredFailure::Stops || entry.kind == StoredKind::LockFile) return std::nullopt;
  const bool folder = !IsFile(entry);
  const Outcome met{Told::WhenMet, true};
  switch (damage) {
    case Damage::RunningFolder:
      if (folder) return std::nullopt;
      return met;
    case Damage::RunningFifo:
      return met;
    case Damage::RunningLinkOutside:
      return LinkOutcome(entry, damage);
    case Damage::RunningImmutable:
      if (folder || entry.write == StoredWrite::Never) return std::nullopt;
      return met;
    case Damage::RunningUnreadable:
      if (CarriesState(entry)) return std::nullopt;
      return met;
    case Damage::RunningRemoved:
      if (!entry.lasting) return std::nullopt;
      return met;
    default:
      break;
  }
  return std::nullopt;
}

// The one rule of the table: whether the damage applies to the row and what the agent must do,
// from the row's own fields. Left out, and why:
// - Missing for a row that is not lasting: absent is what a clean life leaves it.
// - FileForFolder for a file, FolderForFile for a folder: that is the thing's own kind.
// - Contents (zero length, random bytes, cut) for a folder, a log (only appended to, never
//   read) and a lock (its bytes are never read): there are no bytes of its own to read.
// - Unreadable for a row that stops on it, and a link it does not follow (dangling, to /dev/zero,
//   to a regular file where the row follows none) in the place of a row that carries identity or
//   state: StoredInventoryRefusal stops the agent with the row's reason and asserts its line; no
//   life of this table could go on.
// - Immutable for a folder: every writer below it tells its own path (StoredWhileRunning's
//   global folder); for a row never written or written only by a later version's gather (a
//   site's rows): no writer meets it in a life; for a lock: a lock file that takes no write is
//   one the agent cannot hold (StoredLockDamage); for a row that is not lasting: nothing of it
//   is there to pin.
// - An undecodable sibling of a file: it is a name in the file's folder, that folder row's case.
std::optional<Outcome> OutcomeBeforeStart(const StoredEntry& entry, Damage damage) {
  const bool folder = !IsFile(entry);
  const bool withBytes = IsFile(entry) && entry.kind != StoredKind::Log && entry.kind != StoredKind::LockFile;
  // What stands in the place is set aside; what it held is lost with it.
  const Outcome aside{Told::SetAside, !CarriesState(entry)};
  switch (damage) {
    case Damage::Missing:
      if (!entry.lasting) return std::nullopt;
      // Made anew; a writer may say so once.
      return Outcome{Told::AtMostOnce, !CarriesState(entry)};
    case Damage::FileForFolder:
      if (!folder) return std::nullopt;
      return aside;
    case Damage::FolderForFile:
      if (folder) return std::nullopt;
      return aside;
    case Damage::DanglingLink:
    case Damage::LinkToDevZero:
    case Damage::LinkToRegularFile:
      return LinkOutcome(entry, damage);
    case Damage::Fifo:
      return aside;
    case Damage::ZeroLength:
    case Damage::RandomBytes:
    case Damage::CutInTheMiddle:
      if (!withBytes) return std::nullopt;
      return Outcome{Told::AtMostOnce, !CarriesState(entry)};
    case Damage::Unreadable:
      if (CarriesState(entry)) return std::nullopt;
      return Outcome{Told::Refused, true};
    case Damage::ImmutableBeforeStart:
    case Damage::ImmutableWhileRunning:
      if (folder || entry.kind == StoredKind::LockFile || !entry.lasting || entry.write == StoredWrite::Never ||
          entry.phase == StoredPhase::ByWriter)
        return std::nullopt;
      return Outcome{Told::Unwritable, true};
    case Damage::UndecodableSibling:
      if (!folder) return std::nullopt;
      return Outcome{Told::PassedOver, true};
    default:
      break;
  }
  return std::nullopt;
}

std::optional<Outcome> OutcomeOf(const StoredEntry& entry, Damage damage) {
  if (PlantedWhileRunning(damage)) return OutcomeWhileRunning(entry, damage);
  std::optional<Outcome> outcome = OutcomeBeforeStart(entry, damage);
  // The key exchange's copy of the key storage is its writer's own scratch: whatever stands at its
  // name is cleared before each exchange, with no word where there is no key storage to copy.
  if (outcome && entry.row == StoredRow::KeyStorageSnapshot && outcome->told != Told::PassedOver)
    outcome->told = Told::AtMostOnce;
  return outcome;
}

// Whether the row names one path a test can damage: the storage folder's, with no name its
// writer chooses (the common folder's records, the installed masthead and the day's log are
// named by their writers).
bool NamesOnePath(const StoredEntry& entry) {
  const std::string path = entry.path;
  return entry.base == StoredBase::Storage && path.find("<name>") == std::string::npos &&
         path.find("<date>") == std::string::npos;
}

// The row's path below the storage folder: the action site for a site, its content file for a
// content file.
std::string RelativePath(const StoredEntry& entry) {
  std::string path = entry.path;
  const auto fill = [&](const std::string& placeholder, const std::string& value) {
    const std::size_t at = path.find(placeholder);
    if (at != std::string::npos) path.replace(at, placeholder.size(), value);
  };
  fill("<site>", "ActionSite");
  fill("<file>", "actions.qvf");
  return path;
}

// A name's own case is kept after a folder's "/", so that rows told apart by it ("__Local/Masthead"
// and "__Local/masthead") keep names of their own.
std::string RowName(const StoredEntry& entry) {
  std::string name;
  bool upper = true;
  for (const char c : RelativePath(entry)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = c != '/' || name.empty();
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

struct DamageCase {
  std::string name;  // row and damage: "ReportSequenceData_Fifo"
  StoredEntry entry;
  Damage damage;
  Outcome outcome;
  std::string relative;
};

// Which of the two stores of what the actions did a row is part of: the site's (its folder and
// the site database, 1) or the action history's (2), 0 for neither. Each keeps a completed
// action from running again when the other is lost; a life that damaged both would lose it.
int StateStore(const StoredEntry& entry) {
  const std::string path = entry.path;
  if (path == "__TVKData/__Global" || path == "__TVKData/__Global/ActionHistory.db") return 2;
  if (path == "__TVKData/SiteData.db" || path.rfind("__TVKData/<site>", 0) == 0) return 1;
  return 0;
}

bool Nests(const std::string& a, const std::string& b) {
  return a == b || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/') ||
         (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

// One set of agent lives carrying independent cases: no two of them nest or damage both stores of
// what the actions did, all keep the computer id or none need to, and all run with the permission
// override or all without.
struct SharedLives {
  std::string name;
  std::vector<DamageCase> cases;
  bool keepsIdentity = true;
  bool withoutOverride = false;
};

void PrintTo(const SharedLives& lives, std::ostream* out) { *out << lives.name; }

std::vector<SharedLives> TheLives() {
  std::vector<DamageCase> cases;
  for (const StoredEntry& entry : StoredInventory::Entries()) {
    if (!NamesOnePath(entry)) continue;
    for (const Damage damage : kDamages)
      if (const auto outcome = OutcomeOf(entry, damage); outcome)
        cases.push_back({RowName(entry) + "_" + NameOf(damage), entry, damage, *outcome, RelativePath(entry)});
  }
  // The widest first: a folder that holds many rows takes a life of its own early.
  std::stable_sort(cases.begin(), cases.end(), [](const DamageCase& a, const DamageCase& b) {
    return std::count(a.relative.begin(), a.relative.end(), '/') < std::count(b.relative.begin(), b.relative.end(), '/');
  });
  std::vector<SharedLives> lives;
  for (const DamageCase& c : cases) {
    // A damage laid before the start takes the override as its life does; one planted while it
    // runs needs a life without it only to be refused a mode of 000.
    const bool before = !PlantedWhileRunning(c.damage);
    const bool withoutOverride = c.damage == Damage::Unreadable || c.damage == Damage::RunningUnreadable;
    const auto fits = [&](const SharedLives& life) {
      if (life.keepsIdentity != c.outcome.keepsIdentity) return false;
      if (withoutOverride ? !life.withoutOverride : before && life.withoutOverride) return false;
      return std::none_of(life.cases.begin(), life.cases.end(), [&](const DamageCase& other) {
        return Nests(other.relative, c.relative) ||
               (StateStore(other.entry) != 0 && StateStore(c.entry) != 0 && StateStore(other.entry) != StateStore(c.entry));
      });
    };
    SharedLives* home = nullptr;
    for (SharedLives& life : lives)
      if (fits(life)) {
        home = &life;
        break;
      }
    if (!home) {
      lives.push_back({});
      home = &lives.back();
      home->keepsIdentity = c.outcome.keepsIdentity;
      home->withoutOverride = withoutOverride;
    }
    home->cases.push_back(c);
  }
  for (SharedLives& life : lives) {
    life.name = life.cases.front().name;
    if (life.cases.size() > 1) life.name += "_And" + std::to_string(life.cases.size() - 1) + "More";
  }
  return lives;
}

// Bytes no stored thing holds, the same in each run.
std::string RandomBytes() {
  std::mt19937 generator(219);
  std::string bytes(4096, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

const std::string kUndecodable = "caf\xe9";

// A planted link's target outside the agent's root, and the bytes it must keep.
struct OutsideTarget {
  std::string name;  // the case's
  std::string path;
  std::string bytes;
  bool written = false;  // the row follows it: the agent writes through it
};

bool IsFifo(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// One case of the second phase in a damaged life: planted once, at its writer's first use.
struct Planting {
  const DamageCase* c = nullptr;
  std::string path;
  std::string target;  // a planted link's, outside the root
  std::atomic<bool> planted{false};
  bool atUse = false;     // planted as its writer came (not after the action, with none in sight)
  std::string event;      // what the writer did, as inotify told it
  bool stoodBefore = false;  // the last life's damage still stood as this life began
};

// Watches the folders of the second phase's cases and plants each damage when its writer comes
// to the thing: an event naming it in its folder (opened, made, moved there, written, its own
// "<name>.tmp" scratch made) or, for a folder, anything made, opened or moved inside it.
class Planter {
 public:
  using Plant = std::function<void(Planting&)>;
  Planter(std::vector<Planting*> plantings, Plant plant)
      : plantings_(std::move(plantings)), plant_(std::move(plant)),
        events_([this](const std::string& folder, std::uint32_t mask, const std::string& name) {
          Event(folder, mask, name);
        }) {
    constexpr std::uint32_t kUse = IN_OPEN | IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE |
                                   IN_MOVED_FROM | IN_ATTRIB;
    for (Planting* p : plantings_) {
      events_.Watch(fs::path(p->path).parent_path().string(), kUse);
      if (!IsFile(p->c->entry)) events_.Watch(p->path, kUse | IN_ONLYDIR);
    }
  }
  // Plants every case its writer did not come to, now.
  void PlantTheRest() {
    events_.Locked([&] {
      for (Planting* p : plantings_)
        if (!p->planted) Do(*p, "none: planted after the action");
    });
  }
  bool AllPlanted() const {
    return std::all_of(plantings_.begin(), plantings_.end(), [](const Planting* p) { return p->planted.load(); });
  }

 private:
  void Do(Planting& p, const std::string& event) {
    p.event = event;
    p.atUse = event.rfind("none", 0) != 0;
    // On the watch's thread: a planting that fails fails its case, never the test program.
    try {
      plant_(p);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << p.c->name << ": planting failed: " << failure.what();
    }
    p.planted = true;
  }
  static std::string EventText(std::uint32_t mask, const std::string& name) {
    std::string text;
    for (const auto& [bit, word] : std::initializer_list<std::pair<std::uint32_t, const char*>>{
             {IN_OPEN, "opened"}, {IN_CREATE, "made"}, {IN_MOVED_TO, "moved in"}, {IN_MODIFY, "written"},
             {IN_CLOSE_WRITE, "closed"}, {IN_DELETE, "removed"}, {IN_MOVED_FROM, "moved out"}, {IN_ATTRIB, "changed"}})
      if (mask & bit) text += std::string(text.empty() ? "" : "+") + word;
    return text + " " + name;
  }
  void Event(const std::string& folder, std::uint32_t mask, const std::string& name) {
    for (Planting* p : plantings_) {
      if (p->planted) continue;
      const fs::path place(p->path);
      const std::string own = place.filename().string();
      if (folder == p->path)
        Do(*p, EventText(mask, name.empty() ? "(the folder)" : name) + " inside");
      else if (folder == place.parent_path().string() && (name == own || name == own + ".tmp"))
        Do(*p, EventText(mask, name));
    }
  }

  std::vector<Planting*> plantings_;
  Plant plant_;
  FolderEvents events_;
};

class StoredDamageTable : public InNetworkNamespace,
                          public AgentEndToEndBase,
                          public ::testing::WithParamInterface<SharedLives> {
 public:
  StoredDamageTable() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    ASSERT_FALSE(outside.Path().empty());
    ASSERT_FALSE(runs.Path().empty());
    AgentEndToEndBase::SetUp();
  }
  void TearDown() override {
    Unpin();
    AgentEndToEndBase::TearDown();
  }

  std::string PathOf(const DamageCase& c) const { return root.StorageFolder() + "/" + c.relative; }
  AgentOptions Options() const {
    AgentOptions options = LocalAgent();
    options.withoutPermissionOverride = GetParam().withoutOverride;
    return options;
  }
  // The log since `before`; all of it when the logs went aside with a damaged folder.
  std::string Since(const std::string& before) const {
    const std::string text = root.LogText();
    if (text.size() >= before.size() && text.compare(0, before.size(), before) == 0) return text.substr(before.size());
    return text;
  }
  void Unpin() {
    std::lock_guard<std::mutex> guard(pinsMutex);
    pins.clear();
  }
  // `whileThere`: planted as the writer comes; a file the writer took away and did not put back
  // within a few seconds is left unpinned (bytes of the test's own there would be another
  // damage).
  void Pin(const DamageCase& c, bool whileThere = false) {
    const std::string path = PathOf(c);
    const auto since = std::chrono::steady_clock::now();
    // Tried again while a writer has the file between its old and its new copy.
    EXPECT_TRUE(PollUntil([&] {
      std::error_code gone;
      if (whileThere && !fs::exists(fs::symlink_status(path, gone)))
        return std::chrono::steady_clock::now() - since > std::chrono::seconds(5);
      auto file = std::make_unique<TestPeer::ImmutableFile>(path);
      if (!file->Made()) return false;
      std::lock_guard<std::mutex> guard(pinsMutex);
      pins.push_back(std::move(file));
      return true;
    }, std::chrono::seconds(30)))
        << c.name << ": chattr +i is refused on " << path;
  }
  // A link's target outside the agent's folders, holding `bytes`, private to the agent's user:
  // beside them in the root before a start, outside the root while it runs.
  std::string ElsewhereFolder() const { return root.Path() + "/elsewhere"; }
  std::string OutsideTargetFor(const DamageCase& c, const std::string& bytes, bool written) {
    const std::string target = (PlantedWhileRunning(c.damage) ? outside.Path() : ElsewhereFolder()) + "/" + c.name;
    fs::create_directories(fs::path(target).parent_path());
    WriteFile(target, bytes);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    std::lock_guard<std::mutex> guard(pinsMutex);
    // Planted again for a later life: the bytes it holds now are the ones to keep.
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [&](const OutsideTarget& planted) { return planted.path == target; }),
                  targets.end());
    targets.push_back({c.name, target, bytes, written});
    return target;
  }

  // The damage in the row's place; `again` for the second damaged life, after the agent made
  // the thing anew.
  void Apply(const DamageCase& c) {
    const std::string path = PathOf(c);
    const bool folder = !IsFile(c.entry);
    const auto exists = [&] { return fs::exists(fs::symlink_status(path)); };
    // What is there only while in use is there as a use left it.
    const auto present = [&](const std::string& bytes) {
      if (exists()) return;
      if (folder)
        fs::create_directories(path);
      else
        WriteFile(path, bytes);
    };
    const auto journals = [&] {
      if (c.entry.kind != StoredKind::Database) return;
      for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(path + suffix);
    };
    switch (c.damage) {
      case Damage::Unreadable:
        present("left\n");
        fs::permissions(path, fs::perms::none);
        return;
      case Damage::ImmutableBeforeStart:
        Pin(c);
        return;
      case Damage::ImmutableWhileRunning:
        return;
      case Damage::UndecodableSibling:
        present("");
        WriteFile(path + "/" + kUndecodable, "planted\n");
        return;
      case Damage::ZeroLength:
        journals();
        WriteFile(path, "");
        return;
      case Damage::RandomBytes:
        journals();
        WriteFile(path, RandomBytes());
        return;
      case Damage::CutInTheMiddle: {
        std::string bytes = exists() ? ReadFile(path) : std::string("[Software\\Vantor\\MastrelClient]\nvalue = cut");
        journals();
        WriteFile(path, bytes.substr(0, bytes.size() / 2));
        return;
      }
      default:
        break;
    }
    // A private copy of what stood there, for a link that ends at a regular file.
    std::error_code unread;
    const std::string held = fs::is_regular_file(fs::status(path, unread)) ? ReadFile(path) : std::string();
    fs::remove_all(path);
    switch (c.damage) {
      case Damage::FileForFolder:
        WriteFile(path, "in the way\n");
        break;
      case Damage::FolderForFile:
        fs::create_directory(path);
        WriteFile(path + "/inside", "in the way\n");
        break;
      case Damage::DanglingLink:
        fs::create_symlink(path + ".gone", path);
        break;
      case Damage::LinkToRegularFile:
        fs::create_symlink(OutsideTargetFor(c, held, c.outcome.told == Told::Nothing), path);
        break;
      case Damage::LinkToDevZero:
        fs::create_symlink("/dev/zero", path);
        break;
      case Damage::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << c.name;
        break;
      default:
        break;
    }
  }

  // The second phase's damage, planted from the watch as the writer comes.
  void PlantNow(Planting& p) {
    const DamageCase& c = *p.c;
    const std::string& path = p.path;
    const bool folder = !IsFile(c.entry);
    std::error_code ignored;
    const bool there = fs::exists(fs::symlink_status(path, ignored));
    switch (c.damage) {
      case Damage::RunningImmutable:
        Pin(c, true);
        return;
      case Damage::RunningUnreadable:
        if (!there) {
          if (folder)
            fs::create_directory(path, ignored);
          else
            WriteFile(path, "left\n");
        }
        fs::permissions(path, fs::perms::none, ignored);
        return;
      default:
        break;
    }
    if (c.damage == Damage::RunningRemoved) {
      fs::remove_all(path, ignored);
      return;
    }
    const std::string held = fs::is_regular_file(fs::symlink_status(path, ignored)) ? ReadFile(path) : "outside\n";
    if (c.damage == Damage::RunningLinkOutside) p.target = OutsideTargetFor(c, held, false);
    // Made beside and put in the place in one step: the agent never finds the name empty, as it
    // would between a removal and the making, and that would be another damage than this one.
    const std::string staging = root.Path() + "/planting";
    fs::remove_all(staging, ignored);
    if (!MakeDamage(c.damage, staging, p.target)) return;
    const int placed = there ? ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE)
                             : ::rename(staging.c_str(), path.c_str());
    if (placed == 0) {
      fs::remove_all(staging, ignored);  // what stood there
      return;
    }
    // Across a mount of the test's own (a pinned folder): removed, then made.
    fs::remove_all(staging, ignored);
    fs::remove_all(path, ignored);
    MakeDamage(c.damage, path, p.target);
  }
  static bool MakeDamage(Damage damage, const std::string& path, const std::string& target) {
    std::error_code ignored;
    switch (damage) {
      case Damage::RunningFolder:
        if (!fs::create_directory(path, ignored)) return false;
        std::ofstream(path + "/inside") << "in the way\n";
        return true;
      case Damage::RunningFifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
      case Damage::RunningLinkOutside:
        fs::create_symlink(target, path, ignored);
        return !ignored;
      default:
        return false;
    }
  }
  // Whether the planted damage still stands in the row's place.
  bool Stands(const Planting& p) const {
    if (!p.planted) return false;
    std::error_code ignored;
    const auto status = fs::symlink_status(p.path, ignored);
    switch (p.c->damage) {
      case Damage::RunningFolder:
        return fs::is_directory(status) && fs::exists(p.path + "/inside", ignored);
      case Damage::RunningFifo:
        return IsFifo(p.path);
      case Damage::RunningLinkOutside:
        return fs::is_symlink(status) && fs::read_symlink(p.path, ignored).string() == p.target;
      case Damage::RunningUnreadable:
        return fs::exists(status) && (status.permissions() & fs::perms::all) == fs::perms::none;
      case Damage::RunningRemoved:
        return !fs::exists(status);
      default:
        return false;
    }
  }
  // The names the rule set the path aside as, in its folder.
  std::set<std::string> AsideNames(const std::string& path) const {
    std::set<std::string> names;
    const fs::path place(path);
    std::error_code ignored;
    for (auto at = fs::directory_iterator(place.parent_path(), ignored); at != fs::directory_iterator();
         at.increment(ignored)) {
      const std::string name = at->path().filename().string();
      if (name.rfind(place.filename().string() + ".bak", 0) == 0) names.insert(name);
    }
    return names;
  }

  // The start of the line the case must have said, or empty when it says none it can be
  // counted by.
  std::string LineOf(const DamageCase& c) const {
    const std::string path = PathOf(c);
    const bool folder = !IsFile(c.entry);
    switch (c.outcome.told) {
      case Told::SetAside:
        return path + (folder ? " was no folder: moved aside to " : " was no regular file: moved aside to ");
      case Told::Refused:
        return path + (folder ? " could not be read, written or searched: moved aside to "
                              : " could not be read or written: moved aside to ");
      case Told::Unwritable:
        return path + " cannot be written (";
      case Told::PassedOver:
        return UndecodableNames::PassedOverText(FileLocation(path), UText(kUndecodable));
      case Told::AtMostOnce:
      case Told::Nothing:
      case Told::WhenMet:
        break;
    }
    return std::string();
  }
  // The lines of the life that name the path, but not those every clean life says.
  std::vector<std::string> Naming(const std::string& life, const std::string& path) const {
    return AgentTests::LinesNaming(life, path, ordinary);
  }
  std::size_t LinesNaming(const std::string& life, const std::string& path) const { return Naming(life, path).size(); }
  static std::string Joined(const std::vector<std::string>& lines) { return JoinedLines(lines); }
  static std::string Tail(const std::string& text) { return LogTail(text); }
  // Of its kind again and the agent's to use, as a life that registered, gathered and reported
  // leaves a lasting row.
  std::string KindProblem(const DamageCase& c) const {
    const std::string path = PathOf(c);
    const auto status = fs::symlink_status(path);
    if (!c.entry.lasting && !fs::exists(status)) return std::string();
    if (c.entry.kind == StoredKind::Folder && !c.entry.made && !fs::exists(status)) return std::string();
    const bool followed = c.damage == Damage::LinkToRegularFile && c.outcome.told == Told::Nothing;
    const auto kind = followed ? fs::status(path) : status;
    if (c.entry.kind == StoredKind::Folder ? !fs::is_directory(kind) : !fs::is_regular_file(kind))
      return c.name + ": " + path + " is not of its kind";
    return std::string();
  }
  // Nothing outside the root changed: each planted link's target holds its bytes, unless the
  // row writes through it, and nothing else was made beside the targets.
  void ExpectNothingOutsideChanged(const char* when) const {
    std::lock_guard<std::mutex> guard(pinsMutex);
    std::set<std::string> known;
    std::vector<std::string> writtenThrough;
    for (const OutsideTarget& target : targets) {
      known.insert(fs::path(target.path).filename().string());
      // Where the row writes through the link, its writer's own files stand beside the target.
      if (target.written) writtenThrough.push_back(fs::path(target.path).filename().string() + ".");
      if (target.written) continue;
      std::error_code missing;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target.path, missing)))
          << target.name << " (" << when << "): the link's target " << target.path << " is gone";
      if (fs::is_regular_file(fs::symlink_status(target.path, missing)))
        EXPECT_EQ(ReadFile(target.path), target.bytes)
            << target.name << " (" << when << "): the agent wrote through the link to " << target.path;
    }
    std::error_code ignored;
    for (const std::string& folder : {outside.Path(), ElsewhereFolder()})
      for (auto at = fs::directory_iterator(folder, ignored); at != fs::directory_iterator(); at.increment(ignored)) {
        const std::string name = at->path().filename().string();
        const bool beside = std::any_of(writtenThrough.begin(), writtenThrough.end(),
                                        [&](const std::string& stem) { return name.rfind(stem, 0) == 0; });
        EXPECT_TRUE(known.count(name) || beside) << when << ": the agent made " << at->path().string() << " outside its folders";
      }
  }

  // What every life said of action `id`, and of its content file's notations and history.
  std::string ActionLines(int id) const {
    std::string lines;
    std::istringstream text(root.LogText());
    const std::string tag = "(action:" + std::to_string(id) + ")";
    for (std::string line; std::getline(text, line);)
      if (line.find(tag) != std::string::npos || line.rfind("At ", 0) == 0 || line.find("Client shutdown") != std::string::npos ||
          line.find(kTakenFromHistory) != std::string::npos || line.find("actions.qvf") != std::string::npos ||
          line.find("Starting client") != std::string::npos)
        lines += line + "\n";
    return lines;
  }

  std::size_t Registrations(std::size_t from) const {
    std::size_t count = 0;
    const std::vector<std::string> paths = RequestedPaths();
    for (std::size_t i = from; i < paths.size(); ++i)
      if (paths[i].find("RequestType=RegisterMe") != std::string::npos) ++count;
    return count;
  }
  // The probe action `id` let run, and its run reported.
  void RunProbe(int id, const std::string& before) {
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go" + std::to_string(id), "go\n");
    ASSERT_TRUE(PollUntil([&] { return RunsOf(runs.Path(), id) > 0; }, std::chrono::seconds(120)))
        << "action " << id << " did not run\n" << Tail(Since(before));
    EXPECT_TRUE(ReportedAfter(seen, id, ":s=", std::chrono::seconds(60)))
        << "action " << id << " was not reported\n" << Tail(Since(before));
  }

  // Fast query 700 + `id`, as the relay's datagram asks for it, answered to the relay.
  void RunQuery(int id, const std::string& before) {
    const std::string query = std::to_string(kQueryBase + id);
    EXPECT_TRUE(PollUntil([&] { return Since(before).find("] SetupListener success") != std::string::npos; },
                          std::chrono::seconds(60)))
        << Tail(Since(before));
    SendDatagram(Tvk11(300 + id, 23, kQueryBase + id, 0));
    EXPECT_TRUE(PollUntil([&] {
      return Since(before).find("Successfully completed processing query with id " + query) != std::string::npos;
    }, std::chrono::seconds(60)))
        << "query " << query << " was not answered\n" << Tail(Since(before));
  }
  static constexpr std::uint32_t kQueryBase = 700;
  // What an action whose site was made anew says as it takes its state from the history.
  static constexpr char kTakenFromHistory[] = "its notation lost a start the action history holds";

  // A damaged life: it registers (as the same computer), gathers, runs action `id` once and
  // `id` + 2 once after the second phase's damages are planted, says each case's line once and
  // reports at the control's pace; `stop` ends it.
  void DamagedLife(int id, int stop) {
    const SharedLives& lives = GetParam();
    const std::string before = root.LogText();
    const std::size_t asked = RequestedPaths().size();
    std::vector<std::unique_ptr<Planting>> plantings;
    std::map<const DamageCase*, std::set<std::string>> asideBefore;
    for (const DamageCase& c : lives.cases) {
      if (!PlantedWhileRunning(c.damage)) continue;
      auto p = std::make_unique<Planting>();
      p->c = &c;
      p->path = PathOf(c);
      const auto last = stood.find(c.name);
      p->stoodBefore = last != stood.end() && last->second;
      asideBefore[&c] = AsideNames(p->path);
      plantings.push_back(std::move(p));
    }
    std::string life;
    {
      AgentProcess agent(root, Options());
      ASSERT_TRUE(PollUntil([&] {
        const std::string text = Since(before);
        return CountOf(text, "Registered with url '") > 0 && CountOf(text, "Successful Synchronization") > 0;
      }, std::chrono::seconds(120)))
          << Tail(Since(before)) << agent.StandardError();
      for (const DamageCase& c : lives.cases)
        if (c.damage == Damage::ImmutableWhileRunning) Pin(c);
      {
        std::vector<Planting*> watched;
        for (auto& p : plantings) watched.push_back(p.get());
        Planter planter(watched, [this](Planting& p) { PlantNow(p); });
        // The writers are made to write: an action that writes a setting, its report, a fast
        // query and its report.
        RunProbe(id, before);
        if (HasFatalFailure()) return;
        RunQuery(id, before);
        PollUntil([&] { return planter.AllPlanted(); }, std::chrono::seconds(5));
        planter.PlantTheRest();
      }
      // A new relevant action runs with the damages in place.
      RunProbe(id + 2, before);
      if (HasFatalFailure()) return;
      for (const DamageCase& c : lives.cases) {
        const std::string line = LineOf(c);
        if (line.empty() || c.outcome.told == Told::PassedOver) continue;
        EXPECT_TRUE(PollUntil([&] { return Since(before).find(line) != std::string::npos; }, std::chrono::seconds(30)))
            << c.name << ": never said " << line << "\n" << Tail(Since(before));
      }
      if (stop == SIGTERM) {
        // At the control's pace: with nothing new to say, no report goes out with each pass, and
        // the log grows by little more than a line for each case a writer meets late.
        const std::string settled = Since(before);
        const std::size_t posted = CountOf(settled, "Report posted successfully");
        std::this_thread::sleep_for(kPaceWindow);
        const std::string paced = Since(before);
        EXPECT_LE(CountOf(paced, "Report posted successfully"), posted + 1)
            << "reports posted over " << kPaceWindow.count() << " s with nothing new to say\n" << Tail(paced);
        const std::size_t said = CountOf(paced, "\n") - CountOf(settled, "\n");
        EXPECT_LE(said, 20 + 2 * lives.cases.size())
            << said << " lines over " << kPaceWindow.count() << " s with nothing new to say\n" << Tail(paced);
      }
      const std::string signalled = Since(before);
      const auto stopped = std::chrono::steady_clock::now();
      agent.Signal(stop);
      const int status = agent.Wait(std::chrono::seconds(30));
      // What it did after the signal: what a slow stop waited on.
      const auto afterSignal = [&] { return Since(before).substr(std::min(signalled.size(), Since(before).size())); };
      EXPECT_NE(status, -1) << "the agent did not end; after the signal it said:\n" << afterSignal();
      if (stop == SIGTERM) {
        EXPECT_EQ(status, 0) << agent.StandardError();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5))
            << "after the signal it said:\n" << afterSignal();
      }
      life = Since(before);
    }
    // A site made anew says why: a line names a damaged path of the life, or the site's check, or
    // the site database's own check says it reset the file.
    if (life.find(kTakenFromHistory) != std::string::npos) {
      const bool said = life.find("CRC mismatch while loading Action Site.") != std::string::npos ||
                        (life.find("SiteDataDb: ") != std::string::npos && (life.find(" reset it.") != std::string::npos ||
                                                                            life.find(" Reset it.") != std::string::npos)) ||
                        std::any_of(lives.cases.begin(), lives.cases.end(),
                                    [&](const DamageCase& c) { return LinesNaming(life, PathOf(c)) > 0; });
      EXPECT_TRUE(said) << "the site was made anew without a line naming its cause\n" << Tail(life);
    }
    for (const DamageCase& c : lives.cases) {
      const std::string line = LineOf(c);
      const std::string path = PathOf(c);
      switch (c.outcome.told) {
        case Told::SetAside:
        case Told::Refused:
        case Told::Unwritable:
          EXPECT_EQ(CountOf(life, line), 1u) << c.name << ": once " << line << "\n" << Joined(Naming(life, path));
          EXPECT_EQ(LinesNaming(life, path), 1u) << c.name << ": one line names " << path << ", not these:\n" << Joined(Naming(life, path));
          break;
        case Told::Nothing:
          EXPECT_EQ(LinesNaming(life, path), 0u) << c.name << ": no line names " << path << ", not these:\n" << Joined(Naming(life, path));
          break;
        case Told::AtMostOnce:
          EXPECT_LE(LinesNaming(life, path), 1u) << c.name << ": at most one line names " << path << ", not these:\n" << Joined(Naming(life, path));
          break;
        case Told::PassedOver:
          EXPECT_LE(CountOf(life, line), 1u) << c.name << ": " << line << "\n" << Tail(life);
          break;
        case Told::WhenMet:
          break;
      }
    }
    for (const auto& p : plantings) {
      const DamageCase& c = *p->c;
      // Told once as the writer met it, once more for what the last life left standing.
      const std::size_t allowed = (p->planted ? 1u : 0u) + (p->stoodBefore ? 1u : 0u);
      const std::string how = c.name + " (planted when the writer's use was: " + p->event + "): ";
      EXPECT_LE(LinesNaming(life, p->path), allowed) << how << "lines that name " << p->path << ":\n" << Joined(Naming(life, p->path));
      const std::set<std::string> aside = AsideNames(p->path);
      if (aside.size() > asideBefore[&c].size())
        EXPECT_GE(LinesNaming(life, p->path), 1u) << how << p->path << " went aside without a line";
      EXPECT_LE(aside.size(), asideBefore[&c].size() + allowed) << how << p->path << " went aside again and again";
      stood[c.name] = Stands(*p);
    }
    Unpin();
    ExpectNothingOutsideChanged(stop == SIGTERM ? "the life ended by SIGTERM" : "the life ended by kill -9");
    EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << Tail(life);
    EXPECT_EQ(life.find("Unexpected exception"), std::string::npos) << Tail(life);
    EXPECT_GE(Registrations(asked), 1u);
    if (lives.keepsIdentity) {
      EXPECT_EQ(OtherComputerSince(asked), "") << "registered as another computer";
    }
    // Only their stored state keeps the probes that ran from running again; a computer that lost
    // its identity is a new one, whose actions run anew.
    for (int earlier = 61; lives.keepsIdentity && earlier < id; ++earlier)
      EXPECT_EQ(CountOf(life, "(action:" + std::to_string(earlier) + ") starting action"), 0u)
          << "action " << earlier << " ran again\n" << Tail(life);
  }

  OutsideFolder outside;
  OutsideFolder runs;
  mutable std::mutex pinsMutex;
  std::vector<std::unique_ptr<TestPeer::ImmutableFile>> pins;
  std::vector<OutsideTarget> targets;
  std::map<std::string, bool> stood;
  std::set<std::string> ordinary;
};

TEST_P(StoredDamageTable, EachCaseIsToldOnceAndTheAgentGoesOnAsTheSameComputer) {
  const SharedLives& lives = GetParam();
  const std::string r = root.Path();
  // What a failure of the lives' own (an action that did not run, a flood) may come from.
  std::string carried;
  for (const DamageCase& c : lives.cases) carried += " " + c.name;
  RecordProperty("cases", carried);
  std::cout << (lives.keepsIdentity ? "Keeping its identity:" : "Losing its identity:") << carried << "\n";
  // 61 runs in the clean life, 62 and 64 in the life ended by SIGTERM, 63 and 65 in the one ended
  // by kill -9: each stays relevant, and only its stored state keeps it from running again.
  std::vector<ScriptAction> actions;
  for (const int id : {61, 62, 63, 64, 65})
    actions.push_back(StateGuardedAction(runs.Path(), id, "exists file \"" + r + "/go" + std::to_string(id) + "\""));
  // The fast queries of the damaged lives, signed by an operator the masthead trusts.
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  std::vector<std::string> routes = {RegisterRoute()};
  for (const int id : {62, 63})
    routes.push_back(PrefixRoute("/retrieve-query-content?query-id=" + std::to_string(kQueryBase + id),
                                 "\"x-vantor-zozureva-status\": \"1\"", SignedQuery(deployment, kQueryBase + id, "(6 * 7)")));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));
  {
    AgentProcess agent(root, Options());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << Tail(root.LogText());
    RunProbe(61, "");
    if (HasFatalFailure()) return;
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  for (const DamageCase& c : lives.cases)
    for (const std::string& line : Naming(root.LogText(), PathOf(c))) ordinary.insert(line);
  for (const DamageCase& c : lives.cases) {
    if (PlantedWhileRunning(c.damage)) continue;
    Apply(c);
    if (HasFatalFailure()) return;
  }
  DamagedLife(62, SIGTERM);
  if (HasFatalFailure()) return;
  // The damage again where the agent made the thing anew, for a life that is killed.
  for (const DamageCase& c : lives.cases) {
    if (PlantedWhileRunning(c.damage)) continue;
    Apply(c);
    if (HasFatalFailure()) return;
  }
  DamagedLife(63, SIGKILL);
  if (HasFatalFailure()) return;

  const std::size_t asked = RequestedPaths().size();
  const std::string life = LifeThatRegistersAndGathers(Options());
  if (HasFatalFailure()) return;
  for (const DamageCase& c : lives.cases) {
    // Set aside once, it is not found again; a name that stays is told by each walk; what the
    // last life left standing is told once now.
    const std::size_t allowed = PlantedWhileRunning(c.damage) && stood[c.name] ? 1u : 0u;
    if (c.outcome.told != Told::PassedOver && c.outcome.told != Told::AtMostOnce)
      EXPECT_LE(LinesNaming(life, PathOf(c)), allowed) << c.name << ": told again:\n" << Joined(Naming(life, PathOf(c)));
    if (c.damage != Damage::UndecodableSibling) EXPECT_EQ(KindProblem(c), "");
  }
  ExpectNothingOutsideChanged("the life after");
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << Tail(life);
  if (lives.keepsIdentity) {
    EXPECT_EQ(OtherComputerSince(asked), "") << "registered as another computer";
  }
  for (const int id : {61, 62, 63, 64, 65}) {
    if (!lives.keepsIdentity) continue;
    EXPECT_EQ(RunsOf(runs.Path(), id), 1u) << "action " << id << " ran " << RunsOf(runs.Path(), id) << " times; its lines:\n"
                                           << ActionLines(id);
    EXPECT_EQ(CountOf(life, "(action:" + std::to_string(id) + ") starting action"), 0u) << "action " << id << "\n" << Tail(life);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredDamageTable, ::testing::ValuesIn(TheLives()),
                         [](const ::testing::TestParamInfo<SharedLives>& info) { return info.param.name; });

// A full disk is the file system's, not a row's: every row written while it lasts meets it at
// once. The storage folder stands on a small disk of the test's own (its logs folder a view of
// one outside, so that what the agent says is still read). The probe action fills it with its
// first command, its start recorded and its setting not yet saved: neither its setting nor its
// end can be kept. The agent is watched for a minute and stopped, and the life after, with room
// again, goes on as the same computer and does not run the action again. Each stored path is
// told at most once.
class StoredDamageFullDisk : public InNetworkNamespace,
                             public AgentEndToEndBase,
                             public ::testing::WithParamInterface<StopCase> {
 public:
  StoredDamageFullDisk() : AgentEndToEndBase(CurrentRelayOptions()) {}
  ~StoredDamageFullDisk() override {
    if (!logs.empty()) ::umount2(logs.c_str(), MNT_DETACH);
    if (!storage.empty()) ::umount2(storage.c_str(), MNT_DETACH);
  }

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    ASSERT_FALSE(runs.Path().empty());
    AgentEndToEndBase::SetUp();
    // The storage as laid out, moved onto the small disk.
    const std::string held = root.Path() + "/storage-as-laid-out";
    fs::rename(root.StorageFolder(), held);
    fs::create_directories(root.StorageFolder());
    ASSERT_EQ(TestPeer::MountSmallDisk(root.StorageFolder(), 24u << 20), "");
    storage = root.StorageFolder();
    fs::copy(held, storage, fs::copy_options::recursive);
    const std::string outsideLogs = root.Path() + "/logs-outside";
    fs::create_directories(outsideLogs);
    fs::create_directories(root.LogsFolder());
    ASSERT_EQ(::mount(outsideLogs.c_str(), root.LogsFolder().c_str(), nullptr, MS_BIND, nullptr), 0);
    logs = root.LogsFolder();
  }
  std::string FillCommand() const {
    return "dd if=/dev/zero of='" + storage + "/filler' bs=64k 2>/dev/null; dd if=/dev/zero of='" + storage +
           "/filler-tail' bs=512 2>/dev/null; true";
  }
  void MakeRoom() const {
    fs::remove(storage + "/filler");
    fs::remove(storage + "/filler-tail");
  }
  // The probe `id` let run; its run noted outside the disk.
  bool Ran(int id) const {
    WriteFile(root.Path() + "/go" + std::to_string(id), "go\n");
    return PollUntil([&] { return RunsOf(runs.Path(), id) > 0; }, std::chrono::seconds(120));
  }

  OutsideFolder runs;
  std::string storage, logs;
};

TEST_P(StoredDamageFullDisk, EachPathIsToldOnceAndTheAgentGoesOnAsTheSameComputer) {
  const std::string r = root.Path();
  std::vector<ScriptAction> actions;
  for (const int id : {61, 62, 63})
    actions.push_back(StateGuardedAction(runs.Path(), id, "exists file \"" + r + "/go" + std::to_string(id) + "\""));
  // 62 fills the disk, notes its run, then meets the full disk at its setting.
  const std::string& guarded = actions[1].script;
  const std::size_t split = guarded.find("\r\n");
  actions[1].script = "wait /bin/sh -c \"" + FillCommand() + "\"\r\n" + guarded.substr(split + 2) + "\r\n" +
                      guarded.substr(0, split);
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << LogTail(root.LogText());
    ASSERT_TRUE(Ran(61)) << LogTail(root.LogText());
    ASSERT_TRUE(PollUntil([&] { return !LastResultLine(Reports(), 61).empty(); }, std::chrono::seconds(60)));
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string before = root.LogText();
  std::size_t asked = RequestedPaths().size();
  std::string life;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] {
      const std::string text = root.LogText().substr(before.size());
      return CountOf(text, "Registered with url '") > 0 && CountOf(text, "Successful Synchronization") > 0;
    }, std::chrono::seconds(120))) << LogTail(root.LogText());
    ASSERT_TRUE(Ran(62)) << "no action ran on the full disk\n" << LogTail(root.LogText());
    // Its end reported (from memory), the agent has nothing new to say.
    EXPECT_TRUE(PollUntil([&] {
      const std::string text = root.LogText();
      const std::size_t ended = text.find("(action:62) ending action");
      return ended != std::string::npos && text.find("Report posted successfully", ended) != std::string::npos;
    }, std::chrono::seconds(60))) << LogTail(root.LogText());
    const std::size_t posted = CountOf(root.LogText(), "Report posted successfully");
    std::this_thread::sleep_for(kPaceWindow);
    EXPECT_LE(CountOf(root.LogText(), "Report posted successfully"), posted + 1) << LogTail(root.LogText());
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(GetParam().signal);
    const int status = agent.Wait(std::chrono::seconds(30));
    EXPECT_NE(status, -1) << "the agent did not end";
    if (GetParam().signal == SIGTERM) {
      EXPECT_EQ(status, 0) << agent.StandardError();
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    }
    life = root.LogText().substr(before.size());
  }
  // Each stored path that took no write is told once, however often its writer tried.
  std::map<std::string, std::size_t> told;
  for (std::size_t at = life.find(" cannot be written (No space left on device)"); at != std::string::npos;
       at = life.find(" cannot be written (No space left on device)", at + 1)) {
    const std::size_t start = life.rfind(storage, at);
    if (start != std::string::npos && life.rfind('\n', at) < start) ++told[life.substr(start, at - start)];
  }
  for (const auto& [path, count] : told) EXPECT_EQ(count, 1u) << path << " was told " << count << " times\n" << life;
  // The notation is written again at every pass: a full disk is said once for its file.
  EXPECT_LE(CountOf(life, "into MessageFileError in NotationFile::Write ("), 1u) << life;
  EXPECT_EQ(OtherComputerSince(asked), "") << "registered as another computer";

  MakeRoom();
  asked = RequestedPaths().size();
  const std::string after = root.LogText();
  {
    AgentProcess agent(root, LocalAgent());
    EXPECT_TRUE(Ran(63)) << "no new action ran with room again\n" << LogTail(root.LogText().substr(after.size()));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  EXPECT_EQ(OtherComputerSince(asked), "") << "registered as another computer";
  for (const int id : {61, 62, 63}) EXPECT_EQ(RunsOf(runs.Path(), id), 1u) << "action " << id << " ran " << RunsOf(runs.Path(), id) << " times";
  // Every lasting row is of its kind again.
  for (const StoredEntry& entry : StoredInventory::Entries()) {
    if (!NamesOnePath(entry) || !entry.lasting || (entry.kind == StoredKind::Folder && !entry.made)) continue;
    const std::string path = storage + "/" + RelativePath(entry);
    const auto status = fs::symlink_status(path);
    if (!fs::exists(status)) continue;
    EXPECT_TRUE(entry.kind == StoredKind::Folder ? fs::is_directory(status) : fs::is_regular_file(status))
        << path << " is not of its kind";
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, StoredDamageFullDisk,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
