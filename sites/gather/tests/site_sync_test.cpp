// Whole gathers of a site from the fake relay: file lists signed with openssl under a test
// masthead, the site's files fetched and applied, and the relay's refusals and old or broken
// answers turned into their transfer codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <openssl/pem.h>

#include "agent/core/tests/core_test_support.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_stack.h"
#include "http/client/http_connection_settings.h"
#include "http/client/request_paths.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "sites/gather/site_sync.h"
#include "sites/gather/site_sync_state.h"
#include "platform/files/stored_inventory.h"
#include "relevance/engine/deferred_action.h"
#include "sites/client_cpu_budget.h"
#include "sites/masthead_reading.h"
#include "sites/site.h"
#include "sites/std_file_list.h"
#include "sites/testing/test_pki.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"

namespace {

using namespace ContentTests;
using namespace GatherTests;
using SitesTest::Authority;
using SitesTest::TestPKI;

// Drives whole gathers against the fake relay for whichever site gathered points to. Versions,
// relevance and gather state live in the Site and carry over from one Sync to the next, while the
// SiteSyncState is built anew for each call. A test that needs another kind of site creates it,
// passes it to Use, and then calls Sync as usual.
class SiteSyncTest : public ContentTest {
 protected:
  // The base set-up runs first because site is dereferenced here. The relay log is removed so that
  // RequestPaths starts with this test's own requests; a relay that is not ready is a fatal
  // failure, and gtest then skips the test body.
  void SetUp() override {
    ContentTest::SetUp();
    ASSERT_TRUE(Relay().Ready());
    std::filesystem::remove(Relay().LogPath());
    Use(*site);
  }
  // Makes target the site that Sync, Local and Content work on. It may be called again within a
  // test: the folder may already exist, and the masthead copy overwrites an earlier one.
  void Use(Site& target) {
    gathered = &target;
    std::filesystem::create_directories(target.LocalFolder().NativePath());
    std::filesystem::copy_file(MastheadFile(), Local("masthead"), std::filesystem::copy_options::overwrite_existing);
    state = std::make_unique<SiteSyncState>(target, nullptr, DigestAlgorithmList{"sha1"});
  }
  std::string Local(const std::string& name) const { return gathered->LocalFolder().NativePath() + "/" + name; }
  std::string Content(const std::string& name) const { return gathered->SiteFolder().NativePath() + "/" + name; }
  // Runs one gather and returns its status without checking it, so refusals can be tested too. The
  // state stays in the fixture after the call because a test may still pass it on, as the
  // relevance test does with RecheckStoredSite.
  TransferStatus Sync(const std::string& path = "/gather", bool oldServer = false) {
    Gather::SyncSiteArguments arguments;
    arguments.appName = "gather test";
    arguments.mastheadFile = FileLocation(UText(Local("masthead")));
    arguments.requestUrl = RelayBase() + path;
    arguments.oldServer = oldServer;
    arguments.settings = &settings;
    state = std::make_unique<SiteSyncState>(*gathered, nullptr, DigestAlgorithmList{"sha1"});
    return Gather::SyncSite(*state, arguments);
  }

  // Not owned here: it points to the base fixture's site or to one a test got from NewSite, which
  // that test hands to Site::Delete itself.
  Site* gathered = nullptr;
  HttpConnectionSettings settings;
  std::unique_ptr<SiteSyncState> state;
};

// Used both for the served file routes and for the signed lists, so the bodies the relay sends
// agree with what the list says about them.
const std::vector<ListedFile> kFiles = {{"a.txt", "alpha"}, {"b.txt", "bravo bravo"}};

TEST_F(SiteSyncTest, FreshSiteIsGatheredAndItsVersionRecorded) {
  std::vector<Route> routes = FileRoutes(kFiles);
  // The 4 is the list's version, which the gather must leave in currentVersion; the site starts
  // from 0.
  routes.push_back({"/gather", Signed(ListText(4, kFiles)), {}});
  Serve(routes);

  const TransferStatus status = Sync();
  ASSERT_EQ(status.code, 0) << status.MessageView().View();
  EXPECT_EQ(CoreTests::ReadFile(Content("a.txt")), "alpha");
  EXPECT_EQ(CoreTests::ReadFile(Content("b.txt")), "bravo bravo");
  EXPECT_TRUE(CoreTests::Exists(Local("FileList")));
  EXPECT_FALSE(CoreTests::Exists(Local("FileLNew")));
  EXPECT_FALSE(CoreTests::Exists(Local("Get")));
  EXPECT_EQ(gathered->currentVersion, 4u);
  EXPECT_EQ(gathered->gatherState, 1u);
  // The list carries no relevance clause, and that counts as evaluated and true, not as unknown.
  EXPECT_TRUE(gathered->siteRelevanceKnown && gathered->siteRelevanceTrue);

  // The directory request: the many-version checksum is python3's SHA-1 of the empty text.
  const std::vector<std::string> paths = RequestPaths();
  ASSERT_FALSE(paths.empty());
  // regex_match has to cover the whole path, so an additional or reordered parameter fails the
  // test. A time such as 05Mar12:30:45 fits the pattern.
  EXPECT_TRUE(std::regex_match(paths[0], std::regex("/gather\\?Time=[0-9]{2}[A-Z][a-z]+[0-9]{2}:[0-9]{2}:[0-9]{2}"
                                                    "&rand=[0-9a-f]{8}&ManyVersionSha1=" + Sha1Hex(""))))
      << paths[0];
}

// A current server gets ordinary query syntax: the first separator is ? unless the path already
// holds one, and & follows. An old server gets ? before each added parameter, so /gather?site=lab
// becomes /gather?site=lab?Time=...?rand=...?ManyVersionSha1=... with no & at all.
TEST_F(SiteSyncTest, RequestUrlFormsFollowTheServerVersion) {
  struct Case {
    std::string path;
    bool oldServer;
    std::string pattern;
  };
  const std::string tail = "[0-9]{2}[A-Z][a-z]+[0-9:]{8}";
  const Case cases[] = {
      {"/gather", false, "/gather\\?Time=" + tail + "&rand=[0-9a-f]{8}&ManyVersionSha1=[0-9a-f]{40}"},
      {"/gather?site=lab", false, "/gather\\?site=lab&Time=" + tail + "&rand=[0-9a-f]{8}&ManyVersionSha1=[0-9a-f]{40}"},
      {"/gather", true, "/gather\\?Time=" + tail + "\\?rand=[0-9a-f]{8}\\?ManyVersionSha1=[0-9a-f]{40}"},
      {"/gather?site=lab", true,
       "/gather\\?site=lab\\?Time=" + tail + "\\?rand=[0-9a-f]{8}\\?ManyVersionSha1=[0-9a-f]{40}"},
  };
  // With a 500 answer the gather ends after its one request, which gives exactly one path per case
  // and leaves the site the same for the next case. The status of Sync is therefore ignored.
  Serve({{"/gather", "", {}, 500}});
  for (const Case& c : cases) {
    // Without this, paths[0] would still be the request of the first case.
    std::filesystem::remove(Relay().LogPath());
    Sync(c.path, c.oldServer);
    const std::vector<std::string> paths = RequestPaths();
    ASSERT_EQ(paths.size(), 1u) << c.path;
    EXPECT_TRUE(std::regex_match(paths[0], std::regex(c.pattern))) << paths[0];
  }
}

TEST_F(SiteSyncTest, RefusedOldAndBrokenListsChangeNothing) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint32_t siteVersion;
    const char* siteMany;
    std::int32_t code;
  };
  std::string tampered = Signed(ListText(4, kFiles));
  // Both texts are 11 characters long, so the list keeps its length and layout and just the signed
  // content differs. That makes the signature check the step that has to refuse it.
  tampered.replace(tampered.find("name: b.txt"), 11, "name: c.txt");
  // The many-version rows show that this list decides before the plain version: the site is at
  // version 0 and the answers carry 4 and 9, yet both are refused with 16 because 1,2 equals the
  // stored 1,2 and 1,1 is behind it. In the plain row, version 4 is refused against a stored 5.
  const Case cases[] = {
      {"tampered", tampered, {}, 0, "", 19},
      {"foreign signer", TestPKI::Instance().Sign(ListText(4, kFiles), "syncoutsider", {"foreignregistrar"}), {}, 0,
       "", 19},
      {"older version", Signed(ListText(4, kFiles)), {}, 5, "", 16},
      {"same many-version", Signed(ListText(4, kFiles, "source-versions: 1,2\r\n")), {}, 0, "1,2", 16},
      {"older many-version", Signed(ListText(9, kFiles, "source-versions: 1,1\r\n")), {}, 0, "1,2", 16},
      {"bad server date", Signed(ListText(4, kFiles)), {{"x-vantor-directory-server-date", "yesterday"}}, 0, "", 10},
      {"not a list", "plain text", {}, 0, "", 1},
  };
  for (const Case& c : cases) {
    // All cases share one Site, so both versions are set again here; a value left by the case
    // before could otherwise cause the refusal.
    gathered->currentVersion = c.siteVersion;
    gathered->manyVersion = ParseSiteVersionList(UText(c.siteMany));
    // The files are served in the refusal cases as well, so a missing a.txt shows that the gather
    // never applied the list, not that the relay lacked the file.
    std::vector<Route> routes = FileRoutes(kFiles);
    routes.push_back({"/gather", c.body, c.headers});
    Serve(routes);
    const TransferStatus status = Sync();
    EXPECT_EQ(status.code, c.code) << c.what << ": " << status.MessageView().View();
    EXPECT_FALSE(CoreTests::Exists(Content("a.txt"))) << c.what;
    EXPECT_FALSE(CoreTests::Exists(Local("FileList"))) << c.what;
    EXPECT_EQ(gathered->currentVersion, c.siteVersion) << c.what;
    EXPECT_EQ(gathered->gatherState, 0u) << c.what;
    // The message depends on the code: a bad date has a fixed sentence, while an old list reports
    // the request URL without the query that was added to it.
    if (c.code == 10) {
      EXPECT_EQ(status.MessageView().View(), "Missing or incorrectly formatted server date.");
    } else if (c.code == 16) {
      EXPECT_EQ(status.MessageView().View(), RelayBase() + "/gather");
    }
  }
}

// A signer under the deployment's publisher whose serial the publisher's revocation list (made
// by openssl ca) names: its lists are refused as revoked.
TEST_F(SiteSyncTest, RevokedSignerIsRefused) {
  MastheadFile();
  TestPKI& pki = TestPKI::Instance();
  // Serial 303 is what ties this certificate to the revocation list: the index line below names it
  // in hexadecimal as 012F (256 + 47).
  pki.Issue("syncrevoked", "/O=Test Org/CN=Revoked Signer", "syncpublisher", 303);
  const std::string folder = CoreTests::Root() + "/sync_crl";
  std::filesystem::create_directories(folder);
  // One tab-separated row of the openssl ca database: R for revoked, the expiry time, the
  // revocation time, the serial in hexadecimal, the file name and the subject. The tabs must stay,
  // since openssl splits the row on them.
  CoreTests::WriteFile(folder + "/index.txt", "R\t301231235959Z\t240101000000Z\t012F\tunknown\t/CN=Revoked Signer\n");
  CoreTests::WriteFile(folder + "/crlnumber", "01\n");
  CoreTests::WriteFile(folder + "/ca.cnf", "[ca]\ndefault_ca = d\n[d]\ndatabase = " + folder +
                                               "/index.txt\ncrlnumber = " + folder +
                                               "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n");
  // Starts at -1 so that a command whose exit code is never stored cannot pass for success.
  int exit = -1;
  TestPeer::Run("openssl ca -gencrl -batch -config '" + folder + "/ca.cnf' -keyfile '" + pki.File("syncpublisher.key") +
                    "' -cert '" + pki.File("syncpublisher.pem") + "' -out '" + folder + "/crl.pem' 2>&1",
                &exit);
  ASSERT_EQ(exit, 0);
  const std::string pem = CoreTests::ReadFile(folder + "/crl.pem");
  // The BIO reads straight from pem's bytes without copying them, so pem must outlive it. It is
  // freed before the assertion, so a failed parse does not leak it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  OwnedX509CRL crl(PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  ASSERT_TRUE(crl);
  OwnedX509Stack issuers = NewX509Stack();
  X509Stack::Push(issuers.get(), pki.Certificate("syncpublisher").get());
  // The revocation set is a process-wide instance, so the list names a signer that this test
  // issues for itself and not the one behind Signed.
  CertificateRevocationSet::Instance().AddCRL(crl.get(), issuers.get());

  std::vector<Route> routes = FileRoutes(kFiles);
  // The chain leads to the deployment's own publisher, unlike the foreign signer's, which is why
  // the expected code is 20 and not 19.
  routes.push_back({"/gather", pki.Sign(ListText(4, kFiles), "syncrevoked", {"syncpublisher", "registrar384"}), {}});
  Serve(routes);
  const TransferStatus status = Sync();
  EXPECT_EQ(status.code, 20) << status.MessageView().View();
  EXPECT_FALSE(CoreTests::Exists(Content("a.txt")));
}

// The end of a work slice is not a failure of the gather: it leaves the call.
TEST_F(SiteSyncTest, WorkSliceEndPassesOut) {
  std::vector<Route> routes = FileRoutes(kFiles);
  routes.push_back({"/gather", Signed(ListText(4, kFiles)), {}});
  Serve(routes);
  // The hook throws from inside the gather, standing for a slice that runs out. EXPECT_THROW does
  // not end the test when it fails, so the hook is removed in either case; left in place, it would
  // also stop the second Sync, which has to finish and record version 4.
  ClientCpuBudget::Install([] { throw DeferredAction(); });
  EXPECT_THROW(Sync(), DeferredAction);
  ClientCpuBudget::Install(nullptr);
  EXPECT_EQ(gathered->currentVersion, 0u);
  EXPECT_EQ(Sync().code, 0);
  EXPECT_EQ(gathered->currentVersion, 4u);
}

// An answer without body while the stored list holds: the stored list stands, a file removed
// locally comes back, and no version is recorded.
TEST_F(SiteSyncTest, EmptyAnswerOverAValidStoredListRefetchesMissingFiles) {
  std::vector<Route> routes = FileRoutes(kFiles);
  routes.push_back({"/gather", Signed(ListText(4, kFiles)), {}});
  Serve(routes);
  ASSERT_EQ(Sync().code, 0);
  std::filesystem::remove(Content("a.txt"));
  const auto storedBefore = CoreTests::ReadFile(Local("FileList"));

  // The /gather route was pushed last, so back() is that one. The file routes keep their bodies,
  // since a.txt has to be fetched again.
  routes.back().body.clear();
  Serve(routes);
  std::filesystem::remove(Relay().LogPath());
  const TransferStatus status = Sync();
  ASSERT_EQ(status.code, 0) << status.MessageView().View();
  EXPECT_EQ(CoreTests::ReadFile(Content("a.txt")), "alpha");
  EXPECT_EQ(CoreTests::ReadFile(Local("FileList")), storedBefore);
  EXPECT_EQ(gathered->currentVersion, 4u);
  const std::vector<std::string> paths = RequestPaths();
  // One request for the list and one for a.txt: b.txt is still in place and is not asked for.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1], "/files/a.txt");
}

// The answer's own file, of the site's rows, taken by a folder or FIFO after the gather made it
// ready (as something put there between the two): the transfer sets it aside with its line and
// the answer lands in a file made anew, rather than the gather failing as the relay's.
TEST_F(SiteSyncTest, AnAnswerWhosePlaceWasTakenSetsItAsideAndLandsInItsFile) {
  Serve({{"/answer", "the new list", {}}});
  const std::string place = Local("FileLNew");
  for (const char* kind : {"folder", "FIFO"}) {
    // Clears the entry set aside in the round before, so the check for .bak further down can be
    // met only by this round's own.
    std::filesystem::remove_all(place + ".bak");
    if (std::string(kind) == "folder") std::filesystem::create_directory(place);
    else ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
    const std::uint64_t said = StoredInventory::SaidCount();
    HeaderHandler handler{UText("gather test")};
    std::uint32_t status = 0;
    EXPECT_EQ(HttpGetFile(UText(RelayBase() + "/answer"), settings, FileLocation(UText(place)), handler, status, 5000000,
                          nullptr, nullptr),
              0)
        << kind;
    // symlink_status looks at the entry itself without following a link, so a link to a regular
    // file would not pass here.
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(place))) << kind;
    EXPECT_EQ(CoreTests::ReadFile(place), "the new list") << kind;
    // Exactly one inventory line may be added per replacement, hence the count taken before the
    // call.
    EXPECT_EQ(StoredInventory::SaidCount(), said + 1) << kind;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(place + ".bak"))) << kind;
    // Frees the name so that the next kind can be put there.
    std::filesystem::remove(place);
  }
}

// A site the relay does not hold yet: an operator or mailbox site waits for it, the master
// action site fails.
TEST_F(SiteSyncTest, NotYetAvailableSiteWaitsOnlyForSitesOfItsKind) {
  Serve({{"/gather", "", {}, 404}});
  // The fixture's own site is the one that fails; the operator site created below gets the same
  // 404 and must return 0.
  EXPECT_NE(Sync().code, 0);

  SiteDescriptor operatorSite;
  operatorSite.Init(true, 42, UText("op42"), UText(), false);
  Site* other = NewSite(operatorSite, UText("http://sites.example/actionsite42"), UText("actionsite42"), UText());
  ASSERT_NE(other, nullptr);
  Use(*other);
  const TransferStatus status = Sync();
  EXPECT_EQ(status.code, 0);
  // rfind with position 0 tests for a prefix. The time and random value after it change with each
  // request, so they are not compared.
  EXPECT_EQ(std::string(status.MessageView().View()).rfind(RelayBase() + "/gather?Time=", 0), 0u)
      << status.MessageView().View();
  Site::Delete(other);
}

// The mailbox site fetches file by file whatever archives the relay offers.
TEST_F(SiteSyncTest, MailboxSiteNeverTakesArchives) {
  SiteDescriptor mailbox;
  mailbox.Init(true, 0, UText(), UText(), true);
  Site* box = NewSite(mailbox, UText("http://sites.example/mailboxsite1"), UText("mailboxsite1"), UText());
  ASSERT_NE(box, nullptr);
  Use(*box);
  std::vector<Route> routes = FileRoutes(kFiles);
  routes.push_back({"/gather",
                    Signed(ListText(4, kFiles)),
                    {{"x-tvkgather-fullsite-url", RelayBase() + "/archives/full"},
                     {"x-tvkgather-fullsite-size", "10"},
                     {"x-tvkgather-diffsite-url", RelayBase() + "/archives/diff"}}});
  Serve(routes);
  const TransferStatus status = Sync();
  EXPECT_EQ(status.code, 0) << status.MessageView().View();
  EXPECT_EQ(CoreTests::ReadFile(Content("b.txt")), "bravo bravo");
  // The relay has no route for the offered archive addresses, and the log must show that they were
  // not even asked for.
  for (const std::string& path : RequestPaths()) EXPECT_EQ(path.find("/archives/"), std::string::npos) << path;
  Site::Delete(box);
}

// A relevance clause that is false empties the list: nothing is fetched.
TEST_F(SiteSyncTest, FalseSiteRelevanceLeavesTheSiteEmpty) {
  SiteDescriptor content;
  content.Parse(UText(">Tarnel Remote Site"));
  Site* plain = NewSite(content, UText("http://sites.example/plain"), UText("plain"), UText());
  ASSERT_NE(plain, nullptr);
  Use(*plain);
  std::vector<Route> routes = FileRoutes(kFiles);
  // 1 = 2 is false on any machine, so the result does not depend on where the test runs.
  routes.push_back({"/gather", Signed(ListText(4, kFiles, "x-relevant-when: 1 = 2\r\n")), {}});
  Serve(routes);
  const TransferStatus status = Sync();
  EXPECT_EQ(status.code, 0) << status.MessageView().View();
  EXPECT_FALSE(CoreTests::Exists(Content("a.txt")));
  // Known but not true separates a clause that was evaluated as false from one that was never
  // evaluated.
  EXPECT_TRUE(plain->siteRelevanceKnown);
  EXPECT_FALSE(plain->siteRelevanceTrue);
  // Has to run before the site is deleted, since state was built on it.
  EXPECT_FALSE(SiteRelevance::RecheckStoredSite(*state, FileLocation(UText(Local("masthead")))));
  Site::Delete(plain);
}

TEST(ComposeRelayURL, TakesThePathOntoTheRequestOrigin) {
  struct Case {
    const char* header;
    const char* composed;
  };
  const Case cases[] = {
      {"http://elsewhere:1/full/site.sc?x=1", "http://relay:52311/full/site.sc?x=1"},
      {"https://other/", "http://relay:52311/"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Gather::ComposeRelayURL("http://relay:52311/cgi-bin/gather?a=b", c.header), c.composed) << c.header;
}

}  // namespace
