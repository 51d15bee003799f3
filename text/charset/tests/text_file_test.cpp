/*
 * Checks the reading and writing of whole text files against real files on disk. The fixture makes
 * a fresh folder before each test and removes it afterwards, so tests share no files. Inputs are
 * planted with a plain stream rather than with the writer under test, and results are read back
 * the same way, so a fault in one function cannot hide a fault in another. The write tests also
 * count the folder's entries, which shows up a temporary file left behind.
 */
#include "text/charset/text_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/process_umask.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_inventory.h"
#include "text/charset/icu_result.h"
#include "text/charset/tests/test_support.h"

namespace {

using charset_test::FromHex;
using charset_test::RunTool;

class TextFileTest : public ::testing::Test {
 protected:
  // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
  // and not a pointer to a literal.
  void SetUp() override {
    char path[] = "/tmp/tvk-textfile-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    folder_ = path;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed and
  // the file closed before the location is returned. A second call with the same name truncates
  // the first file.
  FileLocation Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
    return FileLocation(folder_ + "/" + name);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts links, subfolders and hidden names as well as plain files. Tests compare it with an
  // exact number, so one stray entry fails them.
  int EntryCount() {
    int count = 0;
    if (DIR* dir = opendir(folder_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        count += name != "." && name != "..";
      }
      closedir(dir);
    }
    return count;
  }

  std::string folder_;
};

std::string Text(const AutoUString<UTF8>& s) { return s.AsUText().ToStdString(); }

TEST_F(TextFileTest, ByteOrderMarkDecidesTheEncoding) {
  const IANANamedTextEncoding latin1("ISO-8859-1"), utf8("UTF-8"), unknown("no-such-charset-x");
  // The mark must win over the named encoding: read as ISO-8859-1, C3 A9 would come out as four
  // bytes instead of two.
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("bom8", FromHex("EFBBBF") + "h\xC3\xA9"), latin1)), "h\xC3\xA9");
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("bom16", FromHex("FFFE6800E900")), utf8)), "h\xC3\xA9");
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("bom16be", FromHex("FEFF006800E9")), utf8)), "h\xC3\xA9");
  // FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer mark has to be recognised first.
  // Taken as UTF-16, the text would start with U+0000.
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("bom32", FromHex("FFFE000068000000E9000000")), utf8)), "h\xC3\xA9");
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("latin", FromHex("C4D6")), latin1)), "\xC3\x84\xC3\x96");
  // C4 D6 is not well-formed UTF-8, yet the bytes come back unchanged when the named encoding is
  // UTF-8.
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("latin", FromHex("C4D6")), utf8)), FromHex("C4D6"));
  // An empty file succeeds even under an unknown name, while one byte of content is enough to make
  // the same name throw.
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("empty", ""), unknown)), "");
  EXPECT_THROW(ReadTextFileAsUTF8(Write("x", "x"), unknown), ICUResult);
  EXPECT_THROW(ReadTextFileAsUTF8(FileLocation(folder_ + "/missing"), utf8), FileIOError);
}

TEST_F(TextFileTest, UnassignedIsReplacedMalformedFails) {
  // 0xA1 is unassigned in ISO-8859-6: replaced. 0x81 0x20 is malformed Shift_JIS: an error.
  EXPECT_EQ(Text(ReadTextFileAsUTF8(Write("arabic", "x\xA1y"), IANANamedTextEncoding("ISO-8859-6"))),
            "x\xEF\xBF\xBDy");
  // A try block instead of EXPECT_THROW, because the code is inspected too: ICU's errors are
  // positive and its warnings negative.
  try {
    ReadTextFileAsUTF8(Write("sjis", FromHex("41812042")), IANANamedTextEncoding("Shift_JIS"));
    FAIL();
  } catch (const CharacterSetResult& failure) {
    EXPECT_GT(failure.Code(), 0);
  }
}

TEST_F(TextFileTest, LargeFileAcrossChunksMatchesIconv) {
  // Cycles through A0 to FF, so each of the 70000 bytes becomes two in UTF-8 and the result is
  // 140000 bytes long. iconv supplies an independent answer.
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(0xA0 + i % 96);
  FileLocation file = Write("big", bytes);
  EXPECT_EQ(Text(ReadTextFileAsUTF8(file, IANANamedTextEncoding("ISO-8859-1"))),
            RunTool("iconv -f ISO-8859-1 -t UTF-8", bytes));
  EXPECT_EQ(ReadFileAsStdString(file), bytes);
  EXPECT_EQ(ReadTextFileAsLocal8Bit(Write("plain", "plain text"), IANANamedTextEncoding("UTF-8")), "plain text");
}

TEST_F(TextFileTest, ReadFileAsStdStringKeepsTheMark) {
  // Unlike the decoding readers, this one returns the three mark bytes along with the content.
  EXPECT_EQ(ReadFileAsStdString(Write("bom", FromHex("EFBBBF41"))), FromHex("EFBBBF41"));
  EXPECT_EQ(ReadFileAsStdString(Write("empty", "")), "");
}

TEST_F(TextFileTest, ReadFileIfReadableAnswersNothingForWhatCannotBeRead) {
  // A zero byte, FF and a newline show that the content is neither cut at a NUL nor decoded.
  EXPECT_EQ(ReadFileIfReadable(Write("bytes", FromHex("00FF0A"))), std::optional<std::string>(FromHex("00FF0A")));
  EXPECT_EQ(ReadFileIfReadable(Write("empty", "")), std::optional<std::string>(""))
      << "an empty file is there, unlike a missing one";
  const FileLocation missing(folder_ + "/missing");
  EXPECT_THROW(ReadFileAsStdString(missing), FileNotFoundError);
  EXPECT_EQ(ReadFileIfReadable(missing), std::nullopt);
  EXPECT_EQ(ReadFileIfReadable(FileLocation(folder_ + "/missing/below")), std::nullopt);
  ASSERT_EQ(mkdir((folder_ + "/folder").c_str(), 0755), 0);
  EXPECT_EQ(ReadFileIfReadable(FileLocation(folder_ + "/folder")), std::nullopt);
}

TEST_F(TextFileTest, WriteReplacesTheFileWhole) {
  // The old content is far longer than the 12 new bytes, so a write that failed to drop the old
  // tail would be noticed.
  FileLocation target = Write("target", std::string(1000, 'o'));
  WriteFileContents(UText("new contents"), target);
  EXPECT_EQ(Read("target"), "new contents");
  EXPECT_EQ(EntryCount(), 1) << "the temporary file is gone";
  struct stat status {};
  ASSERT_EQ(stat((folder_ + "/target").c_str(), &status), 0);
  // The mask can be read only by setting it, hence the change to 0 and the immediate restore. With
  // a mask of 022 the expected mode is 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);

  WriteFileContents(UText(""), FileLocation(folder_ + "/fresh"));
  EXPECT_EQ(Read("fresh"), "");
  EXPECT_THROW(WriteFileContents(UText("x"), FileLocation(folder_ + "/no/such/folder/file")), FileIOError);
  EXPECT_EQ(EntryCount(), 2);
}

TEST_F(TextFileTest, WriteKeepsModeAndLinks) {
  FileLocation secret = Write("secret", "old");
  ASSERT_EQ(chmod((folder_ + "/secret").c_str(), 0600), 0);
  // The link's target is relative and resolves against the link's own folder, not the working
  // directory.
  ASSERT_EQ(symlink("secret", (folder_ + "/link").c_str()), 0);
  WriteFileContents(UText("new"), FileLocation(folder_ + "/link"));
  EXPECT_EQ(Read("secret"), "new");
  struct stat status {};
  // lstat looks at the link itself. Had the write put a new file in the link's place, this check
  // would fail although the text read back correctly.
  ASSERT_EQ(lstat((folder_ + "/link").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(stat((folder_ + "/secret").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(EntryCount(), 2);
}

TEST_F(TextFileTest, WriteIntoAnOpenPath) {
  FileLocation target = Write("open", "0123456789");
  UnixPlatform::FileWritingPath path;
  ActionPaths::OpenForWriting(target, path, UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
  WriteFileContents(UText("abc"), path);
  // The write closes the path it was handed, so a caller cannot go on writing through it.
  EXPECT_FALSE(path.IsOpen());
  EXPECT_EQ(Read("open"), "abc");
}

}  // namespace

namespace {

TEST_F(TextFileTest, WriteNewNeverTouchesAnExistingFile) {
  const FileLocation fresh(folder_ + "/fresh");
  WriteNewFileContents(UText("abc\n"), fresh, 0660);
  EXPECT_EQ(Read("fresh"), "abc\n");
  struct stat info {};
  ASSERT_EQ(::stat((folder_ + "/fresh").c_str(), &info), 0);
  // The requested mode is still subject to the process mask: 0660 under 022 gives 0640. Comparing
  // 07777 also covers the set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0660u & ~ProcessUmask::Get());

  // An existing file, or a link in the way, stays as it is; no temporary is left behind.
  const FileLocation kept = Write("kept", "old");
  EXPECT_THROW(WriteNewFileContents(UText("new"), kept, 0644), FileFoundError);
  EXPECT_EQ(Read("kept"), "old");
  // The link dangles, since no "target" exists. It must still count as something in the way, and
  // the entry count below shows that its target was not created.
  ASSERT_EQ(::symlink((folder_ + "/target").c_str(), (folder_ + "/link").c_str()), 0);
  EXPECT_THROW(WriteNewFileContents(UText("new"), FileLocation(folder_ + "/link"), 0644), FileFoundError);
  EXPECT_EQ(EntryCount(), 3);
  // A missing folder fails without creating anything.
  EXPECT_THROW(WriteNewFileContents(UText("x"), FileLocation(folder_ + "/no/file"), 0644), FileIOError);
  EXPECT_EQ(EntryCount(), 3);
}

}  // namespace

namespace {

// A stored thing is written and read through its row: a link planted at a row that follows none
// goes aside, and the file it named outside the agent's folders stays byte for byte; a FIFO in a
// stored file's place goes aside too and is read as missing, never waited on.
TEST_F(TextFileTest, AStoredThingIsWrittenAndReadThroughItsRow) {
  ASSERT_EQ(std::system(("mkdir -p '" + folder_ + "/storage/__TVKData/__Global'").c_str()), 0);
  StorageLocations::SetStorageLocation(FileLocation(folder_ + "/storage"));
  Write("outside", "not the agent's");
  const FileLocation revocations = StoredInventory::LocationOf(StoredRow::Revocations);
  ASSERT_EQ(::symlink((folder_ + "/outside").c_str(), revocations.NativePath().c_str()), 0);
  WriteFileContents(UText("the list"), revocations);
  EXPECT_EQ(Read("outside"), "not the agent's");
  EXPECT_EQ(Read("storage/__TVKData/__Global/__revocations"), "the list");
  struct stat aside {};
  ASSERT_EQ(::lstat((revocations.NativePath() + ".bak").c_str(), &aside), 0) << "the link went aside";
  EXPECT_TRUE(S_ISLNK(aside.st_mode));

  const FileLocation pending = StoredInventory::LocationOf(StoredRow::PendingRestarts);
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // plainly would hang here rather than fail.
  ASSERT_EQ(::mkfifo(pending.NativePath().c_str(), 0600), 0);
  EXPECT_THROW(ReadFileAsStdString(pending), FileNotFoundError);
  EXPECT_EQ(ReadFileIfReadable(pending), std::nullopt) << "read as missing once set aside";
  ASSERT_EQ(::lstat((pending.NativePath() + ".bak").c_str(), &aside), 0);
  EXPECT_TRUE(S_ISFIFO(aside.st_mode));
}

}  // namespace
