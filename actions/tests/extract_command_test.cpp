// "extract" over archives from the agent's archive writer and from an independent python
// writer of the entry layout: the source only from "__Download", the destination forms, and
// the failures of missing, refused and damaged archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "actions/tests/command_fixture.h"
#include "agent/formats/archive_writer.h"
#include "platform/files/file_paths.h"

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
    UnixPlatform::FileWritingPath out(FileLocation(Download(name)), UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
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
