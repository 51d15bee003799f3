// The agent's retry log lines, heard from real retried operations, and the unique scratch
// names in the storage folder with their removal.
#include "platform/files/client_file_retry_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/file_operations.h"
#include "platform/files/pending_files.h"
#include "platform/files/storage_locations.h"
#include "platform/files/tests/test_root.h"
#include "platform/system_paths.h"

namespace {

// Kept at namespace scope because the writer is a plain function, which cannot capture the
// fixture. SetUp empties it, so a test counts only its own lines.
std::vector<std::string> heardLines;

void Hear(UText line) { heardLines.push_back(line.ToStdString()); }

class RetryLogLines : public FileTests::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    heardLines.clear();
    ClientFileRetryLog::InstallLineWriter(&Hear);
  }
  void TearDown() override {
    // Takes Hear out again, so that lines from later tests do not land in heardLines.
    ClientFileRetryLog::InstallLineWriter(nullptr);
    ScratchTest::TearDown();
  }
};

}  // namespace

TEST_F(RetryLogLines, NameTheAttemptOperationAndLocations) {
  DefaultFileRetryLog().RetryWarning("CopyFile", At("a"), nullptr, 3);
  const FileLocation second = At("b c");
  // The second location is passed by pointer: with null, as above, the line names one location,
  // otherwise both, parted by a comma. The blank in "b c" is printed as it is.
  DefaultFileRetryLog().RetryError("ForceMoveFile", At("a"), &second, 9);
  ASSERT_EQ(heardLines.size(), 2u);
  EXPECT_EQ(heardLines[0], "Retry warning, attempt 3 succeeded for CopyFile (" + Path("a") + ")");
  EXPECT_EQ(heardLines[1], "Retry error, attempt 9 failed for ForceMoveFile (" + Path("a") + ", " + Path("b c") + ")");
}

TEST_F(RetryLogLines, LateSuccessOfACopyNamesBothLocations) {
  FileTests::WriteFile(Path("source"), "bytes");
  FileTests::PauseRecorder pauses;
  // The destination's folder appears while the copy waits for its second attempt.
  pauses.hook = [this](std::size_t) { std::filesystem::create_directories(Path("later")); };
  ForceCopyFile(At("source"), At("later/copy"), DefaultFileRetryLog());
  EXPECT_EQ(FileTests::ReadFile(Path("later/copy")), "bytes");
  // The first attempt fails because the folder "later" is not there yet, and the second succeeds.
  // Only the outcome is logged, as a warning with the number of the attempt that worked.
  ASSERT_EQ(heardLines.size(), 1u);
  EXPECT_EQ(heardLines[0],
            "Retry warning, attempt 2 succeeded for ForceCopyFile (" + Path("source") + ", " + Path("later/copy") + ")");
}

TEST_F(RetryLogLines, FinalFailureNamesOneLocation) {
  FileTests::PauseRecorder pauses;
  // The folder "missing" never appears, so each attempt fails. The error reaches the caller after
  // the ninth, and the log has one line for the whole operation, not one for each attempt.
  EXPECT_THROW(DeleteFile(At("missing/file"), DefaultFileRetryLog()), FileIOError);
  ASSERT_EQ(heardLines.size(), 1u);
  EXPECT_EQ(heardLines[0], "Retry error, attempt 9 failed for DeleteFile (" + Path("missing/file") + ")");
}

TEST_F(RetryLogLines, UniqueNamesDifferAndStartEmpty) {
  StorageLocations::SetStorageLocation(FileLocation(dir));
  // Shares the prefix but has no number after it; the names made below must still be the prefix
  // followed by digits.
  FileTests::WriteFile(Path("__probe_leftover"), "old");
  const FileLocation first = MakeUniqueDownloadName("probe");
  const FileLocation second = MakeUniqueDownloadName("probe");
  EXPECT_NE(first.Text(), second.Text());
  for (const FileLocation* name : {&first, &second}) {
    EXPECT_EQ(name->Parent().Text(), dir);
    EXPECT_EQ(name->Text().rfind(dir + "/__probe", 0), 0u) << name->Text();
    EXPECT_FALSE(FileTests::PathExists(name->Text()));
  }
  // Whatever an earlier process left under the next name is removed first.
  const std::string numberText = first.Text().substr((dir + "/__probe").size());
  // The number goes up by one with each name made: if first ended in 4, second ended in 5 and the
  // next will end in 6. Another call in between would make this guess wrong.
  const std::string next = dir + "/__probe" + std::to_string(std::stoull(numberText) + 2);
  FileTests::WriteFile(next, "left by an earlier run");
  EXPECT_EQ(MakeUniqueDownloadName("probe").Text(), next);
  EXPECT_FALSE(FileTests::PathExists(next));
}

TEST_F(RetryLogLines, PendingFileGoesWithItsHolder) {
  StorageLocations::SetStorageLocation(FileLocation(dir));
  std::string kept;
  {
    PendingFileRecord record(MakeUniqueDownloadName("request"));
    kept = record.Location().Text();
    FileTests::WriteFile(kept, "posted");
    // The move hands over the duty to remove the file. The source is left with an empty location,
    // so the file lasts until the end of the block, when moved goes.
    PendingFileRecord moved(std::move(record));
    EXPECT_TRUE(record.Location().IsEmpty());
    EXPECT_TRUE(FileTests::PathExists(kept));
  }
  EXPECT_FALSE(FileTests::PathExists(kept));
  // The record is made before anything stands at its location. Release looks at the disk when it
  // is called, and removes an empty folder as well as a file.
  PendingFileRecord folder(At("scratch"));
  std::filesystem::create_directories(Path("scratch"));
  folder.Release();
  EXPECT_FALSE(FileTests::PathExists(Path("scratch")));
  folder.Release();  // nothing left: nothing happens
  EXPECT_TRUE(heardLines.empty());
}

TEST_F(RetryLogLines, PendingFileThatCannotGoIsReported) {
  std::filesystem::create_directories(Path("full/inside"));
  {
    // The removal happens as the record is destroyed at the end of this block. It fails because
    // "full" is not empty, and the failure comes out as a log line, not as an exception.
    PendingFileRecord record(At("full"));
  }
  // The holder is gone; the folder that still holds something stays, and the log says so.
  EXPECT_TRUE(FileTests::PathExists(Path("full/inside")));
  ASSERT_EQ(heardLines.size(), 1u);
  // Attempt 1 in the line shows that this removal is not retried.
  EXPECT_EQ(heardLines[0], "Retry error, attempt 1 failed for ForceNonexistence (" + Path("full") + ")");
}
