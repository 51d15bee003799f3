#include "data/codecs/checksum_receiver.h"

#include <gtest/gtest.h>

#include "testsupport/peer.h"

namespace {

std::uint32_t Crc(const std::string& bytes) {
  ChecksumReceiver receiver;
  DataReceiver::ReceiveWhole(receiver, bytes);
  return receiver.crc;
}

TEST(ChecksumReceiver, MostSignificantBitFirstRegister) {
  ChecksumReceiver fresh;
  EXPECT_EQ(fresh.crc, 0xFFFFFFFFu);
  EXPECT_EQ(~fresh.crc, 0u);
  EXPECT_EQ(Crc("123456789"), 0x0376E6E7u);
  EXPECT_EQ(~Crc("123456789"), 0xFC891918u);
  EXPECT_EQ(ChecksumReceiver::SharedTable()[1], 0x04C11DB7u);
  EXPECT_EQ(ChecksumReceiver::SharedTable()[255], 0xB1F740B4u);
}

TEST(ChecksumReceiver, PiecesBeginAndEnd) {
  ChecksumReceiver receiver;
  receiver.Begin();
  for (char c : std::string("123456789")) receiver.Receive(UText(&c, 1));
  EXPECT_EQ(receiver.crc, 0x0376E6E7u);
  receiver.End();
  EXPECT_EQ(receiver.crc, 0x0376E6E7u);
  receiver.Begin();
  EXPECT_EQ(receiver.crc, 0xFFFFFFFFu);
}

// bzip2 stores the complement of this register as the CRC of each block (bytes 10-13 of a
// one-block file).
TEST(ChecksumReceiver, ComplementMatchesTheBzip2BlockCrc) {
  if (!TestPeer::Available("bzip2") || !TestPeer::Available("xxd")) GTEST_SKIP() << "bzip2 or xxd missing";
  const std::size_t lengths[] = {1, 9, 255, 4096, 100000};
  for (unsigned seed = 0; seed < 5; ++seed) {
    std::string bytes = TestPeer::Bytes(lengths[seed], seed);
    std::string expected = TestPeer::RunWithInputFile("bzip2 -c \"$IN\" | xxd -s 10 -l 4 -p", bytes);
    char mine[16];
    std::snprintf(mine, sizeof mine, "%08x\n", ~Crc(bytes));
    EXPECT_EQ(expected, mine) << lengths[seed];
  }
}

}  // namespace
