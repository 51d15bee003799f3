// Download jobs against the ranged python3 server on 127.0.0.1 (plain and TLS): the files a job
// leaves in its folder, read back with sha256sum and xxd; its trace; the CA bundles it builds,
// checked by openssl verify.
#include "actions/downloads/job_thread.h"

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/downloads/download_manager.h"
#include "actions/downloads/download_plugin_manager.h"
#include "actions/downloads/download_settings.h"
#include "actions/downloads/ombrel_download_provider.h"
#include "agent/core/client_state.h"
#include "actions/downloads/tests/ranged_server.h"
#include "agent/core/tests/core_test_support.h"
#include "data/system/tests/scratch_tree.h"
#include "http/client/request_engine.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/sleep.h"
#include "testsupport/peer.h"

using RangedTests::RangedServer;
using RangedTests::ReadAll;
using RangedTests::Sha256Of;

namespace {

constexpr std::size_t kBodySize = 72345;

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Failure count and previous count of a "retry" record, read by xxd: "count/previous".
std::string RetryCounts(const std::string& file) {
  if (!Exists(file)) return "none";
  return TestPeer::Run("xxd -p -c 16 '" + file + "' | sed -E 's/^(.{8})(.{8})(.{8})(.{8})$/\\1 \\2 \\4/' | "
                       "{ read f c p; printf '%d/%d/%d' 0x$f 0x$c 0x$p; }");
}

// A certificate authority and a server certificate it signed for 127.0.0.1, made by openssl.
void MakeCertificates(const std::string& folder) {
  TestPeer::Run("cd '" + folder +
                "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=job-ca -keyout "
                "ca.key -out ca.pem "
                "2>/dev/null && openssl req -newkey rsa:2048 -nodes -subj /CN=CustomServerTLSCertificate -keyout "
                "server.key -out server.csr 2>/dev/null && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && openssl x509 -req -in "
                "server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext -out server.pem 2>/dev/null"
                " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key -out "
                "other.pem 2>/dev/null");
}

// The deployment's trust store with the test's signing authority, for provider sources.
bool TrustSigner(DownloadJobOptions& options, const std::string& certs) {
  X509_STORE* store = X509_STORE_new();
  const bool loaded = X509_STORE_load_file(store, (certs + "/ca.pem").c_str()) == 1;
  options.request.connection.certificates.SetTrustStore(store);
  return loaded;
}

class JobThreadTest : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The snapshot keeps the first storage folder it saw; the agent's lookups must agree with it.
    StorageLocations::SetStorageLocation(FileLocation(CoreTests::StorageFolder()));
    const FileLocation storageFolder = DownloadSettings::StorageFolder();
    ASSERT_FALSE(storageFolder.IsEmpty());
    StorageLocations::SetStorageLocation(storageFolder);
    storageText = storageFolder.Text();
    storage = storageFolder.NativePath();
    const std::string jobs = "/__Download/" + std::filesystem::path(tree.Path()).filename().string();
    downloads = storage + jobs;
    downloadsText = storageText + jobs;
    std::filesystem::create_directories(downloads + "/12");
    body = TestPeer::Bytes(kBodySize, 11);
    tree.Write("body", body);
    trace = tree.At("trace.log");
    CoreTests::UseClientSettings({{"_TVKClient_JobThread_DebugOutPath", trace}});
    DownloadSettings::SetRetryLimit(6);
    DownloadSettings::SetDirectRecovery(false);
    DownloadSettings::SetInactivityTimeoutSeconds(20);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(downloads, ignored);
    std::filesystem::remove_all(storage + "/TrustedDownloadCerts", ignored);
    std::filesystem::remove_all(storage + "/__Plugins", ignored);
    std::filesystem::remove_all(storage + "/__TVKData/TVK Support", ignored);
  }

  // The job folder's files for the tests' own reading, and the folder as the agent names it.
  std::string Job(const std::string& name = "") const { return downloads + "/12" + (name.empty() ? "" : "/" + name); }
  FileLocation JobFolder() const { return FileLocation(downloadsText + "/12"); }
  static DownloadRequest Direct() {
    DownloadRequest request;
    request.decision.subnetAllowed = 1;
    request.decision.directEnabled = 1;
    return request;
  }
  // Runs the job on this thread to its end.
  ClientJobThread& RunJob(const DownloadList& items, const DownloadJobOptions& options) {
    job = std::make_unique<ClientJobThread>(12, items, JobFolder(), options, nullptr);
    job->Run();
    return *job;
  }
  static DownloadList OneItem(const std::string& url, const std::string& size = "") {
    DownloadList items;
    items.AddNumbered(UText(url), UText(size), UText("sha1:00ff"), UText("file.bin"), true, false);
    return items;
  }
  std::string Trace() const { return ReadAll(trace); }

  ScratchTree tree;
  std::string storage, storageText, downloads, downloadsText, body, trace;
  std::unique_ptr<ClientJobThread> job;
};

// One item over a direct URL: what each server answer leaves in the job folder.
TEST_F(JobThreadTest, OutcomeFilesByServerAnswer) {
  struct Case {
    const char* name;
    const char* plan;
    const char* size;
    std::uint64_t diskLimit;  // 0: no disk checks
    bool fetched;
    const char* failed;
    const char* lastFailure;
    const char* retry;  // format/count/previous, or "none"
  };
  const std::string size = std::to_string(kBodySize);
  const Case cases[] = {
      {"whole body", "range", "", 0, true, "", "", "none"},
      {"body of the stated size", "full", size.c_str(), 0, true, "", "", "none"},
      {"server busy: tried again", "busy", "", 0, false, "", "HttpRestartableServerBusy", "20/1/0"},
      {"other size: tried again", "range", "1000", 0, false, "", "HttpRestartableSizeMismatch", "20/1/0"},
      {"416 naming another total", "total416", "", 0, false, "", "HttpRestartableBadHttpStatus", "20/1/0"},
      {"past the disk limit: failed", "range", "", 20000, false, "HttpRestartableDiskLimitExceeded", "", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -rf '" + Job() + "'/* '" + trace + "' '" + tree.At("server.log") + "'");
    RangedServer server(tree, {c.plan});
    ASSERT_TRUE(server.Ready());
    DownloadJobOptions options;
    options.request = Direct();
    options.diskChecks = c.diskLimit != 0;
    options.diskLimit = c.diskLimit;
    ClientJobThread& ran = RunJob(OneItem(server.Url(), c.size), options);
    EXPECT_EQ(ran.IsDone(), c.fetched);
    EXPECT_EQ(ran.IsDirectDownload(), true);
    if (c.fetched) {
      EXPECT_EQ(Sha256Of(Job("1")), Sha256Of(tree.At("body")));
      EXPECT_EQ(ReadAll(Job("0")), "A");
    } else {
      EXPECT_FALSE(Exists(Job("1")));
      EXPECT_FALSE(Exists(Job("0")));
    }
    EXPECT_EQ(ReadAll(Job("failed")), c.failed);
    EXPECT_EQ(ReadAll(Job("lastFailure")), c.lastFailure);
    EXPECT_EQ(RetryCounts(Job("retry")), c.retry);
    EXPECT_NE(Trace().find(" -- Download debug Http request for " + server.Url() + " (direct download)\n"),
              std::string::npos);
    if (*c.lastFailure) {
      EXPECT_NE(Trace().find("Retrying (action 12): " + std::string(c.lastFailure)), std::string::npos);
    }
  }
}

// The relay's URL names the action and the content file; no direct download, no CA bundle.
TEST_F(JobThreadTest, RelaySourceFetchesByActionAndName) {
  RangedServer server(tree, {"range"});
  DownloadJobOptions options;
  const std::string relay = "http://127.0.0.1:" + std::to_string(std::stoi(server.Url().substr(17)));
  options.request.decision.Set(UText(relay), 12);
  ClientJobThread& ran = RunJob(OneItem("http://origin.invalid/file.bin"), options);
  EXPECT_TRUE(ran.IsDone());
  EXPECT_FALSE(ran.IsDirectDownload());
  EXPECT_EQ(Sha256Of(Job("1")), Sha256Of(tree.At("body")));
  EXPECT_NE(Trace().find("Download debug Http request for " + relay + "/12/1\n"), std::string::npos);
  EXPECT_EQ(Trace().find("caCert path"), std::string::npos);
  EXPECT_EQ(TestPeer::Run("jq -r '.range' '" + tree.At("server.log") + "'"), "bytes=0-\n");
}

TEST_F(JobThreadTest, NoSourceFailsWithTheItemNamed) {
  ClientJobThread& ran = RunJob(OneItem("http://origin.invalid/file.bin"), DownloadJobOptions());
  EXPECT_FALSE(ran.IsDone());
  EXPECT_EQ(ReadAll(Job("failed")), "DownloadManager provided with no source configuration");
  EXPECT_NE(Trace().find("Failure (action 12): The download http://origin.invalid/file.bin cannot start from relay "
                         "or directly\n"),
            std::string::npos);
}

// Present items are not fetched; "0" comes once nothing later is left to fetch, also when
// the last item was placed already.
TEST_F(JobThreadTest, SuccessMarkerAfterTheLastItemToFetch) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> items;  // active, already placed
    std::vector<std::string> present;           // files made in the job folder first
    bool done;
  };
  const Case cases[] = {
      {"content file there", {{true, false}}, {"1"}, true},
      {"dangling link as content", {{true, false}}, {"link:1"}, true},
      {"a redirection file matches", {{true, false}}, {"sha1_1_00ff"}, true},
      {"then a placed item", {{true, false}, {true, true}}, {"1"}, true},
      {"then an inactive item", {{true, false}, {false, false}}, {"1"}, true},
      {"nothing active", {{false, false}, {true, true}}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -rf '" + Job() + "'/*");
    for (const std::string& name : c.present) {
      if (name.rfind("link:", 0) == 0)
        std::filesystem::create_symlink(Job("missing"), Job(name.substr(5)));
      else
        std::filesystem::copy_file(tree.Write("kept", "kept"), Job(name));
    }
    DownloadList items;
    for (const auto& [active, placed] : c.items)
      items.AddNumbered(UText("http://origin.invalid/f"), UText(), UText("sha1:00ff"), UText(), active, placed);
    ClientJobThread& ran = RunJob(items, DownloadJobOptions());
    EXPECT_EQ(ran.IsDone(), c.done);
    EXPECT_EQ(Exists(Job("0")), c.done);
    EXPECT_FALSE(Exists(Job("failed")));
  }
}

TEST_F(JobThreadTest, WithoutRetryTrackingNothingIsCounted) {
  RangedServer server(tree, {"busy"});
  DownloadJobOptions options;
  options.request = Direct();
  options.retryTracking = false;
  RunJob(OneItem(server.Url()), options);
  EXPECT_FALSE(Exists(Job("lastFailure")));
  EXPECT_FALSE(Exists(Job("retry")));
  EXPECT_FALSE(Exists(Job("failed")));
}

// Three failures are counted; the fourth gives up and says so.
TEST_F(JobThreadTest, RetryLimitEndsInFailure) {
  DownloadSettings::SetRetryLimit(3);
  RangedServer server(tree, {"busy"});
  DownloadJobOptions options;
  options.request = Direct();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    RunJob(OneItem(server.Url()), options);
    EXPECT_EQ(RetryCounts(Job("retry")), "20/" + std::to_string(attempt) + "/0");
    EXPECT_EQ(ReadAll(Job("lastFailure")), "HttpRestartableServerBusy");
    EXPECT_FALSE(Exists(Job("failed")));
  }
  RunJob(OneItem(server.Url()), options);
  EXPECT_EQ(RetryCounts(Job("retry")), "20/3/0");
  EXPECT_EQ(ReadAll(Job("failed")), "HttpRestartableServerBusy");
  EXPECT_NE(Trace().find(" -- Failing (action 12) after 3 retries.\n"), std::string::npos);

  // With direct recovery the count starts again once, the old one kept as the previous count.
  DownloadSettings::SetDirectRecovery(true);
  RunJob(OneItem(server.Url()), options);
  EXPECT_EQ(RetryCounts(Job("retry")), "20/1/3");
}

class BusyProvider : public DownloadUrlProvider {
 public:
  explicit BusyProvider(std::string url) : url_(std::move(url)) {}
  int ProvideUrl(UText, std::string& url) override {
    url = url_;
    return 1;
  }
  void ReportFailedUrl(UText url, UText) override { failed.push_back(url.ToStdString()); }
  std::vector<std::string> failed;

 private:
  std::string url_;
};

// A busy provider is not the job's fault: it is tried again without counting; any other
// failure of a provider URL counts, is reported to the provider and fails the job, so that
// the action's downloads go back to the relay. Provider URLs always go over TLS,
// the server checked against the client's trust store.
TEST_F(JobThreadTest, ProviderFailures) {
  const std::string certs = tree.Folder("certs");
  MakeCertificates(certs);
  struct Case {
    const char* plan;
    bool fetched;
    const char* retry;
    std::size_t reported;
    bool failed;
  };
  const Case cases[] = {{"range", true, "none", 0, false},
                        {"busy", false, "20/0/0", 0, false},
                        {"total416", false, "20/1/0", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    TestPeer::Run("rm -rf '" + Job() + "'/* '" + trace + "'");
    RangedServer server(tree, {"tls:" + certs + "/server.pem:" + certs + "/server.key", c.plan});
    std::string url = server.Url();
    url.replace(0, 4, "https");
    BusyProvider provider(url);
    DownloadJobOptions options;
    options.request.decision.provider = &provider;
    ASSERT_TRUE(TrustSigner(options, certs));
    ClientJobThread& ran = RunJob(OneItem("http://origin.invalid/file.bin"), options);
    EXPECT_EQ(ran.IsDone(), c.fetched) << ReadAll(Job("lastFailure"));
    EXPECT_FALSE(ran.IsDirectDownload());
    EXPECT_EQ(RetryCounts(Job("retry")), c.retry);
    EXPECT_EQ(provider.failed.size(), c.reported);
    EXPECT_EQ(Exists(Job("failed")), c.failed);
    EXPECT_NE(Trace().find("Download debug Http request for " + url + "\n"), std::string::npos);
  }
}

// Room past the disk limit comes from older actions' folders; the job's limit then counts
// what was freed and what it wrote.
TEST_F(JobThreadTest, PurgeOfOlderDownloadsMakesRoom) {
  for (int i = 0; i < 6; ++i) tree.Write("old" + std::to_string(i), std::string(10000, 'o'));
  std::filesystem::create_directories(downloads + "/11/named");
  for (int i = 0; i < 6; ++i)
    std::filesystem::copy_file(tree.At("old" + std::to_string(i)), downloads + "/11/" + std::to_string(i + 1));
  RangedServer server(tree, {"range"});
  DownloadJobOptions options;
  options.request = Direct();
  options.purgeList = {11};
  options.diskChecks = true;
  options.diskLimit = 30000;
  ClientJobThread& ran = RunJob(OneItem(server.Url()), options);
  ASSERT_TRUE(ran.IsDone()) << ReadAll(Job("failed"));
  EXPECT_EQ(Sha256Of(Job("1")), Sha256Of(tree.At("body")));
  // 42345 bytes past the limit: five files of the older folder go, one stays.
  EXPECT_EQ(TestPeer::Run("ls '" + downloads + "/11' | grep -cv removed"), "2\n");  // one file and "named"
  EXPECT_EQ(TestPeer::Run("wc -l < '" + downloads + "/11/removed'"), "5\n");
  EXPECT_EQ(ran.DiskLimit(), 30000u + 50000u - kBodySize);
}

// A cancel ends a stalled transfer; the job folder goes only inside the storage folder.
// A folder elsewhere that a link in the area leads to is never removed: only the link goes.
TEST_F(JobThreadTest, CancelRemovesTheFolderInsideStorageOnly) {
  struct Case {
    const char* name;
    bool insideStorage;
  };
  // The watchdog closes a stalled socket soon: a cancel then ends the transfer.
  DownloadSettings::SetInactivityTimeoutSeconds(1);
  SetTransferTick(std::chrono::milliseconds(2));
  for (const Case& c : {Case{"inside storage", true}, Case{"elsewhere", false}}) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -f '" + tree.At("server.log") + "'");
    const std::string folder = c.insideStorage ? Job() : tree.Folder("outside/12");
    if (!c.insideStorage) {
      std::filesystem::remove_all(Job());
      std::filesystem::create_symlink(folder, Job());
    }
    RangedServer server(tree, {"stall"});
    DownloadJobOptions options;
    options.request = Direct();
    auto* running = new ClientJobThread(12, OneItem(server.Url()), JobFolder(), options, nullptr);
    JobHandle handle(running);
    handle.Start();
    for (int i = 0; i < 1000 && !Exists(tree.At("server.log")); ++i) SleepMilliseconds(10);
    ASSERT_TRUE(Exists(tree.At("server.log")));
    running->RequestCancel();
    for (int i = 0; i < 2000 && !handle.IsFinished(); ++i) SleepMilliseconds(10);
    ASSERT_TRUE(handle.IsFinished());
    EXPECT_EQ(Exists(folder), !c.insideStorage);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Job())));
    EXPECT_NE(Trace().find("Canceled on progress download (Action 12): HttpHandlerCANCEL"), std::string::npos);
    std::filesystem::create_directories(Job());
  }
  SetTransferTick(std::chrono::milliseconds(100));
}

// Direct downloads over TLS trust what the bundle of this job holds.
TEST_F(JobThreadTest, TlsTrustFromTheJobsBundle) {
  const std::string certs = tree.Folder("certs");
  MakeCertificates(certs);
  struct Case {
    const char* name;
    const char* trusted;  // certificate put in TrustedDownloadCerts, or none
    bool untrusted;
    bool fetched;
  };
  const Case cases[] = {
      {"signer trusted", "ca.pem", false, true},
      {"another authority", "other.pem", false, false},
      {"untrusted sites allowed", nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -rf '" + Job() + "'/* '" + storage + "/TrustedDownloadCerts' '" + trace + "'");
    if (c.trusted) {
      std::filesystem::create_directories(storage + "/TrustedDownloadCerts");
      std::filesystem::copy_file(certs + "/" + c.trusted, storage + "/TrustedDownloadCerts/" + c.trusted);
    }
    RangedServer server(tree, {"tls:" + certs + "/server.pem:" + certs + "/server.key", "range"});
    DownloadJobOptions options;
    options.request = Direct();
    options.request.untrustedSites = c.untrusted;
    options.request.caSources.ignoreDefault = true;
    std::string url = server.Url();
    url.replace(0, 4, "https");
    ClientJobThread& ran = RunJob(OneItem(url), options);
    EXPECT_EQ(ran.IsDone(), c.fetched) << ReadAll(Job("lastFailure"));
    if (c.fetched) {
      EXPECT_EQ(Sha256Of(Job("1")), Sha256Of(tree.At("body")));
    }
    if (c.untrusted) {
      EXPECT_NE(Trace().find("Download from untrusted sites enabled"), std::string::npos);
      EXPECT_EQ(Trace().find("caCert path"), std::string::npos);
    } else {
      EXPECT_NE(Trace().find("Added " + storageText + "/TrustedDownloadCerts/" + c.trusted + " to the ca bundle"),
                std::string::npos);
      // The bundle was a file of the run and went with it.
      const std::size_t at = Trace().find("caCert path: ");
      ASSERT_NE(at, std::string::npos);
      const std::string path = Trace().substr(at + 13, Trace().find('\n', at) - at - 13);
      EXPECT_NE(path.find("/vantor"), std::string::npos);
      EXPECT_FALSE(Exists(FileLocation(path).NativePath()));
    }
  }
}

// Bodies of many read blocks (hashed beside the transfer), over clear text and over TLS read
// ahead, arrive byte for byte and leave no hash file behind.
TEST_F(JobThreadTest, LargeBodiesArriveWholeOverHttpAndTls) {
  const std::string certs = tree.Folder("certs");
  MakeCertificates(certs);
  const std::string large = TestPeer::Bytes(9 * 1024 * 1024 + 12345, 5);
  tree.Write("body", large);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "http");
    TestPeer::Run("rm -rf '" + Job() + "'/*");
    std::vector<std::string> plan;
    if (tls) plan.push_back("tls:" + certs + "/server.pem:" + certs + "/server.key");
    plan.push_back("range");
    RangedServer server(tree, plan);
    DownloadJobOptions options;
    options.request = Direct();
    options.request.untrustedSites = true;
    std::string url = server.Url();
    if (tls) url.replace(0, 4, "https");
    ClientJobThread& ran = RunJob(OneItem(url), options);
    EXPECT_TRUE(ran.IsDone()) << ReadAll(Job("lastFailure"));
    EXPECT_EQ(Sha256Of(Job("1")), Sha256Of(tree.At("body")));
    EXPECT_FALSE(Exists(Job("1_hash")));
    EXPECT_FALSE(Exists(Job("1_tmp")));
  }
}

// Bundles from the trusted folder, the request's folder and file and the default bundle,
// each checked by openssl verify against the certificate it must or must not vouch for.
TEST_F(JobThreadTest, BundleSourcesCheckedByOpensslVerify) {
  const std::string certs = tree.Folder("certs");
  MakeCertificates(certs);
  const std::string defaults = storage + "/__TVKData/TVK Support";
  std::filesystem::create_directories(defaults);
  std::filesystem::copy_file(certs + "/other.pem", defaults + "/ca-bundle.crt");
  struct Case {
    const char* name;
    const char* trusted;     // into TrustedDownloadCerts
    const char* folderCert;  // into the request's certificate folder
    bool fileSetting;        // the certificate file setting names ca.pem
    bool ignoreDefault;
    bool target;  // the target was returned
    bool serverVerifies;
    bool otherVerifies;
  };
  const Case cases[] = {
      {"nothing found: the default bundle", nullptr, nullptr, false, false, false, false, true},
      {"nothing found, default ignored: empty target", nullptr, nullptr, false, true, true, false, false},
      {"trusted folder and default", "ca.pem", nullptr, false, false, true, true, true},
      {"certificate folder only", nullptr, "ca.pem", false, true, true, true, false},
      {"certificate file and default", nullptr, nullptr, true, false, true, true, true},
      {"a .txt file is no certificate", "ca.txt", nullptr, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -rf '" + storage + "/TrustedDownloadCerts' '" + tree.At("folder") + "' '" + trace + "'");
    const std::string target = tree.Write("target", std::string(5000, 'x'));  // a longer earlier bundle
    if (c.trusted) {
      std::filesystem::create_directories(storage + "/TrustedDownloadCerts");
      std::filesystem::copy_file(certs + "/ca.pem", storage + "/TrustedDownloadCerts/" + c.trusted);
    }
    DownloadJobOptions options;
    if (c.folderCert) {
      tree.Folder("folder");
      std::filesystem::copy_file(certs + "/ca.pem", tree.At("folder/") + c.folderCert);
      options.request.caSources.certificateFolder = FileLocation(tree.At("folder"));
    }
    if (c.fileSetting) options.request.caSources.certificateFile = FileLocation(certs + "/ca.pem");
    options.request.caSources.ignoreDefault = c.ignoreDefault;
    ClientJobThread built(12, DownloadList(), JobFolder(), options, nullptr);
    const FileLocation bundle = built.BuildCaBundle(FileLocation(target));
    EXPECT_EQ(bundle.Text(), c.target ? target : storageText + "/__TVKData/TVK Support/ca-bundle.crt");
    const auto verifies = [&](const std::string& cert) {
      int status = 0;
      TestPeer::Run("openssl verify -CAfile '" + bundle.NativePath() + "' '" + certs + "/" + cert + "' >/dev/null 2>&1",
                    &status);
      return status == 0;
    };
    EXPECT_EQ(verifies("server.pem"), c.serverVerifies);
    EXPECT_EQ(verifies("other.pem"), c.otherVerifies);
    if (c.fileSetting) {
      EXPECT_NE(Trace().find("The _TVKClient_Download_CaCertPath setting is deprecated"), std::string::npos);
    }
    if (c.target && !c.serverVerifies && !c.otherVerifies) {
      EXPECT_EQ(ReadAll(target), std::string(5000, 'x'));
    }
  }
}

// An item whose scheme a plug-in serves goes to the plug-in with the relay's hash URL; its
// result decides the outcome like a transfer's. Without a relay there is no hash URL and the
// item takes the URL path.
TEST_F(JobThreadTest, PluginPathOutcomes) {
  struct Case {
    const char* name;
    const char* result;
    bool relay;
    bool fetched;
    const char* failed;
    const char* lastFailure;
  };
  const Case cases[] = {
      {"plug-in succeeds", "{\"success\": true}", true, true, "", ""},
      {"retryable failure", "{\"success\": false, \"retryable_failure\": \"busy\", \"failure\": null}", true,
       false, "", "busy"},
      {"failure", "{\"success\": false, \"retryable_failure\": null, \"failure\": \"gone\"}", true, false, "gone",
       ""},
      {"no relay: no hash URL", "{\"success\": true}", false, false,
       "DownloadManager provided with no source configuration", ""},
  };
  const std::string script = tree.Write("bin/plugin",
                                        "#!/bin/sh\nargs=${1#--download=}; args=${args#\\\"}; args=${args%\\\"}\n"
                                        "jq -r .relay_url \"$args\" > \"$(jq -r .target_path \"$args\")\"\n"
                                        "cat \"$0.result\" > \"$(jq -r .result_path \"$args\")\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(storage + "/__Plugins");
  std::ofstream(storage + "/__Plugins/plugin_test") << "{\"managed_scheme\": \"tst\", \"check_type\": \"none\", "
                                                      "\"download_cmd\": \"" + script + "\", \"download_cmd_pars\": null}";
  ClientDownloadPluginManager plugins;
  plugins.SetLogWriter([](UText) {});
  plugins.SetPollInterval(5);
  plugins.LoadAll(FileLocation(storageText + "/__Plugins"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Run("rm -rf '" + Job() + "'/*");
    tree.Write("bin/plugin.result", c.result);
    DownloadJobOptions options;
    if (c.relay) options.request.decision.Set(UText("http://relay.invalid"), 12);
    ClientJobThread ran(12, OneItem("tst://origin/file.bin"), JobFolder(), options, &plugins);
    ran.Run();
    EXPECT_EQ(ran.IsDone(), c.fetched);
    if (c.fetched) {
      EXPECT_EQ(ReadAll(Job("1")), "http://relay.invalid/sha1/00ff\n");
    }
    EXPECT_EQ(ReadAll(Job("failed")), c.failed);
    EXPECT_EQ(ReadAll(Job("lastFailure")), c.lastFailure);
  }
}

// A job of an action Ombrel shares asks Ombrel first: the peer holding the file is fetched
// over TLS; a peer that fails is reported and leaves the file's candidates.
TEST_F(JobThreadTest, OmbrelPeersAsTheFirstSource) {
  const std::string certs = tree.Folder("certs");
  MakeCertificates(certs);
  struct Case {
    const char* plan;
    std::vector<const char*> peers;
    bool fetched;
    std::size_t candidatesAfter;
  };
  const Case cases[] = {{"range", {"127.0.0.1"}, true, 1}, {"total416", {"127.0.0.1", "127.0.0.3"}, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    TestPeer::Run("rm -rf '" + Job() + "'/*");
    RangedServer server(tree, {"tls:" + certs + "/server.pem:" + certs + "/server.key", c.plan});
    const int port = std::stoi(server.Url().substr(17));
    ClientSettings::SetListenPort(static_cast<std::uint16_t>(port), UText(std::to_string(port)));
    CoreTests::UseClientSettings({{"_TVKClient_JobThread_DebugOutPath", trace}, {"_TVKClient_Ombrel_Enabled", "1"}});
    Ombrel& ombrel = TheOmbrel();
    ombrel.Configure();
    ombrel.ConfigurePeerGroup();
    ombrel.AskForFile(OmbrelFileEntry(UText("00ff"), kBodySize, 12), 12);
    for (const char* peer : c.peers)
      ombrel.ReceivedFileAvailableOnPeer(ParsePeerPayload(UText("00ff,40,77,0,")), UText(peer));
    OmbrelDownloadUrlProvider provider(ombrel.DownloadConfiguration());
    DownloadJobOptions options;
    options.request.decision.provider = &provider;
    ASSERT_TRUE(TrustSigner(options, certs));
    ClientJobThread& ran = RunJob(OneItem("http://origin.invalid/file.bin"), options);
    EXPECT_EQ(ran.IsDone(), c.fetched) << ReadAll(Job("lastFailure"));
    if (c.fetched) {
      EXPECT_EQ(Sha256Of(Job("1")), Sha256Of(tree.At("body")));
      EXPECT_NE(Trace().find("Download debug Http request for https://127.0.0.1:" + std::to_string(port) + "/00ff"),
                std::string::npos);
    }
    EXPECT_EQ(ombrel.FileEntry("00ff")->candidates.size(), c.candidatesAfter);
    ombrel.RemoveAction(12);
  }
}

}  // namespace
