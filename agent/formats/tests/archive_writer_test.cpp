// The archive entry stream: what the writer produces, read by an independent python reader,
// and what extraction makes of streams that python writes, hostile names included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "agent/formats/archive_extraction.h"
#include "agent/formats/archive_writer.h"
#include "crypto/compressed_file.h"
#include "crypto/tests/crypto_test_support.h"
#include "data/files/format_error.h"
#include "data/streams/data_feeding.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

const std::string kScript = std::string(TVK_TEST_DATA_DIR) + "/archive_entries.py";

std::string ListEntries(const std::string& file) { return TestPeer::Run("python3 '" + kScript + "' list '" + file + "'"); }

void PythonWrites(const std::string& file, const std::string& spec, bool compress = false) {
  TestPeer::Run("python3 '" + kScript + "' write '" + file + "' '" + spec + "'" + (compress ? " compress" : ""));
}

std::string Sha256(const std::string& bytes) {
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithInputFile("sha256sum < \"$IN\" | cut -d' ' -f1", bytes));
}

// 2026-12-21 10:00:00 UTC.
constexpr std::int64_t kTime = 1797847200LL * 1000000;
const char* kDate = "Mon, 21 Dec 2026 10:00:00 +0000";

TEST(ArchiveWriter, EntriesReadBackByAnIndependentReader) {
  const TempFolder folder;
  WriteAll(folder.File("hello"), "abc");
  const std::string big = TestPeer::Bytes(200000, 7);
  WriteAll(folder.File("big"), big);
  ::mkdir(folder.File("sub").c_str(), 0755);
  {
    UnixPlatform::FileWritingPath out;
    ActionPaths::OpenForWriting(FileLocation(folder.File("plain.dat")), out,
                                UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
    ArchiveWriter writer(out, true, ArchiveWriter::SizeLimit::Below4GiB);
    writer.AddFile(FileLocation(folder.File("hello")), UText("hello"), kTime);
    writer.AddFile(FileLocation(folder.File("big")), UText("d\xc3\xa9j\xc3\xa0/big"), kTime);
    writer.AddFile(FileLocation(folder.File("sub")), UText("sub"), kTime);
    writer.Finish();
  }
  EXPECT_EQ(ListEntries(folder.File("plain.dat")),
            std::string("hello|") + kDate + "|3|" + Sha256("abc") + "|a\n" +
                "d\xc3\xa9j\xc3\xa0/big|" + kDate + "|200000|" + Sha256(big) + "|u\n" +
                "sub/|" + kDate + "|0|" + Sha256("") + "|a\nend\n");
  // The exact bytes of the first entry.
  const std::string bytes = ReadAll(folder.File("plain.dat"));
  EXPECT_EQ(bytes.substr(0, 8 + 1 + 31 + 4 + 3),
            std::string("_\x06hello\0", 8) + "\x1f" + kDate + std::string("\x03\0\0\0abc", 7));

  // The compressing form holds the same entries behind "##SC001".
  std::string compressed;
  {
    StringReceiver receiver(compressed);
    ArchiveWriter writer(receiver, false, ArchiveWriter::SizeLimit::Below4GiB);
    writer.AddFile(FileLocation(folder.File("hello")), UText("hello"), kTime);
    writer.Finish();
  }
  EXPECT_EQ(compressed.substr(0, 8), std::string(CompressedFile::kSignature, 8));
  WriteAll(folder.File("packed.dat"), compressed);
  EXPECT_EQ(ListEntries(folder.File("packed.dat")), std::string("hello|") + kDate + "|3|" + Sha256("abc") + "|a\nend\n");
}

TEST(ArchiveWriter, RefusesNamesAndSizesOutsideTheLayout) {
  std::string bytes;
  StringReceiver receiver(bytes);
  ArchiveWriter limited(receiver, true, ArchiveWriter::SizeLimit::Below4GiB);
  EXPECT_NO_THROW(limited.AddFolder(UText(std::string(253, 'f')), kTime));  // 253 + "/"
  EXPECT_THROW(limited.AddFolder(UText(std::string(254, 'f')), kTime), ArchiveWriterError);
  EXPECT_NO_THROW(limited.BeginEntry(UText(std::string(254, 'n')), kTime, 0));
  EXPECT_THROW(limited.BeginEntry(UText(std::string(255, 'n')), kTime, 0), ArchiveWriterError);
  EXPECT_THROW(limited.BeginEntry(UText(""), kTime, 0), ArchiveWriterError);
  EXPECT_THROW(limited.AddFolder(UText(""), kTime), ArchiveWriterError);
  EXPECT_THROW(limited.BeginEntry(UText("x"), kTime, 4294967295u), ArchiveWriterFileTooBigError);
  EXPECT_NO_THROW(limited.BeginEntry(UText("x"), kTime, 4294967294u));
  EXPECT_THROW(limited.AddFile(FileLocation("/nonexistent/tvk/file"), UText("x"), kTime), FileItemError);

  std::string wide;
  StringReceiver wideReceiver(wide);
  ArchiveWriter unlimited(wideReceiver, true, ArchiveWriter::SizeLimit::Unlimited);
  unlimited.BeginEntry(UText("w"), kTime, 4294967296u);
  EXPECT_EQ(wide.substr(0, 4), std::string("1\x02w\0", 4));
  EXPECT_EQ(wide.substr(wide.size() - 8), std::string("\0\0\0\0\1\0\0\0", 8));
}

struct ExtractCase {
  const char* label;
  const char* spec;          // python writer's entries
  const char* expectedFile;  // a path below the destination that must hold `content`
  const char* content;
};

// UTF-8 entry names become file names in a UTF-8 locale, as the agent runs.
class Utf8Locale {
 public:
  Utf8Locale() : saved_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  ~Utf8Locale() { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(ArchiveExtraction, PlacesEveryEntryInsideTheDestination) {
  const Utf8Locale locale;
  const std::string n254(254, 'a');
  const ExtractCase cases[] = {
      {"parent step", R"([["../x", "Mon, 21 Dec 2026 10:00:00 +0000", "up"]])", "x", "up"},
      {"deep parents", R"([["../../../../y", "Mon, 21 Dec 2026 10:00:00 +0000", "y"]])", "y", "y"},
      {"backslashes", R"([["d/", "Mon, 21 Dec 2026 10:00:00 +0000", null], ["d\\z", "Mon, 21 Dec 2026 10:00:00 +0000", "z"]])",
       "d/z", "z"},
      {"dot parts", R"([["./a/./", "Mon, 21 Dec 2026 10:00:00 +0000", null], ["a//b", "Mon, 21 Dec 2026 10:00:00 +0000", "b"]])",
       "a/b", "b"},
      {"utf-8 name", R"([["d\u00e9j\u00e0", "Mon, 21 Dec 2026 10:00:00 +0000", "u"]])", "d\xc3\xa9j\xc3\xa0", "u"},
      {"absolute", R"([["/abs", "Mon, 21 Dec 2026 10:00:00 +0000", "abs"]])", "abs", "abs"},
  };
  for (const ExtractCase& c : cases) {
    for (bool compress : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (compress ? " compressed" : ""));
      const TempFolder folder;
      ::mkdir(folder.File("dest").c_str(), 0755);
      PythonWrites(folder.File("a.dat"), c.spec, compress);
      ExtractArchiveFile(FileLocation(folder.File("a.dat")), FileLocation(folder.File("dest")), 0);
      EXPECT_EQ(ReadAll(folder.File("dest/") + c.expectedFile), c.content);
      EXPECT_EQ(TestPeer::Run("cd '" + folder.Path() + "' && find . -newer a.dat -o -name a.dat | grep -v '^./dest' | grep -v '^./a.dat'"), "");
    }
  }
  // Names of 254 bytes come back whole, and the date is applied.
  const TempFolder folder;
  ::mkdir(folder.File("dest").c_str(), 0755);
  PythonWrites(folder.File("a.dat"), "[[\"" + n254 + "\", \"Mon, 21 Dec 2026 10:00:00 +0000\", \"long\"]]");
  ExtractArchiveFile(FileLocation(folder.File("a.dat")), FileLocation(folder.File("dest")), 0);
  struct stat64 status {};
  ASSERT_EQ(::stat64((folder.File("dest/") + n254).c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1797847200);
}

TEST(ArchiveExtraction, BadStreamsFailWithTheirErrors) {
  struct Bad {
    const char* label;
    std::string bytes;
  };
  const std::string date = "\x1f" + std::string(kDate);
  const Bad cases[] = {
      {"bad type byte", "X\x02x\0"},
      {"empty date", std::string("_\x02x\0\0\0\0\0\0", 9)},
      {"folder with a size", std::string("_\x03" "d/\0", 5) + date + std::string("\x05\0\0\0", 4)},
      {"empty name", std::string("_\x01\0", 3) + date + std::string("\0\0\0\0_\0", 6)},
      {"name of only dots", std::string("_\x03..\0", 5) + date + std::string("\0\0\0\0_\0", 6)},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.label);
    const TempFolder folder;
    WriteAll(folder.File("a.dat"), c.bytes);
    EXPECT_THROW(ExtractArchiveFile(FileLocation(folder.File("a.dat")), FileLocation(folder.Path()), 0), FormatError);
  }
  // A stream cut inside a file's content: the reader's error, and the earlier entry stays.
  const TempFolder folder;
  ::mkdir(folder.File("dest").c_str(), 0755);
  PythonWrites(folder.File("a.dat"), R"([["first", "Mon, 21 Dec 2026 10:00:00 +0000", "1"], ["second", "Mon, 21 Dec 2026 10:00:00 +0000", "0123456789"]])");
  const std::string whole = ReadAll(folder.File("a.dat"));
  WriteAll(folder.File("cut.dat"), whole.substr(0, whole.size() - 6));
  EXPECT_THROW(ExtractArchiveFile(FileLocation(folder.File("cut.dat")), FileLocation(folder.File("dest")), 0), FileIOError);
  EXPECT_EQ(ReadAll(folder.File("dest/first")), "1");
}

TEST(ArchiveExtraction, EndRecordOnlyAndBadDateAndLinksAndLimit) {
  const TempFolder folder;
  ::mkdir(folder.File("dest").c_str(), 0755);
  WriteAll(folder.File("end.dat"), std::string("_\0", 2));
  ExtractArchiveFile(FileLocation(folder.File("end.dat")), FileLocation(folder.File("dest")), 0);
  EXPECT_EQ(TestPeer::Run("ls -A '" + folder.File("dest") + "'"), "");

  // A date that does not parse leaves the time of writing.
  PythonWrites(folder.File("date.dat"), R"([["when", "not a date", "w"]])");
  ExtractArchiveFile(FileLocation(folder.File("date.dat")), FileLocation(folder.File("dest")), 0);
  struct stat64 status {};
  ASSERT_EQ(::stat64(folder.File("dest/when").c_str(), &status), 0);
  EXPECT_GT(status.st_mtime, 1797847200 - 86400 * 365 * 10);
  EXPECT_LE(status.st_mtime, ::time(nullptr) + 1);
  EXPECT_EQ(ReadAll(folder.File("dest/when")), "w");

  // A link at an entry's name is replaced, never written through.
  WriteAll(folder.File("outside"), "keep");
  ASSERT_EQ(::symlink(folder.File("outside").c_str(), folder.File("dest/link").c_str()), 0);
  PythonWrites(folder.File("link.dat"), R"([["link", "Mon, 21 Dec 2026 10:00:00 +0000", "new"]])");
  ExtractArchiveFile(FileLocation(folder.File("link.dat")), FileLocation(folder.File("dest")), 0);
  EXPECT_EQ(ReadAll(folder.File("outside")), "keep");
  struct stat64 linkStatus {};
  ASSERT_EQ(::lstat64(folder.File("dest/link").c_str(), &linkStatus), 0);
  EXPECT_TRUE(S_ISREG(linkStatus.st_mode));
  EXPECT_EQ(ReadAll(folder.File("dest/link")), "new");

  // A compressed archive may inflate only as far as the limit; an uncompressed one has none.
  const std::string body(100000, 'z');
  PythonWrites(folder.File("bomb.dat"), "[[\"bomb\", \"Mon, 21 Dec 2026 10:00:00 +0000\", \"" + body + "\"]]", true);
  EXPECT_THROW(ExtractArchiveFile(FileLocation(folder.File("bomb.dat")), FileLocation(folder.File("dest")), 50000),
               UntrustedByteLimitExceeded);
  ExtractArchiveFile(FileLocation(folder.File("bomb.dat")), FileLocation(folder.File("dest")), 200000);
  EXPECT_EQ(ReadAll(folder.File("dest/bomb")), body);
}

TEST(ArchiveExtraction, ALinkedFolderBelowTheDestinationIsNeverFollowed) {
  struct LinkCase {
    const char* label;
    const char* realFolders;  // made inside the destination first, space separated
    const char* link;         // the link inside the destination, to the outside folder
    const char* spec;
  } cases[] = {
      {"file under a linked folder", "", "sub", R"([["sub/file", "Mon, 21 Dec 2026 10:00:00 +0000", "x"]])"},
      {"file two levels below", "sub", "sub/deeper",
       R"([["sub/deeper/file", "Mon, 21 Dec 2026 10:00:00 +0000", "x"]])"},
      {"folder under a linked folder", "", "sub", R"([["sub/made/", "Mon, 21 Dec 2026 10:00:00 +0000", null]])"},
      {"the linked folder itself", "", "sub", R"([["sub/", "Mon, 21 Dec 2026 10:00:00 +0000", null], ["sub/f", "Mon, 21 Dec 2026 10:00:00 +0000", "x"]])"},
  };
  for (const LinkCase& c : cases) {
    for (bool compress : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (compress ? " compressed" : ""));
      const TempFolder folder;
      ::mkdir(folder.File("dest").c_str(), 0755);
      ::mkdir(folder.File("outside").c_str(), 0755);
      TestPeer::Run("cd '" + folder.File("dest") + "' && for d in " + c.realFolders + "; do mkdir -p $d; done");
      ASSERT_EQ(::symlink(folder.File("outside").c_str(), folder.File("dest/" + std::string(c.link)).c_str()), 0);
      PythonWrites(folder.File("a.dat"), c.spec, compress);
      try {
        ExtractArchiveFile(FileLocation(folder.File("a.dat")), FileLocation(folder.File("dest")), 0);
        ADD_FAILURE() << "extracted through the link";
      } catch (const FileIOError& e) {
        EXPECT_EQ(e.Code(), ELOOP) << e.what();
      }
      EXPECT_EQ(TestPeer::Run("ls -A '" + folder.File("outside") + "'"), "");
    }
  }
  // A destination that is itself a link is the caller's choice, and is extracted into.
  const TempFolder folder;
  ::mkdir(folder.File("real").c_str(), 0755);
  ASSERT_EQ(::symlink(folder.File("real").c_str(), folder.File("dest").c_str()), 0);
  PythonWrites(folder.File("a.dat"), R"([["d/", "Mon, 21 Dec 2026 10:00:00 +0000", null], ["d/f", "Mon, 21 Dec 2026 10:00:00 +0000", "in"]])");
  ExtractArchiveFile(FileLocation(folder.File("a.dat")), FileLocation(folder.File("dest")), 0);
  EXPECT_EQ(ReadAll(folder.File("real/d/f")), "in");
}

TEST(ArchiveExtraction, RoundTripOfTheWritersOwnArchive) {
  const TempFolder folder;
  ::mkdir(folder.File("src").c_str(), 0755);
  ::mkdir(folder.File("dest").c_str(), 0755);
  const std::string data = TestPeer::Bytes(300000, 3);
  WriteAll(folder.File("src/data"), data);
  {
    UnixPlatform::FileWritingPath out;
    ActionPaths::OpenForWriting(FileLocation(folder.File("a.dat")), out,
                                UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
    ArchiveWriter writer(out, false, ArchiveWriter::SizeLimit::Unlimited);
    writer.AddFolder(UText("tree/inner"), kTime);
    writer.AddFile(FileLocation(folder.File("src/data")), UText("tree/inner/data"), kTime);
    writer.Finish();
  }
  ExtractArchiveFile(FileLocation(folder.File("a.dat")), FileLocation(folder.File("dest")), 0);
  EXPECT_EQ(ReadAll(folder.File("dest/tree/inner/data")), data);
  EXPECT_EQ(TestPeer::Run("cmp '" + folder.File("src/data") + "' '" + folder.File("dest/tree/inner/data") + "' && echo same"),
            "same\n");
}

}  // namespace
