// Full-site and difference archives built by python3 (records, difference instructions and the
// "##SC001" container with zlib), unpacked into the staging folder of the site "lab".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <filesystem>

#include "crypto/compressed_file.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/site_archives.h"
#include "sites/gather/site_sync_state.h"
#include "sites/gather/tests/gather_test_support.h"
#include "sites/std_file_list.h"
#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "xml/mime/digest_names.h"

namespace {

using namespace ContentTests;

// Helpers of every archive script: record(), diff operations, archive() writing the container.
const char kArchivePrelude[] = R"(import sys, zlib, struct, hashlib
DATE = b'Mon, 21 Dec 2026 10:00:00 +0000'
def record(name, data, kind=b'_', raw=False, date=DATE):
    head = (b'2' if raw else b'') + kind + bytes([len(name)]) + name + bytes([len(date)]) + date
    size = struct.pack('<Q', len(data)) if kind == b'1' else struct.pack('<I', len(data))
    return head + size + data
def op(command, length, data=b''):
    raw = length.to_bytes(4, 'little').rstrip(b'\0') if length else b''
    return bytes([command | len(raw)]) + raw + data
def copy(n): return op(0x40, n)
def skip(n): return op(0x20, n)
def insert(data): return op(0x10, len(data), data)
def archive(path, records, end=b'_\x00'):
    content = b''.join(records) + end
    open(path, 'wb').write(b'##SC001\0' + struct.pack('>I', zlib.crc32(content)) + zlib.compress(content))
def sha256(data): print(hashlib.sha256(data).hexdigest())
)";

class SiteArchivesTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    std::filesystem::create_directories(site->GetFolder().NativePath());
    state = std::make_unique<SiteSyncState>(*site, nullptr, DigestAlgorithmList{"sha256", "sha1"});
    archive = site->GetFolder().NativePath() + "/__TempUpdateFilename";
  }
  // Runs the script with the archive path as `path`; answers what it prints.
  std::string Build(const std::string& script) {
    return TestPeer::RunWithInputFile("python3 \"$IN\" 2>&1",
                                      std::string(kArchivePrelude) + "path = '" + archive + "'\n" + script);
  }
  // A listed file with its content's sha256.
  void List(const std::string& name, const std::string& content, std::int64_t modified) {
    list.AddEntry(GatherTests::ListedEntry(name, content, modified));
  }
  std::string Staged(const std::string& name) const { return site->GetFolder().NativePath() + "/" + name; }
  std::int64_t ModifiedSeconds(const std::string& path) const {
    struct stat s {};
    ::stat(path.c_str(), &s);
    return s.st_mtime;
  }

  std::unique_ptr<SiteSyncState> state;
  std::string archive;
  STDFileList list;
};

constexpr std::int64_t kListed = 1766311200ll * 1000000;  // the time the list gives every file

// An evaluation context whose local character set is Latin-1, as the agent's is in such a locale.
class Latin1Context : public InspectorContext, public InspectorTranscodeContext {
 public:
  bool QvfNeedsTranscoding() override { return false; }
  CharacterSetResult QvfToUTF8(const LabelledString&, UTF8String&) override { return {}; }
  CharacterSetResult UTF8ToQvf(UText, LabelledString&) override { return {}; }
  bool LocalNeedsTranscoding() override { return true; }
  CharacterSetResult LocalToUTF8(UText local, UTF8String& output) override {
    return TextEncoding("ISO-8859-1", InvalidCharacterAction::Stop).ToUTF8(local, output);
  }
  CharacterSetResult UTF8ToLocal(UText, ByteString&) override { return {}; }
  void ReportFailure(const CharacterSetResult&) override {}
};

class Latin1Hooks : public AdviceListHooks {
 public:
  InspectorContext* EvaluationContext() override { return &context; }
  Latin1Context context;
};

}  // namespace

TEST_F(SiteArchivesTest, AFullSiteArchiveStagesOnlyListedFilesWithTheirDigests) {
  List("a.txt", "alpha", kListed);
  List("b.txt", "beta", kListed);
  List("d.txt", "what the list expects", kListed);
  List("e.txt", "", kListed);
  Build(R"(archive(path, [record(b'site/a.txt', b'alpha', kind=b'1'),
                     record(b'site/x/../../etc/x', b'outside'),
                     record(b'x/../../etc/x', b'outside'),
                     record(b'site/..', b'outside'),
                     record(b'site/c.txt', b'not listed'),
                     record(b'site/b.txt', b'beta', raw=True),
                     record(b'site/d.txt', b'something else'),
                     record(b'site/e.txt', b'', kind=b'1')]))");
  ExtractFiles(*state, FileLocation(archive), list);
  const struct {
    const char* name;
    const char* content;  // null: not staged
  } expected[] = {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", nullptr}, {"d.txt", nullptr}, {"e.txt", ""}};
  for (const auto& e : expected) {
    ASSERT_EQ(CoreTests::Exists(Staged(e.name)), e.content != nullptr) << e.name;
    if (!e.content) continue;
    EXPECT_EQ(CoreTests::ReadFile(Staged(e.name)), e.content) << e.name;
    EXPECT_EQ(ModifiedSeconds(Staged(e.name)), kListed / 1000000) << e.name;
  }
  // Nothing was written outside the staging folder.
  EXPECT_FALSE(std::filesystem::exists(site->LocalFolder().NativePath() + "/etc"));
  EXPECT_FALSE(std::filesystem::exists(SiteFolder() + "/etc"));
  EXPECT_FALSE(std::filesystem::exists(CoreTests::StorageFolder() + "/__TVKData/etc"));
}

TEST_F(SiteArchivesTest, AnArchiveThatEndsAtOnceExtractsNothing) {
  List("a.txt", "alpha", kListed);
  Build("archive(path, [])");
  EXPECT_NO_THROW(ExtractFiles(*state, FileLocation(archive), list));
  EXPECT_FALSE(CoreTests::Exists(Staged("a.txt")));
}

TEST_F(SiteArchivesTest, ADifferenceArchiveRebuildsFilesFromTheOldOnes) {
  CoreTests::WriteFile(SiteFolder() + "/f.txt", "0123456789abcdefghij");
  List("f.txt", "0123456789XYZ", kListed);
  List("g.txt", "whole new content", kListed);
  Build(R"(archive(path, [record(b'site/__dif_f.txt', copy(10) + skip(5) + insert(b'XYZ')),
                     record(b'site/g.txt', b'whole new content')]))");
  ApplyDiffFile(*state, FileLocation(archive), site->SiteFolder(), list);
  EXPECT_EQ(CoreTests::ReadFile(Staged("f.txt")), "0123456789XYZ");
  EXPECT_EQ(CoreTests::ReadFile(Staged("g.txt")), "whole new content");
  EXPECT_FALSE(CoreTests::Exists(SiteFolder() + "/g.txt"));  // no old file was needed or made
  EXPECT_EQ(ModifiedSeconds(Staged("f.txt")), kListed / 1000000);
}

TEST_F(SiteArchivesTest, MalformedArchivesAreRefusedAndLeaveNothingStaged) {
  CoreTests::WriteFile(SiteFolder() + "/f.txt", "0123456789abcdefghij");
  List("f.txt", "0123456789XYZ", kListed);
  const struct {
    const char* name;
    const char* script;
    bool difference;
  } cases[] = {
      {"five length bytes", "archive(path, [record(b's/__dif_f.txt', bytes([0x45, 1, 0, 0, 0, 0]))])", true},
      {"an unknown command", "archive(path, [record(b's/__dif_f.txt', bytes([0x81, 1]))])", true},
      {"a length with its top bit", "archive(path, [record(b's/__dif_f.txt', bytes([0x41, 0x80]))])", true},
      {"an 8-byte size in a difference archive", "archive(path, [record(b's/f.txt', b'x', kind=b'1')])", true},
      {"an unknown kind", "archive(path, [record(b's/f.txt', b'x', kind=b'3')])", false},
      {"an empty date", "archive(path, [record(b's/f.txt', b'x', date=b'')])", false},
  };
  for (const auto& c : cases) {
    Build(c.script);
    if (c.difference)
      EXPECT_THROW(ApplyDiffFile(*state, FileLocation(archive), site->SiteFolder(), list), FormatError) << c.name;
    else
      EXPECT_THROW(ExtractFiles(*state, FileLocation(archive), list), FormatError) << c.name;
    EXPECT_FALSE(CoreTests::Exists(Staged("f.txt"))) << c.name;
  }
  // A date that does not parse raises the parser's failure.
  Build("archive(path, [record(b's/f.txt', b'x', date=b'not a date')])");
  EXPECT_ANY_THROW(ExtractFiles(*state, FileLocation(archive), list));
}

TEST_F(SiteArchivesTest, AnArchiveInflatingPastTheListStopsAtTheLimit) {
  List("a.txt", "small", kListed);
  // 64 MiB of zeros compress to a few kilobytes.
  Build("archive(path, [record(b's/a.txt', bytes(64 << 20))])");
  ASSERT_LT(std::filesystem::file_size(archive), 200000u);
  EXPECT_THROW(ExtractFiles(*state, FileLocation(archive), list), UntrustedByteLimitExceeded);
  EXPECT_FALSE(CoreTests::Exists(Staged("a.txt")));
}

// A record name without the "2" marker is in the local character set and is read through the
// evaluation context's conversion; a marked one is UTF-8 already and is taken as it is.
TEST_F(SiteArchivesTest, UnmarkedNamesAreConvertedFromTheLocalCharacterSet) {
  List("caf\xC3\xA9.txt", "latin", kListed);
  List("na\xC3\xAFve.txt", "utf8", kListed);
  List("plain.txt", "ascii", kListed);
  Build(R"(archive(path, [record(b'site/caf\xe9.txt', b'latin'),
                     record(b'site/na\xc3\xafve.txt', b'utf8', raw=True),
                     record(b'site/plain.txt', b'ascii')]))");
  // The staged files' names reach the file system in the process's own (UTF-8) character set.
  const std::string previousLocale = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  Latin1Hooks hooks;
  AdviceListHooks::Install(&hooks);
  ExtractFiles(*state, FileLocation(archive), list);
  AdviceListHooks::Install(nullptr);
  EXPECT_EQ(CoreTests::ReadFile(Staged("caf\xC3\xA9.txt")), "latin");
  EXPECT_EQ(CoreTests::ReadFile(Staged("na\xC3\xAFve.txt")), "utf8");
  EXPECT_EQ(CoreTests::ReadFile(Staged("plain.txt")), "ascii");

  // Without a conversion of the context's own, the unmarked name's bytes match no listed name.
  for (const char* name : {"caf\xC3\xA9.txt", "na\xC3\xAFve.txt", "plain.txt"}) std::filesystem::remove(Staged(name));
  ExtractFiles(*state, FileLocation(archive), list);
  EXPECT_FALSE(std::filesystem::exists(Staged("caf\xC3\xA9.txt")));
  EXPECT_EQ(CoreTests::ReadFile(Staged("na\xC3\xAFve.txt")), "utf8");
  EXPECT_EQ(CoreTests::ReadFile(Staged("plain.txt")), "ascii");
  std::setlocale(LC_CTYPE, previousLocale.c_str());
}
