// Peer downloads: the URL of a peer that holds a file (fetched by curl with a client
// certificate from a python3 TLS server on 127.0.0.1 standing in for the peer), failed peers,
// and the answers the action manager uses to retry or fall back.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "agent/core/client_state.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/peers/ombrel.h"
#include "agent/peers/ombrel_debug_log.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

// An https server of the peer: it asks for a client certificate its CA signed and serves "HASH".
const char kPeerServer[] =
    "import http.server, json, os, ssl, sys, threading\n"
    "threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()\n"
    "folder = sys.argv[1]\n"
    "class H(http.server.BaseHTTPRequestHandler):\n"
    "    def log_message(self, *a): pass\n"
    "    def do_GET(self):\n"
    "        body = open(os.path.join(folder, 'content'), 'rb').read()\n"
    "        self.send_response(200)\n"
    "        self.send_header('Content-Length', str(len(body)))\n"
    "        self.end_headers()\n"
    "        self.wfile.write(body)\n"
    "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
    "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
    "context.load_cert_chain(os.path.join(folder, 'server.pem'), os.path.join(folder, 'server.key'))\n"
    "context.verify_mode = ssl.CERT_REQUIRED\n"
    "context.load_verify_locations(os.path.join(folder, 'ca.pem'))\n"
    "server.socket = context.wrap_socket(server.socket, server_side=True)\n"
    "print(json.dumps({'port': server.server_address[1]}), flush=True)\n"
    "server.serve_forever()\n";

class OmbrelPeerDownloads : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    OmbrelDebugLog::Configure(FileLocation(tree.At("ombrel.log")), 1 << 20);
    Start("100");
  }
  void TearDown() override { OmbrelDebugLog::Configure(FileLocation(), 0); }
  void Start(const char* priority, const char* retryLimit = "3") {
    ClientSettings::SetComputerId(42);
    CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"},
                                  {"_TVKClient_Ombrel_Priority", priority},
                                  {"_TVKClient_Download_RetryLimit", retryLimit}});
    ombrel = std::make_unique<Ombrel>();
    ombrel->Configure();
    ombrel->ConfigurePeerGroup();
  }
  // The file "ab12" for `action`, held by peers at these addresses and priorities.
  void HeldBy(std::uint64_t action, const std::vector<std::pair<const char*, std::uint32_t>>& peers) {
    ombrel->AskForFile(OmbrelFileEntry(UText("ab12"), 10, action), action);
    std::uint64_t id = 50;
    for (const auto& [address, priority] : peers) {
      OmbrelRelayMessage message = ParsePeerPayload(UText("ab12," + std::to_string(priority) + "," +
                                                          std::to_string(id++) + ",0,"));
      ombrel->ReceivedFileAvailableOnPeer(message, UText(address));
    }
  }

  ScratchTree tree;
  std::unique_ptr<Ombrel> ombrel;
};

TEST_F(OmbrelPeerDownloads, PeerUrlNamesAPeerThatHoldsTheFile) {
  HeldBy(9, {{"10.0.0.9", 0}, {"10.0.0.7", 100}});
  std::set<std::string> urls;
  for (int i = 0; i < 50; ++i) {
    std::string url;
    ASSERT_TRUE(ombrel->BuildPeerDownloadURL(UText("ab12"), url));
    urls.insert(url);
  }
  // The priority-0 peer never became a candidate: only 10.0.0.7 is named.
  EXPECT_EQ(urls, (std::set<std::string>{"https://10.0.0.7:" + std::to_string(ClientSettings::GetListenPort()) +
                                         "/ab12"}));
  std::string url;
  EXPECT_FALSE(ombrel->BuildPeerDownloadURL(UText("cd34"), url));
  EXPECT_FALSE(ombrel->BuildPeerDownloadURL(UText(), url));

  // A file not yet held by a peer names none.
  ombrel->AskForFile(OmbrelFileEntry(UText("ef56"), 10, 9), 9);
  EXPECT_FALSE(ombrel->BuildPeerDownloadURL(UText("ef56"), url));

  // IPv6 link-local peers keep their zone, inside brackets.
  HeldBy(10, {});
  ombrel->ReceivedFileAvailableOnPeer(ParsePeerPayload(UText("ab12,5,60,0,")), UText("fe80::7%v0"));
  ombrel->OnPeerDownloadFailed(UText("https://10.0.0.7:1/ab12"), UText("ab12"));
  ASSERT_TRUE(ombrel->BuildPeerDownloadURL(UText("ab12"), url));
  EXPECT_EQ(url.substr(0, 22), "https://[fe80::7%25v0]");
}

TEST_F(OmbrelPeerDownloads, FailedPeersGoExceptTheLast) {
  HeldBy(9, {{"10.0.0.7", 10}, {"10.0.0.8", 10}});
  ombrel->OnPeerDownloadFailed(UText("https://10.0.0.7:52311/ab12"), UText("ab12"));
  EXPECT_EQ(ombrel->FileEntry("ab12")->candidates.size(), 1u);
  ombrel->OnPeerDownloadFailed(UText("https://10.0.0.8:52311/ab12"), UText("ab12"));
  EXPECT_EQ(ombrel->FileEntry("ab12")->candidates.size(), 1u);
}

TEST_F(OmbrelPeerDownloads, AnswersForTheActionManager) {
  HeldBy(9, {{"10.0.0.7", 10}});
  EXPECT_TRUE(ombrel->IsActionDownloadPending(9));
  EXPECT_FALSE(ombrel->IsActionDownloadNotState1(9));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ombrel->TryIncrementActionDownloadCount(9)) << i;
  EXPECT_FALSE(ombrel->TryIncrementActionDownloadCount(9));
  EXPECT_FALSE(ombrel->TryIncrementActionDownloadCount(77));
  EXPECT_TRUE(ombrel->MarkPeerDownloadFailed(9));  // a peer holds the file
  EXPECT_FALSE(ombrel->MarkPeerDownloadFailed(9));  // already failed
  EXPECT_FALSE(ombrel->IsActionDownloadInProgress(9));
  EXPECT_FALSE(ombrel->CheckActionDownloads(9));

  // Two actions share a file: removing one keeps it, resetting the other drops it.
  ombrel->AskForFile(OmbrelFileEntry(UText("ab12"), 10, 11), 11);
  ombrel->RemoveAction(9);
  EXPECT_TRUE(ombrel->FileEntry("ab12").has_value());
  EXPECT_EQ(ombrel->GetActionDownloadState(9), 0u);
  ombrel->AskForFile(OmbrelFileEntry(UText("ab12"), 10, 12), 12);
  ombrel->ResetActionDownloads(11);
  EXPECT_FALSE(ombrel->FileEntry("ab12").has_value());
  EXPECT_EQ(ombrel->GetActionDownloadState(11), 4u);
  // The reset made this agent passive until the settings are read again.
  EXPECT_EQ(ombrel->BuildOwnPayload(UText("ab12")), "ab12,0,42,0,");
  ombrel->RefreshSettings();
  EXPECT_EQ(ombrel->BuildOwnPayload(UText("ab12")), "ab12,100,42,0,");
  EXPECT_NE(CoreTests::ReadFile(tree.At("ombrel.log")).find("Ombrel: Action 11 reset in peer list."),
            std::string::npos);
}

// A file-available message from a peer makes the URL that curl, with a client certificate,
// fetches from the peer's TLS server.
TEST_F(OmbrelPeerDownloads, CurlFetchesThePeerUrl) {
  const std::string folder = tree.Folder("peer");
  TestPeer::Run("cd '" + folder + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=ca -keyout "
                "ca.key -out ca.pem 2>/dev/null && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
                "openssl req -newkey rsa:2048 -nodes -subj /CN=peer -keyout server.key -out server.csr 2>/dev/null && "
                "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile ext "
                "-out server.pem 2>/dev/null && openssl req -newkey rsa:2048 -nodes -subj /CN=agent -keyout "
                "client.key -out client.csr 2>/dev/null && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key "
                "-CAcreateserial -days 1 -out client.pem 2>/dev/null && printf 'shared file' > content");
  TestPeer::HttpPeerProcess peer(tree.Write("peer.py", kPeerServer), {folder});
  ASSERT_TRUE(peer.Ready()) << TestPeer::Run("ls '" + folder + "'");
  ClientSettings::SetListenPort(static_cast<std::uint16_t>(peer.Port()), UText(std::to_string(peer.Port())));
  // The configuration object asks the process's own manager.
  Ombrel& agent = TheOmbrel();
  agent.Configure();
  agent.ConfigurePeerGroup();
  agent.AskForFile(OmbrelFileEntry(UText("ab12"), 10, 9), 9);
  agent.ReceivedFileAvailableOnPeer(ParsePeerPayload(UText("ab12,40,50,0,")), UText("127.0.0.1"));
  std::string url;
  ASSERT_TRUE(agent.DownloadConfiguration().GetDownloadURL(UText("ab12"), url));
  agent.RemoveAction(9);
  EXPECT_EQ(url, "https://127.0.0.1:" + std::to_string(peer.Port()) + "/ab12");
  const std::string fetched = TestPeer::Run("curl -s --cacert '" + folder + "/ca.pem' --cert '" + folder +
                                            "/client.pem' --key '" + folder + "/client.key' '" + url + "'");
  EXPECT_EQ(fetched, "shared file");
  // Without a client certificate the peer refuses.
  int status = 0;
  TestPeer::Run("curl -s --cacert '" + folder + "/ca.pem' '" + url + "'", &status);
  EXPECT_NE(status, 0);
}

}  // namespace
