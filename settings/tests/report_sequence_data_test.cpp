/*
 * Checks how ReportSequenceData turns names into keys and loads, marks and saves its map from key
 * to sequence number. Header and Entry build the file bytes independently of the class, so
 * hand-made input and saved output are held to the same layout. Load problems show up as debug
 * messages, so a capture must be in place before the object that loads is constructed.
 */
#include "settings/report_sequence_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file_error.h"
#include "settings/debug_messages.h"
#include "settings/tests/settings_test_support.h"

namespace {

// The hook has no captures, so the list it fills must be reachable without an object.
std::vector<std::string>& Messages() {
  static std::vector<std::string> messages;
  return messages;
}

// Collects the debug messages emitted while it lives.
struct MessageCapture {
  MessageCapture() {
    Messages().clear();
    DebugMessages::Install([](UText message) { Messages().push_back(message.ToStdString()); });
  }
  // Removes the hook instead of restoring an earlier one, so captures must not be nested.
  ~MessageCapture() { DebugMessages::Install(nullptr); }
};

// Directory entries come in no fixed order, so the result can be compared directly only while a
// single name is expected.
std::vector<std::string> FolderNames(const TestFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
  return names;
}

// Writes the highest byte first: 19 in 4 bytes becomes 00 00 00 13 in hex. Bits above the given
// width are dropped.
std::string BigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The length 19 covers the 18 letters of the name and its zero byte, which is added separately
// because a literal would end at it. In all the header has 1+4+1+18+1+4 = 29 bytes.
std::string Header(std::uint32_t count) {
  return std::string("[") + BigEndian(19, 4) + "]ReportSequenceList" + std::string(1, '\0') + BigEndian(count, 4);
}

std::string Entry(std::uint64_t key, std::uint32_t sequence) { return BigEndian(key, 8) + BigEndian(sequence, 4); }

}  // namespace

// Names without a number in the right place share key 0, so that key cannot tell them apart.
TEST(ReportSequenceData, KeysComeFromTheDigitsAfterTwoUnderscores) {
  const struct {
    const char* name;
    std::uint64_t key;
  } cases[] = {
      {"__12", 12},          {"__12abc", 12}, {"__", 0},     {"_", 0},     {"", 0},
      {"x__12", 0},          {"_12", 0},      {"__0007", 7}, {"__a12", 0},
      {"__18446744073709551616", 0},  // wraps modulo 2^64
      {"__18446744073709551617", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportSequenceData::KeyFromName(c.name), c.key) << c.name;
}

TEST(ReportSequenceData, AMissingFileLoadsEmptyAndSaysSo) {
  TestFolder folder;
  MessageCapture capture;
  ReportSequenceData data(FileLocation(folder.At("/ReportSequenceData")));
  EXPECT_TRUE(data.Entries().empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "ReportSequenceData load error");
}

TEST(ReportSequenceData, AShortFileKeepsTheCompleteEntries) {
  TestFolder folder;
  const std::string path = folder.At("/ReportSequenceData");
  // The third entry has 7 of its 12 bytes, too few even for its key, so two entries remain and one
  // message is sent.
  WriteFileStamped(path, Header(3) + Entry(5, 50) + Entry(9, 90) + Entry(11, 110).substr(0, 7));
  MessageCapture capture;
  ReportSequenceData data{FileLocation(path)};
  ASSERT_EQ(data.Entries().size(), 2u);
  EXPECT_EQ(data.Entries().at(5).sequence, 50u);
  EXPECT_EQ(data.Entries().at(9).sequence, 90u);
  EXPECT_EQ(Messages().size(), 1u);
}

TEST(ReportSequenceData, LoadSkipsKeyZeroAndKeepsTheFirstOfARepeatedKey) {
  TestFolder folder;
  const std::string path = folder.At("/ReportSequenceData");
  // The count includes the entries that loading skips. Skipping them is no load error, hence no
  // message.
  WriteFileStamped(path, Header(3) + Entry(0, 1) + Entry(7, 70) + Entry(7, 71));
  MessageCapture capture;
  ReportSequenceData data{FileLocation(path)};
  ASSERT_EQ(data.Entries().size(), 1u);
  EXPECT_EQ(data.Entries().at(7).sequence, 70u);
  EXPECT_FALSE(data.Entries().at(7).marked);
  EXPECT_TRUE(Messages().empty());
}

TEST(ReportSequenceData, AWrongHeaderLoadsNothing) {
  TestFolder folder;
  const std::string path = folder.At("/ReportSequenceData");
  std::string bytes = Header(1) + Entry(4, 40);
  // The name starts at index 6, after two brackets and four length bytes, so index 10 is the 'r'
  // in Report. Length and count stay correct and only the name differs.
  bytes[10] = 'X';
  WriteFileStamped(path, bytes);
  MessageCapture capture;
  ReportSequenceData data{FileLocation(path)};
  EXPECT_TRUE(data.Entries().empty());
  EXPECT_EQ(Messages().size(), 1u);
}

TEST(ReportSequenceData, UpToDateComparesAndMarksExistingEntriesOnly) {
  TestFolder folder;
  const std::string path = folder.At("/ReportSequenceData");
  WriteFileStamped(path, Header(2) + Entry(12, 5) + Entry(13, 4));
  ReportSequenceData data{FileLocation(path)};
  // An unknown key counts as up to date whatever the number, and asking about it adds no entry.
  EXPECT_TRUE(data.IsUpToDate("__99", 1000));
  EXPECT_EQ(data.Entries().count(99), 0u);
  EXPECT_TRUE(data.IsUpToDate("__12", 5));
  EXPECT_TRUE(data.Entries().at(12).marked);
  // Stored 4 is behind 5, yet the entry gets its mark: the mark says it was asked about, not that
  // it was current.
  EXPECT_FALSE(data.IsUpToDate("__13", 5));
  EXPECT_TRUE(data.Entries().at(13).marked);
  EXPECT_TRUE(data.IsUpToDate("__13", 4));
}

TEST(ReportSequenceData, ARunKeepsTheRecordedEntriesAndSavesFiftyThreeBytes) {
  TestFolder folder;
  const std::string path = folder.At("/ReportSequenceData");
  WriteFileStamped(path, Header(3) + Entry(1, 10) + Entry(2, 20) + Entry(3, 30));
  ReportSequenceData data{FileLocation(path)};
  // The order matters: with the marks cleared, erasing before recording would empty the map. Here
  // 1 and 2 go, 3 is updated and 40 is added.
  data.ClearMarks();
  data.Record("__3", 31);
  data.Record("__0040", 400);
  data.EraseUnmarked();
  ASSERT_EQ(data.Entries().size(), 2u);
  data.Save();
  const std::string saved = ReadWhole(path);
  EXPECT_EQ(saved.size(), 53u);
  EXPECT_EQ(saved, Header(2) + Entry(3, 31) + Entry(40, 400));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"ReportSequenceData"}) << "nothing is left beside it";

  ReportSequenceData reloaded{FileLocation(path)};
  EXPECT_EQ(reloaded.Entries().size(), 2u);
  EXPECT_EQ(reloaded.Entries().at(40).sequence, 400u);
}

TEST(ReportSequenceData, KeyZeroIsSavedButDroppedOnTheNextLoad) {
  TestFolder folder;
  const std::string path = folder.At("/ReportSequenceData");
  ReportSequenceData data{FileLocation(path)};
  // This name has no number, so it is recorded under key 0. Save writes and counts that entry, but
  // the next load drops it.
  data.Record("plain", 3);
  data.Record("__5", 6);
  data.Save();
  EXPECT_EQ(ReadWhole(path), Header(2) + Entry(0, 3) + Entry(5, 6));
  ReportSequenceData reloaded{FileLocation(path)};
  EXPECT_EQ(reloaded.Entries().size(), 1u);
  EXPECT_EQ(reloaded.Entries().count(0), 0u);
}

TEST(ReportSequenceData, AFailedSaveKeepsThePreviousFile) {
  TestFolder folder;
  const std::string path = folder.At("/ReportSequenceData");
  const std::string before = Header(1) + Entry(8, 80);
  WriteFileStamped(path, before);
  ReportSequenceData data{FileLocation(path)};
  data.Record("__9", 90);
  // The file size limit and the ignored signal apply to a whole process, so a child takes them on
  // and the parent can go on writing files.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // A file size limit makes the save fail, even for root.
    std::signal(SIGXFSZ, SIG_IGN);
    // Eight bytes don't hold even the 29-byte header. With the signal ignored, the write fails
    // with an error instead of ending the child.
    const rlimit limit{8, 8};
    // _exit skips the exit handlers and stream buffers inherited from the parent. Code 0 means
    // Save answered false, 1 that it answered true, 90 that the limit could not be set.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
    // Told once by the door, and answered false: the map is held in memory.
    ::_exit(data.Save() ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save answered that it saved";
  EXPECT_EQ(ReadWhole(path), before);
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"ReportSequenceData"});
}
