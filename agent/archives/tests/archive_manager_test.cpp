// The archive manager in a private agent root: interval arithmetic on an injected clock, the
// build read back by python's email and zlib and sha256sum, the hand-over to the upload buffer,
// the merge after the upload, start-up states and the manual request.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/archives/archive_manager.h"
#include "agent/core/control_manager.h"
#include "agent/core/client_state.h"
#include "crypto/tests/crypto_test_support.h"
#include "data/streams/data_feeding.h"
#include "platform/files/storage_locations.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "settings/tests/process_root.h"
#include "crypto/client/client_authentication.h"
#include "crypto/signing_digest_settings.h"
#include "settings/client_folders.h"
#include "sites/testing/test_pki.h"
#include "http/client/upload_manager.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"
#include "xml/content/file_list_records.h"

using namespace CryptoTest;

namespace {

// The agent's storage folder below the private root, set before anything derives from it.
const bool kStorageSet =
    (StorageLocations::SetStorageLocation(FileLocation(ProcessRoot() + "/var/opt/TVKClient")), true);

std::int64_t gNow = 0;
std::string gDebug;
void CollectDebug(UText message) { gDebug.append(message.begin, message.Length()).append("\n"); }
std::int64_t TestClock() { return gNow; }

const std::string kEntries = std::string(TVK_SOURCE_DIR) + "/agent/formats/tests/data/archive_entries.py";
const std::string kIndex = std::string(TVK_TEST_DATA_DIR) + "/read_index.py";

std::string Sha256Of(const std::string& file) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run("sha256sum '" + file + "' | cut -d' ' -f1"));
}

std::string Path(const FileLocation& location) { return location.NativePath(); }

// Archive.dat is "##SC001" and zlib: python inflates it and lists the entries.
std::string ArchiveEntries(const std::string& file) {
  return TestPeer::Run("python3 '" + kEntries + "' list '" + file + "' | cut -d'|' -f1,3");
}

std::string IndexLines(const std::string& file) { return TestPeer::Run("python3 '" + kIndex + "' '" + file + "'"); }

class ArchiveManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TVK_LIBPATH", ProcessRoot().c_str(), 1);
    static const bool module = InitializeCryptoModule(FileLocation(ProcessRoot() + "/none.kvmh"), nullptr, 0);
    ASSERT_TRUE(module);
  }

  void SetUp() override {
    ResetAgentConfiguration();
    InvalidateClientOption(UText("_TVKClient_Report_Encryption"));
    TestPeer::Run("rm -rf '" + Path(StorageLocations::NamedFolder()) + "'");
    gNow = 1797847200LL * 1000000;
    ArchiveManager::SetClock(TestClock);
    gDebug.clear();
    DebugMessages::Install(CollectDebug);
    ArchiveManager::ForgetLastRun();
    ArchiveManager::Initialize();
    ::mkdir(files_.File("logs").c_str(), 0755);
  }
  void TearDown() override {
    ArchiveManager::SetClock(nullptr);
    DebugMessages::Install(nullptr);
    if (HasFailure()) std::fprintf(stderr, "debug messages:\n%s", gDebug.c_str());
  }

  void Set(const std::string& name, const std::string& value) {
    ClientSettingsSection().SetText(UText(name), UText(value));
  }
  std::string Get(const std::string& name) {
    bool exists = false;
    return ClientSettingsSection().GetText(UText(name), exists);
  }
  std::string Next(const std::string& name) const { return Path(ArchiveManager::NextFolder()) + "/" + name; }
  std::string Last(const std::string& name) const { return Path(ArchiveManager::LastFolder()) + "/" + name; }
  std::string Listing(const FileLocation& folder) const {
    return TestPeer::Run("cd '" + Path(folder) + "' && ls -A | tr '\\n' ' '");
  }

  TempFolder files_;
};

// The idle service loop sleeps until the archive step next does more than return: a minute
// after its last run, at once when the clock went back, a minute while the agent has no id.
TEST_F(ArchiveManagerTest, TheWaitForTheNextWorkIsAMinuteAfterTheLastRun) {
  constexpr std::int64_t kSecond = 1000000;
  std::uint8_t busy = 0;
  EXPECT_EQ(ArchiveManager::MicrosecondsToNextWork(1000003), 0) << "never ran";
  EXPECT_EQ(ArchiveManager::MicrosecondsToNextWork(0), 60 * kSecond) << "no computer id";
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  gNow += 20 * kSecond;
  EXPECT_EQ(ArchiveManager::MicrosecondsToNextWork(1000003), 40 * kSecond);
  gNow += 40 * kSecond;
  EXPECT_EQ(ArchiveManager::MicrosecondsToNextWork(1000003), 0);
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  gNow -= 3600 * kSecond;
  EXPECT_EQ(ArchiveManager::MicrosecondsToNextWork(1000003), 0) << "the clock went back";
}

TEST_F(ArchiveManagerTest, IntervalNumbersFollowTheComputerIdOffset) {
  const std::uint64_t id = 1000003;
  auto expected = [&](std::int64_t now, std::uint64_t interval) {
    return TestPeer::TrimTrailingNewlines(TestPeer::Run(
        "python3 -c 'print((" + std::to_string(now) + " + (" + std::to_string(interval) + " - " + std::to_string(id) +
        " % " + std::to_string(interval) + ") * 1000000) // (" + std::to_string(interval) + " * 1000000))'"));
  };
  // The default interval of a day.
  EXPECT_TRUE(ArchiveManager::IsIntervalDue(id));
  EXPECT_EQ(Get("__TVKClient_ArchiveManager_LastIntervalNumber"), expected(gNow, 86400));
  EXPECT_FALSE(ArchiveManager::IsIntervalDue(id));
  // The boundary of this computer: the next multiple of a day less its offset (id mod 86400).
  const std::int64_t offset = static_cast<std::int64_t>(id % 86400);
  const std::int64_t seconds = gNow / 1000000;
  const std::int64_t boundary = ((seconds + 86400 - offset) / 86400) * 86400 + offset;
  gNow = (boundary - 1) * 1000000;
  EXPECT_FALSE(ArchiveManager::IsIntervalDue(id));
  gNow = boundary * 1000000;
  EXPECT_TRUE(ArchiveManager::IsIntervalDue(id));
  EXPECT_EQ(Get("__TVKClient_ArchiveManager_LastIntervalNumber"), expected(gNow, 86400));

  // 60 is raised to 120 and written back; 0 is never due, nor is computer 0.
  Set("_TVKClient_ArchiveManager_IntervalSeconds", "60");
  EXPECT_TRUE(ArchiveManager::IsIntervalDue(id));
  EXPECT_EQ(Get("_TVKClient_ArchiveManager_IntervalSeconds"), "120");
  EXPECT_EQ(Get("__TVKClient_ArchiveManager_LastIntervalNumber"), expected(gNow, 120));
  gNow += 120 * 1000000LL;
  EXPECT_FALSE(ArchiveManager::IsIntervalDue(0));
  Set("_TVKClient_ArchiveManager_IntervalSeconds", "0");
  EXPECT_FALSE(ArchiveManager::IsIntervalDue(id));
}

TEST_F(ArchiveManagerTest, BuildWritesTheIndexAndTheArchiveFile) {
  WriteAll(files_.File("logs/a.log"), "alpha\n");
  WriteAll(files_.File("logs/b.log"), "bravo bravo\n");
  WriteAll(files_.File("logs/skip.txt"), "not matched\n");
  ::mkdir(files_.File("logs/sub.log").c_str(), 0755);
  WriteAll(files_.File("single"), "one file");
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs") + "/*.log");
  Set("_TVKClient_ArchiveManager_FileSet-one", files_.File("single"));
  Set("_TVKClient_ArchiveManager_FileSet-_hidden", files_.File("single"));
  Set("_TVKClient_ArchiveManager_FileSet-a:b", files_.File("single"));
  Set("_TVKClient_ArchiveManager_FileSet-" + std::string(101, 'n'), files_.File("single"));
  Set("_TVKClient_ArchiveManager_FileSet-gone", files_.File("missing"));
  Set("_TVKClient_ArchiveManager_KeepFileSet-kept", "/var/log/*.old");
  Set("_TVKClient_ArchiveManager_SendAll", "0");

  ArchiveManager::BuildArchive(1000003, {"sha256"});
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Built);
  const std::string stripped = [&] {
    std::string s;
    for (char c : files_.Path()) if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') s += c;
    return s;
  }();
  const std::string a = "logs_0_" + stripped + "logsa.log";
  const std::string b = "logs_0_" + stripped + "logsb.log";
  const std::string one = "one_0_" + stripped + "single";
  EXPECT_EQ(ReadAll(Next(a)), "alpha\n");
  EXPECT_EQ(ReadAll(Next(one)), "one file");

  const std::string date = "Mon, 21 Dec 2026 10:00:00 +0000";
  auto part = [&](const std::string& source, const std::string& name) {
    struct stat status {};
    ::stat(source.c_str(), &status);
    const std::string modified = TestPeer::TrimTrailingNewlines(
        TestPeer::Run("python3 -c 'import email.utils,time; print(time.strftime(\"%a, %d %b %Y %H:%M:%S +0000\", "
                      "time.gmtime(" + std::to_string(status.st_mtime) + ")))'"));
    return "P URL: file://" + source + "|UTF8URL: file://" + source + "|NAME: " + name + "|UTF8NAME: " + name +
           "|SIZE: " + std::to_string(status.st_size) + "|TYPE: FILE|HASHINFO: sha256," + Sha256Of(source) +
           "|MODIFIED: " + modified + "\n";
  };
  EXPECT_EQ(IndexLines(Next("Index.txt")),
            "H MIME-Version: 1.0\nH Content-Type: multipart/x-directory2; boundary=\"===\"\nH Unique-ID: 1000003\n"
            "H Archive-Size: 26\nH SendAll: 0\nH Date: " + date + "\nH FileSet-logs: " + files_.File("logs") +
                "/*.log\nH FileSet-one: " + files_.File("single") + "\nH FileSet-gone: " + files_.File("missing") +
                "\nH KeepFileSet-kept: /var/log/*.old\n" + part(files_.File("logs/a.log"), a) +
                part(files_.File("logs/b.log"), b) + part(files_.File("single"), one));
  EXPECT_EQ(ArchiveEntries(Next("Archive.dat")),
            "Index.txt|" + std::to_string(ReadAll(Next("Index.txt")).size()) + "\n" + a + "|6\n" + b + "|12\n" + one +
                "|8\nend\n");
  EXPECT_FALSE(ShowsFolder(FileLocation(Next("Index.tmp"))));
  for (const FileLocation& folder : {ArchiveManager::ArchiveFolder(), ArchiveManager::LastFolder(), ArchiveManager::NextFolder()}) {
    struct stat status {};
    ASSERT_EQ(::stat(Path(folder).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << Path(folder);
  }
}

// What stands in the archive area and is not the agent's own file is never written through: a
// link planted at the index's working name, at the archive file or at a copy's name goes aside
// by the stored things' rule, and the files outside stay byte for byte. A file in the place of
// the Next folder goes aside too, and the folder is made.
TEST_F(ArchiveManagerTest, LinksInTheArchiveAreaAreNeverWrittenThrough) {
  WriteAll(files_.File("logs/a.log"), "alpha\n");
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs") + "/*.log");
  Set("_TVKClient_ArchiveManager_SendAll", "0");
  const std::string stripped = [&] {
    std::string s;
    for (char c : files_.Path()) if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') s += c;
    return s;
  }();
  const std::string copy = "logs_0_" + stripped + "logsa.log";
  std::vector<std::string> outside;
  for (const std::string& name : {std::string("Index.tmp"), std::string("Archive.dat"), copy}) {
    outside.push_back(files_.File("outside-" + std::to_string(outside.size())));
    WriteAll(outside.back(), "someone else's\n");
    ASSERT_EQ(::symlink(outside.back().c_str(), Next(name).c_str()), 0) << name;
  }
  ArchiveManager::BuildArchive(1000003, {"sha256"});
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Built) << gDebug;
  for (const std::string& file : outside) EXPECT_EQ(ReadAll(file), "someone else's\n") << file;
  for (const std::string& name : {std::string("Index.txt"), std::string("Archive.dat"), copy}) {
    struct stat status {};
    ASSERT_EQ(::lstat(Next(name).c_str(), &status), 0) << name;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
  }
  EXPECT_EQ(ReadAll(Next(copy)), "alpha\n");
  EXPECT_NE(ArchiveEntries(Next("Archive.dat")).find(copy + "|6\n"), std::string::npos);

  TestPeer::Run("rm -rf '" + Path(ArchiveManager::NextFolder()) + "' && echo x > '" + Path(ArchiveManager::NextFolder()) +
                "'");
  ArchiveManager::BuildArchive(1000003, {"sha256"});
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Built) << gDebug;
  EXPECT_TRUE(ShowsFolder(ArchiveManager::NextFolder()));
  EXPECT_EQ(ReadAll(Path(ArchiveManager::NextFolder()) + ".bak"), "x\n");
}

// "URL:" spells the file's path in the agent's own character set, for readers in that set;
// "UTF8URL:" keeps the UTF-8 form.
TEST_F(ArchiveManagerTest, APartsURLLineIsInTheLocalCharacterSet) {
  const FileListEntry entry =
      FileListEntry::FromLocalFile(FileLocation("/var/log/caf\xC3\xA9 (1).txt"), "logs_0_x", 0, 5, {}, {});
  const struct {
    const char* encoding;
    const char* url;
  } cases[] = {
      {"ISO-8859-1", "file:///var/log/caf%e9%20%281%29.txt"},
      {"UTF-8", "file:///var/log/caf%c3%a9%20%281%29.txt"},
  };
  const IANANamedTextEncoding saved = LocalTextEncoding();
  for (const auto& c : cases) {
    LocalTextEncoding() = IANANamedTextEncoding(c.encoding);
    std::string part;
    StringReceiver receiver(part);
    ArchiveManager::WritePartHeaders(receiver, entry);
    EXPECT_NE(part.find(std::string("\r\nURL: ") + c.url + "\r\nUTF8URL: " + entry.url + "\r\n"), std::string::npos)
        << c.encoding << ": " << part;
  }
  LocalTextEncoding() = saved;
}

TEST_F(ArchiveManagerTest, MaxArchiveSizeExceededSendsOnlyTheIndex) {
  WriteAll(files_.File("logs/big"), std::string(101, 'x'));
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  Set("_TVKClient_ArchiveManager_MaxArchiveSize", "100");
  ArchiveManager::BuildArchive(7, {"sha256"});
  const std::string index = IndexLines(Next("Index.txt"));
  EXPECT_NE(index.find("H Archive-Size: 101\nH MaxArchiveSize: Exceeded\nH SendAll: 0\n"), std::string::npos) << index;
  EXPECT_NE(index.find("|SIZE: 101|"), std::string::npos);
  EXPECT_EQ(Listing(ArchiveManager::NextFolder()), "Archive.dat Index.txt ");
  EXPECT_EQ(ArchiveEntries(Next("Archive.dat")).substr(0, 10), "Index.txt|");
  EXPECT_EQ(ArchiveEntries(Next("Archive.dat")).find("big"), std::string::npos);
}

TEST_F(ArchiveManagerTest, HandOverUploadMergeAndTheNextDelta) {
  WriteAll(files_.File("logs/a"), "first");
  WriteAll(files_.File("logs/b"), "second");
  WriteAll(files_.File("logs/d"), "fourth");
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  Set("_TVKClient_ArchiveManager_OperatingMode", "1");
  std::uint8_t busy = 0;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  EXPECT_EQ(busy, 0);
  ASSERT_EQ(ArchiveManager::State(), ArchiveState::Submitted);
  const std::string name = Get("_TVKClient_ArchiveManager_LastArchive");
  const std::string queued = Path(ArchiveManager::UploadBufferFolder()) + "/sha256/" + name;
  EXPECT_EQ(Sha256Of(queued), name);
  EXPECT_EQ(ArchiveManager::LastArchiveName(), name);
  EXPECT_TRUE(ArchiveManager::IsLastArchiveQueued("sha256"));
  EXPECT_EQ(Listing(FileLocation(Path(ArchiveManager::UploadBufferFolder()) + "/sha256")), name + " ");

  // Within the spacing nothing runs; still queued later, nothing is due either.
  gNow += 30 * 1000000LL;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  gNow += 60 * 1000000LL;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Submitted);

  // The upload manager took the file: the next step merges Next into Last and returns.
  ::unlink(queued.c_str());
  gNow += 60 * 1000000LL;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Idle);
  EXPECT_EQ(Listing(ArchiveManager::NextFolder()), "");
  const std::string last = Listing(ArchiveManager::LastFolder());
  EXPECT_NE(last.find("Index.txt"), std::string::npos);
  EXPECT_EQ(std::count(last.begin(), last.end(), ' '), 4);

  // A day later: "a" unchanged (not copied, listed with its digest), "b" changed and keeping
  // its name, "c" new, "d" gone: its copy leaves Last with the merge.
  WriteAll(files_.File("logs/b"), "second, longer");
  WriteAll(files_.File("logs/c"), "third");
  const std::size_t end = last.find("logsd ");
  ASSERT_NE(end, std::string::npos) << last;
  const std::size_t start = last.rfind(' ', end) + 1;
  const std::string gone = last.substr(start, end + 5 - start);
  ::unlink(files_.File("logs/d").c_str());
  gNow += 86400 * 1000000LL;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  ASSERT_EQ(ArchiveManager::State(), ArchiveState::Submitted);
  const std::string next = Listing(ArchiveManager::NextFolder());
  EXPECT_EQ(next.find("logsa"), std::string::npos) << next;
  EXPECT_NE(next.find("logsb"), std::string::npos) << next;
  EXPECT_NE(next.find("logsc"), std::string::npos) << next;
  const std::string index = IndexLines(Next("Index.txt"));
  EXPECT_NE(index.find("HASHINFO: sha256," + Sha256Of(files_.File("logs/a"))), std::string::npos) << index;
  EXPECT_NE(index.find("HASHINFO: sha256," + Sha256Of(files_.File("logs/b"))), std::string::npos) << index;
  const std::string sent = Path(ArchiveManager::UploadBufferFolder()) + "/sha256/" + Get("_TVKClient_ArchiveManager_LastArchive");
  const std::string entries = ArchiveEntries(sent);
  EXPECT_EQ(entries.find("logsa"), std::string::npos) << entries;
  EXPECT_NE(entries.find("logsb|14"), std::string::npos) << entries;

  ::unlink(sent.c_str());
  gNow += 60 * 1000000LL;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  const std::string merged = Listing(ArchiveManager::LastFolder());
  EXPECT_EQ(merged.find(gone), std::string::npos) << merged;
  EXPECT_EQ(std::count(merged.begin(), merged.end(), ' '), 4) << merged;  // a, b, c and the index
}

TEST_F(ArchiveManagerTest, StartUpStatesFromTheNextFolder) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    bool queued;
    ArchiveState state;
    const char* left;
  };
  const Case cases[] = {
      {"partial build", {"Index.tmp", "copy"}, false, ArchiveState::Idle, ""},
      {"built, never handed over", {"Index.txt", "Archive.dat", "copy"}, false, ArchiveState::Idle, ""},
      {"handed over, still queued", {"Index.txt", "copy"}, true, ArchiveState::Submitted, "Index.txt copy "},
      {"handed over, uploaded", {"Index.txt", "copy"}, false, ArchiveState::Uploaded, "Index.txt copy "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPeer::Run("rm -rf '" + Path(StorageLocations::NamedFolder()) + "'");
    ArchiveManager::Initialize();
    for (const std::string& file : c.files) WriteAll(Next(file), "x");
    const std::string queue = Path(ArchiveManager::UploadBufferFolder()) + "/sha256";
    TestPeer::Run("mkdir -p '" + queue + "'");
    Set("_TVKClient_ArchiveManager_LastArchive", "abc123");
    if (c.queued) WriteAll(queue + "/abc123", "queued");
    ArchiveManager::Initialize();
    EXPECT_EQ(ArchiveManager::State(), c.state);
    EXPECT_EQ(Listing(ArchiveManager::NextFolder()), c.left);
  }
  // A last-archive name with ".." never counts as queued.
  Set("_TVKClient_ArchiveManager_LastArchive", "../abc123");
  ArchiveManager::Initialize();
  EXPECT_EQ(ArchiveManager::LastArchiveName(), "");
  EXPECT_FALSE(ArchiveManager::IsLastArchiveQueued("sha256"));
}

TEST_F(ArchiveManagerTest, ManualRequestAndItsRefusals) {
  EXPECT_EQ(ArchiveManager::ArchiveNow(0), "No valid computer id");
  EXPECT_EQ(ArchiveManager::ArchiveNow(5), "Unable to archive now because ArchiveManager not in Manual Operating Mode");
  Set("_TVKClient_ArchiveManager_OperatingMode", "2");
  EXPECT_EQ(ArchiveManager::ArchiveNow(5), "");
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Submitted);
  EXPECT_EQ(ArchiveManager::ArchiveNow(5), "Unable to archive now because last archive is still in the UploadManager queue.");
  // Encryption required with a server too old for it: the build fails and both folders are cleared.
  TestPeer::Run("rm -rf '" + Path(ArchiveManager::UploadBufferFolder()) + "'");
  ASSERT_TRUE(SetStringClientOption(22, UText("required")));
  const std::string answer = ArchiveManager::ArchiveNow(5);
  EXPECT_EQ(answer.rfind("Unable to archive now; failure while building archive: ", 0), 0u) << answer;
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Idle);
  EXPECT_EQ(Listing(ArchiveManager::NextFolder()), "");
  // The work step never builds in manual mode.
  std::uint8_t busy = 0;
  ArchiveManager::DoWork(5, nullptr, false, busy);
  EXPECT_EQ(Listing(ArchiveManager::NextFolder()), "");
}

TEST_F(ArchiveManagerTest, SignedIndexAndEncryptedTransit) {
  SitesTest::TestPKI& pki = SitesTest::TestPKI::Instance();
  pki.Issue("archsigner", "/O=Test Org/CN=Archive Site Signer/name=Server:server.example", "registrar384", 301);
  pki.Issue("archenc", "/O=Test Org/CN=Archive Encryption", "registrar384", 302);
  pki.Issue("archclient", "/O=Test Org/CN=Computer 5", "registrar384", 303);
  const std::string masthead =
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
      "X-Tarnel-Site-Name: ActionSite\r\nOrganization: Test Org\r\n"
      "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather?id=1\r\n\r\n--mh\r\n"
      "Content-Type: text/plain\r\n\r\nWelcome.\r\n--mh\r\nContent-Type: text/plain\r\n"
      "Content-ID: Encryption-Certificate\r\n\r\n" + pki.PEM("archenc") + "\r\n--mh--\r\n";
  const std::string mastheadPath = GetActionMastheadLocation().NativePath();
  TestPeer::Run("mkdir -p \"$(dirname '" + mastheadPath + "')\"");
  WriteAll(mastheadPath, pki.Sign(masthead, "archsigner", {"registrar384"}));
  ClientSettings::SetLastRegistrationServerVersion(UText("11.0.0.0"));
  ClientSettings::SetLastRelayVersion(UText("11.0.0.0"));
  OwnedX509 client = pki.Certificate("archclient");
  OwnedKey key = pki.Key("archclient");
  InstallClientAuthenticationMaterial(key.get(), client.get(), nullptr, nullptr);
  ASSERT_TRUE(SetStringClientOption(22, UText("required")));

  WriteAll(files_.File("logs/secret"), "private words");
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  ArchiveManager::BuildArchive(5, {"sha256"});
  const std::string archive = Next("Archive.dat");
  EXPECT_EQ(ReadAll(archive).substr(0, 8), std::string("##SE001\0", 8));
  const std::string folder = files_.Path();
  TestPeer::Run("tail -c +9 '" + archive + "' | openssl cms -decrypt -inform DER -recip '" + pki.File("archenc.pem") +
                "' -inkey '" + pki.File("archenc.key") + "' -out '" + folder + "/plain' 2>&1");
  const std::string entries = ArchiveEntries(folder + "/plain");
  EXPECT_NE(entries.find("logssecret|13"), std::string::npos) << entries;

  // The index inside is the signed document; openssl verifies it and gives back the text.
  const std::string content = TestPeer::Run("openssl smime -verify -noverify -in '" + Next("Index.txt") + "' 2>/dev/null");
  // Signed with the first configured signing digest, as reports are.
  EXPECT_NE(ReadAll(Next("Index.txt")).find("micalg=sha384"), std::string::npos);
  EXPECT_EQ(content.rfind("MIME-Version: 1.0\r\nContent-Type: multipart/x-directory2", 0), 0u) << content;
  WriteAll(folder + "/inner.txt", content);
  EXPECT_NE(IndexLines(folder + "/inner.txt").find("HASHINFO: sha256," + Sha256Of(files_.File("logs/secret"))),
            std::string::npos);

  const struct {
    std::vector<std::string> configured;
    const char* micalg;
  } digestCases[] = {{{"sha512", "sha256"}, "sha512"}, {{"sha256"}, "sha256"}, {{"sha384", "sha512"}, "sha384"}};
  // The masthead's own signature may not pass every list: the archive may go in the clear.
  ASSERT_TRUE(SetStringClientOption(22, UText("optional")));
  for (const auto& c : digestCases) {
    DigestAlgorithmList signature;
    for (const std::string& name : c.configured) signature.Add(UText(name));
    TheSigningDigestSettings().Set(SigningDigestSettings::DefaultDownloadDigests(), signature, false);
    ArchiveManager::BuildArchive(5, {"sha256"});
    EXPECT_NE(ReadAll(Next("Index.txt")).find(std::string("micalg=") + c.micalg), std::string::npos) << c.micalg;
    EXPECT_EQ(TestPeer::Run("openssl smime -verify -noverify -in '" + Next("Index.txt") + "' 2>/dev/null"), content)
        << c.micalg;
  }
  TheSigningDigestSettings().ResetToDefaults();

  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
  ClientSettings::SetLastRegistrationServerVersion(UText(""));
  ClientSettings::SetLastRelayVersion(UText(""));
  ::unlink(mastheadPath.c_str());
}

class QuietUploadLog : public UploadManagerLog {};

// The upload stand-in, keeping what it is sent in its folder's "relay".
struct UploadRelay {
  static std::string Prepared(const TempFolder& folder) {
    ::mkdir((folder.Path() + "/relay").c_str(), 0755);
    WriteAll(folder.File("control.json"), "{}");
    return folder.File("relay");
  }
  const TempFolder folder;
  TestPeer::HttpPeerProcess process{std::string(TVK_SOURCE_DIR) + "/http/client/tests/upload_relay.py",
                                    {"--folder", Prepared(folder), "--control", folder.File("control.json"), "--log",
                                     folder.File("requests.log")}};
};

TEST_F(ArchiveManagerTest, NamesKeptCountedOrRefused) {
  WriteAll(files_.File("logs/a b"), "1");
  WriteAll(files_.File("logs/ab"), "2");
  WriteAll(files_.File("logs/kept"), "3");
  WriteAll(files_.File("logs/odd"), "4");
  const ArchiveFileSet set{"logs", files_.File("logs")};
  STDFileList last(true);
  auto listed = [&](const std::string& file, const std::string& name) {
    FileListEntry entry = FileListEntry::FromLocalFile(FileLocation(files_.File(file)), name, 0, 1, {}, {});
    last.AddEntry(entry);
  };
  listed("logs/kept", "logs_17_whatever");
  listed("logs/odd", "logs_x");
  const std::string base = [&] {
    std::string s;
    for (char c : files_.File("logs/ab")) if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') s += c;
    return s;
  }();
  listed("elsewhere", "logs_0_" + base);  // a name in use by another file of the last index
  ArchiveList list;
  for (const char* file : {"logs/a b", "logs/ab", "logs/kept", "logs/odd", "logs/missing"})
    ArchiveManager::AddFileToList(last, list, set, FileLocation(files_.File(file)));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].entry.name, "logs_1_" + base);
  EXPECT_EQ(list[1].entry.name, "logs_2_" + base);
  EXPECT_EQ(list[2].entry.name, "logs_17_whatever");
  EXPECT_NE(gDebug.find("ArchiveManager: BuildArchive: skipping illegal filename\n"), std::string::npos);
  EXPECT_NE(gDebug.find("ArchiveManager: BuildArchive: skipping file\n"), std::string::npos);

  // The rules for set names.
  for (const char* bad : {"", "_x", "a/b", "a\\b", "a:b", "a*", "a?", "a\"b", "a<b", "a>b", "a..b"})
    EXPECT_FALSE(ArchiveManager::IsValidSetName(UText(bad))) << bad;
  EXPECT_TRUE(ArchiveManager::IsValidSetName(UText(std::string(100, 'n'))));
  EXPECT_FALSE(ArchiveManager::IsValidSetName(UText(std::string(101, 'n'))));
  EXPECT_TRUE(ArchiveManager::IsReservedName(UText("INDEX.TXT")));
  EXPECT_TRUE(ArchiveManager::IsReservedName(UText("archive.DAT")));
  EXPECT_FALSE(ArchiveManager::IsReservedName(UText("Index.txt2")));
}

TEST_F(ArchiveManagerTest, ADueIntervalReplacesAQueuedArchiveUnlessItIsBeingSent) {
  WriteAll(files_.File("logs/a"), "first");
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  Set("_TVKClient_ArchiveManager_OperatingMode", "1");
  QuietUploadLog log;
  UploadManager uploads(log, true, FileLocation());
  std::uint8_t busy = 0;
  ArchiveManager::DoWork(1000003, &uploads, false, busy);
  ASSERT_EQ(ArchiveManager::State(), ArchiveState::Submitted);
  const std::string first = ArchiveManager::LastArchiveName();
  const std::string queue = Path(ArchiveManager::UploadBufferFolder()) + "/sha256/";

  // A day later the upload manager is sending it: nothing happens in that pass.
  uploads.SetStatusMessage(UText(first), false);
  gNow += 86400 * 1000000LL;
  ArchiveManager::DoWork(1000003, &uploads, false, busy);
  EXPECT_EQ(ArchiveManager::LastArchiveName(), first);
  EXPECT_EQ(Listing(FileLocation(queue)), first + " ");

  // Another day, the upload manager busy elsewhere: the old archive goes, a new one comes.
  WriteAll(files_.File("logs/a"), "first, changed");
  uploads.SetStatusMessage(UText("something else"), false);
  gNow += 86400 * 1000000LL;
  ArchiveManager::DoWork(1000003, &uploads, false, busy);
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Submitted);
  EXPECT_NE(ArchiveManager::LastArchiveName(), first);
  EXPECT_EQ(Listing(FileLocation(queue)), ArchiveManager::LastArchiveName() + " ");

  // Paused uploads still let the step merge what was sent, but nothing new is built.
  ::unlink((queue + ArchiveManager::LastArchiveName()).c_str());
  gNow += 86400 * 1000000LL;
  ArchiveManager::DoWork(1000003, &uploads, true, busy);
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Idle);  // merged: the queued file was gone
  EXPECT_EQ(busy, 0);
}

TEST_F(ArchiveManagerTest, TheUploadManagerCarriesTheArchiveToARelayAndTheNextStepMerges) {
  const UploadRelay relay;
  ASSERT_TRUE(relay.process.Ready());
  QuietUploadLog log;
  UploadManager uploads(log, true, FileLocation(relay.folder.File("chunk")));
  uploads.SetBaseUrl(UText("http://127.0.0.1:" + std::to_string(relay.process.Port())));
  ASSERT_EQ(Path(uploads.UploadFolder()), Path(ArchiveManager::UploadBufferFolder()));

  WriteAll(files_.File("logs/report.txt"), TestPeer::Bytes(200000, 11));
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  Set("_TVKClient_ArchiveManager_OperatingMode", "1");
  std::uint8_t busy = 0;
  ArchiveManager::DoWork(1000003, &uploads, false, busy);
  ASSERT_EQ(ArchiveManager::State(), ArchiveState::Submitted);
  const std::string name = ArchiveManager::LastArchiveName();
  const std::string queued = Path(ArchiveManager::UploadBufferFolder()) + "/sha256/" + name;
  const std::string sent = ReadAll(queued);

  for (int step = 0; step < 20 && ::access(queued.c_str(), F_OK) == 0; ++step) uploads.Run();
  EXPECT_NE(::access(queued.c_str(), F_OK), 0);
  EXPECT_EQ(ReadAll(relay.folder.File("relay/" + name)), sent);
  EXPECT_NE(ArchiveEntries(relay.folder.File("relay/" + name)).find("logsreport.txt|200000"), std::string::npos);

  gNow += 60 * 1000000LL;
  ArchiveManager::DoWork(1000003, &uploads, false, busy);
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Idle);
  EXPECT_NE(Listing(ArchiveManager::LastFolder()).find("logsreport.txt"), std::string::npos);
}

// The manager's progress text is "<name>: n of m bytes ...": an archive half sent when the next
// interval comes stays queued and goes out whole.
TEST_F(ArchiveManagerTest, ADueIntervalKeepsTheArchiveTheUploadManagerIsHalfwayThrough) {
  const UploadRelay relay;
  ASSERT_TRUE(relay.process.Ready());
  QuietUploadLog log;
  UploadManager uploads(log, true, FileLocation(relay.folder.File("chunk")));
  uploads.SetBaseUrl(UText("http://127.0.0.1:" + std::to_string(relay.process.Port())));
  ASSERT_TRUE(uploads.SetChunkSize(4096));

  WriteAll(files_.File("logs/report.txt"), TestPeer::Bytes(200000, 11));
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  Set("_TVKClient_ArchiveManager_OperatingMode", "1");
  std::uint8_t busy = 0;
  ArchiveManager::DoWork(1000003, &uploads, false, busy);
  const std::string name = ArchiveManager::LastArchiveName();
  const std::string queued = Path(ArchiveManager::UploadBufferFolder()) + "/sha256/" + name;
  const std::string sent = ReadAll(queued);
  ASSERT_GT(sent.size(), 3u * 4096);

  uploads.Run();  // the file list
  uploads.Run();  // the first chunk
  ASSERT_EQ(uploads.CurrentFileName(), name);
  ASSERT_NE(uploads.GetStatusMessage(), name);
  WriteAll(files_.File("logs/report.txt"), "changed");
  gNow += 86400 * 1000000LL;
  ArchiveManager::DoWork(1000003, &uploads, false, busy);
  EXPECT_EQ(ArchiveManager::LastArchiveName(), name);
  ASSERT_EQ(ReadAll(queued), sent);

  for (int step = 0; step < 200 && ::access(queued.c_str(), F_OK) == 0; ++step) uploads.Run();
  EXPECT_EQ(ReadAll(relay.folder.File("relay/" + name)), sent);
  EXPECT_EQ(uploads.CurrentFileName(), "");
}

}  // namespace

// While a user-interface client drives the agent the archive waits: five skips, then five
// minutes from the first. A clock set back restarts those minutes from the new time instead of
// holding the archive back until the clock has caught up again.
TEST_F(ArchiveManagerTest, AClockSetBackRestartsTheSkippingForAChildUIFromTheNewTime) {
  constexpr std::int64_t kMinute = 60 * 1000000LL;
  WriteAll(files_.File("logs/a"), "first");
  Set("_TVKClient_ArchiveManager_FileSet-logs", files_.File("logs"));
  Set("_TVKClient_ArchiveManager_OperatingMode", "1");
  // Each pass in an interval of its own, so that each one asks the limiter.
  Set("_TVKClient_ArchiveManager_IntervalSeconds", "120");
  ArchiveManager::Limiter().Reset();
  ControlManager::Instance().SetChildUIAcceleration(true);
  std::uint8_t busy = 0;
  for (int pass = 0; pass < 5; ++pass) {
    gNow += 2 * kMinute + 1;
    ArchiveManager::DoWork(1000003, nullptr, false, busy);
    ASSERT_EQ(ArchiveManager::State(), ArchiveState::Idle) << "pass " << pass;
  }
  gNow -= 24 * 60 * kMinute;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Idle) << "the minutes start again at the new time";
  gNow += 6 * kMinute;
  ArchiveManager::DoWork(1000003, nullptr, false, busy);
  EXPECT_EQ(ArchiveManager::State(), ArchiveState::Submitted) << "five minutes after the clock went back";
  EXPECT_TRUE(ArchiveManager::Limiter().GaveUp());
  ControlManager::Instance().SetChildUIAcceleration(false);
  ArchiveManager::Limiter().Reset();
}
