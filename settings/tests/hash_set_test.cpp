// Digests in one pass, compared with Python's hashlib over the same bytes.
#include "settings/hash_set.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <string>

#include "testsupport/peer.h"

// Zero is dropped by the factories and by Insert, and duplicates count once: 672, 64, 672 gives
// two members.
TEST(IntSet, NeverHoldsZero) {
  EXPECT_EQ(IntSet::FromOne(0).Count(), 0u);
  const IntSet two = IntSet::FromTwo(0, 64);
  EXPECT_EQ(two.Count(), 1u);
  EXPECT_TRUE(two.Contains(64));
  const IntSet three = IntSet::FromThree(672, 64, 672);
  EXPECT_EQ(three.Count(), 2u);
  IntSet retained = IntSet::FromThree(4, 64, 672);
  // Keeps the intersection: of 4, 64 and 672 only 672 is also in the other set, and 673 is not
  // added.
  retained.RetainOnly(IntSet::FromTwo(672, 673));
  EXPECT_EQ(retained, IntSet::FromOne(672));
  IntSet all;
  all.InsertAll(three);
  all.Insert(0);
  all.Erase(64);
  EXPECT_EQ(all, IntSet::FromOne(672));
}

TEST(HashSet, DigestsEveryAlgorithmOfTheSameBytes) {
  const std::string data = TestPeer::Bytes(100000, 7);
  HashSet hashes;
  hashes.SetAlgorithms(IntSet::FromThree(NID_sha1, NID_sha256, NID_md5));
  // The same set is used for all three sizes, so Begin must start each digest afresh. The sizes
  // also vary where the data is cut: 4096 gives 24 full pieces and a last one of 1696 bytes.
  for (std::size_t piece : {1u, 4096u, 7u}) {
    hashes.Begin();
    for (std::size_t at = 0; at < data.size(); at += piece)
      hashes.Receive(UText(data.data() + at, std::min(piece, data.size() - at)));
    hashes.End();
    for (auto [nid, name] : {std::pair{NID_sha1, "sha1"}, {NID_sha256, "sha256"}, {NID_md5, "md5"}}) {
      OpenSSLHashReceiver* receiver = hashes.Find(nid);
      ASSERT_NE(receiver, nullptr);
      const std::string expected = TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
          std::string("python3 -c \"import hashlib,sys; print(hashlib.") + name +
              "(sys.stdin.buffer.read()).hexdigest())\"",
          data));
      EXPECT_EQ(TestPeer::Hex(std::string(receiver->GetHashValue().Bytes().View())), expected) << name << piece;
    }
  }
  // An algorithm that was not selected gives null, so callers must check before using the
  // receiver.
  EXPECT_EQ(hashes.Find(NID_sha512), nullptr);
}

TEST(HashSet, NoAlgorithmsAcceptsAStreamAndFindsNothing) {
  HashSet hashes;
  hashes.SetAlgorithms(IntSet());
  DataReceiver::ReceiveWhole(hashes, "bytes");
  EXPECT_EQ(hashes.Find(NID_sha1), nullptr);
  // An unknown identifier is refused when the algorithms are set, before any data arrives.
  EXPECT_THROW(hashes.SetAlgorithms(IntSet::FromOne(999999)), OpenSSLDigestError);
}
