// "extract" over archives from the agent's archive writer and from an independent python
// writer of the entry layout: the source only from "__Download", the destination forms, and
// the failures of missing, refused and damaged archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "actions/tests/command_fixture.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/formats/archive_writer.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "testsupport/small_disk.h"

using command_fixture::CommandTest;
using command_fixture::Shell;

namespace {

const std::string kEntries = std::string(TVK_SOURCE_DIR) + "/agent/formats/tests/data/archive_entries.py";

class ExtractCommand : public CommandTest {
 public:
  std::string Download(const std::string& name) const { return Path("__Download/" + name); }
  // A compressed archive of two files in a folder, from the archive writer.
  void WriterArchive(const std::string& name) const {
    std::filesystem::create_directories(Path("__Download"));
    Write("src/data", "payload bytes");
    UnixPlatform::FileWritingPath out;
    ActionPaths::OpenForWriting(FileLocation(Download(name)), out, UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
    ArchiveWriter writer(out, false, ArchiveWriter::SizeLimit::Unlimited);
    writer.AddFolder(UText("tree"), 0);
    writer.AddFile(FileLocation(Path("src/data")), UText("tree/data"), 1797847200LL * 1000000);
    writer.BeginEntry(UText("top"), 0, 3).Receive(UText("top"));
    writer.Finish();
  }
  void PythonArchive(const std::string& name, const std::string& spec) const {
    std::filesystem::create_directories(Path("__Download"));
    Shell("python3 '" + kEntries + "' write '" + Download(name) + "' '" + spec + "'");
  }
};

}  // namespace

TEST_F(ExtractCommand, UnpacksOnlyFromTheDownloadFolder) {
  struct Case {
    const char* name;
    std::function<void(ExtractCommand&)> setup;
    std::string script;
    std::string result;
    std::string lastLog;  // "{work}" stands for the working folder
    std::function<void(ExtractCommand&)> check;
  };
  const std::string notFound = "Command failed (Unable to extract file.  Named file not found in __Download folder) | ";
  const Case cases[] = {
      {"IntoTheDownloadFolder", [](ExtractCommand& t) { t.WriterArchive("a.tvk"); }, "extract a.tvk", "ok",
       "Command succeeded | a.tvk",
       [](ExtractCommand& t) {
         EXPECT_EQ(t.Read(t.Download("tree/data")), "payload bytes");
         EXPECT_EQ(t.Read(t.Download("top")), "top");
         EXPECT_EQ(Shell("stat -c %Y '" + t.Download("tree/data") + "'"), "1797847200\n");
       }},
      {"RelativeDestinationCreatedWithParents", [](ExtractCommand& t) { t.WriterArchive("a.tvk"); },
       "extract a.tvk out/deep/er", "ok", "Command succeeded | a.tvk out/deep/er",
       [](ExtractCommand& t) { EXPECT_EQ(t.Read(t.Path("out/deep/er/tree/data")), "payload bytes"); }},
      {"AbsoluteDestination", [](ExtractCommand& t) { t.WriterArchive("a.tvk"); }, "extract a.tvk {work}/abs", "ok",
       "Command succeeded | a.tvk {work}/abs",
       [](ExtractCommand& t) { EXPECT_EQ(t.Read(t.Path("abs/top")), "top"); }},
      {"HostileNamesStayInside",
       [](ExtractCommand& t) {
         t.PythonArchive("p.tvk", R"([["../../escape", "Mon, 21 Dec 2026 10:00:00 +0000", "e"]])");
       },
       "extract p.tvk", "ok", "",
       [](ExtractCommand& t) {
         EXPECT_EQ(t.Read(t.Download("escape")), "e");
         EXPECT_EQ(Shell("ls '" + t.work + "'"), "__Download\n");
       }},
      {"NotInTheDownloadFolder", [](ExtractCommand& t) { t.Write("a.tvk", "x"); }, "extract a.tvk", "FAIL",
       notFound + "a.tvk", nullptr},
      {"ParentNameRefused", [](ExtractCommand& t) { t.WriterArchive("a.tvk"); t.Write("outside", "x"); },
       "extract ../outside", "FAIL", notFound + "../outside", nullptr},
      {"SlashInNameRefused", [](ExtractCommand& t) { t.WriterArchive("a.tvk"); }, "extract sub/a.tvk", "FAIL",
       notFound + "sub/a.tvk", nullptr},
      {"DotRefused", [](ExtractCommand& t) { t.WriterArchive("a.tvk"); }, "extract .", "FAIL", notFound + ".", nullptr},
      {"NoName", nullptr, "extract", "FAIL", "Command failed (Missing source '<no path>') | ", nullptr},
      {"DestinationIsAFile",
       [](ExtractCommand& t) {
         t.WriterArchive("a.tvk");
         t.Write("plain", "x");
       },
       "extract a.tvk plain", "FAIL", "Command failed (Destination Directory invalid '{work}/plain') | a.tvk plain",
       nullptr},
      {"TruncatedArchive",
       [](ExtractCommand& t) {
         t.WriterArchive("a.tvk");
         std::filesystem::resize_file(t.Download("a.tvk"), std::filesystem::file_size(t.Download("a.tvk")) - 12);
       },
       "extract a.tvk", "FAIL", "Command failed (Unable to extract archive file.) | a.tvk", nullptr},
      {"DamagedArchive",
       [](ExtractCommand& t) {
         std::filesystem::create_directories(t.Path("__Download"));
         t.Write("__Download/bad.tvk", "Z garbage");
       },
       "extract bad.tvk", "FAIL", "Command failed (Unable to extract archive file.) | bad.tvk", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase();
    if (c.setup) c.setup(*this);
    const std::string script = WithWork(c.script);
    EXPECT_EQ(Run(script), std::vector<std::string>{c.result});
    if (!c.lastLog.empty()) {
      EXPECT_EQ(Last(), WithWork(c.lastLog));
    }
    if (c.check) c.check(*this);
  }
}

// A file error while the destination is made (a file stands where a folder of its path must be)
// is named by its kind in the event log's verbose message, not by the error's own message.
TEST_F(ExtractCommand, AFileErrorIsNamedByItsKindInTheVerboseMessage) {
  CoreTests::UseEventLog(1000);
  StartCase();
  WriterArchive("a.tvk");
  Write("plain", "x");
  EXPECT_EQ(Run("extract a.tvk plain/sub"), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(Last(), "Command failed (Unable to extract archive file.) | a.tvk plain/sub");
  const std::string log = CoreTests::ReadFile(CoreTests::EventLogPath());
  const std::string prefix = "VerboseMessage ExtractCommand caught FileIOError: ";
  const std::size_t at = log.find(prefix);
  ASSERT_NE(at, std::string::npos) << log;
  // An event log line ends with a blank and its line break.
  EXPECT_EQ(log.substr(at + prefix.size(), log.find(" \n", at) - at - prefix.size()), "FileFoundError") << log;
  CoreTests::UseClientSettings({});
}

// Inside a mount namespace of its own, the destination is a small tmpfs: a compressed archive
// that would inflate past what keeps the download reserve free (20 MB by default) is stopped
// there, and one that fits is unpacked whole.
TEST_F(ExtractCommand, AnArchiveInflatesOnlyAsFarAsTheDiskKeepsItsReserve) {
  StartCase();
  std::filesystem::create_directories(Path("small"));
  ASSERT_EQ(TestPeer::MountSmallDisk(Path("small"), 24u << 20), "");
  struct Unmount {
    std::string folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{Path("small")};
  const auto archive = [&](const std::string& name, std::uint64_t size) {
    std::filesystem::create_directories(Path("__Download"));
    UnixPlatform::FileWritingPath out;
    ActionPaths::OpenForWriting(FileLocation(Download(name)), out, UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
    ArchiveWriter writer(out, false, ArchiveWriter::SizeLimit::Unlimited);
    DataReceiver& entry = writer.BeginEntry(UText("zeros"), 0, size);
    const std::string block(1 << 16, 'z');
    for (std::uint64_t left = size; left > 0; left -= std::min<std::uint64_t>(left, block.size()))
      entry.Receive(UText(block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()))));
    writer.Finish();
  };
  archive("big.tvk", 8u << 20);
  archive("fits.tvk", 1u << 20);
  EXPECT_EQ(Run(WithWork("extract big.tvk {work}/small")), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(Last(), WithWork("Command failed (Unable to extract archive file.) | big.tvk {work}/small"));
  EXPECT_GE(FreeDiskBytes(FileLocation(Path("small"))), 20u << 20) << "the reserve stays free";
  std::filesystem::remove(Path("small/zeros"));
  EXPECT_EQ(Run(WithWork("extract fits.tvk {work}/small")), std::vector<std::string>{"ok"});
  EXPECT_EQ(std::filesystem::file_size(Path("small/zeros")), 1u << 20);
}
