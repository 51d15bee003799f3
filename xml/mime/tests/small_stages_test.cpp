/*
 * Checks four small building blocks on their own: hex output, decimal parsing, file digests and a
 * table with pooled texts. Expected values are fixed strings or the output of command-line tools
 * run over the same bytes, and a tool comparison is left out when the tool is not available. The
 * digest test also compares the hashing functions with one another, which needs no tool.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "testsupport/peer.h"
#include "platform/exceptions/debuggable_exception.h"
#include "xml/mime/action_setting_table.h"
#include "xml/mime/file_digests.h"
#include "xml/mime/hex_encoder.h"
#include "xml/mime/integer_maker.h"
#include "xml/mime/tests/mime_test_support.h"

namespace {

TEST(HexEncoder, LowerCaseDigits) {
  EXPECT_EQ(HexEncodeToString(UText("\x00\x7e\xff", 3)), "007eff");
  EXPECT_EQ(HexEncodeToString(UText()), "");
  EXPECT_EQ(HexEncodeToText(UText("\xab")).AsUText().View(), "ab");
  const std::string bytes = TestPeer::Bytes(1000, 3);
  if (mimetest::Available("od")) {
    // od needs -v here, since without it repeated rows collapse into a "*"; tr then strips the
    // blanks and line breaks so only digits remain.
    std::string theirs = TestPeer::RunWithInputFile("od -An -v -tx1 \"$IN\" | tr -d ' \\n'", bytes);
    EXPECT_EQ(HexEncodeToString(bytes), theirs);
  }
}

// Three bytes need six digits but the room holds five, so the encoder takes all input, writes
// "01020" and keeps the '3'. Empty input is therefore not the end of the stream: Finish must still
// deliver that digit, and it throws when given no room, without losing it.
TEST(HexEncoder, HoldsTheLowDigitWhenRoomRunsOut) {
  HexEncoder encoder;
  encoder.Reset();
  UText input("\x01\x02\x03", 3);
  char out[5];
  MutableUText room(out, 5);
  encoder.Filter(input, room);
  EXPECT_TRUE(input.IsEmpty());
  EXPECT_EQ(std::string(out, 5), "01020");
  EXPECT_FALSE(encoder.IsStreamEnd());
  MutableUText none(out, out);
  EXPECT_THROW(encoder.Finish(none), DataOverflow);
  char last;
  MutableUText one(&last, 1);
  encoder.Finish(one);
  EXPECT_EQ(last, '3');
  EXPECT_TRUE(encoder.IsStreamEnd());
}

TEST(IntegerMaker, DecimalValuesOrNothing) {
  struct Case {
    std::vector<std::string> pieces;
    std::uint32_t expected;
  } cases[] = {
      {{" 42 "}, 42}, {{"4 2"}, 42}, {{"4294967295"}, 4294967295u}, {{"12", "34"}, 1234},
      {{"4294967296"}, 7}, {{}, 7}, {{"  \t"}, 7}, {{"-1"}, 7}, {{"1.5"}, 7}, {{"0x10"}, 7}, {{"99999999999999"}, 7},
  };
  for (const Case& c : cases) {
    // The preset 7 shows whether anything was stored: rejected input must leave the field as it
    // was. 4294967295 is the largest 32-bit value, so 4294967296 leaves 7.
    std::uint32_t field = 7;
    IntegerMaker maker;
    DataReceiver& receiver = maker.SetTarget(&field);
    receiver.Begin();
    for (const auto& piece : c.pieces) receiver.Receive(piece);
    receiver.End();
    EXPECT_EQ(field, c.expected) << (c.pieces.empty() ? "" : c.pieces[0]);
  }
  IntegerMaker untargeted;
  DataReceiver::ReceiveWhole(untargeted, "5");  // stores nowhere, without failing
}

std::string HexOf(const OpenSSLHashValue& value) { return HexEncodeToString(value.Bytes()); }

TEST(FileDigests, AgreeWithOpenSSLDgst) {
  ScratchFolder folder;
  const std::string bytes = TestPeer::Bytes(10000, 11);
  const std::string path = folder.Write("data.bin", bytes);
  const FileLocation file(path);
  folder.Write("empty", "");
  if (mimetest::Available("openssl")) {
    for (const char* name : {"sha1", "sha256", "md5"}) {
      // With -r the digest comes first on the line, so cut can isolate it; its line break remains,
      // hence the "\n" added to our side.
      const std::string theirs = mimetest::Shell(folder.Path(), std::string("openssl dgst -") + name + " -r data.bin | cut -d' ' -f1");
      EXPECT_EQ(HexOf(HashData(file, EVP_get_digestbyname(name), 0)) + "\n", theirs) << name;
    }
    // tail counts bytes from 1, so +101 starts at offset 100, and 400 bytes from there end just
    // before offset 500. The range arguments are thus a start and an exclusive end, not a length.
    const std::string window = mimetest::Shell(folder.Path(), "tail -c +101 data.bin | head -c 400 | openssl dgst -sha256 -r | cut -d' ' -f1");
    EXPECT_EQ(HexOf(HashFileRange(file, EVP_sha256(), 100, 500)) + "\n", window);
  }
  EXPECT_EQ(HexOf(HashData(FileLocation(folder.Path() + "/empty"), EVP_sha1(), 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // A range whose start equals its end hashes no bytes and gives the digest of the empty file.
  EXPECT_EQ(HexOf(HashFileRange(file, EVP_sha1(), 50, 50)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(HexOf(HashData(file, EVP_sha256(), 0)), HexOf(HashFileRange(file, EVP_sha256(), 0, bytes.size())));
  // Results come back in the order of the requested types.
  const auto all = HashFileInto(file, {EVP_MD_get_type(EVP_sha1()), EVP_MD_get_type(EVP_sha256())});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(HexOf(all[0]), HexOf(HashData(file, EVP_sha1(), 0)));
  EXPECT_EQ(HexOf(all[1]), HexOf(HashData(file, EVP_sha256(), 0)));
  EXPECT_EQ(all[1].algorithm, EVP_MD_get_type(EVP_sha256()));
  EXPECT_ANY_THROW(HashData(FileLocation(folder.Path() + "/missing"), EVP_sha1(), 0));
  EXPECT_THROW(HashFileInto(file, {999999}), OpenSSLDigestError);
}

TEST(ActionSettingTable, PoolsTextsAndBoundsSites) {
  ActionSettingTable table;
  for (int i = 0; i < 10; ++i) table.Add(i, -i, "true", "site" + std::to_string(i));
  EXPECT_EQ(table.Count(), 10u);
  EXPECT_FALSE(table.Overflowed());
  // Ten different site names fit. An eleventh sets the overflow flag and adds no row, while a
  // later row with a known name is still accepted and takes index 10.
  table.Add(10, 0, "false", "site10");
  EXPECT_TRUE(table.Overflowed());
  EXPECT_EQ(table.Count(), 10u);
  table.Add(11, 5, "false", "site3");
  ASSERT_EQ(table.Count(), 11u);
  EXPECT_EQ(table.IdAt(10), 11u);
  EXPECT_EQ(table.ValueAt(10), 5);
  EXPECT_EQ(table.NameTextAt(10).View(), "site3");
  EXPECT_EQ(table.ValueTextAt(0).begin, table.ValueTextAt(9).begin);  // one pooled text
  EXPECT_EQ(table.ValueTextAt(10).View(), "false");

  ActionSettingTable empty;
  empty.Add(1, 1, "x", "");
  empty.Add(2, 2, "x", "");
  empty.Add(3, 3, "x", "a");
  // Equal begin pointers show that both empty names share one place in the pool.
  EXPECT_EQ(empty.NameTextAt(0).begin, empty.NameTextAt(1).begin);
  EXPECT_EQ(empty.NameTextAt(2).View(), "a");
}

}  // namespace
