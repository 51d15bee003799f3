// The resumable handler against a ranged python3 server on 127.0.0.1; sha256sum, split and
// curl -C - are the oracles for the files it leaves.
#include "actions/downloads/restartable_handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "actions/downloads/tests/ranged_server.h"
#include "data/system/tests/scratch_tree.h"
#include "platform/files/storage_locations.h"
#include "http/client/request_engine.h"
#include "platform/threads/stop_query.h"
#include "testsupport/peer.h"

using RangedTests::RangedServer;
using RangedTests::ReadAll;
using RangedTests::Sha256Of;

namespace {

constexpr std::size_t kBodySize = 72345;

// The hash file a correct writer leaves for `data`: "hash2.0", zeros to 64, then the
// sha256sum of each complete 10000-byte piece cut by split.
std::string ExpectedHashFile(const ScratchTree& tree, const std::string& data) {
  tree.Write("oracle/data", data);
  const std::string folder = tree.At("oracle");
  const std::string records = TestPeer::Run(
      "cd '" + folder + "' && split -b 10000 -d -a 4 data piece_ && for p in piece_*; do "
      "[ $(stat -c %s $p) -eq 10000 ] && sha256sum $p | cut -c1-64 | tr -d '\\n'; done; rm -f piece_*");
  return std::string("hash2.0") + std::string(57, '\0') + records;
}

std::string Raised(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return typeid(e).name();
  }
  return "";
}

class RestartableDownload : public testing::Test {
 protected:
  void SetUp() override {
    body = TestPeer::Bytes(kBodySize, 7);
    // The tree is the storage folder, the job's folder one of its download area.
    StorageLocations::SetStorageLocation(FileLocation(tree.Path()));
    tree.Write("body", body);
    tree.Folder("__Download/job");
  }
  FileLocation Job() const { return FileLocation(tree.At("__Download/job")); }
  DownloadItem Item(const std::string& url, const std::string& size) const {
    return DownloadItem(UText(url), UText(size), UText(), UText("file.bin"), true, true, 1, false);
  }
  std::string Fetch(HttpRestartableHandler& handler) {
    HttpConnectionSettings settings;
    return Raised([&] { handler.Transfer(settings, 5000000, true); });
  }

  ScratchTree tree;
  std::string body;
};

TEST_F(RestartableDownload, FreshTransferOutcomesByServerAnswer) {
  struct Case {
    const char* plan;
    const char* size;
    const char* raised;
  };
  const Case cases[] = {
      {"range", "72345", ""},
      {"full", "72345", ""},
      {"range", "", ""},
      {"wrongstart", "72345", typeid(HttpRestartableBadRangeSpecifier).name()},
      {"shortend", "72345", typeid(HttpRestartableBadRangeSpecifier).name()},
      {"range", "72344", typeid(HttpRestartableSizeMismatch).name()},
      {"range", "7e", typeid(HttpRestartableBadContent).name()},
      {"busy", "72345", typeid(HttpRestartableServerBusy).name()},
      {"total416", "72345", typeid(HttpRestartableBadHttpStatus).name()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plan) + " size " + c.size);
    TestPeer::Run("rm -rf '" + tree.At("__Download/job") + "'/* '" + tree.At("server.log") + "'");
    RangedServer server(tree, {c.plan});
    const DownloadItem item = Item(server.Url(), c.size);
    HttpRestartableHandler handler({});
    handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
    ASSERT_TRUE(handler.PrepareResume());
    EXPECT_EQ(Fetch(handler), c.raised);
    EXPECT_EQ(server.Ranges(), "bytes=0-\n");
    if (*c.raised == '\0') {
      EXPECT_EQ(Sha256Of(tree.At("__Download/job/file.bin")), Sha256Of(tree.At("body")));
      EXPECT_FALSE(handler.HashFile().Exists());
      EXPECT_FALSE(handler.DataFile().Exists());
      EXPECT_TRUE(handler.IsFinished());
    } else {
      EXPECT_FALSE(handler.ContentFile().Exists());
    }
  }
}

TEST_F(RestartableDownload, ResumesAfterVerifiedBlocksAndMatchesCurl) {
  // 25,000 kept bytes, the first two blocks recorded: the request starts at 20000.
  const std::string kept = body.substr(0, 25000);
  tree.Write("__Download/job/file.bin_tmp", kept);
  const std::string hashes = ExpectedHashFile(tree, kept);
  ASSERT_EQ(hashes.size(), 64u + 2 * 64u);
  tree.Write("__Download/job/file.bin_hash", hashes);

  RangedServer server(tree, {"cut:15000", "range"});
  const DownloadItem item = Item(server.Url(), "72345");
  HttpRestartableHandler handler({});
  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_EQ(handler.BytesWritten(), 20000u);

  // Cut after 15000 bytes: the files stay, the hash records continue at byte 192.
  EXPECT_NE(Fetch(handler), "");
  handler.CloseFiles();
  EXPECT_EQ(handler.BytesWritten(), 35000u);
  EXPECT_EQ(ReadAll(tree.At("__Download/job/file.bin_hash")), ExpectedHashFile(tree, body.substr(0, 35000)));

  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_EQ(handler.BytesWritten(), 30000u);
  EXPECT_EQ(Fetch(handler), "");
  EXPECT_EQ(server.Ranges(), "bytes=20000-\nbytes=30000-\n");

  // curl resuming the same kept bytes from the same server ends with the same file.
  tree.Write("curl.bin", kept);
  TestPeer::Run("curl -s -C - -o '" + tree.At("curl.bin") + "' '" + server.Url() + "'");
  EXPECT_EQ(Sha256Of(tree.At("__Download/job/file.bin")), Sha256Of(tree.At("curl.bin")));
  EXPECT_EQ(Sha256Of(tree.At("__Download/job/file.bin")), Sha256Of(tree.At("body")));
}

// A transfer cut after many blocks, read in large pieces and hashed beside the transfer, leaves
// one record per complete block, as split and sha256sum make them; the next attempt resumes at
// the last of them.
TEST_F(RestartableDownload, CutAfterManyBlocksKeepsEveryBlockRecord) {
  const std::string large = TestPeer::Bytes(9 * 1024 * 1024 + 777, 3);
  tree.Write("body", large);
  const std::size_t cut = 5234567;
  RangedServer server(tree, {"cut:" + std::to_string(cut), "range"});
  const std::string size = std::to_string(large.size());
  const DownloadItem item = Item(server.Url(), size);
  HttpRestartableHandler handler({});
  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_NE(Fetch(handler), "");
  handler.CloseFiles();
  EXPECT_EQ(handler.BytesWritten(), cut);
  EXPECT_EQ(ReadAll(tree.At("__Download/job/file.bin_hash")), ExpectedHashFile(tree, large.substr(0, cut)));

  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_EQ(handler.BytesWritten(), cut / 10000 * 10000);
  EXPECT_EQ(Fetch(handler), "");
  EXPECT_EQ(server.Ranges(), "bytes=0-\nbytes=" + std::to_string(cut / 10000 * 10000) + "-\n");
  EXPECT_EQ(Sha256Of(tree.At("__Download/job/file.bin")), Sha256Of(tree.At("body")));
}

// A body shorter than one hash block completes no record: it is fetched without a hash file,
// and one cut short starts over from its first byte, as it would with a file of no records.
TEST_F(RestartableDownload, BodiesShorterThanABlockGoWithoutAHashFile) {
  const std::string small = body.substr(0, 9999);
  tree.Write("body", small);
  RangedServer server(tree, {"cut:6000", "range"});
  const DownloadItem item = Item(server.Url(), "9999");
  HttpRestartableHandler handler({});
  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_NE(Fetch(handler), "");
  handler.CloseFiles();
  EXPECT_EQ(ReadAll(tree.At("__Download/job/file.bin_tmp")), small.substr(0, 6000));
  EXPECT_FALSE(FileLocation(tree.At("__Download/job/file.bin_hash")).Exists());

  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_EQ(handler.BytesWritten(), 0u);
  EXPECT_EQ(Fetch(handler), "");
  EXPECT_EQ(server.Ranges(), "bytes=0-\nbytes=0-\n");
  EXPECT_EQ(ReadAll(tree.At("__Download/job/file.bin")), small);
  EXPECT_FALSE(FileLocation(tree.At("__Download/job/file.bin_hash")).Exists());
  EXPECT_FALSE(FileLocation(tree.At("__Download/job/file.bin_tmp")).Exists());

  // A stale hash file beside a fresh short body goes when the body is complete.
  tree.Write("__Download/job/other.bin_hash", "hash2.0");
  RangedServer whole(tree, {"range"});
  const DownloadItem other = Item(whole.Url(), "9999");
  handler.Setup(other, UText(whole.Url()), Job(), "other.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_EQ(Fetch(handler), "");
  EXPECT_EQ(ReadAll(tree.At("__Download/job/other.bin")), small);
  EXPECT_FALSE(FileLocation(tree.At("__Download/job/other.bin_hash")).Exists());
}

TEST_F(RestartableDownload, KeptFilesThatCannotResumeStartOver) {
  struct Case {
    const char* name;
    std::string data;
    std::string hash;
  };
  const std::string shortHash = std::string("hash2.0");
  std::string badFirst = ExpectedHashFile(tree, body.substr(0, 20000));
  badFirst[64] = badFirst[64] == 'a' ? 'b' : 'a';
  const Case cases[] = {
      {"short download, hash of seven bytes", body.substr(0, 9000), shortHash},
      {"first record differs", body.substr(0, 20000), badFirst},
      {"wrong magic", body.substr(0, 20000), "hash1.0" + ExpectedHashFile(tree, body.substr(0, 20000)).substr(7)},
      {"data shorter than its records", body.substr(0, 5000), ExpectedHashFile(tree, body.substr(0, 20000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.Write("__Download/job/file.bin_tmp", c.data);
    tree.Write("__Download/job/file.bin_hash", c.hash);
    const DownloadItem item = Item("http://127.0.0.1:1/file.bin", "");
    HttpRestartableHandler handler({});
    handler.Setup(item, "http://127.0.0.1:1/file.bin", Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
    EXPECT_TRUE(handler.PrepareResume());
    EXPECT_EQ(handler.BytesWritten(), 0u);
    EXPECT_FALSE(handler.HashFile().Exists());
    EXPECT_TRUE(handler.DataFile().Exists());
  }
  // A later record that differs keeps the blocks before it.
  std::string secondBad = ExpectedHashFile(tree, body.substr(0, 30000));
  secondBad[64 + 64 + 3] ^= 1;
  tree.Write("__Download/job/file.bin_tmp", body.substr(0, 30000));
  tree.Write("__Download/job/file.bin_hash", secondBad);
  const DownloadItem item = Item("http://127.0.0.1:1/file.bin", "");
  HttpRestartableHandler handler({});
  handler.Setup(item, "http://127.0.0.1:1/file.bin", Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  EXPECT_TRUE(handler.PrepareResume());
  EXPECT_EQ(handler.BytesWritten(), 10000u);
}

TEST_F(RestartableDownload, ExistingContentIsNotFetchedAndStaleFilesGo) {
  tree.Write("__Download/job/file.bin", "done");
  tree.Write("__Download/job/file.bin_tmp", "stale");
  tree.Write("__Download/job/file.bin_hash", "hash2.0");
  const DownloadItem item = Item("http://127.0.0.1:1/file.bin", "");
  HttpRestartableHandler handler({});
  handler.Setup(item, "http://127.0.0.1:1/file.bin", Job(), "file.bin", 1, ThrottleRequest(), DiskLimits());
  handler.SetSizeRecordFile(FileLocation(tree.At("__Download/job/pending")));
  EXPECT_FALSE(handler.PrepareResume());
  EXPECT_FALSE(handler.DataFile().Exists());
  EXPECT_FALSE(handler.HashFile().Exists());
  EXPECT_EQ(TestPeer::Run("xxd -p '" + tree.At("__Download/job/pending") + "'"), "00000004\n");
}

TEST_F(RestartableDownload, RequestHeadersCarryRangeAndThrottle) {
  RangedServer server(tree, {"range"});
  const DownloadItem item = Item(server.Url(), "");
  HttpRestartableHandler handler({});
  ThrottleRequest throttle;
  throttle.bytesPerSecond = 5000;
  throttle.throttleGroup = "branch";
  throttle.dynamicEnabled = true;
  throttle.dynamicMax = 900;
  throttle.dynamicMin = 100;
  throttle.dynamicPercentage = 40;
  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, throttle, DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  EXPECT_EQ(Fetch(handler), "");
  const std::string fields = TestPeer::Run(
      "jq -r '[.\"user-agent\", .range, .\"x-tvk-download-bytespersecond\", .\"x-tvk-download-throttlegroup\", "
      ".\"x-tvk-dynamic-enabled\", .\"x-tvk-dynamic-maxbytespersecond\", .\"x-tvk-dynamic-minbytespersecond\", "
      ".\"x-tvk-dynamic-percentage\"] | join(\"|\")' '" + tree.At("server.log") + "'");
  EXPECT_EQ(fields, "Vantor TVKClient 11.0.5.203|bytes=0-|5000|branch|1|900|100|40\n");
}

TEST_F(RestartableDownload, SizeRecordEntries) {
  struct Case {
    std::int32_t ordinal;
    const char* head;
    std::uint64_t length;
    bool hasLength;
    std::string expected;  // xxd -p of the record file, "" when none was written
  };
  const Case cases[] = {
      {2, "", 72345, true, "00000000" + TestPeer::Run("printf %08x 72345") + "\n"},
      {1, "Content-Range: bytes 0-4999999999/5000000000\r\n", 0, false, "ffffffff\n"},
      {1, "", 0, false, "00000000\n"},
      {0, "", 72345, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    TestPeer::Run("rm -f '" + tree.At("__Download/job/pending") + "'");
    const DownloadItem item = Item("http://127.0.0.1:1/file.bin", "");
    HttpRestartableHandler handler({});
    handler.Setup(item, "http://127.0.0.1:1/file.bin", Job(), "file.bin", c.ordinal, ThrottleRequest(), DiskLimits());
    handler.SetSizeRecordFile(FileLocation(tree.At("__Download/job/pending")));
    handler.SetStatus(206);
    if (c.hasLength) handler.SetContentLength(c.length);
    handler.ReceiveResponseHeaders(UText(c.head));
    // A second response of the same item does not record again.
    handler.SetContentLength(1);
    handler.ReceiveResponseHeaders(UText(""));
    EXPECT_EQ(TestPeer::Run("xxd -p '" + tree.At("__Download/job/pending") + "' 2>/dev/null"), c.expected);
  }
}

TEST(RestartableHeaderLookup, FindsNameOnlyAtLineStarts) {
  struct Case {
    const char* block;
    const char* value;
  };
  const Case cases[] = {
      {"Content-Range: bytes 1-2/3\r\n", "bytes 1-2/3"},
      {"X-A: 1\r\ncontent-range:\t bytes 4-5/6", "bytes 4-5/6"},
      {"X-Note: content-range: bytes 9-9/10\r\n", ""},
      {"X-Note: content-range: no\r\nCONTENT-RANGE: yes\n", "yes"},
      {"content-length: 5\r\n", ""},
  };
  for (const Case& c : cases) {
    const UText value = FindHeaderValue(UText(c.block), "content-range:");
    EXPECT_EQ(std::string(value.View()), c.value) << c.block;
  }
}

std::atomic<bool> agentStopping{false};
bool AgentStoppingForTest() { return agentStopping.load(); }

TEST(RestartableInterrupts, RequestsBecomeExceptions) {
  InstallStopQuery(AgentStoppingForTest);
  HttpRestartableHandler handler({});
  EXPECT_EQ(Raised([&] { handler.Poll(); }), "");
  handler.RequestPause();
  EXPECT_EQ(Raised([&] { handler.Poll(); }), typeid(HttpHandlerPAUSE).name());
  EXPECT_EQ(Raised([&] { handler.Poll(); }), "");
  agentStopping = true;
  EXPECT_EQ(Raised([&] { handler.Poll(); }), typeid(HttpHandlerKilled).name());
  agentStopping = false;
  InstallStopQuery(nullptr);
  handler.RequestCancel();
  EXPECT_EQ(Raised([&] { handler.Poll(); }), typeid(HttpHandlerCANCEL).name());
}

}  // namespace

namespace {

// A kept data file that already holds the whole body is finished without asking for
// "bytes={size}-", which a server can only refuse with 416.
TEST_F(RestartableDownload, KeptWholeBodyFinishesWithoutRangePastTheEnd) {
  struct Case {
    const char* name;
    const char* size;
    bool expectRequest;
  };
  const Case cases[] = {
      {"size known: no request at all", "40000", false},
      {"size unknown: the 416 names the kept total", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -rf '" + tree.At("__Download/job") + "'/* '" + tree.At("server.log") + "'");
    const std::string whole = body.substr(0, 40000);
    tree.Write("body", whole);
    tree.Write("__Download/job/file.bin_tmp", whole);
    tree.Write("__Download/job/file.bin_hash", ExpectedHashFile(tree, whole));
    RangedServer server(tree, {"range"});
    const DownloadItem item = Item(server.Url(), c.size);
    HttpRestartableHandler handler({});
    handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
    const bool fetch = handler.PrepareResume();
    EXPECT_EQ(fetch, c.expectRequest);
    if (fetch) {
      EXPECT_EQ(Fetch(handler), "");
    }
    EXPECT_EQ(server.Ranges(), c.expectRequest ? "bytes=40000-\n" : "");
    EXPECT_TRUE(handler.IsFinished());
    EXPECT_EQ(Sha256Of(tree.At("__Download/job/file.bin")), Sha256Of(tree.At("body")));
    EXPECT_FALSE(handler.HashFile().Exists());
    EXPECT_FALSE(handler.DataFile().Exists());
  }
}

}  // namespace

namespace {

TEST_F(RestartableDownload, DiskLimitsWithoutRoomToPurge) {
  struct Case {
    const char* name;
    DiskLimits limits;
    std::string raised;
  };
  const Case cases[] = {
      {"checks off: limits never read", {false, 1, ~0ull}, ""},
      {"within both limits", {true, kBodySize, 0}, ""},
      {"past the disk limit", {true, 30000, 0}, typeid(HttpRestartableDiskLimitExceeded).name()},
      {"would leave too little free", {true, ~0ull, ~0ull / 2}, typeid(HttpRestartableDiskFreeExceeded).name()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -rf '" + tree.At("__Download/job") + "'/* '" + tree.At("server.log") + "'");
    RangedServer server(tree, {"range"});
    const DownloadItem item = Item(server.Url(), "");
    HttpRestartableHandler handler({});
    handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), c.limits);
    ASSERT_TRUE(handler.PrepareResume());
    EXPECT_EQ(Fetch(handler), c.raised);
    EXPECT_EQ(handler.ContentFile().Exists(), c.raised.empty());
    if (!c.raised.empty()) {
      // What arrived before the limit stays for a later attempt.
      handler.CloseFiles();
      EXPECT_TRUE(handler.DataFile().Exists());
      EXPECT_TRUE(handler.HashFile().Exists());
      EXPECT_LE(handler.BytesWritten(), c.limits.diskLimit);
    }
  }
}

}  // namespace

namespace {

// A cancel from another thread ends a stalled transfer at the exchange's next check; the
// data and hash files stay for a later attempt.
TEST_F(RestartableDownload, CancelFromAnotherThreadEndsAStall) {
  RangedServer server(tree, {"stall"});
  const DownloadItem item = Item(server.Url(), "");
  HttpRestartableHandler handler({});
  handler.Setup(item, UText(server.Url()), Job(), "file.bin", 0, ThrottleRequest(), DiskLimits());
  ASSERT_TRUE(handler.PrepareResume());
  SetTransferTick(std::chrono::milliseconds(2));
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    handler.RequestCancel();
  });
  const std::string raised = Fetch(handler);
  canceller.join();
  SetTransferTick(std::chrono::milliseconds(100));
  EXPECT_EQ(raised, typeid(HttpHandlerCANCEL).name());
  handler.CloseFiles();
  EXPECT_FALSE(handler.ContentFile().Exists());
  EXPECT_TRUE(handler.DataFile().Exists());
}

}  // namespace
