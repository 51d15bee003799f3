// Single-file downloads into the staging folder of the site "lab" from the fake relay: plain
// files checked against their listing, files the relay holds compressed turned back and checked
// against their decrypted listing, and the local address the relay reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "crypto/symmetric_cipher.h"
#include "http/client/http_connection_settings.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/site_downloads.h"
#include "sites/gather/site_sync_state.h"
#include "sites/std_file_list.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/fake_relay.h"

namespace {

using namespace ContentTests;
using GatherTests::ListedEntry;

// Each test downloads from one relay process shared by the whole test program, whose routes the
// fixture rewrites before the test starts. The listing entry built for a download states the
// length, digest and time that the received bytes are held to, so a test makes a mismatch by
// listing content other than what the route serves. Results are then read back from the staging
// folder and from the relay's request record. The listed time is in microseconds, which is why it
// is divided by a million before it is compared with st_mtime.
constexpr std::int64_t kListed = 1766311200ll * 1000000;

// The static local starts the relay on the first call and hands the same one to every later call,
// so its request record grows across tests. The lambda creates the folder before the relay is
// constructed on it.
TestPeer::FakeRelay& Relay() {
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    const std::string folder = CoreTests::Root() + "/gather_relay";
    std::filesystem::create_directories(folder);
    return std::make_unique<TestPeer::FakeRelay>(folder);
  }();
  return *relay;
}

// The path is appended directly after the port, so it has to begin with a slash.
std::string RelayUrl(const std::string& path) { return "http://127.0.0.1:" + std::to_string(Relay().HttpPort()) + path; }

// The relay's routes: python3 writes the script, the compressed file ("##SC001" of zlib) of
// "plain text of the mailbox file" served at /lab/packed.txt as latin-1 text.
void ServeFiles() {
  const std::string script = CoreTests::Root() + "/gather_relay/routes.py";
  // Latin-1 maps each byte to one character, which lets binary bodies pass through JSON text. A
  // compressed file is an eight-byte marker ending in a zero byte, the big-endian CRC-32 of the
  // plain bytes, then the zlib stream. The archive wraps one record the same way: an underscore, a
  // length byte and the name, a length byte and the date, a little-endian content length (5 for
  // "alpha") and the content, closed by an underscore and a zero byte.
  CoreTests::WriteFile(script, R"(import json, struct, sys, zlib
plain = b'plain text of the mailbox file'
packed = b'##SC001\0' + struct.pack('>I', zlib.crc32(plain)) + zlib.compress(plain)
open(sys.argv[2], 'wb').write(packed)
date = b'Mon, 21 Dec 2026 10:00:00 +0000'
records = b'_' + bytes([len(b'lab/a.txt')]) + b'lab/a.txt' + bytes([len(date)]) + date + struct.pack('<I', 5) + b'alpha'
content = records + b'_\0'
archive = b'##SC001\0' + struct.pack('>I', zlib.crc32(content)) + zlib.compress(content)
routes = [{'path': '/lab/a.txt', 'body': 'alpha'},
          {'path': '/lab/full.sc', 'body': archive.decode('latin-1')},
          {'path': '/lab/garbage.sc', 'body': 'not an archive'},
          {'path': '/lab/b.txt', 'body': 'not what the list says'},
          {'path': '/lab/d.txt', 'body': 'delta'},
          {'path': '/local/c.txt', 'body': 'from the local address'},
          {'path': '/lab/packed.txt', 'body': packed.decode('latin-1')}]
open(sys.argv[1], 'w').write(json.dumps({'routes': routes}))
)");
  const std::string out = CoreTests::Root() + "/gather_relay/routes.json";
  // Starts as a failure, so the assertion below cannot pass unless the run reports 0.
  int status = -1;
  TestPeer::Run("python3 '" + script + "' '" + out + "' '" + CoreTests::Root() + "/gather_relay/packed'", &status);
  ASSERT_EQ(status, 0);
  Relay().SetScript(CoreTests::ReadFile(out));
}

class SiteDownloadsTest : public ContentTest {
 protected:
  // The base set-up comes first because the site used below belongs to it. Sha256 is the one
  // digest the state accepts, which the case without a digest depends on.
  void SetUp() override {
    ContentTest::SetUp();
    ASSERT_TRUE(Relay().Ready());
    ServeFiles();
    std::filesystem::create_directories(site->GetFolder().NativePath());
    state = std::make_unique<SiteSyncState>(*site, nullptr, DigestAlgorithmList{"sha256"});
  }
  // Length and digest come from the content given here, not from what the relay serves under that
  // name.
  FileListEntry Listed(const std::string& name, const std::string& content) {
    FileListEntry entry = ListedEntry(name, content, kListed);
    entry.url = RelayUrl("/lab/" + name);
    return entry;
  }
  // The compressed mailbox file's entry: listed as stored on the relay, decrypted as the file.
  FileListEntry Packed(std::uint64_t plainSize) {
    // Reads the very bytes the script also put in the route, so the stored form matches its
    // listing and only the plain form can fail.
    const std::string packed = CoreTests::ReadFile(CoreTests::Root() + "/gather_relay/packed");
    FileListEntry entry = Listed("packed.txt", packed);
    const FileListEntry plain = ListedEntry("packed.txt", "plain text of the mailbox file", kListed);
    entry.metadataDecrypted = true;
    // The plain text is 30 bytes long. The size is the caller's while the digests stay right, so
    // passing 31 makes the length the only mismatch.
    entry.agentSize = plainSize;
    entry.agentHashes = plain.hashes;
    entry.transform = FormatThroughStringReceiver(MakeCompressedSpec());
    return entry;
  }
  std::string Staged(const std::string& name) const { return site->GetFolder().NativePath() + "/" + name; }
  TransferStatus Fetch(std::vector<FileListEntry> files) {
    return SiteDownloads::GetFilesNotInStaging(*state, files, UText("gather test"), settings, false);
  }

  std::unique_ptr<SiteSyncState> state;
  HttpConnectionSettings settings;
};

}  // namespace

TEST_F(SiteDownloadsTest, FilesAreStagedOnlyWhenTheyMatchTheirListing) {
  FileListEntry undigested = Listed("d.txt", "delta");
  // The served body and the listed length still agree, so the missing digest alone causes the
  // refusal.
  undigested.hashes.clear();
  const struct {
    const char* name;
    FileListEntry entry;
    // A negative value means that some failure is expected without fixing its code.
    std::int32_t code;
  } cases[] = {
      {"a plain file", Listed("a.txt", "alpha"), 0},
      {"another content", Listed("b.txt", "what the list says"), 17},
      {"no digest the settings accept", undigested, 17},
      {"another content of the listed length", Listed("d.txt", "omega"), 17},
      {"not on the relay", Listed("none.txt", "x"), -1},
  };
  for (const auto& c : cases) {
    // The cases share one staging folder, and the a.txt staged by the first is still there for the
    // checks after the loop.
    const TransferStatus status = Fetch({c.entry});
    if (c.code >= 0)
      EXPECT_EQ(status.code, c.code) << c.name;
    else
      EXPECT_FALSE(status.IsSuccess()) << c.name;
    // A refused download must leave nothing under the listed name. "omega" has the same five bytes
    // of length as the served "delta", so there only the digest can tell them apart.
    EXPECT_EQ(CoreTests::Exists(Staged(c.entry.name)), c.code == 0) << c.name;
  }
  EXPECT_EQ(CoreTests::ReadFile(Staged("a.txt")), "alpha");
  struct stat s {};
  ::stat(Staged("a.txt").c_str(), &s);
  EXPECT_EQ(s.st_mtime, kListed / 1000000);
  // A file staged already is not fetched again.
  const std::size_t requests = Relay().Requests().size();
  EXPECT_TRUE(Fetch({Listed("a.txt", "alpha")}).IsSuccess());
  // Compared with the count taken just before, since the shared relay also holds the requests of
  // earlier downloads.
  EXPECT_EQ(Relay().Requests().size(), requests);
}

TEST_F(SiteDownloadsTest, ATransformedFileIsTurnedBackAndChecked) {
  EXPECT_TRUE(Fetch({Packed(30)}).IsSuccess());
  EXPECT_EQ(CoreTests::ReadFile(Staged("packed.txt")), "plain text of the mailbox file");

  // One byte short of its listing: the length text, and the transformed file stays staged.
  std::string url;
  // Calls the single-file download directly, onto the plain copy that the first half staged.
  const TransferStatus status = SiteDownloads::DownloadSiteFile(*state, Packed(31), FileLocation(Staged("packed.txt")),
                                                                UText("gather test"), settings, false, url);
  EXPECT_EQ(status.code, 17);
  EXPECT_EQ(status.MessageView().ToStdString(), "Length of transformed file doesn't match mailbox directory listing");
  // The marker shows that the stored, still compressed form has replaced the earlier plain text.
  EXPECT_EQ(CoreTests::ReadFile(Staged("packed.txt")).substr(0, 7), "##SC001");
  EXPECT_FALSE(CoreTests::Exists(Staged("___packed.txt")));
}

TEST_F(SiteDownloadsTest, TheLocalAddressTakesTheFileName) {
  state->localAddressURL = RelayUrl("/local/");
  FileListEntry entry = Listed("c.txt", "from the local address");
  // The relay serves c.txt only under /local/, so success means this address was not the one used.
  entry.url = "http://elsewhere.example/lab/c.txt?x=1";
  std::string url;
  EXPECT_TRUE(SiteDownloads::DownloadSiteFile(*state, entry, FileLocation(Staged("c.txt")), UText("gather test"),
                                              settings, false, url)
                  .IsSuccess());
  // The last argument returns the address used: the local address followed by c.txt, with neither
  // the /lab/ folder nor the ?x=1 query of the listed one.
  EXPECT_EQ(url, RelayUrl("/local/c.txt"));
  EXPECT_EQ(CoreTests::ReadFile(Staged("c.txt")), "from the local address");
}

TEST_F(SiteDownloadsTest, AFullSiteArchiveIsUnpackedIntoTheStagingFolder) {
  STDFileList list;
  list.AddEntry(Listed("a.txt", "alpha"));
  // Each download below writes its archive to this same path, so what one step leaves there is the
  // starting state of the next.
  const std::string archive = Staged("__TempUpdateFilename");
  EXPECT_TRUE(SiteDownloads::DownloadSiteArchive(*state, list, UText("gather test"), UText(RelayUrl("/lab/full.sc")),
                                                 settings, SiteDownloads::ArchiveKind::FullSite)
                  .IsSuccess());
  EXPECT_EQ(CoreTests::ReadFile(Staged("a.txt")), "alpha");
  EXPECT_FALSE(CoreTests::Exists(archive));

  // An archive that cannot be unpacked stays and the download still succeeds.
  std::filesystem::remove(Staged("a.txt"));
  // The unpacked a.txt was removed just above, so its absence afterwards shows that this archive
  // yielded nothing.
  EXPECT_TRUE(SiteDownloads::DownloadSiteArchive(*state, list, UText("gather test"),
                                                 UText(RelayUrl("/lab/garbage.sc")), settings,
                                                 SiteDownloads::ArchiveKind::FullSite)
                  .IsSuccess());
  EXPECT_TRUE(CoreTests::Exists(archive));
  EXPECT_FALSE(CoreTests::Exists(Staged("a.txt")));

  // A difference archive is removed whatever its unpacking gave.
  EXPECT_TRUE(SiteDownloads::DownloadSiteArchive(*state, list, UText("gather test"),
                                                 UText(RelayUrl("/lab/garbage.sc")), settings,
                                                 SiteDownloads::ArchiveKind::Difference)
                  .IsSuccess());
  // The archive left by the full-site step was still here, so this also shows that the old one is
  // gone.
  EXPECT_FALSE(CoreTests::Exists(archive));
  // No route serves this path. Here the download itself fails, and unlike a failed unpacking that
  // is reported to the caller.
  EXPECT_FALSE(SiteDownloads::DownloadSiteArchive(*state, list, UText("gather test"), UText(RelayUrl("/lab/none.sc")),
                                                  settings, SiteDownloads::ArchiveKind::Difference)
                   .IsSuccess());
}
