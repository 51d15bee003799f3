#include "sites/content/notation_record.h"

#include <gtest/gtest.h>

#include <string>

#include "sites/content/tests/content_test_support.h"
#include "testsupport/peer.h"

namespace {

using ContentTests::SampleRecord;

// The 104-byte form as Python packs it from the record's fields: the four main times as
// whole seconds, the action times in microseconds.
std::string PythonStored(const NotationRecord& r) {
  std::string arguments;
  auto add = [&](auto value) { arguments += " " + std::to_string(value); };
  add(r.flags), add(r.rangeStart), add(r.rangeEnd), add(r.parentDistance), add(r.itemId);
  add(r.relevantSince), add(r.hiddenSince), add(r.changeTime), add(r.timestamp), add(r.reportMark);
  add(r.actionState), add(r.actionByte1), add(r.actionByte2);
  for (const auto counter : r.actionCounters) add(counter);
  add(r.actionWord);
  for (const auto time : r.actionTimes) add(time);
  add(r.actionWords2[0]), add(r.actionWords2[1]);
  return TestPeer::Run(
      "python3 -c \"import struct,sys\n"
      "v=[int(a) for a in sys.argv[1:]]\n"
      "sec=lambda t:(t//1000000)&0xffffffff\n"
      "out=struct.pack('>4IQ6IHBB4HI4q2I',*(v[0:5]+[sec(t) for t in v[5:9]]+[v[9],0]+v[10:]))\n"
      "sys.stdout.buffer.write(out)\"" +
      arguments);
}

}  // namespace

TEST(StoredNotation, BytesArePythonsPackOfTheFields) {
  for (const NotationRecord& record : {SampleRecord(0, 1, 2), SampleRecord(7, 0x10203040, 0xFFFFFFFF, 3)}) {
    const StoredNotation stored = record.ToStored();
    EXPECT_EQ(TestPeer::Hex(stored.Bytes().ToStdString()), TestPeer::Hex(PythonStored(record)));

    NotationRecord back;
    back.FromStored(stored);
    EXPECT_EQ(back.itemId, record.itemId);
    EXPECT_EQ(back.relevantSince, record.relevantSince / 1000000 * 1000000) << "cut to whole seconds";
    EXPECT_EQ(back.changeTime, record.changeTime / 1000000 * 1000000);
    EXPECT_NE(back.changeTime, record.changeTime);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.actionTimes[i], record.actionTimes[i]) << "to the microsecond";
    EXPECT_EQ(back.actionWords2[1], record.actionWords2[1]);
    EXPECT_EQ(back.ToStored().bytes, stored.bytes);
  }
}

TEST(StoredNotation, RangesAreCheckedOnlyWhenTheWholeRecordIsTaken) {
  struct Case {
    std::uint32_t start, end;
    bool valid;
  } cases[] = {{0, 0, false}, {5, 5, false}, {9, 5, false}, {4, 5, true}, {0, 0xFFFFFFFF, true}};
  for (const Case& c : cases) {
    const StoredNotation stored = SampleRecord(1, c.start, c.end).ToStored();
    NotationRecord record = SampleRecord(2, 100, 200, 4);
    if (c.valid) {
      EXPECT_NO_THROW(record.FromStored(stored)) << c.start << " " << c.end;
      EXPECT_EQ(record.rangeStart, c.start);
    } else {
      EXPECT_THROW(record.FromStored(stored), InvalidNotation) << c.start << " " << c.end;
    }
    // Carrying a notation over keeps the new range, parent and id whatever the old range.
    NotationRecord merged = SampleRecord(2, 100, 200, 4);
    merged.MergeStored(stored);
    EXPECT_EQ(merged.rangeStart, 100u);
    EXPECT_EQ(merged.parentDistance, 4u);
    EXPECT_EQ(merged.itemId, 0x102u);
    EXPECT_EQ(merged.reportMark, 0x01020305u);
  }
}

TEST(StoredNotation, RelevanceAndDeletionChangeTheirFields) {
  NotationRecord record = SampleRecord(0, 1, 2);
  record.flags = NotationFlags::Read;
  record.actionState = 0xFFFF;
  record.actionByte1 = 7;
  record.SetRelevantState(true);
  EXPECT_EQ(record.flags, NotationFlags::Relevant | NotationFlags::HasBeenRelevant);
  EXPECT_EQ(record.actionState, 0x74FF);
  EXPECT_EQ(record.actionByte1, 0);
  EXPECT_EQ(record.actionCounters[1], 0);
  EXPECT_EQ(record.actionCounters[0], 0x100);
  EXPECT_EQ(record.actionTimes[2] | record.actionTimes[3], 0);
  EXPECT_GE(record.relevantSince, NotationNow() - 2000000);

  record.hiddenSince = 0;
  record.SetRelevantState(false);
  EXPECT_EQ(record.flags, NotationFlags::HasBeenRelevant);
  EXPECT_GT(record.hiddenSince, 0);
  record.SetDeletedState(true);
  EXPECT_TRUE(record.flags & NotationFlags::Deleted);
  record.SetDeletedState(false);
  EXPECT_EQ(record.hiddenSince, 0);
  EXPECT_FALSE(record.flags & NotationFlags::Deleted);

  NotationRecord kept = SampleRecord(0, 1, 2);
  kept.actionByte1 = 8;
  kept.SetRelevantState(true);
  EXPECT_EQ(kept.actionByte1, 8);
}

TEST(StoredNotation, CheckRefusesBadRecordsAndReportsItsIndications) {
  struct Case {
    const char* name;
    void (*edit)(NotationRecord&);
    std::size_t length;
    bool valid, early = false, actionData = false, longId = false;
  } cases[] = {
      {"a sound record", [](NotationRecord&) {}, 104, true, false, false, false},
      {"parent distance at the count", [](NotationRecord& r) { r.parentDistance = 3; }, 104, false},
      {"start above end", [](NotationRecord& r) { r.rangeStart = 9, r.rangeEnd = 8; }, 104, false},
      {"start equal to end passes", [](NotationRecord& r) { r.rangeEnd = r.rangeStart; }, 104, true},
      {"an early main time", [](NotationRecord& r) { r.hiddenSince = 883007999ll * 1000000; }, 104, true, true},
      {"an early action time", [](NotationRecord& r) { r.actionTimes[3] = 5000000; }, 104, true, true},
      {"action data without 0x10",
       [](NotationRecord& r) {
         r.actionState = 1;
         r.actionCounters[2] = 1;
       },
       104, true, false, true},
      {"words 2-3 count in the long form",
       [](NotationRecord& r) {
         r.actionState = 1;
         r.actionWords2[0] = 1;
       },
       104, true, false, true},
      {"but not in the short form",
       [](NotationRecord& r) {
         r.actionState = 1;
         r.actionWords2[0] = 1;
       },
       96, true, false, false},
      {"a long id", [](NotationRecord& r) { r.itemId = 1ull << 32; }, 104, true, false, false, true},
  };
  for (const Case& c : cases) {
    NotationRecord record;
    record.Init(77, 0, 5, 8, 2);
    record.changeTime = 1700000000ll * 1000000;
    c.edit(record);
    const StoredNotation stored = record.ToStored();
    StoredRecordIndications indications;
    if (!c.valid) {
      EXPECT_THROW(CheckStoredNotation(stored.bytes.data(), c.length, 3, indications), NotationBufferError) << c.name;
      continue;
    }
    CheckStoredNotation(stored.bytes.data(), c.length, 3, indications);
    EXPECT_EQ(indications.earlyTime, c.early) << c.name;
    EXPECT_EQ(indications.actionDataWithoutState, c.actionData) << c.name;
    EXPECT_EQ(indications.longId, c.longId) << c.name;
  }
}
