// The upload manager against tests/upload_relay.py on 127.0.0.1, a stand-in for the relay's
// upload end that keeps the partial files and answers with the result header. Each test holds
// the worker paused and steps the manager itself, except where the worker's own thread runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/client/tests/request_peers.h"
#include "http/client/upload_manager.h"
#include "http/client/upload_settings.h"
#include "platform/files/storage_locations.h"
#include "platform/tests/wait_until.h"
#include "settings/client_settings.h"
#include "settings/tests/process_root.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

using RequestPeers::Folder;
using RequestPeers::Quote;
using RequestPeers::ReadFile;
using RequestPeers::WriteFile;

class RecordingLog : public UploadManagerLog {
 public:
  void Report(UText line) override { Add(reports_, line); }
  void ReportDiagnostic(UText line) override { Add(diagnostics_, line); }
  std::vector<std::string> Reports() { return Copy(reports_); }
  std::vector<std::string> Diagnostics() { return Copy(diagnostics_); }

 private:
  void Add(std::vector<std::string>& lines, UText line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.push_back(line.ToStdString());
  }
  std::vector<std::string> Copy(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines;
  }
  std::mutex mutex_;
  std::vector<std::string> reports_;
  std::vector<std::string> diagnostics_;
};

std::string Sha256Hex(const std::string& path) {
  return TestPeer::Run("sha256sum " + Quote(path) + " | cut -c1-64 | tr -d '\\n'");
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class UploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StorageLocations::SetStorageLocation(FileLocation(ProcessRoot() + "/storage"));
  }

  void SetUp() override {
    upload_ = StorageLocations::NamedFolder().Text() + "/Upload";
    TestPeer::Run("rm -rf " + Quote(upload_) + " && mkdir -p " + Quote(upload_ + "/sha256"));
    TestPeer::Run("mkdir -p " + Quote(scratch_ / "relay"));
    Control("{}");
    relay_ = std::make_unique<TestPeer::HttpPeerProcess>(
        std::string(TVK_SOURCE_DIR) + "/http/client/tests/upload_relay.py",
        std::vector<std::string>{"--folder", scratch_ / "relay", "--control", scratch_ / "control.json", "--log",
                                 scratch_ / "requests.log"});
    ASSERT_TRUE(relay_->Ready());
    manager_ = std::make_unique<UploadManager>(log_, true, FileLocation(scratch_ / "chunk"));
    manager_->SetBaseUrl(UText(BaseUrl()));
  }
  void TearDown() override { manager_.reset(); }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(relay_->Port()); }
  void Control(const std::string& json) { WriteFile(scratch_ / "control.json", json); }
  // A file of the digest folder named by the digest of its bytes, as the archive manager files them.
  std::string AddArchive(const std::string& bytes, const std::string& age = "", const std::string& sub = "sha256") {
    const std::string staging = scratch_ / "staging";
    WriteFile(staging, bytes);
    const std::string name = Sha256Hex(staging);
    const std::string path = upload_ + "/" + sub + "/" + name;
    TestPeer::Run("mv " + Quote(staging) + " " + Quote(path));
    if (!age.empty()) TestPeer::Run("touch -d " + Quote(age) + " " + Quote(path));
    return name;
  }
  std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    std::string all = ReadFile(scratch_ / "requests.log");
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t end = all.find('\n', at);
      lines.push_back(all.substr(at, end - at));
      at = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
  }
  static std::string Field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      return line.substr(at + 1, end - at - 1);
    }
    return line.substr(at, line.find_first_of(",}", at) - at);
  }
  bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }

  Folder scratch_;
  std::string upload_;
  std::unique_ptr<TestPeer::HttpPeerProcess> relay_;
  RecordingLog log_;
  std::unique_ptr<UploadManager> manager_;
};

TEST_F(UploadTest, ChunksAreReassembledByTheRelayAndTheFileIsDeleted) {
  const std::string bytes = TestPeer::Bytes(300000, 7);
  const std::string name = AddArchive(bytes);
  const std::string path = upload_ + "/sha256/" + name;

  EXPECT_GE(manager_->Run(), 1000u);  // the list
  for (int chunk = 0; chunk < 3; ++chunk) {
    EXPECT_EQ(manager_->Run(), 100u) << chunk;
    EXPECT_FALSE(Exists(scratch_ / "chunk")) << chunk;
    EXPECT_FALSE(Exists(scratch_ / "chunk_reponse")) << chunk;
  }
  const std::vector<std::string> requests = Requests();
  const char* ranges[] = {"0,131071,300000", "131072,262143,300000", "262144,299999,300000"};
  const char* lengths[] = {"131072", "131072", "37856"};
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Field(requests[i], "path"),
              "/cgi-bin/qxmastrel/postfile.exe?sha256=" + name + "&range=" + ranges[i]);
    EXPECT_EQ(Field(requests[i], "length"), lengths[i]);
  }
  WriteFile(scratch_ / "original", bytes);
  int status = -1;
  TestPeer::Run("cmp -s " + Quote(scratch_ / "original") + " " + Quote(scratch_ / ("relay/" + name)), &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Exists(path));
  const auto reports = log_.Reports();
  EXPECT_TRUE(Contains(reports, "Starting upload of file '" + name + "' of size 300000"));
  EXPECT_TRUE(Contains(reports, "Successfully uploaded file '" + path + "'"));
  EXPECT_EQ(manager_->GetStatusMessage(), name + ": 300000 of 300000 bytes in 0 seconds");
  EXPECT_TRUE(log_.Diagnostics().empty());
  // The list is spent: the next step builds it again, finds nothing and waits its longest.
  EXPECT_EQ(manager_->Run(), 100000u);
  EXPECT_EQ(manager_->Run(), 100000u);
  EXPECT_EQ(Requests().size(), 3u);
}

// The worker does not look at an empty queue every second: a handed-over archive wakes it, and
// so does a resume after the agent reconfigured it.
TEST_F(UploadTest, TheWorkerWaitsOnAnEmptyQueueUntilWokenOrResumed) {
  const std::string stale = upload_ + "/sha256/_stale";
  WriteFile(stale, "partial");
  TestPeer::Run("touch -d '73 hours ago' " + Quote(stale));
  ASSERT_TRUE(manager_->RequestResume(5));
  // The stale file's removal shows the first list was built, and found nothing to send.
  ASSERT_TRUE(WaitUntil([&] { return !Exists(stale); }));
  const std::string first = AddArchive("handed over");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(Exists(upload_ + "/sha256/" + first));
  EXPECT_TRUE(Requests().empty());
  manager_->Wake();
  EXPECT_TRUE(WaitUntil([&] { return !Exists(upload_ + "/sha256/" + first); }));

  ASSERT_TRUE(manager_->RequestPause(5));
  const std::string second = AddArchive("after a pause");
  ASSERT_TRUE(manager_->RequestResume(5));
  EXPECT_TRUE(WaitUntil([&] { return !Exists(upload_ + "/sha256/" + second); }));
  EXPECT_EQ(ReadFile(scratch_ / ("relay/" + second)), "after a pause");
}

// Lifetimes that do not nest: the newest manager stays named until it ends, and then none is.
TEST_F(UploadTest, OnlyTheCurrentManagerGivesUpItsPlace) {
  auto replacement = std::make_unique<UploadManager>(log_, true, FileLocation());
  EXPECT_EQ(UploadManager::CurrentUploadManager(), replacement.get());
  manager_.reset();
  EXPECT_EQ(UploadManager::CurrentUploadManager(), replacement.get());
  replacement.reset();
  EXPECT_EQ(UploadManager::CurrentUploadManager(), nullptr);
}

TEST_F(UploadTest, AnEmptyFileIsOnePostWithAnEmptyBodyThroughTemporaryFiles) {
  manager_ = std::make_unique<UploadManager>(log_, true, FileLocation());
  manager_->SetBaseUrl(UText(BaseUrl()));
  const std::string name = AddArchive("");
  manager_->Run();
  EXPECT_EQ(manager_->Run(), 100u);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Field(requests[0], "range"), "0,18446744073709551615,0");
  EXPECT_EQ(Field(requests[0], "length"), "0");
  EXPECT_TRUE(Exists(scratch_ / ("relay/" + name)));
  EXPECT_FALSE(Exists(upload_ + "/sha256/" + name));
}

TEST_F(UploadTest, WithoutABaseUrlEveryStepWaitsASecondAndTouchesNothing) {
  manager_->SetBaseUrl(UText(""));
  const std::string name = AddArchive("x", "100 hours ago");
  const std::string stale = upload_ + "/sha256/_partial";
  WriteFile(stale, "y");
  TestPeer::Run("touch -d '100 hours ago' " + Quote(stale));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(manager_->Run(), 1000u);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(Exists(stale));
}

TEST_F(UploadTest, TheChunkSizeFollowsTheServerLimitAndNeverDropsBelow1024) {
  struct Case {
    std::uint32_t limit;
    std::uint32_t setting;
    std::uint64_t expected;
  } cases[] = {{1, 131072, 1024}, {1023, 131072, 1024}, {0, 500, 1024}, {0, 3000, 3000}, {5000, 131072, 5000},
               {70000, 2000, 2000}};
  for (const Case& c : cases) {
    ASSERT_TRUE(manager_->SetChunkSize(c.setting));
    Control("{\"limit\": " + std::to_string(c.limit) + "}");
    TestPeer::Run("rm -f " + Quote(scratch_ / "requests.log"));
    AddArchive(TestPeer::Bytes(200000, c.limit + c.setting));
    manager_->Run();  // the list
    manager_->Run();  // the first chunk brings the limit
    manager_->Run();
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string range = Field(requests[1], "range");
    const std::uint64_t start = std::stoull(range), end = std::stoull(range.substr(range.find(',') + 1));
    EXPECT_EQ(end - start + 1, c.expected) << c.limit << " " << c.setting;
    // Finish the file so the next case starts with a new list.
    Control("{}");
    ASSERT_TRUE(manager_->SetChunkSize(131072));
    manager_->Run();
    while (manager_->Run() == 100u) {
    }
  }
}

TEST_F(UploadTest, RejectedChunksBackOffThenTheNextFileIsTried) {
  const std::string first = AddArchive("first file", "2 hours ago");
  const std::string second = AddArchive("second file", "1 hour ago");
  Control("{\"status\": 500}");
  manager_->Run();
  const unsigned expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (unsigned wait : expected) EXPECT_EQ(manager_->Run(), wait);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 7u);
  for (const auto& r : requests) EXPECT_EQ(Field(r, "value"), first);
  const auto reports = log_.Reports();
  EXPECT_TRUE(Contains(reports, "Error uploading file '" + first + "', restarting in 1 second(s)"));
  EXPECT_TRUE(Contains(reports, "Error uploading file '" + first + "', restarting in 30 second(s)"));
  EXPECT_EQ(reports.back(), "Error uploading file '" + first + "', moving to next file in 30 second(s)");
  EXPECT_EQ(manager_->GetStatusMessage(), "Error: PostHttp function returned HTTP status code 500");
  EXPECT_EQ(log_.Diagnostics().back(), "Error: PostHttp function returned HTTP status code 500");

  // The second file goes in one chunk. A file's first chunk does not end the back-off, so the
  // skipped file, back with the next list, is skipped again at its next failure.
  Control("{}");
  EXPECT_EQ(manager_->Run(), 100u);
  requests = Requests();
  EXPECT_EQ(Field(requests.back(), "value"), second);
  EXPECT_TRUE(Exists(scratch_ / ("relay/" + second)));
  manager_->Run();  // the list again: the skipped file is back
  Control("{\"status\": 503}");
  EXPECT_EQ(manager_->Run(), 30000u);
  EXPECT_EQ(log_.Reports().back(), "Error uploading file '" + first + "', moving to next file in 30 second(s)");
  EXPECT_TRUE(Exists(upload_ + "/sha256/" + first));
}

TEST_F(UploadTest, AFileRejectedAfterItsFirstChunkBacksOffUntilItIsSkipped) {
  const std::string failing = AddArchive(TestPeer::Bytes(3000, 3), "2 hours ago");
  const std::string next = AddArchive("next file", "1 hour ago");
  ASSERT_TRUE(manager_->SetChunkSize(1024));
  manager_->Run();  // the list
  // Each restart's first chunk is taken (the relay keeps it and says where to go on); the
  // second is refused. Only a later chunk taken ends the back-off.
  const unsigned expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (unsigned wait : expected) {
    Control("{}");
    EXPECT_EQ(manager_->Run(), 100u);
    Control("{\"status\": 500}");
    EXPECT_EQ(manager_->Run(), wait);
  }
  EXPECT_EQ(log_.Reports().back(), "Error uploading file '" + failing + "', moving to next file in 30 second(s)");
  Control("{}");
  EXPECT_EQ(manager_->Run(), 100u);
  EXPECT_EQ(Field(Requests().back(), "value"), next);
  EXPECT_TRUE(Exists(scratch_ / ("relay/" + next)));
  EXPECT_FALSE(Exists(upload_ + "/sha256/" + next));
  EXPECT_TRUE(Exists(upload_ + "/sha256/" + failing));
}

TEST_F(UploadTest, TheListTakesTheScannerFolderSkipsWrittenFilesAndDeletesStaleOnes) {
  TestPeer::Run("mkdir -p " + Quote(upload_ + "/sha256/Scanner/sha256") + " " + Quote(upload_ + "/sha256/other") +
                " " + Quote(upload_ + "/sha256/Scanner/other"));
  const std::string top = AddArchive("top", "3 hours ago");
  const std::string scanned = AddArchive("scanned", "2 hours ago", "sha256/Scanner/sha256");
  AddArchive("ignored", "1 hour ago", "sha256/other");
  AddArchive("ignored too", "1 hour ago", "sha256/Scanner/other");
  const std::string stale = upload_ + "/sha256/_stale", young = upload_ + "/sha256/_young";
  WriteFile(stale, "partial");
  WriteFile(young, "partial");
  TestPeer::Run("touch -d '73 hours ago' " + Quote(stale) + " && touch -d '71 hours ago' " + Quote(young));

  manager_->Run();
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(young));
  while (manager_->Run() == 100u) {
  }
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Field(requests[0], "value"), top);  // oldest first
  EXPECT_EQ(Field(requests[1], "name"), "sha256");
  EXPECT_EQ(Field(requests[1], "value"), scanned);
  EXPECT_TRUE(Exists(young));

  // A shorter clean-up period takes the younger one too.
  ASSERT_TRUE(manager_->SetCleanupHours(70));
  manager_->Run();
  EXPECT_FALSE(Exists(young));
}

TEST_F(UploadTest, ThePostUrlAndAnEscapedQuery) {
  const std::string odd = "a&b#c d%";
  WriteFile(upload_ + "/sha256/" + odd, "odd name");
  ASSERT_TRUE(manager_->SetParentUrl(UText("HTTP://127.0.0.1:" + std::to_string(relay_->Port()) + "/alt/post")));
  manager_->SetBaseUrl(UText("http://127.0.0.1:1"));  // not used for an absolute parent
  manager_->Run();
  EXPECT_EQ(manager_->Run(), 100u);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Field(requests[0], "path"), "/alt/post?sha256=a%26b%23c%20d%25&range=0,7,8");
  EXPECT_EQ(Field(requests[0], "value"), odd);  // the relay's query parser gets the name back
  EXPECT_TRUE(Exists(scratch_ / ("relay/" + odd)));
}

struct ResultCase {
  const char* name;
  std::string control;
  bool accepted;
  const char* status;  // the status text, or its start for an accepted chunk
  std::uint64_t nextStart;
};

void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class UploadResultTest : public UploadTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(UploadResultTest, TheAnswerDecidesTheChunk) {
  const ResultCase& c = GetParam();
  const std::string name = AddArchive(TestPeer::Bytes(4000, 3));
  ASSERT_TRUE(manager_->SetChunkSize(1024));
  Control(c.control);
  manager_->Run();
  const unsigned wait = manager_->Run();
  EXPECT_EQ(wait, c.accepted ? 100u : 1000u);
  const std::string status = manager_->GetStatusMessage();
  if (c.accepted) {
    EXPECT_EQ(status.substr(0, name.size() + 2 + std::string(c.status).size()), name + ": " + c.status);
    EXPECT_TRUE(log_.Diagnostics().empty());
  } else {
    EXPECT_EQ(status, c.status);
    ASSERT_FALSE(log_.Diagnostics().empty());
    EXPECT_EQ(log_.Diagnostics().back(), c.status);
  }
  Control("{}");
  manager_->Run();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string range = Field(requests[1], "range");
  EXPECT_EQ(std::stoull(range), c.nextStart);
}

const ResultCase kResultCases[] = {
    {"LowerCasePrefix", "{\"prefix\": \"success=\"}", true, "1024 of 4000", 1024},
    {"CharactersBeforeDigits", "{\"result\": \"Success=x12,y3,z4\"}", true, "12 of 4000", 12},
    {"NoFirstComma", "{\"result\": \"Success=5\"}", false,
     "Error: invalid result header in server response (first comma not found)", 0},
    {"NoSecondComma", "{\"result\": \"Success=5,6\"}", false,
     "Error: invalid result header in server response (second comma not found)", 0},
    {"OtherPrefix", "{\"result\": \"Failure=5,6,7\"}", false,
     "Error: invalid or missing result header in server response", 0},
    {"ShortBody", "{\"body\": \"  \\tQuota exceeded for this client \\r\\n\"}", false,
     "Quota exceeded for this client", 0},
    {"BlankBody", "{\"body\": \" \\r\\n \"}", false, "Error: invalid or missing result header in server response",
     0},
    {"LongBody", "{\"body\": \"" + std::string(600, 'x') + "\"}", false,
     "Error: invalid or missing result header in server response", 0},
    {"NoAnswer", "{\"drop\": true}", false, "Error: PostHttp function returned HTTP status code 0", 0},
    {"NotFound", "{\"status\": 404}", false, "Error: PostHttp function returned HTTP status code 404", 0},
    {"NextBeyondTheFile", "{\"next\": 4001}", false,
     "Error: invalid result header in server response (next offset 4001 outside the file)", 0},
    {"NextNotForward", "{\"next\": 0}", false,
     "Error: invalid result header in server response (next offset 0 outside the file)", 0},
};

INSTANTIATE_TEST_SUITE_P(Answers, UploadResultTest, ::testing::ValuesIn(kResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadTest, ARequestThatCannotBeMadeIsReportedWithItsCode) {
  AddArchive("data");
  manager_->SetBaseUrl(UText("ftp://127.0.0.1"));
  manager_->Run();
  EXPECT_EQ(manager_->Run(), 1000u);
  EXPECT_EQ(manager_->GetStatusMessage(), "Error: PostHttp function returned error code -2");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(UploadTest, PacingFollowsTheSlowerOfTheThrottleAndTheServerRate) {
  struct Case {
    std::uint64_t throttle;
    std::uint64_t serverRate;
    unsigned low, high;  // 4096 bytes at the expected rate, less the post's own time
  } cases[] = {{0, 4096, 100, 100}, {10, 4096, 850, 1000}, {10, 0, 300, 400}, {10, 20000, 300, 400},
               {1000, 0, 100, 100}};
  ASSERT_TRUE(manager_->SetChunkSize(4096));
  for (const Case& c : cases) {
    ASSERT_TRUE(manager_->SetThrottleKBPS(c.throttle));
    Control("{\"rate\": " + std::to_string(c.serverRate) + "}");
    AddArchive(TestPeer::Bytes(4096, static_cast<unsigned>(c.throttle + c.serverRate)));
    manager_->Run();
    const unsigned wait = manager_->Run();
    EXPECT_GE(wait, c.low) << c.throttle << " " << c.serverRate;
    EXPECT_LE(wait, c.high) << c.throttle << " " << c.serverRate;
  }
}

TEST_F(UploadTest, SettingsReachOnlyAPausedManager) {
  ResetAgentConfiguration();
  UploadManager* pointer = manager_.get();
  ConfigureUploadManager(pointer);
  EXPECT_EQ(manager_->ParentUrl(), "/cgi-bin/qxmastrel/postfile.exe");
  EXPECT_EQ(manager_->ChunkSize(), 131072u);
  EXPECT_EQ(manager_->ThrottleKBPS(), 0u);
  EXPECT_EQ(manager_->CleanupHours(), 72u);

  ASSERT_TRUE(ClientSettings::WriteTextSetting(UText("_TVKClient_UploadManager_ParentURL"), UText("/up")));
  ASSERT_TRUE(ClientSettings::WriteTextSetting(UText("_TVKClient_UploadManager_ChunkSize"), UText("4096")));
  ASSERT_TRUE(ClientSettings::WriteTextSetting(UText("_TVKClient_UploadManager_ThrottleKBPS"), UText("12")));
  ASSERT_TRUE(ClientSettings::WriteTextSetting(UText("_TVKClient_UploadManager_CleanupHours"), UText("5")));
  manager_->SetBaseUrl(UText(""));  // the running worker then only waits
  ASSERT_TRUE(manager_->RequestResume(5));
  ConfigureUploadManager(pointer);
  EXPECT_FALSE(manager_->SetChunkSize(1));
  EXPECT_EQ(manager_->ParentUrl(), "/cgi-bin/qxmastrel/postfile.exe");
  EXPECT_EQ(manager_->ChunkSize(), 131072u);

  ASSERT_TRUE(manager_->RequestPause(5));
  ConfigureUploadManager(pointer);
  EXPECT_EQ(manager_->ParentUrl(), "/up");
  EXPECT_EQ(manager_->ChunkSize(), 4096u);
  EXPECT_EQ(manager_->ThrottleKBPS(), 12u);
  EXPECT_EQ(manager_->CleanupHours(), 5u);
}

TEST_F(UploadTest, TheWorkerUploadsOnItsOwnThreadWhileOthersReadTheStatus) {
  EXPECT_EQ(UploadManager::CurrentUploadManager(), manager_.get());
  std::string progress;
  ASSERT_TRUE(CurrentUploadProgress(progress));
  EXPECT_EQ(progress, "No Progress");

  const std::string name = AddArchive(TestPeer::Bytes(300000, 11));
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::string text;
    while (!done) {
      CurrentUploadProgress(text);
      text = manager_->GetStatusMessage();
    }
  });
  ASSERT_TRUE(manager_->RequestResume(5));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (Exists(upload_ + "/sha256/" + name) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done = true;
  reader.join();
  EXPECT_FALSE(Exists(upload_ + "/sha256/" + name));
  ASSERT_TRUE(manager_->RequestPause(5));
  EXPECT_FALSE(UploadManager::ShouldAbortTransfer());
  ASSERT_TRUE(CurrentUploadProgress(progress));
  EXPECT_EQ(progress.rfind(name + ": 300000 of 300000 bytes in ", 0), 0u) << progress;
  EXPECT_EQ(ReadFile(scratch_ / ("relay/" + name)), TestPeer::Bytes(300000, 11));
  manager_.reset();
  EXPECT_EQ(UploadManager::CurrentUploadManager(), nullptr);
  EXPECT_FALSE(CurrentUploadProgress(progress));
}

TEST_F(UploadTest, APauseRequestEndsAPostThatHangs) {
  const std::string name = AddArchive("waiting for the relay");
  Control("{\"hang\": 60}");
  ASSERT_TRUE(manager_->RequestResume(5));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Requests().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(Requests().size(), 1u);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(manager_->RequestPause(10));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  EXPECT_EQ(manager_->GetStatusMessage().rfind("Error: PostHttp function returned error code ", 0), 0u)
      << manager_->GetStatusMessage();
  EXPECT_TRUE(Exists(upload_ + "/sha256/" + name));
}

}  // namespace
