// The manager over the agent's settings in a private TVK_ROOT: the parameters its options give,
// the checks before serving, the key storage files, and a served period with a real peer.
#include "http/server/agent/client_http_server_manager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "actions/downloads/download_manager.h"
#include "agent/core/client_state.h"
#include "crypto/tests/crypto_test_support.h"
#include "http/server/agent/client_http_server_logger.h"
#include "http/server/agent/tests/peer_deployment.h"
#include "http/server/listening_sockets.h"
#include "platform/files/stored_inventory.h"
#include "uichannel/messages/ui_message_queue.h"
#include "http/server/tests/server_test_support.h"
#include "settings/client_option_table.h"
#include "settings/tests/process_root.h"
#include "sites/testing/test_pki.h"

namespace {

using SitesTest::TestPKI;

std::string Setting(const std::string& name, const std::string& value) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue=" + value + "\n";
}

// The settings file replaced and the option rows read again.
void Configure(const std::string& text = std::string()) {
  ResetAgentConfiguration(text);
  EnsureClientOptionTables().InvalidateAll();
}

TEST(HTTPServerParameters, Defaults) {
  const HTTPServerParameters parameters;
  EXPECT_TRUE(parameters.enabled);
  EXPECT_EQ(parameters.listenPort, 52311);
  EXPECT_EQ(parameters.maxConnections, 2048u);
  EXPECT_EQ(parameters.maxRequestLineLength, 32768);
  EXPECT_EQ(parameters.readTimeout, 60000000);
  EXPECT_EQ(parameters.writeTimeout, 300000000);
  EXPECT_TRUE(parameters.requestClientCertificate);
  EXPECT_FALSE(parameters.useCertificate);
  EXPECT_FALSE(parameters.tls13Minimum);
  EXPECT_FALSE(parameters.acceptPlainHTTP);
  EXPECT_TRUE(parameters.useKeepAlive);
  EXPECT_EQ(parameters.cipherList, "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1");
  EXPECT_EQ(parameters.SSLCertificateFilePath.Text(), ProcessRoot() + "/var/opt/TVKRelay/certfile.pem");
  EXPECT_EQ(parameters.documentRoot.Text(), ProcessRoot() + "/var/opt/TVKRelay/wwwroottvk");
  HTTPServerParameters changed;
  changed.useCertificate = true;
  changed.SSLPrivateKeyFilePath = FileLocation("/elsewhere.key");
  changed.ResetCertificateFiles();
  EXPECT_FALSE(changed.useCertificate);
  EXPECT_EQ(changed.SSLPrivateKeyFilePath.Text(), ProcessRoot() + "/var/opt/TVKRelay/private.key");
}

TEST(PrivateKeyFiles, WrittenPrivatelyAndReadBack) {
  ServerTest::PrepareProcess();
  ServerTest::TempFolder folder;
  TestPeer::Run("cd '" + folder.Path() + "' && openssl genrsa -out rsa.pem 2048 2>/dev/null && "
                "openssl pkey -in rsa.pem -outform DER -out rsa.der && "
                "openssl pkey -in rsa.pem -aes256 -passout pass:secret -out locked.pem");
  const OwnedKey key = LoadPrivateKeyFile(FileLocation(folder.File("rsa.pem")));
  ASSERT_TRUE(key);
  const FileLocation destination(folder.File("out.key"));
  CryptoTest::WriteAll(folder.File("out.key"), "old");
  WritePrivateKeyFile(key.get(), destination);
  struct stat status{};
  ::stat(folder.File("out.key").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(TestPeer::Run("ls -A '" + folder.Path() + "'"), "locked.pem\nout.key\nrsa.der\nrsa.pem\n");
  // The same key, as openssl reads it.
  EXPECT_EQ(TestPeer::Run("openssl pkey -in '" + folder.File("out.key") + "' -pubout"),
            TestPeer::Run("openssl pkey -in '" + folder.File("rsa.pem") + "' -pubout"));
  EXPECT_EQ(CryptoTest::ReadAll(folder.File("out.key")).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_ANY_THROW(LoadPrivateKeyFile(FileLocation(folder.File("rsa.der"))));
  EXPECT_ANY_THROW(LoadPrivateKeyFile(FileLocation(folder.File("locked.pem"))));
  EXPECT_ANY_THROW(LoadPrivateKeyFile(FileLocation(folder.File("absent.pem"))));
}

TEST(ClientHttpServerManager, ParametersFromTheSettings) {
  const struct {
    std::string settings;
    bool enabled;
    std::uint32_t connections;
    std::int64_t readTimeout;
    bool keepAlive;
    std::uint32_t perAddress;
  } cases[] = {
      {"", false, 20, 60000000, true, 5},
      {Setting("_TVKClient_Ombrel_Enabled", "1"), true, 20, 60000000, true, 5},
      {Setting("_TVKClient_Ombrel_Enabled", "1") + Setting("_TVKClient_Ombrel_IsPassive", "1"), false, 20, 60000000,
       true, 5},
      // A peer may fetch as many files at once as the server's own downloads.
      {Setting("_TVKClient_Ombrel_MaxActiveFileDownloads", "50"), false, 100, 60000000, true, 50},
      {Setting("_TVKClient_HTTPServer_MaxConnections", "64"), false, 64, 60000000, true, 16},
      {Setting("_TVKClient_HTTPServer_ReadTimeOut", "5"), false, 20, 5000000, true, 5},
      {Setting("_TVKClient_HTTPServer_UseKeepAlive", "0"), false, 20, 60000000, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Configure(c.settings);
    HTTPServerParameters parameters;
    parameters.useCertificate = parameters.acceptPlainHTTP = parameters.tls13Minimum = true;
    ApplyServerOptions(parameters);
    EXPECT_EQ(parameters.enabled, c.enabled);
    EXPECT_EQ(parameters.maxConnections, c.connections);
    EXPECT_EQ(parameters.readTimeout, c.readTimeout);
    EXPECT_EQ(parameters.writeTimeout, 300000000);
    EXPECT_EQ(parameters.maxRequestLineLength, 32768);
    EXPECT_EQ(parameters.useKeepAlive, c.keepAlive);
    // Connections from the network that do not speak are closed soon and hold a quarter of
    // the connections at most; responses keep a minimum rate; one address holds a share.
    EXPECT_EQ(parameters.firstRequestTimeout, 10000000);
    EXPECT_EQ(parameters.maxNewConnections, c.connections / 4);
    EXPECT_EQ(parameters.maxConnectionsPerAddress, c.perAddress);
    EXPECT_EQ(parameters.minimumWriteRate, 4096u);
    EXPECT_EQ(parameters.writeRateGrace, 30000000);
    EXPECT_FALSE(parameters.useCertificate || parameters.acceptPlainHTTP || parameters.tls13Minimum);
  }
  Configure();
}

// The agent's key storage with the test deployment's peer certificate, its key and the
// registrar as the authority.
struct KeyStorage {
  KeyStorage() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("managedagent", "/CN=managed agent", "registrar384", 401);
    folder = ClientSettings::GetKeyStoragePath().Text();
    TestPeer::Run("mkdir -p '" + folder + "'");
  }
  void Fill() {
    TestPKI& pki = TestPKI::Instance();
    CryptoTest::WriteAll(folder + "/__ClientCertificate.crt", pki.PEM("managedagent"));
    CryptoTest::WriteAll(folder + "/__ClientKey.pvk", CryptoTest::ReadAll(pki.File("managedagent.key")));
    CryptoTest::WriteAll(folder + "/__ClientCACertificate.crt", pki.PEM("registrar384"));
  }
  ~KeyStorage() { TestPeer::Run("rm -rf '" + folder + "'"); }
  std::string folder;
};

TEST(ClientHttpServerManager, StartsOnlyWithItsFiles) {
  ServerTest::RecordingLogger logger;
  KeyStorage storage;
  Configure(Setting("_TVKClient_Ombrel_Enabled", "1"));
  ClientHttpServerManager manager(false, true);
  EXPECT_FALSE(manager.IsEnabled());
  EXPECT_TRUE(logger.Has("M: ClientHttpServerManager: could not start because the certificate is missing"));
  EXPECT_EQ(manager.Parameters().listenPort, 6603);
  EXPECT_EQ(manager.ChainFile().Text(), storage.folder + "/__ClientCertificateChain.crt");
  EXPECT_EQ(manager.Parameters().documentRoot, ClientDownloadManager::Instance().PeerCacheFolder());

  CryptoTest::WriteAll(storage.folder + "/__ClientCertificate.crt", "x");
  manager.ApplySettings();
  EXPECT_TRUE(logger.Has("M: ClientHttpServerManager: could not start because client CA is missing"));
  CryptoTest::WriteAll(storage.folder + "/__ClientCACertificate.crt", "x");
  manager.ApplySettings();
  EXPECT_TRUE(logger.Has("M: ClientHttpServerManager: could not start because the private key is missing"));
  CryptoTest::WriteAll(storage.folder + "/__ClientKey.pvk", "x");
  manager.ApplySettings();
  EXPECT_TRUE(manager.IsEnabled());

  // Unreadable credentials are logged by file.
  ClientHttpServerManager::Credentials credentials;
  EXPECT_FALSE(manager.ReadCredentials(credentials));
  EXPECT_TRUE(logger.HasContaining("E: ClientHttpServer: Error reading client certificate file: "));

  // Disabled or beside another service: no message at all.
  const std::size_t before = logger.Lines().size();
  Configure();
  manager.ApplySettings();
  EXPECT_FALSE(manager.IsEnabled());
  Configure(Setting("_TVKClient_Ombrel_Enabled", "1"));
  ClientHttpServerManager beside(true, true);
  EXPECT_FALSE(beside.IsEnabled());
  EXPECT_EQ(logger.Lines().size(), before);
  Configure();
}

TEST(ClientHttpServerManager, ChainFileRewrittenOnlyWhenItDiffers) {
  ServerTest::PrepareProcess();
  ServerTest::RecordingLogger logger;
  KeyStorage storage;
  storage.Fill();
  Configure(Setting("_TVKClient_Ombrel_Enabled", "1"));
  ClientHttpServerManager manager(false, true);
  ClientHttpServerManager::Credentials credentials;
  ASSERT_TRUE(manager.ReadCredentials(credentials));
  EXPECT_FALSE(credentials.customRoot);
  const std::string chain = manager.ChainFile().Text();
  manager.WriteChainFile(credentials.certificate.get(), credentials.authority.get());
  TestPKI& pki = TestPKI::Instance();
  EXPECT_EQ(CryptoTest::ReadAll(chain), pki.PEM("managedagent") + pki.PEM("registrar384"));
  TestPeer::Run("touch -d '2001-01-01' '" + chain + "'");
  manager.WriteChainFile(credentials.certificate.get(), credentials.authority.get());
  EXPECT_EQ(TestPeer::Run("date -r '" + chain + "' +%Y"), "2001\n");
  CryptoTest::WriteAll(chain, "stale");
  manager.WriteChainFile(credentials.certificate.get(), credentials.authority.get());
  EXPECT_EQ(CryptoTest::ReadAll(chain), pki.PEM("managedagent") + pki.PEM("registrar384"));
  Configure();
}

// The work step on a thread of the test's own: serve the peer cache until a pause.
class SteppedManager : public ClientHttpServerManager {
 public:
  using ClientHttpServerManager::ClientHttpServerManager;
  unsigned Step() { return Run(); }
};

std::uint16_t FreePort() {
  HTTPServerConfig config;
  ListeningSocket probe;
  config.listenPort = 0;
  OpenListeningSocket(probe, IPAddress::V4(127, 0, 0, 1), config);
  return ServerTest::BoundPort(probe.descriptor);
}

TEST(ClientHttpServerManager, ServesThePeerCacheUntilPaused) {
  ServerTest::PrepareProcess();
  ServerTest::RecordingLogger logger;
  KeyStorage storage;
  storage.Fill();
  const PeerTest::Deployment& deployment = PeerTest::TheDeployment();
  // The peer cache of the agent's storage, which the server reaches through its row.
  const FileLocation cache = StoredInventory::LocationOf(StoredRow::PeerCacheFolder);
  ClientDownloadManager::Instance().SetPeerCacheFolder(cache);
  CryptoTest::WriteAll(cache.NativePath() + "/feedface", "cached for peers\n");
  const std::uint16_t port = FreePort();
  ClientSettings::SetListenPort(port, UText(std::to_string(port)));
  Configure(Setting("_TVKClient_Ombrel_Enabled", "1"));

  SteppedManager manager(false, true);
  manager.SetLocation(FileLocation(deployment.masthead));
  manager.ApplySettings();
  ASSERT_TRUE(manager.IsEnabled());
  unsigned wait = 0;
  std::thread serving([&] { wait = manager.Step(); });
  TestPKI& pki = TestPKI::Instance();
  const std::string fetch = "curl -sk --max-time 5 --retry 20 --retry-connrefused --retry-delay 0 -w ' %{http_code}' "
                            "--cert '" + pki.File("peer.pem") + "' --key '" + pki.File("peer.key") +
                            "' https://127.0.0.1:" + std::to_string(port) + "/feedface";
  const std::string served = TestPeer::Run(fetch);
  const std::string foreign = TestPeer::Run("curl -sk --max-time 5 -w ' %{http_code}' --cert '" +
                                            pki.File("foreignpeer.pem") + "' --key '" + pki.File("foreignpeer.key") +
                                            "' https://127.0.0.1:" + std::to_string(port) + "/feedface");
  manager.RequestPause(0);
  serving.join();
  EXPECT_EQ(served, "cached for peers\n 200");
  EXPECT_TRUE(foreign.ends_with(" 403")) << foreign;
  EXPECT_EQ(wait, 100u);
  EXPECT_TRUE(logger.Has("M: ClientHttpServerManager requested to pause"));
  EXPECT_EQ(CryptoTest::ReadAll(manager.ChainFile().Text()), pki.PEM("managedagent") + pki.PEM("registrar384"));
  std::remove((cache.NativePath() + "/feedface").c_str());
  Configure();
}

// Key files that cannot be read stay so for a while: the steps space out, and the log has
// each cause once, again only after it changed or a read worked in between.
TEST(ClientHttpServerManager, UnreadableCredentialsAreRetriedLessOftenAndLoggedOncePerCause) {
  ServerTest::PrepareProcess();
  ServerTest::RecordingLogger logger;
  KeyStorage storage;
  for (const char* name : {"__ClientCertificate.crt", "__ClientCACertificate.crt", "__ClientKey.pvk"})
    CryptoTest::WriteAll(storage.folder + "/" + name, "x");
  Configure(Setting("_TVKClient_Ombrel_Enabled", "1"));
  SteppedManager manager(false, true);
  ASSERT_TRUE(manager.IsEnabled());
  const auto count = [&logger](const std::string& text) {
    std::size_t n = 0;
    for (const std::string& line : logger.Lines()) n += line.find(text) != std::string::npos;
    return n;
  };
  std::vector<unsigned> waits;
  for (int i = 0; i < 12; ++i) waits.push_back(manager.Step());
  EXPECT_EQ(waits, (std::vector<unsigned>{200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 60000, 60000, 60000}));
  EXPECT_EQ(count("Error reading client certificate file: "), 1u);
  EXPECT_EQ(count("could not read client credentials"), 1u);

  // Another cause is logged once more.
  TestPKI& pki = TestPKI::Instance();
  CryptoTest::WriteAll(storage.folder + "/__ClientCertificate.crt", pki.PEM("managedagent"));
  manager.Step();
  manager.Step();
  EXPECT_EQ(count("Error reading client private key file: "), 1u);
  EXPECT_EQ(count("could not read client credentials"), 2u);

  // Once they were read, the same failure later is news again.
  storage.Fill();
  ClientHttpServerManager::Credentials credentials;
  ASSERT_TRUE(manager.ReadCredentials(credentials));
  CryptoTest::WriteAll(storage.folder + "/__ClientKey.pvk", "x");
  EXPECT_FALSE(manager.ReadCredentials(credentials));
  EXPECT_EQ(count("Error reading client private key file: "), 2u);
  Configure();
}

TEST(ClientHTTPServerLogger, PostsLogMessagesForTheMainThread) {
  UIMessageQueue queue;
  ClientHTTPServerLogger logger(queue);
  logger.LogError("bad thing");
  logger.LogMessage("debug thing");
  logger.LogDetail("notice thing");
  const struct {
    const char* text;
    bool debug;
  } expected[] = {{"bad thing", false}, {"debug thing", true}, {"notice thing", false}};
  for (const auto& e : expected) {
    UIDataHolder message;
    ASSERT_TRUE(queue.Pop(message));
    auto* log = dynamic_cast<UILogData*>(message.get());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->text.AsUText().View(), e.text);
    EXPECT_EQ(log->debug, e.debug);
  }
  UIDataHolder none;
  EXPECT_FALSE(queue.Pop(none));
}

}  // namespace
