// Reading streams whole: a regular file, a /proc file that reports no size, and both against
// a limit that stops the reading.
#include "data/streams/read_all.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/tests/scratch_folder.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "testsupport/peer.h"
#include "platform/files/computer_files.h"

namespace {

// Reads a file through the standard library alone, so the expected text does not depend on the
// readers under test.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

TEST(ReadAllToStdString, ReadsFromThePositionToTheEnd) {
  ScratchFolder folder;
  const std::string content = TestPeer::Bytes(40000, 3);
  const std::string file = folder.Write("bytes", content);
  UnixPlatform::FileReadingPath path;
  ComputerFiles::Open(FileLocation(UText(file)), path);
  FileReader whole(path, 0);
  EXPECT_EQ(ReadAllToStdString(whole), content);
  // Starting at 39000 leaves the last 1000 bytes. Reading again at the end yields an empty text,
  // not a failure.
  FileReader tail(path, 39000);
  EXPECT_EQ(ReadAllToStdString(tail), content.substr(39000));
  EXPECT_EQ(ReadAllToStdString(tail), "");
}

TEST(ReadAllToStdString, StopsAtTheLimit) {
  ScratchFolder folder;
  const std::string content = TestPeer::Bytes(40000, 4);
  UnixPlatform::FileReadingPath path;
  ComputerFiles::Open(FileLocation(UText(folder.Write("bytes", content))), path);
  // The limits run from nothing at all to one byte short of the content, and in each case false
  // reports that the source was cut off.
  for (std::size_t limit : {std::size_t{0}, std::size_t{100}, std::size_t{16384}, std::size_t{39999}}) {
    FileReader reader(path, 0);
    std::string out = "kept";
    EXPECT_FALSE(ReadAllToStdString(reader, out, limit)) << limit;
    // The text is appended to what `out` already holds, and that does not count towards the limit:
    // with limit 100, `out` ends up 104 bytes long.
    EXPECT_EQ(out, "kept" + content.substr(0, limit)) << limit;
  }
  FileReader exact(path, 0);
  std::string out;
  // A limit equal to the size still counts as a complete read.
  EXPECT_TRUE(ReadAllToStdString(exact, out, 40000));
  EXPECT_EQ(out, content);

  // A source without a size is read until it ends, or up to the limit.
  UnixPlatform::FileReadingPath maps;
  ComputerFiles::Open(FileLocation(UText("/proc/self/maps")), maps);
  FileReader unsized(maps, 0);
  std::string mapped;
  EXPECT_TRUE(ReadAllToStdString(unsized, mapped, 1u << 24));
  EXPECT_GT(mapped.size(), 100u);
  // Only the start is compared, because the process's mappings can change between the two reads.
  EXPECT_EQ(mapped.substr(0, 50), Slurp("/proc/self/maps").substr(0, 50));
  FileReader limited(maps, 0);
  std::string some;
  EXPECT_FALSE(ReadAllToStdString(limited, some, 10));
  EXPECT_EQ(some.size(), 10u);
}
