// The door's writers that answer with the file error: each names its row and takes only its
// row's paths; what stands in a writer's way of another kind goes aside by the rule; a link is
// never written, copied or emptied through unless its row follows it, so nothing outside the
// agent's folders changes; a refused place fails at once, told once; retries end within a
// second and at a stop request.
#include "platform/files/stored_door.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/retry.h"
#include "platform/files/storage_locations.h"
#include "platform/files/tests/test_root.h"
#include "platform/threads/stop_query.h"
#include "testsupport/immutable_file.h"
#include "testsupport/permission_override.h"

namespace {

namespace fs = std::filesystem;
using FileTests::ReadFile;
using FileTests::WriteFile;

std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}

void Collect(UText line) { Said().push_back(line.ToStdString()); }

// A storage folder of its own in the scratch folder, and a file outside it that no writer may
// reach.
class StoredWritersTest : public FileTests::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    storage = Path("storage");
    fs::create_directories(storage + "/__TVKData/__Global");
    StorageLocations::SetStorageLocation(FileLocation(storage));
    outside = Path("outside");
    WriteFile(outside, "not the agent's");
    StoredInventory::InstallLineWriter(Collect);
    Said().clear();
  }
  void TearDown() override {
    StoredInventory::InstallLineWriter(nullptr);
    ScratchTest::TearDown();
  }
  FileLocation Stored(StoredRow row, const std::string& site = "Site", const std::string& file = "File") const {
    return StoredInventory::LocationOf(row, site, file);
  }
  std::size_t SaidWith(const std::string& part) const {
    std::size_t count = 0;
    for (const std::string& line : Said()) count += line.find(part) != std::string::npos;
    return count;
  }
  std::string storage, outside;
};

TEST_F(StoredWritersTest, AWriterMayUseOnlyThePathsItsRowNames) {
  const FileLocation results = Stored(StoredRow::ResultsFile);
  EXPECT_TRUE(StoredDoor::Names(StoredRow::ResultsFile, results));
  EXPECT_TRUE(StoredDoor::Names(StoredRow::ResultsFile, FileLocation(results.Text() + ".bak3")));
  // A folder row that owns what lies below it names its files; another row does not.
  const FileLocation below(Stored(StoredRow::DownloadArea).Text() + "/job/part");
  EXPECT_TRUE(StoredDoor::Names(StoredRow::DownloadArea, below));
  EXPECT_FALSE(StoredDoor::Names(StoredRow::PropertyList, results));
  EXPECT_FALSE(StoredDoor::Names(StoredRow::ResultsFile, FileLocation(outside)));

  UnixPlatform::FileWritingPath path;
  EXPECT_THROW(StoredDoor::OpenWriting(StoredRow::ResultsFile, FileLocation(outside), path, StoredOpen::Truncate),
               StoredRowMismatch);
  EXPECT_THROW(StoredDoor::Replace(StoredRow::PropertyList, results, UText(std::string("x"))), StoredRowMismatch);
  EXPECT_THROW(StoredDoor::Delete(StoredRow::ResultsFile, FileLocation(outside)), StoredRowMismatch);
  EXPECT_EQ(ReadFile(outside), "not the agent's");
  EXPECT_FALSE(fs::exists(results.Text()));
}

// What stands in a writer's way and cannot be its row's thing, for every writer.
enum class Planted { LinkToOutside, Folder, Fifo };
enum class Writer { Truncate, Replace, MoveOnto, CopyOnto, CopyFrom };

struct WayCase {
  const char* name;
  Planted planted;
  Writer writer;
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.name; }

class StoredWritersWay : public StoredWritersTest, public ::testing::WithParamInterface<WayCase> {};

TEST_P(StoredWritersWay, GoesAsideByTheRuleAndNothingOutsideChanges) {
  const WayCase& c = GetParam();
  const FileLocation results = Stored(StoredRow::ResultsFile);
  const FileLocation scratch = Stored(StoredRow::ResultsScratch);
  // The writer's place: the destination, or the source of a copy.
  const FileLocation place = c.writer == Writer::CopyFrom ? scratch : results;
  switch (c.planted) {
    case Planted::LinkToOutside:
      fs::create_symlink(outside, place.Text());
      break;
    case Planted::Folder:
      fs::create_directories(place.Text() + "/inside");
      break;
    case Planted::Fifo:
      ASSERT_EQ(::mkfifo(place.Text().c_str(), 0600), 0);
      break;
  }
  if (c.writer == Writer::MoveOnto || c.writer == Writer::CopyOnto) WriteFile(scratch.Text(), "new");
  UnixPlatform::FileWritingPath path;
  switch (c.writer) {
    case Writer::Truncate:
      StoredDoor::OpenWriting(StoredRow::ResultsFile, results, path, StoredOpen::Truncate);
      EXPECT_TRUE(path.IsOpen());
      break;
    case Writer::Replace:
      StoredDoor::Replace(StoredRow::ResultsFile, results, UText(std::string("new")));
      break;
    case Writer::MoveOnto:
      StoredDoor::Move(StoredRow::ResultsScratch, scratch, StoredRow::ResultsFile, results);
      EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.Text())));
      break;
    case Writer::CopyOnto:
      StoredDoor::Copy(StoredRow::ResultsScratch, scratch, StoredRow::ResultsFile, results);
      break;
    case Writer::CopyFrom:
      EXPECT_THROW(StoredDoor::Copy(StoredRow::ResultsScratch, scratch, StoredRow::ResultsFile, results),
                   FileNotFoundError);
      EXPECT_FALSE(fs::exists(results.Text())) << "nothing of the source's kind was there to copy";
      break;
  }
  EXPECT_EQ(ReadFile(outside), "not the agent's");
  EXPECT_FALSE(fs::is_symlink(place.Text()));
  if (c.writer != Writer::Truncate && c.writer != Writer::CopyFrom) {
    EXPECT_EQ(ReadFile(results.Text()), "new");
  }
  EXPECT_EQ(SaidWith(place.NativePath() + " was no regular file: moved aside to " + place.NativePath() + ".bak"), 1u);
  EXPECT_TRUE(fs::exists(fs::symlink_status(place.Text() + ".bak")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredWritersWay,
    ::testing::Values(WayCase{"TruncateThroughLink", Planted::LinkToOutside, Writer::Truncate},
                      WayCase{"TruncateFolder", Planted::Folder, Writer::Truncate},
                      WayCase{"TruncateFifo", Planted::Fifo, Writer::Truncate},
                      WayCase{"ReplaceThroughLink", Planted::LinkToOutside, Writer::Replace},
                      WayCase{"ReplaceFolder", Planted::Folder, Writer::Replace},
                      WayCase{"ReplaceFifo", Planted::Fifo, Writer::Replace},
                      WayCase{"MoveOntoLink", Planted::LinkToOutside, Writer::MoveOnto},
                      WayCase{"MoveOntoFolder", Planted::Folder, Writer::MoveOnto},
                      WayCase{"MoveOntoFifo", Planted::Fifo, Writer::MoveOnto},
                      WayCase{"CopyOntoLink", Planted::LinkToOutside, Writer::CopyOnto},
                      WayCase{"CopyOntoFolder", Planted::Folder, Writer::CopyOnto},
                      WayCase{"CopyOntoFifo", Planted::Fifo, Writer::CopyOnto},
                      WayCase{"CopyFromLink", Planted::LinkToOutside, Writer::CopyFrom},
                      WayCase{"CopyFromFolder", Planted::Folder, Writer::CopyFrom},
                      WayCase{"CopyFromFifo", Planted::Fifo, Writer::CopyFrom}),
    [](const ::testing::TestParamInfo<WayCase>& info) { return std::string(info.param.name); });

// A folder row's tree goes whole, a link inside it as a link: what it pointed at stays.
TEST_F(StoredWritersTest, ADeletedTreeTakesItsLinksAsLinks) {
  const FileLocation area = Stored(StoredRow::DownloadArea);
  fs::create_directories(area.Text() + "/job/deep");
  WriteFile(area.Text() + "/job/deep/part", "bytes");
  fs::create_directory(Path("elsewhere"));
  WriteFile(Path("elsewhere/kept"), "kept");
  fs::create_directory_symlink(Path("elsewhere"), area.Text() + "/job/linked");
  fs::create_symlink(outside, area.Text() + "/job/file-link");
  StoredDoor::EmptyFolder(StoredRow::DownloadArea, area);
  EXPECT_TRUE(fs::is_directory(area.Text()));
  EXPECT_TRUE(fs::is_empty(area.Text()));
  fs::create_directories(area.Text() + "/again");
  StoredDoor::Delete(StoredRow::DownloadArea, area);
  EXPECT_FALSE(fs::exists(area.Text()));
  EXPECT_EQ(ReadFile(Path("elsewhere/kept")), "kept");
  EXPECT_EQ(ReadFile(outside), "not the agent's");
  // Nothing there is nothing to do.
  StoredDoor::Delete(StoredRow::DownloadArea, area);
}

TEST_F(StoredWritersTest, MakeFoldersMakesTheMissingAncestorsAndSetsAsideWhatStandsInTheirWay) {
  const FileLocation get = Stored(StoredRow::SiteGetFolder, "ActionSite");
  fs::create_directories(storage + "/__TVKData/ActionSite");
  WriteFile(storage + "/__TVKData/ActionSite/__Local", "a file where a folder belongs");
  StoredDoor::MakeFolders(StoredRow::SiteGetFolder, get);
  EXPECT_TRUE(fs::is_directory(get.Text()));
  EXPECT_EQ(SaidWith("__Local was no folder: moved aside to"), 1u);
  // A link to a folder outside, where no row follows one, is set aside rather than made below.
  const FileLocation tmp = Stored(StoredRow::SiteScratchFolder, "ActionSite");
  fs::create_directory(Path("elsewhere"));
  // Others may write it: no private place of the agent's.
  fs::permissions(Path("elsewhere"), fs::perms::all);
  fs::create_directory_symlink(Path("elsewhere"), tmp.Text());
  EXPECT_TRUE(StoredDoor::Names(StoredRow::SiteScratchFolder, tmp));
  StoredDoor::MakeFolders(StoredRow::SiteScratchFolder, tmp);
  EXPECT_FALSE(fs::is_symlink(tmp.Text()));
  EXPECT_TRUE(fs::is_directory(tmp.Text()));
}

// A folder made unusable while the agent runs (mode 000): the writer that asks for it finds it
// made anew, with the rule's one line, where its row goes on without it. Where the row carries
// identity or state it is kept as it is, as the start keeps it.
TEST_F(StoredWritersTest, MakeFoldersMakesAFolderTheAgentIsRefusedAnewWhereItsRowGoesOn) {
  const struct {
    const char* name;
    StoredRow row;
    std::string path;
    bool madeAnew;
  } cases[] = {
      {"a site's folder", StoredRow::SiteFolder, storage + "/__TVKData/ActionSite", true},
      {"the data folder", StoredRow::DataFolder, storage + "/__TVKData", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.path);
    WriteFile(c.path + "/kept", "kept");
    fs::permissions(c.path, fs::perms::none);
    const std::string answer = TestPeer::AnswerWithoutPermissionOverride([&]() -> std::string {
      try {
        StoredDoor::MakeFolders(c.row, FileLocation(c.path));
      } catch (const DebuggableException& failure) {
        return "failed: " + failure.GetMessage().ToStdString();
      }
      std::string lines;
      for (const std::string& line : Said()) lines += line + "\n";
      const bool usable = ::access(c.path.c_str(), R_OK | W_OK | X_OK) == 0;
      return std::string(usable ? "usable\n" : "refused\n") + lines;
    });
    fs::permissions(c.path, fs::perms::owner_all);
    if (fs::exists(c.path + ".bak")) fs::permissions(c.path + ".bak", fs::perms::owner_all);
    if (c.madeAnew) {
      EXPECT_EQ(answer, "usable\n" + c.path + " could not be read, written or searched: moved aside to " + c.path +
                            ".bak and the folder made.\n");
      EXPECT_EQ(ReadFile(c.path + ".bak/kept"), "kept");
      EXPECT_FALSE(fs::exists(c.path + "/kept"));
    } else {
      EXPECT_EQ(answer, "refused\n");
      EXPECT_EQ(ReadFile(c.path + "/kept"), "kept");
      EXPECT_FALSE(fs::exists(c.path + ".bak"));
    }
  }
}

TEST_F(StoredWritersTest, AListingOfAFolderLinkItsRowDoesNotFollowGivesNothing) {
  fs::create_directory(Path("elsewhere"));
  fs::permissions(Path("elsewhere"), fs::perms::all);
  WriteFile(Path("elsewhere/secret"), "x");
  const FileLocation get = Stored(StoredRow::SiteGetFolder, "ActionSite");
  fs::create_directories(get.Parent().Text());
  fs::create_directory_symlink(Path("elsewhere"), get.Text());
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::SiteGetFolder, get, loop);
  EXPECT_FALSE(loop.HasCurrent());
  fs::remove(get.Text());
  fs::create_directory(get.Text());
  WriteFile(get.Text() + "/actions.qvf", "x");
  StoredDoor::StartListing(StoredRow::SiteGetFolder, get, loop);
  ASSERT_TRUE(loop.HasCurrent());
  EXPECT_EQ(loop.CurrentName(), "actions.qvf");
}

// A pinned place fails at once and is told once; nothing waits on it.
TEST_F(StoredWritersTest, ARefusedPlaceFailsAtOnceAndIsToldOnce) {
  const FileLocation results = Stored(StoredRow::ResultsFile);
  WriteFile(results.Text(), "old");
  FileTests::PauseRecorder pauses;
  {
    TestPeer::ImmutableFile pinned(results.Text());
    if (!pinned.Made()) GTEST_SKIP() << "chattr +i is not available here";
    for (int pass = 0; pass < 3; ++pass) {
      WriteFile(Stored(StoredRow::ResultsScratch).Text(), "new");
      EXPECT_THROW(
          StoredDoor::Move(StoredRow::ResultsScratch, Stored(StoredRow::ResultsScratch), StoredRow::ResultsFile, results),
          FileIOError);
      EXPECT_THROW(StoredDoor::Replace(StoredRow::ResultsFile, results, UText(std::string("new"))), FileIOError);
    }
  }
  EXPECT_TRUE(pauses.pauses.empty());
  EXPECT_EQ(SaidWith(results.NativePath() + " cannot be written (Operation not permitted)"), 1u);
  EXPECT_EQ(ReadFile(results.Text()), "old");
}

std::size_t pausesSeen = 0;
bool stopAfterTwo() { return pausesSeen >= 2; }

// Only what may pass by itself is tried again: for a second at most, and not past a stop request.
TEST_F(StoredWritersTest, RetriesEndWithinASecondAndAtAStopRequest) {
  const FileLocation area = Stored(StoredRow::DownloadArea);
  fs::create_directories(area.Text());
  // A source that is missing is a precondition: no retry at all. A missing destination folder
  // (ENOENT of an ancestor) may be made meanwhile: tried again.
  const FileLocation from(area.Text() + "/from");
  WriteFile(from.Text(), "x");
  const FileLocation to(area.Text() + "/gone/to");
  {
    FileTests::PauseRecorder pauses;
    EXPECT_THROW(StoredDoor::Move(StoredRow::DownloadArea, from, StoredRow::DownloadArea, to), FileIOError);
    unsigned total = 0;
    for (unsigned pause : pauses.pauses) total += pause;
    EXPECT_FALSE(pauses.pauses.empty());
    EXPECT_LE(total, 1000u);
  }
  {
    FileTests::PauseRecorder pauses;
    pauses.hook = [](std::size_t count) { pausesSeen = count; };
    pausesSeen = 0;
    InstallStopQuery(&stopAfterTwo);
    EXPECT_THROW(StoredDoor::Move(StoredRow::DownloadArea, from, StoredRow::DownloadArea, to), FileIOError);
    InstallStopQuery(nullptr);
    EXPECT_LE(pauses.pauses.size(), 2u);
  }
}

// ---- For the actions and their downloads.

std::vector<std::string>& RetryLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A refused place is told by the door's one line: the retry log adds no final failure of its own
// for it (nothing was tried again), while a failure of another kind keeps its retry line.
TEST_F(StoredWritersTest, ARefusedPlaceIsToldInOneLineWithoutARetryErrorBesideIt) {
  const FileLocation area = Stored(StoredRow::DownloadArea);
  const FileLocation folder(area.Text() + "/Site/5");
  fs::create_directories(folder.Text());
  const FileLocation from(folder.Text() + "/1");
  WriteFile(from.Text(), "x");
  const FileLocation cached = Stored(StoredRow::CachedDownload, "Site", "ab12");
  fs::create_directories(cached.Parent().Text());
  RetryLines().clear();
  ClientFileRetryLog::InstallLineWriter([](UText line) { RetryLines().push_back(line.ToStdString()); });
  {
    TestPeer::ImmutableFile pinned(cached.Parent().Text());
    if (!pinned.Made()) {
      ClientFileRetryLog::InstallLineWriter(nullptr);
      GTEST_SKIP() << "chattr +i is not available here";
    }
    for (int pass = 0; pass < 2; ++pass)
      EXPECT_THROW(StoredDoor::Copy(StoredRow::DownloadArea, from, StoredRow::CachedDownload, cached), FileIOError);
  }
  // A source that is missing: no refusal, its final failure is said.
  EXPECT_THROW(StoredDoor::Copy(StoredRow::DownloadArea, FileLocation(folder.Text() + "/none"), StoredRow::CachedDownload,
                                cached),
               FileIOError);
  ClientFileRetryLog::InstallLineWriter(nullptr);
  std::size_t naming = 0;
  for (const std::string& line : RetryLines()) naming += line.find(cached.NativePath()) != std::string::npos;
  EXPECT_EQ(naming, 0u) << (RetryLines().empty() ? std::string() : RetryLines().front());
  EXPECT_EQ(SaidWith(cached.NativePath() + " cannot be written (Operation not permitted): the agent goes on without a "
                     "cached download."),
            1u);
  EXPECT_EQ(Said().size(), 1u);
  EXPECT_TRUE(fs::exists(from.Text()));
}

// A request's scratch file takes a fresh name of its row, clears what an earlier life left
// there, and goes with its holder.
TEST_F(StoredWritersTest, AScratchFileOfARequestTakesAFreshNameAndGoesWithItsHolder) {
  std::string first, second;
  {
    const StoredScratchFile one(StoredRow::ItemizedRequestScratch);
    const StoredScratchFile two(StoredRow::ItemizedRequestScratch);
    first = one.Location().Text();
    second = two.Location().Text();
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
      EXPECT_EQ(fs::path(path).parent_path().string(), storage);
      EXPECT_EQ(fs::path(path).filename().string().rfind("__ida", 0), 0u) << path;
      EXPECT_TRUE(StoredDoor::Names(StoredRow::ItemizedRequestScratch, FileLocation(path)));
    }
    WriteFile(first, "request");
    WriteFile(second, "answer");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  // What stands at the next name (a folder left by an earlier life) goes first.
  const std::string next = storage + "/__ida" + std::to_string(std::stoul(fs::path(second).filename().string().substr(5)) + 1);
  WriteFile(next + "/inside", "left behind");
  {
    const StoredScratchFile three(StoredRow::ItemizedRequestScratch);
    EXPECT_EQ(three.Location().Text(), next);
    EXPECT_FALSE(fs::exists(next));
  }
  EXPECT_TRUE(Said().empty());
}

}  // namespace

// ---- The sites' rows.

// A content file's notation file is opened for writing in place: a dangling link or a folder in
// its place goes aside by the rule with its line, and the file is made; nothing outside is
// written.
TEST_F(StoredWritersTest, ANotationFileOpenedForWritingSetsAsideWhatStandsInItsPlace) {
  fs::create_directories(storage + "/__TVKData/Site");
  const FileLocation dat = Stored(StoredRow::SiteNotationFile, "Site", "content.fxf");
  EXPECT_EQ(StoredInventory::RowOf(dat)->row, StoredRow::SiteNotationFile);
  for (const char* kind : {"link", "dangling link", "folder"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(dat.NativePath());
    fs::remove_all(dat.NativePath() + ".bak");
    if (kind[0] == 'f')
      fs::create_directory(dat.NativePath());
    else
      fs::create_symlink(kind[0] == 'd' ? outside + ".gone" : outside, dat.NativePath());
    Said().clear();
    UnixPlatform::FileWritingPath path;
    StoredDoor::OpenWriting(StoredRow::SiteNotationFile, dat, path, StoredOpen::OrCreate);
    ASSERT_TRUE(WriteAllRetryingEintr(path.descriptor, "records", 7));
    path.Close();
    EXPECT_EQ(ReadFile(dat.NativePath()), "records");
    EXPECT_EQ(ReadFile(outside), "not the agent's");
    EXPECT_EQ(SaidWith(dat.NativePath() + " was no regular file: moved aside to " + dat.NativePath() + ".bak"), 1u)
        << (Said().empty() ? "" : Said().back());
  }
}

// A site database in write-ahead-log form opens only with its log files beside it: with them
// gone (a clean checkpoint, a restore) and its folder pinned, no connection could open it, so the
// row that carries the sites' state stops the agent with one line naming both, and the file is
// kept. With the log files there, or in the rollback form, the folder's pin refuses nothing.
TEST_F(StoredWritersTest, ASiteDatabaseWhoseLogFilesCannotBeMadeStopsTheAgentAndIsKept) {
  const FileLocation database = Stored(StoredRow::SiteDatabase);
  const std::string db = database.NativePath();
  const StoredEntry& entry = StoredInventory::Entry(StoredRow::SiteDatabase);
  const auto make = [&](const char* mode) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
    const std::string command = "sqlite3 '" + db + "' 'pragma journal_mode=" + mode + "; create table t (x);'";
    ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);
  };
  make("WAL");
  ASSERT_FALSE(fs::exists(db + "-wal"));
  EXPECT_FALSE(StoredInventory::Refuses(entry, database)) << "a folder that takes the log files";
  {
    TestPeer::ImmutableFile pinned(storage + "/__TVKData");
    ASSERT_TRUE(pinned.Made());
    EXPECT_TRUE(StoredInventory::Refuses(entry, database));
    EXPECT_EQ(StoredInventory::RefusedStopText(entry, database),
              db + " cannot be opened: its write-ahead log files are not beside it and " + storage +
                  "/__TVKData takes no new file (Operation not permitted): the site database is kept as it is and "
                  "the agent stops.");
    EXPECT_FALSE(StoredDoor::PrepareDatabase(StoredRow::SiteDatabase, database));
  }
  EXPECT_TRUE(fs::is_regular_file(db));
  // The log files there: a pinned folder is written through them.
  WriteFile(db + "-wal", "");
  WriteFile(db + "-shm", "");
  {
    TestPeer::ImmutableFile pinned(storage + "/__TVKData");
    EXPECT_FALSE(StoredInventory::Refuses(entry, database));
  }
  make("DELETE");
  {
    TestPeer::ImmutableFile pinned(storage + "/__TVKData");
    EXPECT_FALSE(StoredInventory::Refuses(entry, database)) << "the rollback form is read without a journal";
  }
}

// Before a writer makes its new file beside a place: its own leftover there (a file, a FIFO, a
// link) goes without a word and nothing a link names changes; a folder goes aside by the rule with
// its line. What cannot go is told once until a write there works again.
TEST_F(StoredWritersTest, ClearingBesideAPlaceTakesTheWritersLeftoversAndSetsAFolderAside) {
  const FileLocation file = Stored(StoredRow::SettingsFile);
  fs::create_directories(file.Parent().Text());
  WriteFile(file.Text(), "[Section]\n");
  const StoredPlace place = StoredDoor::Reach(StoredRow::SettingsFile, file);
  const std::string scratch = file.Text() + ".tmp";
  const struct {
    const char* name;
    std::function<void()> make;
    bool setAside;
  } cases[] = {
      {"nothing", [] {}, false},
      {"file", [&] { WriteFile(scratch, "left"); }, false},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(scratch.c_str(), 0600), 0); }, false},
      {"link", [&] { FileTests::MakeLink(outside, scratch); }, false},
      {"folder", [&] { fs::create_directory(scratch); WriteFile(scratch + "/inside", "kept"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(scratch + ".bak");
    Said().clear();
    c.make();
    EXPECT_TRUE(StoredDoor::ClearBeside(StoredRow::SettingsScratch, place, ".tmp"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
    EXPECT_EQ(ReadFile(outside), "not the agent's");
    if (c.setAside) {
      ASSERT_EQ(Said().size(), 1u);
      EXPECT_EQ(Said()[0], scratch + " was no regular file: moved aside to " + scratch + ".bak, and the file is made anew.");
      EXPECT_EQ(ReadFile(scratch + ".bak/inside"), "kept");
    } else {
      EXPECT_TRUE(Said().empty()) << Said().front();
    }
  }

  fs::remove_all(scratch + ".bak");
  fs::create_directory(scratch);
  Said().clear();
  {
    TestPeer::ImmutableFile pinned(scratch);
    if (!pinned.Made()) GTEST_SKIP() << "chattr +i is not available here";
    for (int pass = 0; pass < 2; ++pass) EXPECT_FALSE(StoredDoor::ClearBeside(StoredRow::SettingsScratch, place, ".tmp"));
  }
  EXPECT_EQ(SaidWith(scratch + " cannot be written (Operation not permitted): "), 1u);
  EXPECT_EQ(Said().size(), 1u);
  EXPECT_TRUE(StoredDoor::ClearBeside(StoredRow::SettingsScratch, place, ".tmp"));
  EXPECT_TRUE(fs::is_directory(scratch + ".bak"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
  // Cleared once, the place is told again when it is held again.
  fs::create_directory(scratch);
  {
    TestPeer::ImmutableFile pinned(scratch);
    ASSERT_TRUE(pinned.Made());
    EXPECT_FALSE(StoredDoor::ClearBeside(StoredRow::SettingsScratch, place, ".tmp"));
  }
  EXPECT_EQ(SaidWith(scratch + " cannot be written (Operation not permitted): "), 2u);
}
