// The report writer: its chain forms read back by openssl and python's zlib, the header and
// section texts, components, and the comparison and copy of property results.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "agent/formats/property_list_marks.h"
#include "agent/formats/report_file.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "data/streams/data_feeding.h"
#include "text/charset/client_transcode.h"
#include "platform/files/stored_inventory.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// A property list of the test's own: id -> {change sequence, keep statistics, timed}.
class MarksTable : public PropertyChangeMarks {
 public:
  struct Mark {
    std::uint32_t sequence = 0;
    bool keepStatistics = false;
    bool timed = false;
  };
  std::map<std::uint64_t, Mark> marks;

  std::vector<std::uint64_t> QuestionIds() const override {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, mark] : marks) ids.push_back(id);
    return ids;
  }
  bool Contains(std::uint64_t id) const override { return marks.count(id) > 0; }
  std::uint32_t ChangeSequence(std::uint64_t id) const override {
    return Contains(id) ? marks.at(id).sequence : 0;
  }
  void SetChangeSequence(std::uint64_t id, std::uint32_t sequence) override { marks[id].sequence = sequence; }
  bool KeepStatistics(std::uint64_t id) const override { return Contains(id) && marks.at(id).keepStatistics; }
  bool Timed(std::uint64_t id) const override { return Contains(id) && marks.at(id).timed; }
  void SetTimed(std::uint64_t id) override { marks[id].timed = true; }
};

ReportSiteFields Site() { return {"actionsite", 42, "0", "http://relay.example:52311/cgi-bin/x?a b"}; }

// Writes a small report through `chain`; the caller's copy goes to `copy`.
void WriteReport(const std::string& folder, ReportFile::Chain chain, std::string& copy, std::int64_t time = 0) {
  StringReceiver second(copy);
  chain.second = &second;
  ReportFile report(FileLocation(folder), false, false, FileLocation(), 3, 5, time, true, chain);
  report.WriteTarnelSiteHeader(Site());
  report.WriteRelevanceChangeById(1234, true);
  report.WriteRelevanceStateById(987, false);
  report.Close();
}

std::string Python(const std::string& program, const std::string& file) {
  return TestPeer::Run("python3 -c '" + program + "' '" + file + "'");
}

TEST(ReportFile, EveryChainFormReadsBackAsThePlainText) {
  const Material m;
  const std::string report = m.folder.File("__report");
  const std::string decrypt = "cd '" + m.folder.Path() + "' && tail -c +9 __report | openssl cms -decrypt -inform DER "
                              "-recip s.pem -inkey s.key -out plain 2>&1";
  const std::string verify = "cd '" + m.folder.Path() + "' && openssl cms -verify -CAfile ca.pem -purpose any -in ";
  const std::string inflate =
      "import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
      "assert d[:12]==b\"##SC001\\x00\\x00\\x00\\x00\\x00\"; sys.stdout.buffer.write(zlib.decompress(d[12:]))";
  EXPECT_EQ(WithModule([&] {
              OwnedX509 certificate = m.Certificate("s.pem");
              OwnedKey key = m.Key("s.key");
              std::string verdict;
              for (int form = 0; form < 4; ++form) {
                ReportFile::Chain chain;
                if (form & 1) chain.recipient = certificate.get();
                if (form & 2) {
                  chain.signerCertificate = certificate.get();
                  chain.signerKey = key.get();
                }
                std::string copy;
                WriteReport(m.folder.Path(), chain, copy);
                if (copy.find("===\r\nSiteName: actionsite\r\n") == std::string::npos) verdict += "no section|";
                std::string file = ReadAll(report);
                if (form & 1) {
                  TestPeer::Run(decrypt);
                  file = Python(inflate, m.folder.File("plain"));
                }
                if (form & 2) {
                  WriteAll(m.folder.File("signed"), file);
                  file = TestPeer::Run(verify + "signed 2>/dev/null");
                }
                verdict += file == copy ? "same|" : "differs " + std::to_string(form) + "|";
              }
              return verdict;
            }),
            "same|same|same|same|");
}

TEST(ReportFile, HeaderAndSectionTexts) {
  const TempFolder folder;
  WriteAll(folder.File("epoch"), std::string(70, '7') + "\r\nsecond\r\n");
  const char* savedZone = std::getenv("TZ");
  const std::string saved = savedZone ? savedZone : "";
  setenv("TZ", "XXX5:30", 1);  // five and a half hours west of UTC
  tzset();
  const std::int64_t seconds = 1797433509;
  const std::string date = TestPeer::Run("TZ=XXX5:30 date -R -d @" + std::to_string(seconds) + " | tr -d '\\n'");
  const std::string host = TestPeer::Run("python3 -c 'import socket; print(socket.gethostname(), end=\"\")'");
  {
    ReportFile report(FileLocation(folder.Path()), false, false, FileLocation(folder.File("epoch")), 7, 9,
                      seconds * 1000000, false, {});
    ReportSiteFields site = Site();
    site.manyVersion = "123456789012345678901234567890";
    site.name = "evil\r\nSiteName: forged";
    report.WriteQuestionSiteHeader(site, true);
    report.WritePropertySiteHeader(Site(), 0);
    report.WritePropertySiteHeader(Site(), 77);
    report.WriteIdAndText(42, UText("m"), UText("10.0.0.1"));
    report.Close();
  }
  const std::string encoding = ClientTranscode::Instance().LocalEncodingName();
  const std::string siteFields = "SiteName: actionsite\r\nSiteVersion: 42\r\nSiteURL: http://relay.example:52311/cgi-bin/x?a b\r\n";
  EXPECT_EQ(ReadAll(folder.File("__report")),
            "ResultsMessageVersion: 1.3\r\nComputerID: 0\r\nComputerName: " + host + "\r\nVuzazuVedeEpoch: " +
                std::string(64, '7') + "\r\nDate: " + date + "\r\nReportSequenceRangeStart: 7\r\n"
                "ReportSequenceRangeEnd: 9\r\nReportEncoding: " + encoding + "\r\n\r\n"
                "===\r\nSiteName: evil%0d%0aSiteName: forged\r\nSiteVersion: 42\r\n"
                "ManySiteVersion: 123456789012345678901234567890\r\nSiteURL: http://relay.example:52311/cgi-bin/x?a b\r\n"
                "SiteType: Questions\r\nSiteSubType: ActionResults\r\n\r\n"
                "===\r\n" + siteFields + "SiteType: Questions\r\nSiteSubType: RetrievedProperties\r\n\r\n"
                "===\r\n" + siteFields + "SiteType: Questions\r\nTarnelContext: 77\r\n\r\n"
                "42m: 10.0.0.1\r\n===\r\n");
  if (savedZone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

struct EpochCase {
  const char* what;
  const char* content;  // null: no file
  const char* line;     // null: no line
};

TEST(ReportFile, EpochLineAndQueryHeader) {
  const EpochCase cases[] = {
      {"first line", "5\nmore", "VuzazuVedeEpoch: 5\r\n"},
      {"empty file", "", "VuzazuVedeEpoch: \r\n"},
      {"no file", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    if (c.content) WriteAll(folder.File("epoch"), c.content);
    {
      ReportFile report(FileLocation(folder.Path()), false, false, FileLocation(folder.File("epoch")), 0, 0, 0, true,
                        {});
      report.WriteTarnelSiteHeader(Site());
      report.Close();
    }
    const std::string text = ReadAll(folder.File("__report"));
    EXPECT_EQ(text.find("VuzazuVedeEpoch"), c.line ? text.find(c.line) : std::string::npos) << c.what;
    if (c.line) {
      EXPECT_NE(text.find(c.line), std::string::npos) << c.what;
    }
  }
  const TempFolder folder;
  {
    ReportFile report(FileLocation(folder.Path()), true, false, FileLocation(), 0, 0, 0, true, {});
    report.WriteQuerySiteHeader(99, 18446744073709551615ull);
    report.WriteIdAndText(5, UText("i"), UText("string"));
    report.Close();
  }
  const std::string text = ReadAll(folder.File("__fasteval_report"));
  EXPECT_EQ(text.substr(0, 48), "ResultsMessageVersion: 1.4\r\nComputerID: 99\r\nComp");
  EXPECT_EQ(text.find("VuzazuVedeEpoch"), std::string::npos);
  EXPECT_NE(text.find("ReportSequenceRangeStart: 0\r\nReportSequenceRangeEnd: 0\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\n===\r\nSiteName: Query\r\nSiteVersion: 1\r\nSiteType: Questions\r\n"
                      "TarnelContext: 18446744073709551615\r\n\r\n5i: string\r\n===\r\n"),
            std::string::npos);
}

TEST(ReportFile, ComponentsAndUnwrittenWriters) {
  const TempFolder folder;
  const FileLocation location(folder.File("__report"));
  {
    ReportFile unwritten(FileLocation(folder.Path()), false, false, FileLocation(), 0, 0, 0, true, {});
    unwritten.Close();
  }
  EXPECT_FALSE(TestPeer::Run("ls '" + folder.Path() + "'").find("__report") != std::string::npos);

  WriteAll(folder.File("empty"), "");
  WriteAll(folder.File("bad"), std::string("\0+1\r\n", 5));
  WriteAll(folder.File("big"), std::string(5000, 'x'));
  {
    ReportFile report(FileLocation(folder.Path()), false, false, FileLocation(), 0, 0, 0, true, {});
    report.AppendComponentFile(FileLocation(folder.File("empty")));
    EXPECT_TRUE(report.IsOpen());
    EXPECT_THROW(report.AppendComponentFile(FileLocation(folder.File("bad"))), BadReportComponent);
    EXPECT_THROW(report.AppendComponentText(UText(std::string("\0+1\r\n", 5))), BadReportComponent);
    report.AppendComponentFile(FileLocation(folder.File("big")));
    report.AppendComponentText(UText(std::string(300, 'y')));
    report.Close();
  }
  const std::string text = ReadAll(folder.File("__report"));
  const std::string tail = "ReportEncoding: " + ClientTranscode::Instance().LocalEncodingName() + "\r\n\r\n" +
                           std::string(5000, 'x') + std::string(300, 'y') + "===\r\n";
  EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0);

  {
    ReportFile fragment(FileLocation(folder.Path()), false, true, FileLocation(), 0, 0, 0, true, {});
    fragment.WriteTarnelSiteHeader(Site());
    fragment.WriteRelevanceChangeById(3, false);
    fragment.Finish();
  }
  EXPECT_EQ(ReadAll(folder.File("__report")), "===\r\nSiteName: actionsite\r\nSiteVersion: 42\r\nSiteURL: "
                                              "http://relay.example:52311/cgi-bin/x?a b\r\nSiteType: Tarnel\r\n\r\n-3\r\n");
  ReportFile discarded(FileLocation(folder.Path()), false, true, FileLocation(), 0, 0, 0, true, {});
  discarded.Discard();
  EXPECT_FALSE(TestPeer::Run("ls '" + folder.Path() + "'").find("__report") != std::string::npos);
}

TEST(ReportFile, ChangedPropertiesAreMarkedAndCopied) {
  const TempFolder folder;
  WriteAll(folder.File("old"), "1: a\r\n2m: \r\n2m: x\r\n3: same\r\n5: gone\r\n6i: timed(string)\r\n6: t\r\n");
  WriteAll(folder.File("new"),
           "1: b\r\n2m: \r\n2m: x\r\n2m: y\r\n3: same\r\n4: new\r\n6i: timed(string)\r\n6: t\r\n");
  {
    MarksTable marks;
    for (std::uint64_t id : {1, 2, 3, 4, 6}) marks.marks[id] = {};
    marks.marks[3].keepStatistics = true;
    marks.marks[6].keepStatistics = true;
    ReportFile report(FileLocation(folder.Path()), false, false, FileLocation(), 10, 12, 0, true, {});
    report.MarkChangedProperties(marks, ReadAll(folder.File("new")), FileLocation(folder.File("old")));
    std::map<std::uint64_t, std::uint32_t> sequences;
    for (const auto& [id, mark] : marks.marks) sequences[id] = mark.sequence;
    EXPECT_EQ(sequences, (std::map<std::uint64_t, std::uint32_t>{{1, 12}, {2, 12}, {3, 0}, {4, 12}, {6, 0}}));
    EXPECT_TRUE(marks.marks[6].timed);
    EXPECT_FALSE(marks.marks[3].timed);

    // A previous file that cannot be opened marks everything.
    MarksTable all;
    all.marks[8] = {};
    report.MarkChangedProperties(all, ReadAll(folder.File("new")), FileLocation(folder.File("missing")));
    EXPECT_EQ(all.marks[8].sequence, 12u);
  }

  const std::string results = "1: b\r\n3m: \r\n3m: p\r\n3m: q\r\n6: t\r\n9: none\r\n";
  struct CopyCase {
    bool version14;
    std::uint32_t first, sequenceOf1;
    const char* body;
  };
  const CopyCase cases[] = {
      {true, 10, 15, "1: b\r\n3u: \r\n"},  // 6 is timed: no "u" line
      {false, 10, 15, "1: b\r\n"},
      {true, 0, 0, "1: b\r\n3m: \r\n3m: p\r\n3m: q\r\n6: t\r\n9: none\r\n"},
  };
  for (const auto& c : cases) {
    MarksTable copyMarks;
    copyMarks.marks[1].sequence = c.sequenceOf1;
    copyMarks.marks[3].keepStatistics = true;
    copyMarks.marks[6] = {0, true, true};
    {
      ReportFile report(FileLocation(folder.Path()), false, true, FileLocation(), c.first, 12, 0, c.version14, {});
      report.CopyChangedPropertyResults(results, copyMarks);
      report.Finish();
    }
    EXPECT_EQ(ReadAll(folder.File("__report")), c.body) << c.first << c.version14;
    if (c.sequenceOf1 == 15) {
      EXPECT_EQ(copyMarks.marks[1].sequence, 12u);  // lowered to the report's last
    }
  }
}

}  // namespace

namespace {

// The same comparison over a real property list: data words take the change sequence.
TEST(ReportFile, PropertyListEntriesTakeTheMarks) {
  const TempFolder folder;
  WriteAll(folder.File("old"), "5: a\r\n6i: timed(string)\r\n6: t\r\n");
  WriteAll(folder.File("new"), "5: b\r\n6i: timed(string)\r\n6: t\r\n");
  ReportPropertyList list;
  list.Clear();
  list.AddEntry(5, UText("site"), 100, 1, false, 0);
  list.AddEntry(6, UText("site"), 100, 2, true, 0);
  PropertyListMarks marks(list);
  ReportFile report(FileLocation(folder.Path()), false, true, FileLocation(), 3, 4, 0, true, {});
  report.MarkChangedProperties(marks, ReadAll(folder.File("new")), FileLocation(folder.File("old")));
  EXPECT_EQ(list.Data(5), 4u);
  EXPECT_EQ(list.Data(6), 0u);
  EXPECT_TRUE(marks.Timed(6));
  report.CopyChangedPropertyResults(ReadAll(folder.File("new")), marks);
  report.Finish();
  // 6 keeps statistics but is timed: no "u" line.
  EXPECT_EQ(ReadAll(folder.File("__report")), "5: b\r\n");
}

// What the door says while a test runs.
std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}

void Collect(UText line) { Said().push_back(line.ToStdString()); }

std::size_t SaidNaming(const std::string& path) {
  std::size_t count = 0;
  for (const std::string& line : Said()) count += line.find(path) != std::string::npos;
  return count;
}

class ReportFilePlace : public ::testing::Test {
 protected:
  void SetUp() override {
    StoredInventory::InstallLineWriter(Collect);
    Said().clear();
  }
  void TearDown() override { StoredInventory::InstallLineWriter(nullptr); }
};

// A report whose file takes no write part-way (made immutable) goes on in memory with what it had
// written, is posted from there whole, and the file's path is told once.
TEST_F(ReportFilePlace, AReportWhoseFileTakesNoWriteGoesOnInMemory) {
  const TempFolder folder;
  const std::string path = folder.File("__report");
  std::string bytes;
  {
    ReportFile report(FileLocation(folder.Path()), false, false, FileLocation(), 0, 0, 0, true, {});
    report.WriteTarnelSiteHeader(Site());
    report.Put(UText(std::string(3000, 'a')));
    const TestPeer::ImmutableFile pinned(path);
    ASSERT_TRUE(pinned.Made());
    report.Put(UText(std::string(3000, 'b')));
    report.WriteRelevanceChangeById(7, true);
    report.Close();
    ASSERT_NE(report.Body().Text(), report.Location().Text());
    bytes = ReadAll(report.Body().NativePath());
    report.Discard();
  }
  EXPECT_EQ(bytes.rfind("ResultsMessageVersion: 1.4\r\n", 0), 0u);
  EXPECT_NE(bytes.find(std::string(3000, 'a') + std::string(3000, 'b') + "+7\r\n===\r\n"), std::string::npos);
  EXPECT_EQ(SaidNaming(path), 1u);
  EXPECT_EQ(Said().empty() ? "" : Said().front().substr(0, path.size() + 20), path + " cannot be written (");
}

// A report whose name is taken by another thing once it is written (a folder, a FIFO) is posted
// as the file it wrote, and what stands at the name goes aside by the rule with one line.
TEST_F(ReportFilePlace, AThingPlantedAtTheNameOfAFinishedReportGoesAside) {
  for (const bool fifo : {false, true}) {
    Said().clear();
    const TempFolder folder;
    const std::string path = folder.File("__report");
    std::string bytes;
    {
      ReportFile report(FileLocation(folder.Path()), false, false, FileLocation(), 0, 0, 0, true, {});
      report.WriteTarnelSiteHeader(Site());
      report.WriteRelevanceChangeById(7, true);
      report.Close();
      ASSERT_EQ(::unlink(path.c_str()), 0);
      if (fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      else
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      bytes = ReadAll(report.Body().NativePath());
      report.Discard();
    }
    EXPECT_NE(bytes.find("+7\r\n===\r\n"), std::string::npos) << fifo;
    EXPECT_EQ(SaidNaming(path), 1u) << fifo;
    struct stat status {};
    EXPECT_EQ(::lstat((path + ".bak").c_str(), &status), 0) << fifo;
    EXPECT_NE(::lstat(path.c_str(), &status), 0) << fifo;
  }
}

}  // namespace
