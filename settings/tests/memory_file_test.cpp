/*
 * Checks a file that holds its bytes in memory until a write no longer fits, then moves them to
 * disk at its given location. The tests write, read back after a rewind, and then look at the
 * folder itself. Close decides what remains: a file destroyed without it leaves nothing of its
 * own. Inner blocks therefore matter, as they end the object's life before the folder is examined.
 */
#include "settings/memory_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "platform/files/file_error.h"
#include "settings/tests/process_root.h"
#include "settings/tests/settings_test_support.h"
#include "testsupport/peer.h"

namespace {

// Returns the whole content from the start, whatever the position was, and leaves the position at
// the end.
std::string ReadBack(MemoryFile& file) {
  file.Rewind();
  std::string out;
  char buffer[1000];
  while (file.HasMore()) {
    MutableUText room(buffer, buffer + sizeof buffer);
    file.Read(room);
    // Read moves room.begin past the bytes it delivered, so the distance from the buffer's start
    // is the length of this piece.
    out.append(buffer, static_cast<std::size_t>(room.begin - buffer));
  }
  return out;
}

}  // namespace

// Strictly means that content equal to the capacity spills already: with 8192, a write of 8191
// bytes stays in memory and one of 8192 goes to disk.
TEST(MemoryFile, SpillsToDiskWhenAWriteDoesNotFitStrictly) {
  TestFolder folder;
  const std::string small = TestPeer::Bytes(8191, 1);
  const std::string full = TestPeer::Bytes(8192, 2);
  {
    MemoryFile file(FileLocation(folder.At("/small")), 8192);
    file.Write(small);
    EXPECT_FALSE(file.IsOnDisk());
    EXPECT_EQ(ReadBack(file), small);
    EXPECT_TRUE(file.AtEnd());
    // Even a request for no bytes throws once the end is reached, so callers ask HasMore first.
    MutableUText none;
    EXPECT_THROW(file.Read(none), EndOfFileError);
  }
  MemoryFile file(FileLocation(folder.At("/full")), 8192);
  file.Write(full);
  EXPECT_TRUE(file.IsOnDisk());
  EXPECT_EQ(file.Size(), 8192u);
  EXPECT_EQ(ReadBack(file), full);
  file.Close();
  EXPECT_EQ(ReadWhole(folder.At("/full")), full);
}

TEST(MemoryFile, CapacityZeroSendsEveryWriteToTheFile) {
  TestFolder folder;
  MemoryFile file(FileLocation(folder.At("/zero")), 0);
  // An empty write is the exception to the strict rule: it creates no file even at capacity 0.
  file.Write(UText());
  EXPECT_FALSE(file.IsOnDisk());
  file.Write("a");
  EXPECT_TRUE(file.IsOnDisk());
  file.Write("bc");
  EXPECT_EQ(ReadBack(file), "abc");
}

TEST(MemoryFile, OnlyAClosedFileStays) {
  TestFolder folder;
  { MemoryFile file(FileLocation(folder.At("/dropped")), 4); }
  {
    MemoryFile file(FileLocation(folder.At("/spilled")), 4);
    file.Write("more than four");
    EXPECT_TRUE(std::filesystem::exists(folder.At("/spilled")));
  }
  EXPECT_FALSE(std::filesystem::exists(folder.At("/dropped")));
  EXPECT_FALSE(std::filesystem::exists(folder.At("/spilled")));
  {
    // Close creates the file even when nothing was written, so an empty result still exists.
    MemoryFile file(FileLocation(folder.At("/empty")), 16);
    file.Close();
  }
  EXPECT_TRUE(std::filesystem::exists(folder.At("/empty")));
  EXPECT_EQ(ReadWhole(folder.At("/empty")), "");
  {
    MemoryFile file(FileLocation(folder.At("/kept")), 16);
    file.Write("answer");
    file.Close();
  }
  EXPECT_EQ(ReadWhole(folder.At("/kept")), "answer");
  // A file it never wrote is not its own: it stays as it was.
  std::ofstream(folder.At("/earlier"), std::ios::binary) << "earlier";
  {
    // Three bytes fit in 16, so nothing touched the disk before the object went away unclosed.
    MemoryFile file(FileLocation(folder.At("/earlier")), 16);
    file.Write("new");
  }
  EXPECT_EQ(ReadWhole(folder.At("/earlier")), "earlier");
}

// The rewind puts the position at 0, so the 21 new bytes replace "old!" and the spill carries none
// of it.
TEST(MemoryFile, RewrittenContentSpillsFromThePosition) {
  TestFolder folder;
  MemoryFile file(FileLocation(folder.At("/again")), 8);
  file.Write("old!");
  file.Rewind();
  file.Write("new-longer-than-eight");
  file.Close();
  EXPECT_EQ(ReadWhole(folder.At("/again")), "new-longer-than-eight");
}

TEST(MemoryFile, ASpillThatCannotBeWrittenLeavesNoFile) {
  TestFolder folder;
  // The parent folder does not exist, so the spill forced by three bytes at capacity 2 cannot open
  // its file.
  MemoryFile file(FileLocation(folder.At("/missing/file")), 2);
  EXPECT_THROW(file.Write("abc"), FileIOError);
  EXPECT_FALSE(file.IsOnDisk());
}

// The separator follows every line, the last one included, and the content can still be read after
// End.
TEST(MemoryFileCloser, WritesLinesWithTheSeparator) {
  TestFolder folder;
  MemoryFile file(FileLocation(folder.At("/lines")), 64);
  MemoryFileCloser closer(file, "\n");
  closer.Begin(0);
  closer.ReceiveText("a");
  closer.EndOfLine(OffsetRange{});
  closer.ReceiveText("b");
  closer.EndOfLine(OffsetRange{});
  closer.End(0);
  EXPECT_EQ(ReadBack(file), "a\nb\n");
  file.Close();
  EXPECT_EQ(ReadWhole(folder.At("/lines")), "a\nb\n");
}

// A result file of a site folder is a stored thing: what is planted at its name (a link to a
// file outside the agent's folders, a FIFO) goes aside by the rule, nothing is written through
// it, and the answers land in a file of the agent's own.
TEST(MemoryFile, AStoredFileNeverWritesThroughWhatIsPlantedAtItsName) {
  // Below the storage location set for the test process, so the path counts as stored; the link's
  // target lies in a folder outside it.
  const std::string site = ProcessRoot() + "/var/opt/TVKClient/__TVKData/PlantedSite";
  std::filesystem::create_directories(site);
  TestFolder outside;
  const std::string target = outside.At("/target");
  std::ofstream(target) << "kept";
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"a link", [&](const std::string& path) { std::filesystem::create_symlink(target, path); }},
      {"a FIFO", [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    // The 12 bytes written reach the disk by both ways: at 64 they wait in memory until Close, at
    // 2 they spill during Write.
    for (const std::uint32_t capacity : {64u, 2u}) {
      const std::string path = site + "/__2147483660.qtp";
      std::error_code ignored;
      // A .bak left from the round before would satisfy the check at the end of this one.
      std::filesystem::remove(path + ".bak", ignored);
      c.plant(path);
      {
        MemoryFile file(FileLocation(path), capacity);
        file.Write("q12: Fixed\r\n");
        file.Close();
      }
      EXPECT_EQ(ReadWhole(target), "kept") << c.what << " " << capacity;
      // symlink_status looks at the name itself; following a link would report its regular target
      // and hide that the link is still there.
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << c.what;
      EXPECT_EQ(ReadWhole(path), "q12: Fixed\r\n") << c.what;
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path + ".bak"))) << c.what;
      // Frees the name, as neither a link nor a FIFO can be created over an existing file.
      std::filesystem::remove(path);
    }
  }
}
