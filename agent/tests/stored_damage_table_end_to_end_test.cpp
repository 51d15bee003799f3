// Every row of the agent's inventory of stored things crossed with every damage that applies to
// it, through the real agent: each row's fields say which damages apply and what the agent must
// do, so a new row gets its cases by itself. Independent cases share the lives of one agent (a
// clean life, a damaged life ended by SIGTERM, the damage again and a life ended by kill -9, and a
// life after), each case asserting on its own path and naming its row and damage when it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"
#include "platform/files/undecodable_names.h"
#include "testsupport/immutable_file.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

enum class Damage {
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
};

constexpr Damage kDamages[] = {Damage::Missing,       Damage::FileForFolder,        Damage::FolderForFile,
                               Damage::DanglingLink,  Damage::LinkToRegularFile,    Damage::LinkToDevZero,
                               Damage::Fifo,          Damage::ZeroLength,           Damage::RandomBytes,
                               Damage::CutInTheMiddle, Damage::Unreadable,          Damage::ImmutableBeforeStart,
                               Damage::ImmutableWhileRunning, Damage::UndecodableSibling};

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
};

struct Outcome {
  Told told;
  // The computer id and the state the row holds survive the damage.
  bool keepsIdentity = true;
};

bool IsFile(const StoredEntry& entry) { return entry.kind != StoredKind::Folder; }
// A row that carries identity or state: refused, it stops the agent rather than being replaced.
bool CarriesState(const StoredEntry& entry) { return entry.refused == StoredRefusal::Stops; }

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
std::optional<Outcome> OutcomeOf(const StoredEntry& entry, Damage damage) {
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
      if (CarriesState(entry)) return std::nullopt;
      return aside;
    case Damage::Fifo:
      return aside;
    case Damage::LinkToRegularFile:
      // A private file of the agent's own user along a safe way, through a link the row follows,
      // is read and written through, keeping what it holds.
      if (!folder && entry.links == StoredLinks::FollowPrivate && entry.kind != StoredKind::LockFile)
        return Outcome{Told::Nothing, true};
      if (CarriesState(entry)) return std::nullopt;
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
  }
  return std::nullopt;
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

std::string RowName(const StoredEntry& entry) {
  std::string name;
  bool upper = true;
  for (const char c : RelativePath(entry)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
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

bool Nests(const std::string& a, const std::string& b) {
  return a == b || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/') ||
         (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

// One set of agent lives carrying independent cases: no two of them nest, all keep the computer
// id or none need to, and all run with the permission override or all without.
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
    const bool withoutOverride = c.damage == Damage::Unreadable;
    SharedLives* home = nullptr;
    for (SharedLives& life : lives) {
      if (life.keepsIdentity != c.outcome.keepsIdentity || life.withoutOverride != withoutOverride) continue;
      if (std::any_of(life.cases.begin(), life.cases.end(),
                      [&](const DamageCase& other) { return Nests(other.relative, c.relative); }))
        continue;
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

class StoredDamageTable : public InNetworkNamespace,
                          public AgentEndToEndBase,
                          public ::testing::WithParamInterface<SharedLives> {
 public:
  StoredDamageTable() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  void TearDown() override {
    pins.clear();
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
  void Pin(const DamageCase& c) {
    const std::string path = PathOf(c);
    // Tried again while a writer has the file between its old and its new copy.
    EXPECT_TRUE(PollUntil([&] {
      auto file = std::make_unique<TestPeer::ImmutableFile>(path);
      if (!file->Made()) return false;
      pins.push_back(std::move(file));
      return true;
    }, std::chrono::seconds(30)))
        << c.name << ": chattr +i is refused on " << path;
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
      case Damage::LinkToRegularFile: {
        const std::string target = root.Path() + "/elsewhere/" + c.name;
        fs::create_directories(root.Path() + "/elsewhere");
        WriteFile(target, held);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(target, path);
        break;
      }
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
        break;
    }
    return std::string();
  }
  // Every line of the life that names the path (as itself, not as a name below it).
  // Lines that name the path, but not those every clean life says (where the log lies).
  std::vector<std::string> Naming(const std::string& life, const std::string& path) const {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < life.size()) {
      std::size_t end = life.find('\n', start);
      if (end == std::string::npos) end = life.size();
      const std::string line = life.substr(start, end - start);
      for (std::size_t at = line.find(path); at != std::string::npos; at = line.find(path, at + 1)) {
        const char next = at + path.size() < line.size() ? line[at + path.size()] : ' ';
        if (next != '/' && next != '.' && next != '-' && next != '_' &&
            !std::isalnum(static_cast<unsigned char>(next)) && !ordinary.count(line)) {
          found.push_back(line);
          break;
        }
      }
      start = end + 1;
    }
    return found;
  }
  std::size_t LinesNaming(const std::string& life, const std::string& path) const { return Naming(life, path).size(); }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
  }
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

  std::size_t Registrations(std::size_t from) const {
    std::size_t count = 0;
    const std::vector<std::string> paths = RequestedPaths();
    for (std::size_t i = from; i < paths.size(); ++i)
      if (paths[i].find("RequestType=RegisterMe") != std::string::npos) ++count;
    return count;
  }
  // Each registration since `from` names the computer the relay gave.
  std::string OtherComputer(std::size_t from) const {
    const std::vector<std::string> paths = RequestedPaths();
    for (std::size_t i = from; i < paths.size(); ++i)
      if (paths[i].find("RequestType=RegisterMe") != std::string::npos && paths[i].find("&Body=123&") == std::string::npos)
        return paths[i];
    return std::string();
  }

  // A damaged life: it registers (as the same computer), gathers, runs action `id` once, says
  // each case's line once and reports at the control's pace; `stop` ends it.
  void DamagedLife(int id, int stop) {
    const SharedLives& lives = GetParam();
    const std::string before = root.LogText();
    const std::size_t asked = RequestedPaths().size();
    std::string life;
    {
      AgentProcess agent(root, Options());
      ASSERT_TRUE(PollUntil([&] {
        const std::string text = Since(before);
        return CountOf(text, "Registered with url '") > 0 && CountOf(text, "Successful Synchronization") > 0;
      }, std::chrono::seconds(120)))
          << Since(before) << agent.StandardError();
      for (const DamageCase& c : lives.cases)
        if (c.damage == Damage::ImmutableWhileRunning) Pin(c);
      // The writers are made to write: an action that writes a setting, its report.
      const std::size_t seen = Reports().size();
      WriteFile(root.Path() + "/go" + std::to_string(id), "go\n");
      ASSERT_TRUE(ReportedAfter(seen, id, ":s=Executed:", std::chrono::seconds(120))) << Since(before);
      for (const DamageCase& c : lives.cases) {
        const std::string line = LineOf(c);
        if (line.empty() || c.outcome.told == Told::PassedOver) continue;
        EXPECT_TRUE(PollUntil([&] { return Since(before).find(line) != std::string::npos; }, std::chrono::seconds(30)))
            << c.name << ": never said " << line << "\n" << Since(before);
      }
      if (stop == SIGTERM) {
        // At the control's pace: with nothing new to say, no report goes out with each pass.
        const std::size_t posted = CountOf(Since(before), "Report posted successfully");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_LE(CountOf(Since(before), "Report posted successfully"), posted + 1) << Since(before);
      }
      const auto stopped = std::chrono::steady_clock::now();
      agent.Signal(stop);
      const int status = agent.Wait(std::chrono::seconds(30));
      EXPECT_NE(status, -1) << "the agent did not end";
      if (stop == SIGTERM) {
        EXPECT_EQ(status, 0) << agent.StandardError();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
      }
      life = Since(before);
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
          EXPECT_LE(CountOf(life, line), 1u) << c.name << ": " << line << "\n" << life;
          break;
      }
    }
    EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
    EXPECT_EQ(life.find("Unexpected exception"), std::string::npos) << life;
    EXPECT_GE(Registrations(asked), 1u);
    if (lives.keepsIdentity) {
      EXPECT_EQ(OtherComputer(asked), "") << "registered as another computer";
    }
    for (int earlier = 61; earlier < id; ++earlier)
      EXPECT_EQ(CountOf(life, "(action:" + std::to_string(earlier) + ") starting action"), 0u)
          << "action " << earlier << " ran again\n" << life;
  }

  std::vector<std::unique_ptr<TestPeer::ImmutableFile>> pins;
  std::set<std::string> ordinary;
};

TEST_P(StoredDamageTable, EachCaseIsToldOnceAndTheAgentGoesOnAsTheSameComputer) {
  const SharedLives& lives = GetParam();
  const std::string r = root.Path();
  std::vector<ScriptAction> actions;
  for (const int id : {61, 62, 63}) actions.push_back(SettingWritingAction(r, id, "exists file \"" + r + "/go" + std::to_string(id) + "\""));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  {
    AgentProcess agent(root, Options());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
    const std::size_t seen = Reports().size();
    WriteFile(r + "/go61", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  for (const DamageCase& c : lives.cases)
    for (const std::string& line : Naming(root.LogText(), PathOf(c))) ordinary.insert(line);
  for (const DamageCase& c : lives.cases) {
    Apply(c);
    if (HasFatalFailure()) return;
  }
  DamagedLife(62, SIGTERM);
  if (HasFatalFailure()) return;
  // The damage again where the agent made the thing anew, for a life that is killed.
  pins.clear();
  for (const DamageCase& c : lives.cases) {
    Apply(c);
    if (HasFatalFailure()) return;
  }
  DamagedLife(63, SIGKILL);
  if (HasFatalFailure()) return;

  pins.clear();
  const std::size_t asked = RequestedPaths().size();
  const std::string life = LifeThatRegistersAndGathers(Options());
  if (HasFatalFailure()) return;
  for (const DamageCase& c : lives.cases) {
    // Set aside once, it is not found again; a name that stays is told by each walk.
    if (c.outcome.told != Told::PassedOver && c.outcome.told != Told::AtMostOnce)
      EXPECT_EQ(LinesNaming(life, PathOf(c)), 0u) << c.name << ": told again:\n" << Joined(Naming(life, PathOf(c)));
    if (c.damage != Damage::UndecodableSibling) EXPECT_EQ(KindProblem(c), "");
  }
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  if (lives.keepsIdentity) {
    EXPECT_EQ(OtherComputer(asked), "") << "registered as another computer";
  }
  for (const int id : {61, 62, 63}) {
    EXPECT_TRUE(fs::is_directory(r + "/made" + std::to_string(id))) << "action " << id << " did not run";
    EXPECT_EQ(CountOf(life, "(action:" + std::to_string(id) + ") starting action"), 0u) << life;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredDamageTable, ::testing::ValuesIn(TheLives()),
                         [](const ::testing::TestParamInfo<SharedLives>& info) { return info.param.name; });

}  // namespace
