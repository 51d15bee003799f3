/*
 * Checks how the inputs of an evaluation are condensed into a CacheKey, a sum with a word of
 * flags, how a stamp is drawn from that key, and how a path of yes/no decisions is written, read
 * back and compared. Bytes and integers enter the sum at once, while a registered dependency
 * normally leaves just a flag bit and is asked for its value when a stamp is computed. The
 * dependency registry is shared by the tests, so those that register must unregister again, or the
 * indexes of later ones would shift.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/engine/cache_key.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/evaluation_path.h"
#include "relevance/engine/registration.h"

namespace {

// CRC-24 as the OpenPGP checksum computes it (0x21CF02 is its check value for "123456789").
TEST(CacheKey, FoldsBytesByCrc24) {
  CacheKey key;
  key.AddBytes("abc");
  EXPECT_EQ(key.sum, 0xBA1C7Bu);
  EXPECT_EQ(key.flags, CacheKey::ValueBit);
  CacheKey check;
  check.AddBytes("123456789");
  EXPECT_EQ(check.sum, 0x21CF02u);
  // Adding an empty text is not a no-op: the sum becomes the start value of CRC-24, so the key
  // differs from one to which nothing was added.
  CacheKey empty;
  empty.AddBytes("");
  EXPECT_EQ(empty.sum, 0xB704CEu);
}

TEST(CacheKey, MixAndMergeWrap) {
  CacheKey a{0xFFFFFFF0u, 0x1};
  CacheKey b{0x20, 0x80000004u};
  // Sums are added and wrap at 32 bits, 0xFFFFFFF0 + 0x20 leaving 0x10, while flags are united by
  // OR. MixInteger multiplies by 17 before it adds, 16 * 17 + 3 = 275, so the order of mixed
  // values matters.
  a.Merge(b);
  EXPECT_EQ(a.sum, 0x10u);
  EXPECT_EQ(a.flags, 0x80000005u);
  a.MixInteger(3);
  EXPECT_EQ(a.sum, 0x10u * 17 + 3);
  a.Clear();
  EXPECT_EQ(a.sum, 0u);
  EXPECT_EQ(a.flags, 0u);
}

int zoneValue = 0;
void FoldZone(CacheKey& key) { key.MixInteger(static_cast<std::uint32_t>(zoneValue)); }
void FoldNothing(CacheKey&) {}
void FoldBytes(CacheKey& key) { key.AddBytes("late"); }

TEST(GlobalDependencies, IndexedByNameAndFoldedIntoStamps) {
  RegistrationBlock<GlobalDependencyBlockSize> blocks[3];
  GlobalDependency* zone = RegisterGlobalDependency(&blocks[0], sizeof blocks[0], "TimeZoneDependency", FoldZone);
  GlobalDependency* computer = RegisterGlobalDependency(&blocks[1], sizeof blocks[1], "ComputerID", FoldNothing);
  // Indexes follow the order of names, not of registration: ComputerID sorts first and gets 0
  // although it came second.
  EXPECT_EQ(GlobalDependencies::Get(0), computer);
  EXPECT_EQ(GlobalDependencies::Get(1), zone);
  EXPECT_EQ(GlobalDependencies::Get(2), nullptr);

  CacheKey key;
  key.AddGlobalDependency(*zone);
  // Index 1 gives bit 1. The sum stays 0 because the value is not folded yet, which lets the
  // stamps below follow a later change of zoneValue.
  EXPECT_EQ(key.flags, 1u << 1);
  EXPECT_EQ(key.sum, 0u);

  // A stamp changes with the dependency's value and with the week; within one week it holds.
  constexpr std::int64_t Week = 604800000000LL;
  const std::int64_t now = 3 * Week;
  const std::uint32_t stamp = CacheKey::StampAt(key.flags, key.sum, now);
  EXPECT_EQ(CacheKey::StampAt(key.flags, key.sum, now), stamp);
  zoneValue = 3600;
  EXPECT_NE(CacheKey::StampAt(key.flags, key.sum, now), stamp);
  // The phase below is folded from the value 0, so the stamps compared there must see 0 as well.
  zoneValue = 0;
  // The week boundary of this key's phase.
  CacheKey scratch;
  // The low ten bits of the folded value and name move the week's boundary in steps of 1/1024
  // week: 512 would put it at 3.5 weeks instead of 4. Crossing it raises the stamp by exactly one.
  FoldZone(scratch);
  scratch.AddBytes("TimeZoneDependency");
  const std::int64_t phase = static_cast<std::int64_t>(scratch.sum & 0x3FF) * Week / 1024;
  const std::int64_t boundary = 4 * Week - phase;
  EXPECT_EQ(CacheKey::StampAt(key.flags, key.sum, boundary - 1) + 1, CacheKey::StampAt(key.flags, key.sum, boundary));

  // An unknown bit adds nothing.
  EXPECT_EQ(CacheKey::StampAt(1u << 20, 7, 0), 7u);

  UnregisterGlobalDependency(zone);
  EXPECT_EQ(GlobalDependencies::Get(0), computer);
  EXPECT_EQ(GlobalDependencies::Get(1), nullptr);
  UnregisterGlobalDependency(computer);
  EXPECT_THROW(RegisterGlobalDependency(&blocks[2], 15, "X", FoldNothing), GlobalDependencyRegistrationBlockTooSmall);
  EXPECT_THROW(RegisterGlobalDependency(nullptr, 128, "X", FoldNothing), GlobalDependencyRegistrationBlockTooSmall);
}

TEST(GlobalDependencies, IndexesAbove30FoldTheirValueDirectly) {
  std::vector<RegistrationBlock<GlobalDependencyBlockSize>> blocks(32);
  std::vector<std::string> names;
  // The names are complete before the first c_str() is taken, so growth of the vector cannot move
  // them. Their last characters ascend from 'A', which makes the sorted index equal to i.
  for (int i = 0; i < 32; ++i) names.push_back("Dependency" + std::string(1, static_cast<char>('A' + i)));
  std::vector<GlobalDependency*> records;
  for (int i = 0; i < 32; ++i) {
    records.push_back(RegisterGlobalDependency(&blocks[i], sizeof blocks[i], names[i].c_str(), i == 31 ? FoldBytes : FoldNothing));
  }
  CacheKey key;
  key.AddGlobalDependency(*records[30]);
  EXPECT_EQ(key.flags, 1u << 30);
  // Index 30 is the last with a bit of its own. For 31 the value is folded into the sum
  // immediately and marked by ValueBit.
  key.AddGlobalDependency(*records[31]);
  EXPECT_EQ(key.flags, (1u << 30) | CacheKey::ValueBit);
  CacheKey late;
  late.AddBytes("late");
  EXPECT_EQ(key.sum, late.sum);
  for (GlobalDependency* r : records) UnregisterGlobalDependency(r);
}

TEST(EvaluationPath, WriterAndReader) {
  std::uint32_t word = 0;
  PathWriter writer(&word);
  writer.Append(true);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(writer.Count(), 1u);
  // Decisions are shifted in from the right: 1, 1, 0 make 0b110 = 6, and the reader returns them
  // starting at the highest set bit.
  writer.Append(true);
  writer.Append(false);
  EXPECT_EQ(word, 6u);
  EXPECT_EQ(writer.Count(), 3u);

  std::uint32_t read = 6;
  PathReader reader(&read);
  EXPECT_TRUE(reader.Take());
  EXPECT_TRUE(reader.Take());
  EXPECT_FALSE(reader.Take());

  std::uint32_t recorded = 0b1101;  // decisions 1, 0, 1
  std::uint32_t again = 0b1101;
  PathReader expected(&recorded);
  expected.Take();
  PathWriter(&again).CheckAgainst(expected);
  // Differs from the recorded word in the last decision alone, so the comparison has to reach the
  // end of the path.
  std::uint32_t other = 0b1100;
  std::uint32_t recordedAgain = 0b1101;
  PathReader expectedAgain(&recordedAgain);
  expectedAgain.Take();
  EXPECT_THROW(PathWriter(&other).CheckAgainst(expectedAgain), EvaluationPathsDontMatch);
}

TEST(EvaluationPath, RecordStates) {
  EXPECT_TRUE(EvaluationPath{}.IsCurrent(nullptr));
  EXPECT_FALSE(EvaluationPath::Unusable().IsCurrent(nullptr));
  EXPECT_FALSE((EvaluationPath{1, 5, CacheKey::ValueBit, 0}.IsCurrent(nullptr)));
  // A key of no dependencies is current while its weekly stamp holds.
  EvaluationPath path{1, 42, 0, 0};
  path.stamp = CacheKey::Stamp(path.keyFlags, path.keySum);
  EXPECT_TRUE(path.IsCurrent(nullptr));
  // The stored stamp was made for the sum 42; the one computed for 554 no longer equals it.
  path.keySum = 42 + 512;
  EXPECT_FALSE(path.IsCurrent(nullptr));
}

}  // namespace
