#include "sites/content/notation_file.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sstream>
#include <stdexcept>

#include "data/codecs/checksum_receiver.h"
#include "sites/content/advice_list.h"
#include "sites/content/notation_holder.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/site_database.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace ContentTests;

std::string HexOfRecord(const NotationRecord& record) {
  return TestPeer::Hex(record.ToStored().Bytes().ToStdString());
}

// The complemented CRC-32 (most significant bit first, preset all ones) as Python computes it.
std::uint32_t PythonCheck(const std::string& hex) {
  return static_cast<std::uint32_t>(std::stoul(TestPeer::Run(
      "python3 -c \"import sys\n"
      "c=0xffffffff\n"
      "for b in bytes.fromhex(sys.argv[1]):\n"
      "  c^=b<<24\n"
      "  for _ in range(8): c=((c<<1)^0x04C11DB7)&0xffffffff if c&0x80000000 else (c<<1)&0xffffffff\n"
      "print(c^0xffffffff)\" " +
      hex)));
}

// Stands in for the content-item list: what a restore hands it.
class RecordingTarget : public NotationRestoreTarget {
 public:
  void ReadContentFile(MessageFile& file, NotationHolder& holder) override {
    reads.push_back(file.fileName + (holder.Items().empty() ? " fresh" : " carried"));
  }
  void AppendRestoredItem(MessageFile&, const RestoredItem& item) override { restored.push_back(item); }
  std::vector<std::string> reads;
  std::vector<RestoredItem> restored;
};

class NotationFileTest : public ContentTest {
 protected:
  // Rows of file id 4 in "lab", one per (sequence, SQL value of the blob).
  void InsertRows(const std::vector<std::pair<std::string, std::string>>& rows) {
    SiteDatabase::Shared();
    std::string sql;
    for (const auto& [sequence, blob] : rows)
      sql += "INSERT INTO NOTATION_FILE VALUES ('lab', 4, " + sequence + ", " + blob + ");";
    Sql(sql);
  }
  static std::string Blob(const NotationRecord& record, std::size_t length = kStoredNotationSize) {
    return "X'" + HexOfRecord(record).substr(0, 2 * length) + "'";
  }
};

}  // namespace

TEST_F(NotationFileTest, StoredRowsAreTheFilesRecordsWithTheirCheckValue) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  NotationFile& notations = file.GetNotationFile();
  std::string all;
  for (std::uint32_t i = 0; i < 3; ++i) {
    notations.Write(SampleRecord(i, 10 * i + 1, 10 * i + 5), i);
    all += HexOfRecord(SampleRecord(i, 10 * i + 1, 10 * i + 5));
  }
  EXPECT_EQ(HexOf(file.NotationFileLocation().NativePath()), all);
  InsertRows({{"7", "X'00'"}});  // a stale row goes
  notations.StoreFileInDatabase(4, true);
  EXPECT_TRUE(notations.storedFlag);
  EXPECT_EQ(Sql("SELECT group_concat(Sequence_Number || ':' || lower(hex(NotationBuffer)), ' ') FROM NOTATION_FILE"),
            "0:" + all.substr(0, 208) + " 1:" + all.substr(208, 208) + " 2:" + all.substr(416));
  EXPECT_EQ(file.notationCheckValue, PythonCheck(all));

  // An empty file deletes its rows and writes none; its check value becomes that of no rows, as
  // the site's next load computes it, not one kept from earlier rows.
  MessageFile& empty = AddFile("empty.fxf");
  empty.fileId = 4;
  empty.notationCheckValue = 99;
  empty.GetNotationFile().StoreFileInDatabase(4, false);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM NOTATION_FILE"), "0");
  EXPECT_EQ(empty.notationCheckValue, 0u);  // the complemented preset: no bytes fed
}

TEST_F(NotationFileTest, RowsReadAsRecordsOnlyWhenTheirBlobIsWhole) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  const NotationRecord sound = SampleRecord(3, 5, 9);
  InsertRows({{"0", Blob(sound)}, {"1", Blob(sound, 96)}, {"2", "NULL"}, {"3", Blob(sound, 50)}, {"4", "x''"}});
  NotationFile& notations = file.GetNotationFile();
  notations.inDatabase = true;
  NotationRecord record;
  notations.Read(record, 0);
  EXPECT_EQ(HexOfRecord(record), HexOfRecord(sound));
  CoreTests::UseEventLog(1000);
  for (const std::uint32_t ordinal : {1u, 2u, 3u, 4u, 5u})
    EXPECT_THROW(notations.Read(record, ordinal), MessageFileError) << "zeros fail the range check: " << ordinal;
  EXPECT_NE(CoreTests::ReadFile(CoreTests::TodaysLogPath())
                .find("MFE: Turning DebuggableException into MessageFileError in NotationFile::Read (15InvalidNotation)"),
            std::string::npos);
  EXPECT_NE(CoreTests::ReadFile(CoreTests::EventLogPath())
                .find("NotationFile::Read caught DebuggableException 15InvalidNotation"),
            std::string::npos);
}

TEST_F(NotationFileTest, TheFirstWriteToARestoredFileWritesItsRowsFirst) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  InsertRows({{"0", Blob(SampleRecord(0, 1, 2))}, {"1", Blob(SampleRecord(1, 1, 2))}, {"2", Blob(SampleRecord(2, 1, 2))}});
  NotationFile& notations = file.GetNotationFile();
  notations.inDatabase = true;
  notations.recordCount = 3;
  notations.Write(SampleRecord(9, 3, 4), 1);
  EXPECT_FALSE(notations.inDatabase);
  EXPECT_EQ(HexOf(file.NotationFileLocation().NativePath()),
            HexOfRecord(SampleRecord(0, 1, 2)) + HexOfRecord(SampleRecord(9, 3, 4)) + HexOfRecord(SampleRecord(2, 1, 2)));
  notations.Write(SampleRecord(10, 3, 4), 10);
  EXPECT_EQ(notations.recordCount, 11u);
  EXPECT_EQ(CoreTests::ReadFile(file.NotationFileLocation().NativePath()).size(), 11 * kStoredNotationSize);
}

TEST_F(NotationFileTest, ReadsInABatchTakeTheRowsInOnePassAndTheBatchEndsItsTransaction) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  InsertRows({{"0", Blob(SampleRecord(0, 1, 2))}, {"2", Blob(SampleRecord(2, 3, 4))}, {"3", Blob(SampleRecord(3, 5, 6), 96)}});
  NotationFile& notations = file.GetNotationFile();
  notations.inDatabase = true;
  notations.recordCount = 4;
  sqlite3* connection = SiteDatabase::Shared().Handle();
  NotationRecord record;
  {
    const SiteDatabase::ReadBatch batch;
    const SiteDatabase::ReadBatch inner;
    notations.Read(record, 2);
    EXPECT_EQ(HexOfRecord(record), HexOfRecord(SampleRecord(2, 3, 4)));
    EXPECT_EQ(sqlite3_get_autocommit(connection), 0) << "the reads share one transaction";
    // A row changed by another connection is not seen before the batch ends.
    SiteDatabase::DeleteSiteRows(UText("lab"));
    notations.Read(record, 0);
    EXPECT_EQ(HexOfRecord(record), HexOfRecord(SampleRecord(0, 1, 2)));
    CoreTests::UseEventLog(1000);
    for (const std::uint32_t ordinal : {1u, 3u, 4u, 4000000000u})
      EXPECT_THROW(notations.Read(record, ordinal), MessageFileError) << "missing or short rows read as zeros: " << ordinal;
  }
  EXPECT_NE(sqlite3_get_autocommit(connection), 0);
  EXPECT_THROW(notations.Read(record, 0), MessageFileError) << "after the batch the rows are read afresh";
}

TEST_F(NotationFileTest, ALargeRestoredFileIsWrittenWholeBeforeItsFirstChange) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  SiteDatabase::Shared();
  const std::string sample = HexOfRecord(SampleRecord(0, 1, 2));
  // 6,000 rows: more than one run of the copy to the file.
  Sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) INSERT INTO NOTATION_FILE "
      "SELECT 'lab', 4, i, X'" + sample + "' FROM n;");
  NotationFile& notations = file.GetNotationFile();
  notations.inDatabase = true;
  notations.recordCount = 6000;
  notations.Write(SampleRecord(9, 3, 4), 5000);
  std::string expected;
  for (int i = 0; i < 6000; ++i) expected += i == 5000 ? HexOfRecord(SampleRecord(9, 3, 4)) : sample;
  EXPECT_EQ(HexOf(file.NotationFileLocation().NativePath()), expected);
}

TEST_F(NotationFileTest, RestoreRebuildsItemsFromRowsOrReadsTheFileAgain) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  RecordingTarget target;
  NotationRecord pending = SampleRecord(0, 1, 5);
  pending.actionState = 0x08;
  NotationRecord offer = SampleRecord(1, 6, 9, 1);
  offer.actionState = 0x10;
  offer.flags |= NotationFlags::Offer;
  InsertRows({{"0", Blob(pending)}, {"1", Blob(offer)}});

  ChecksumReceiver crc;
  crc.Begin();
  NotationFile::RestoreNotations(file, crc, 4, target);
  EXPECT_EQ(~crc.crc, PythonCheck(HexOfRecord(pending) + HexOfRecord(offer)));
  ASSERT_EQ(target.restored.size(), 2u);
  EXPECT_TRUE(target.reads.empty());
  EXPECT_EQ(target.restored[1].ordinal, 1u);
  EXPECT_EQ(target.restored[1].rangeStart, 6u);
  EXPECT_EQ(target.restored[1].parentDistance, 1u);
  EXPECT_EQ(target.restored[1].itemId, 0x101u);
  EXPECT_TRUE(target.restored[0].pendingAction && !target.restored[0].openOffer);
  EXPECT_TRUE(!target.restored[1].pendingAction && target.restored[1].openOffer);
  EXPECT_TRUE(file.ExistingNotationFile()->inDatabase);
  EXPECT_FALSE(file.Unlisted());

  // A changed content file is read again with its notations carried over.
  file.date -= 1000000;
  NotationFile::RestoreNotations(file, crc, 4, target);
  EXPECT_EQ(target.reads, std::vector<std::string>{"content.fxf carried"});

  // A row whose parent lies beyond the records fails the check: read again, fresh.
  file.FileInSync(file.StampOnDisk());
  NotationRecord bad = SampleRecord(2, 1, 5, 5);
  Sql("DELETE FROM NOTATION_FILE; INSERT INTO NOTATION_FILE VALUES ('lab', 4, 0, " + Blob(bad) + ")");
  NotationFile::RestoreNotations(file, crc, 4, target);
  EXPECT_EQ(target.reads.back(), "content.fxf fresh");
  EXPECT_NE(CoreTests::ReadFile(CoreTests::TodaysLogPath())
                .find("NotationFile::RestoreNotations bad notation database file " + file.location.DisplayText()),
            std::string::npos);
}

TEST_F(NotationFileTest, ASequenceNumberBeyondThirtyTwoBitsIsOutOfRange) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  InsertRows({{"4294967296", Blob(SampleRecord(0, 1, 2))}});
  RecordingTarget target;
  ChecksumReceiver crc;
  crc.Begin();
  try {
    NotationFile::RestoreNotations(file, crc, 4, target);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "SQLite integer value out of range");
  }
}

TEST_F(NotationFileTest, AtMostEightFilesOfEachKindStayOpen) {
  std::vector<MessageFile*> files;
  for (int i = 0; i < 9; ++i) files.push_back(&AddFile("file" + std::to_string(i) + ".fxf"));
  const std::uint32_t contentBefore = MessageFiles::OpenCount();
  const std::uint32_t notationsBefore = NotationFiles::OpenCount();
  for (MessageFile* file : files) {
    file->Open();
    file->ReleaseUse();
    file->GetNotationFile().Write(SampleRecord(7, 1, 2), 0);
  }
  EXPECT_EQ(MessageFiles::OpenCount() - contentBefore, 8u);
  EXPECT_EQ(NotationFiles::OpenCount() - notationsBefore, 8u);
  EXPECT_FALSE(files[0]->IsOpen()) << "the least recently released one was closed";
  EXPECT_FALSE(files[0]->GetNotationFile().IsOpen());
  EXPECT_TRUE(files[8]->IsOpen());

  NotationRecord record;
  files[0]->GetNotationFile().Read(record, 0);
  EXPECT_EQ(HexOfRecord(record), HexOfRecord(SampleRecord(7, 1, 2)));
  EXPECT_FALSE(files[1]->GetNotationFile().IsOpen());
  files[0]->GetNotationFile().RealClose();
  EXPECT_EQ(NotationFiles::OpenCount() - notationsBefore, 7u);
}

// A notation file the disk refuses (pinned where it stands) is held in
// memory: writes and reads go on, a site save stores what memory holds, and the refusal is told
// once. Until that save the change would not outlive the agent, and the file says so.
TEST_F(NotationFileTest, ANotationFileTheDiskRefusesIsHeldInMemoryAndStoredFromThere) {
  for (const bool openWhenPinned : {false, true}) {
    SCOPED_TRACE(openWhenPinned ? "the file pinned while it is open" : "the file pinned");
    MessageFile& file = AddFile(openWhenPinned ? "open.fxf" : "pinned.fxf");
    file.fileId = 4;
    NotationFile& notations = file.GetNotationFile();
    const std::string path = file.NotationFileLocation().NativePath();
    for (std::uint32_t i = 0; i < 3; ++i) notations.Write(SampleRecord(i, 1, 2), i);
    // An open file's writes are refused on the descriptor it already has.
    if (!openWhenPinned) notations.RealClose();
    const std::string onDisk = CoreTests::ReadFile(path);
    CoreTests::UseEventLog(0);
    TestPeer::ImmutableFile pin(path);
    ASSERT_TRUE(pin.Made()) << "chattr +i is needed here";

    EXPECT_NO_THROW(notations.Write(SampleRecord(9, 3, 4), 1));
    EXPECT_NO_THROW(notations.Write(SampleRecord(8, 3, 4), 3));
    EXPECT_TRUE(notations.HoldsUnsaved());
    NotationRecord record;
    notations.Read(record, 1);
    EXPECT_EQ(HexOfRecord(record), HexOfRecord(SampleRecord(9, 3, 4)));
    notations.Read(record, 3);
    EXPECT_EQ(HexOfRecord(record), HexOfRecord(SampleRecord(8, 3, 4)));
    notations.Read(record, 0);
    EXPECT_EQ(HexOfRecord(record), HexOfRecord(SampleRecord(0, 1, 2))) << "what the file held is kept";
    EXPECT_EQ(CoreTests::ReadFile(path), onDisk) << "the disk is not touched";

    notations.StoreFileInDatabase(4, true);
    EXPECT_FALSE(notations.HoldsUnsaved());
    EXPECT_EQ(Sql("SELECT group_concat(Sequence_Number, ',') FROM NOTATION_FILE WHERE Sequence_Number IN (1, 3)"),
              "1,3");
    EXPECT_EQ(Sql("SELECT lower(hex(NotationBuffer)) FROM NOTATION_FILE WHERE Sequence_Number = 3"),
              HexOfRecord(SampleRecord(8, 3, 4)));
    notations.Write(SampleRecord(7, 3, 4), 3);
    EXPECT_TRUE(notations.HoldsUnsaved());

    const std::string log = CoreTests::ReadFile(CoreTests::TodaysLogPath());
    std::size_t told = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) told += line.find(path) != std::string::npos;
    EXPECT_EQ(told, 0u) << "the row's rule tells the refusal, not the notation file:\n" << log;
    EXPECT_EQ(log.find("MFE:"), std::string::npos) << log;
    Sql("DELETE FROM NOTATION_FILE");
  }
}

TEST_F(NotationFileTest, OneObjectPerNotationLocation) {
  MessageFile& file = AddFile("content.fxf");
  NotationFile& notations = file.GetNotationFile();
  EXPECT_EQ(NotationFile::FindByLocation(file.NotationFileLocation()), &notations);
  EXPECT_THROW(NotationFile(file, file.NotationFileLocation()), NotationFileExists);
  EXPECT_EQ(MessageFile::Create(*site, file.location), nullptr);
  file.DetachNotationFile(false);
  EXPECT_EQ(NotationFile::FindByLocation(file.NotationFileLocation()), nullptr);
  EXPECT_NE(MessageFile::Create(*site, file.location), nullptr);
}

namespace {

class QueueRecorder : public AdviceListHooks {
 public:
  void QueueActionDownloads(AdviceItem&, std::uint32_t index, bool) override { queued.push_back(index); }
  std::vector<std::uint32_t> queued;
};

}  // namespace

// Items rebuilt from rows at start-up hand their stored relevance to the action manager, so the
// actions relevant at the last run are listed before anything is evaluated again.
TEST_F(NotationFileTest, RestoredRelevantActionsReachTheActionManager) {
  QueueRecorder recorder;
  AdviceListHooks::Install(&recorder);
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  AdviceList& list = AdviceList::Instance();
  NotationRecord relevant = SampleRecord(0, 1, 5);
  relevant.actionState = 0x10;
  NotationRecord hidden = SampleRecord(1, 6, 9);
  hidden.flags &= ~NotationFlags::Relevant;
  hidden.actionState = 0x10;
  NotationRecord later = SampleRecord(2, 10, 14);
  later.actionState = 0x10;
  InsertRows({{"0", Blob(relevant)}, {"1", Blob(hidden)}, {"2", Blob(later)}});
  ChecksumReceiver crc;
  crc.Begin();
  NotationFile::RestoreNotations(file, crc, 4, list);
  ASSERT_EQ(list.Count(), 3u);
  const std::uint32_t first = list.Count() - 3;
  EXPECT_EQ(recorder.queued, (std::vector<std::uint32_t>{first, first + 2}));
  AdviceList::DestroyInstance();
  AdviceListHooks::Install(nullptr);
}

// Only an offer still open (offer item, action kind, not accepted) has its notation timestamp
// cleared when it is rebuilt; every other row keeps the stored one.
TEST_F(NotationFileTest, ARestoredOpenOfferStartsWithoutATimestamp) {
  struct Case {
    const char* name;
    std::uint16_t actionState;
    bool offer;
    bool cleared;
  } cases[] = {
      {"open offer", 0x10, true, true},
      {"accepted offer", 0x110, true, false},
      {"action that is no offer", 0x10, false, false},
      {"offer of another kind", 0x08, true, false},
  };
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<std::int64_t> stored;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    NotationRecord record = SampleRecord(i, 10 * i + 1, 10 * i + 5);
    record.actionState = cases[i].actionState;
    if (cases[i].offer) record.flags |= NotationFlags::Offer;
    stored.push_back(record.timestamp);
    rows.emplace_back(std::to_string(i), Blob(record));
  }
  InsertRows(rows);
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t before = list.Count();
  ChecksumReceiver crc;
  crc.Begin();
  NotationFile::RestoreNotations(file, crc, 4, list);
  ASSERT_EQ(list.Count() - before, std::size(cases));
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    ASSERT_NE(stored[i], 0) << cases[i].name;
    NotationHandle handle(list.At(before + i));
    EXPECT_EQ(handle.Get().timestamp, cases[i].cleared ? 0 : stored[i]) << cases[i].name;
  }
  AdviceList::DestroyInstance();
}

// A record held while its file is stored (an action taken saves its site with its notation in
// hand) is stored as it is then; it stays changed, and its release marks the site changed again
// so that the next save stores what its holder changed after this one.
TEST_F(NotationFileTest, AHeldChangedRecordIsStoredAndItsReleaseCallsForTheNextSave) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 4;
  auto items = ItemsOf(file, 2);
  WriteRecords(file, items);
  NotationFile& notations = file.GetNotationFile();
  notations.StoreFileInDatabase(4, true);
  const auto storedMark = [&](int sequence) {
    return Sql("SELECT lower(hex(substr(NotationBuffer, 41, 4))) FROM NOTATION_FILE WHERE Sequence_Number = " +
               std::to_string(sequence));
  };
  ASSERT_EQ(storedMark(1), "00000000");
  site->Save(0);
  ASSERT_FALSE(site->IsChanged());
  {
    NotationHandle handle(*items[1]);
    NotationRecord& record = handle.GetForChange();
    record.reportMark = 0x01020304;
    notations.StoreFileInDatabase(4, true);
    EXPECT_EQ(storedMark(1), "01020304");
    EXPECT_TRUE(record.dirty);
    // The site's save ends with the site unchanged, the record still in hand.
    site->Save(0);
    EXPECT_FALSE(site->IsChanged());
    record.reportMark = 0x05060708;
  }
  EXPECT_TRUE(site->IsChanged());
  notations.StoreFileInDatabase(4, true);
  EXPECT_EQ(storedMark(1), "05060708");
  EXPECT_EQ(storedMark(0), "00000000");
}
