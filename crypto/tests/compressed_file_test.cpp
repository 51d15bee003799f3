// The "##SC001" container: its header and checksum byte for byte, its zlib stream read back
// by python3's zlib and by zlib-flate, and the reader's refusals.
#include <gtest/gtest.h>

#include "crypto/compressed_file.h"
#include "crypto/tests/crypto_test_support.h"
#include "data/streams/data_feeding.h"
#include "testsupport/peer.h"
#include "platform/files/computer_files.h"

using namespace CryptoTest;

namespace {

std::string WrittenFile(const TempFolder& folder, const std::string& name, const std::string& data) {
  const std::string path = folder.File(name);
  CompressedFileWriter writer;
  writer.SetFileTarget(FileLocation(path));
  writer.Begin();
  for (std::size_t at = 0; at < data.size(); at += 3000) writer.Receive(UText(data.substr(at, 3000)));
  writer.End();
  return ReadAll(path);
}

// Everything the reader gives, in reads of `piece` bytes.
std::string ReadBack(const std::string& container, std::uint64_t limit = 0, std::size_t piece = 4096) {
  TempFolder folder;
  WriteAll(folder.File("c"), container);
  UnixPlatform::FileReadingPath path;
  ComputerFiles::Open(FileLocation(folder.File("c")), path);
  CompressedFileReader reader(path);
  reader.SetUntrustedByteLimit(limit);
  std::string text;
  std::string buffer(piece, '\0');
  while (!reader.AtEnd()) {
    MutableUText room(buffer.data(), buffer.size());
    reader.ReadSome(room);
    text.append(buffer.data(), static_cast<std::size_t>(room.begin - buffer.data()));
  }
  return text;
}

TEST(CompressedFile, HeaderAndChecksumAreWrittenByteForByte) {
  TempFolder folder;
  const struct {
    std::string data;
    const char* checksum;
  } cases[] = {{"", "00000000"}, {"abc", "648cbb73"}, {"123456789", "fc891918"}};
  for (const auto& c : cases) {
    const std::string file = WrittenFile(folder, "f", c.data);
    EXPECT_EQ(file.substr(0, 8), std::string("##SC001\0", 8));
    EXPECT_EQ(TestPeer::Hex(file.substr(8, 4)), c.checksum) << c.data;
    EXPECT_EQ(ReadBack(file), c.data);
    std::remove(folder.File("f").c_str());
  }
}

TEST(CompressedFile, TheStreamIsPlainZlib) {
  TempFolder folder;
  const std::string data = TestPeer::Bytes(20000, 4) + std::string(50000, 'a') + "tail";
  const std::string file = WrittenFile(folder, "big", data);
  EXPECT_EQ(TestPeer::Run("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                          "sys.stdout.buffer.write(zlib.decompress(d[12:]))\" '" + folder.File("big") + "'"),
            data);
  EXPECT_EQ(TestPeer::Run("tail -c +13 '" + folder.File("big") + "' | zlib-flate -uncompress"), data);
  // And what zlib writes reads back here.
  const std::string theirs = TestPeer::RunWithStdin("zlib-flate -compress", data);
  EXPECT_EQ(ReadBack(std::string("##SC001\0\0\0\0\0", 12) + theirs, 0, 77), data);
}

TEST(CompressedFile, APlainTargetKeepsTheChecksumZero) {
  std::string container;
  StringReceiver target(container);
  CompressedFileWriter writer;
  writer.SetTarget(target);
  DataReceiver::ReceiveWhole(writer, UText("abc"));
  EXPECT_EQ(TestPeer::Hex(container.substr(8, 4)), "00000000");
  EXPECT_EQ(ReadBack(container), "abc");
}

TEST(CompressedFile, TheUntrustedLimitCountsTheHeaderAndTheLookAhead) {
  TempFolder folder;
  const std::string file = WrittenFile(folder, "f", TestPeer::Bytes(5000, 9));
  EXPECT_THROW(ReadBack(file, 1000), UntrustedByteLimitExceeded);
  EXPECT_EQ(ReadBack(file, 10000).size(), 5000u);
  EXPECT_EQ(ReadBack(file, 0).size(), 5000u);
}

TEST(CompressedFile, OtherFormatsAndCutStreamsAreRefused) {
  const std::string data = "refused unless in the container";
  const std::string zlib = TestPeer::RunWithStdin("zlib-flate -compress", data);
  const std::string gzip = TestPeer::RunWithStdin("gzip -c", data);
  for (const std::string& other : {zlib, gzip, std::string("##SC002\0\0\0\0\0", 12) + zlib}) {
    EXPECT_THROW(ReadBack(other), FileStartingBytesNotRecognized) << TestPeer::Hex(other.substr(0, 8));
  }
  EXPECT_ANY_THROW(ReadBack(std::string("##SC001\0", 8)));
  TempFolder folder;
  const std::string file = WrittenFile(folder, "f", TestPeer::Bytes(30000, 2));
  EXPECT_THROW(ReadBack(file.substr(0, file.size() / 2)), ZlibException);
}

}  // namespace
