// The real agent's HTTPS server for its peers, in a network namespace of the test (it listens
// on the fixed listen port): with peer sharing on it listens once the agent holds a client
// certificate, and serves its peer cache over mutual TLS only to a peer whose certificate the
// deployment issued; it refuses a peer without a certificate, one of another deployment, and
// one whose marked certificate has expired; it answers a head ending in bare line feeds at
// once; each file comes with its content type; peers that read too slowly give way to others,
// and neither a host of the network that floods the port nor many slow readers at one address
// shut out the peers at other addresses.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/lan_namespace.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr char kSharedHash[] = "0123456789abcdef0123456789abcdef01234567";

class AgentHttpsServer : public AuthenticatingRelayEndToEnd {
 protected:
  // What a peer presenting the certificate `name` (of the authority's folder; none when empty)
  // gets for the shared file: the HTTP status, "closed" when nothing listens, "handshake" when
  // the server ends the TLS handshake.
  std::string Fetch(const std::string& name, std::string* body = nullptr, int seconds = 20) const {
    const std::string out = root.Path() + "/fetched";
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    // A peer presents its certificate with its authority's, as the agent does.
    const std::string credentials = name.empty() ? "" : " --cert '" + authority->File(name + "-chain.pem") + "' --key '" +
                                                            authority->File(name + ".key") + "'";
    int status = -1;
    const std::string code = TestPeer::Run("curl -sk --max-time " + std::to_string(seconds) + credentials + " -o '" + out +
                                               "' -w '%{http_code}' https://127.0.0.1:52311/" + kSharedHash,
                                           &status);
    if (body) *body = CoreTests::Exists(out) ? ReadFile(out) : std::string();
    if (status == 7) return "closed";
    if (status != 0) return "handshake";
    return code;
  }

  // The agent serving `size` random bytes as the shared file to the peer "peer" of the
  // deployment, started and answering; the file's path.
  std::string ServeSharedFile(std::unique_ptr<AgentProcess>& agent, std::size_t size) {
    Install(root, SettingLine("_TVKClient_Ombrel_Enabled", "1"));
    const std::string shared = root.StorageFolder() + "/__PeerCache/" + kSharedHash;
    std::filesystem::create_directories(root.StorageFolder() + "/__PeerCache");
    TestPeer::Run("head -c " + std::to_string(size) + " /dev/urandom > '" + shared + "'");
    SetRoutes({authority->IssueRoute("/key-exchange")});
    authority->IssuePeer("peer", "client-ca", "20200101000000Z", "20990101000000Z", 1);
    TestPeer::Run("cat '" + authority->File("peer.pem") + "' '" + authority->File("client-ca.pem") + "' > '" +
                  authority->File("peer-chain.pem") + "'");
    agent = std::make_unique<AgentProcess>(root, LocalAgentOptions());
    EXPECT_TRUE(agent->WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return Fetch("peer") == "200"; }, std::chrono::seconds(30))) << root.LogText();
    return shared;
  }

  // Python's TLS client context with the certificate of the peer "peer".
  std::string PeerContextScript() const {
    return "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
           "ctx.check_hostname = False\n"
           "ctx.verify_mode = ssl.CERT_NONE\n"
           "ctx.load_cert_chain(\"" + authority->File("peer-chain.pem") + "\", \"" + authority->File("peer.key") + "\")\n";
  }

  // Fetches of the shared file by the peer "peer" from 127.0.0.1, one after another: how many
  // came whole within `seconds` each.
  int WholeFetches(int count, const std::string& shared, int seconds) const {
    const std::string expected = ReadFile(shared);
    int whole = 0;
    for (int i = 0; i < count; ++i) {
      std::string body;
      if (Fetch("peer", &body, seconds) == "200" && body == expected) ++whole;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return whole;
  }
};

TEST_F(AgentHttpsServer, ListensOnceItHoldsACertificateAndServesOnlyPeersOfItsDeployment) {
  Install(root, SettingLine("_TVKClient_Ombrel_Enabled", "1"));
  WriteFile(root.StorageFolder() + "/__PeerCache/" + kSharedHash, "shared bytes");

  // Without a certificate (the relay refuses the exchange) there is nothing to serve with.
  SetRoutes({"{\"prefix\": \"/key-exchange\", \"status\": 500, \"body\": \"No certificates today\"}"});
  {
    AgentProcess agent(root, LocalAgentOptions());
    ASSERT_TRUE(agent.WaitForLog("Failed automatic client authentication key exchange with server message: No "
                                 "certificates today"))
        << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
    EXPECT_EQ(Fetch("relay-tls"), "closed");
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }

  SetRoutes({authority->IssueRoute("/key-exchange")});
  authority->IssuePeer("peer", "client-ca", "20200101000000Z", "20990101000000Z", 1);
  authority->IssuePeer("foreign", "foreign-ca", "20200101000000Z", "20990101000000Z", 1);
  authority->IssuePeer("expired", "client-ca", "20200101000000Z", "20210101000000Z", 1);
  authority->IssuePeer("unmarked", "client-ca", "20200101000000Z", "20210101000000Z", -1);
  for (const char* name : {"peer", "expired", "unmarked"})
    TestPeer::Run("cat '" + authority->File(std::string(name) + ".pem") + "' '" + authority->File("client-ca.pem") +
                  "' > '" + authority->File(std::string(name) + "-chain.pem") + "'");
  TestPeer::Run("cat '" + authority->File("foreign.pem") + "' '" + authority->File("foreign-ca.pem") + "' > '" +
                authority->File("foreign-chain.pem") + "'");
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
  std::string body;
  ASSERT_TRUE(PollUntil([&] { return Fetch("peer", &body) == "200"; }, std::chrono::seconds(30)))
      << Fetch("peer") << "\n" << root.LogText();
  EXPECT_EQ(body, "shared bytes");

  struct Peer {
    const char* name;
    const char* answer;
  };
  for (const Peer& peer : {Peer{"peer", "200"}, Peer{"foreign", "403"}, Peer{"expired", "403"},
                           // An expired certificate without the version mark predates the mark, and still serves.
                           Peer{"unmarked", "200"}, Peer{"", "handshake"}, Peer{"peer", "200"}})
    EXPECT_EQ(Fetch(peer.name), peer.answer) << peer.name << "\n" << root.LogText();
  // A head whose lines end in bare line feeds is answered as soon as it has come.
  const std::string bareLineFeeds = TestPeer::Run(
      "python3 -c 'import socket, ssl, time\n" + PeerContextScript() +
      "t = ctx.wrap_socket(socket.create_connection((\"127.0.0.1\", 52311)))\n"
      "start = time.monotonic()\n"
      "t.sendall(b\"GET /" + std::string(kSharedHash) + " HTTP/1.0\\nHost: x\\n\\n\")\n"
      "t.settimeout(5)\n"
      "got = b\"\"\n"
      "try:\n"
      "    while not got.endswith(b\"shared bytes\"):\n"
      "        d = t.recv(65536)\n"
      "        if not d: break\n"
      "        got += d\n"
      "except OSError: pass\n"
      "print(got.split(b\"\\r\\n\")[0].decode(), got.endswith(b\"shared bytes\"), time.monotonic() - start < 3)' 2>&1");
  EXPECT_EQ(bareLineFeeds, "HTTP/1.1 200 OK True True\n");
  // The server presents the agent's own certificate.
  const std::string presented = TestPeer::Run(
      "openssl s_client -connect 127.0.0.1:52311 -cert '" + authority->File("peer.pem") + "' -cert_chain '" +
      authority->File("client-ca.pem") + "' -key '" + authority->File("peer.key") +
      "' < /dev/null 2>/dev/null | openssl x509 -outform DER | od -An -v -tx1 | tr -d ' \\n'");
  EXPECT_EQ(presented, CertificateHex(Certificate()));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A peer's file comes with its type: a cached file, named by its hash, as a download of bytes;
// a name whose extension the built-in content types know, as that type.
TEST_F(AgentHttpsServer, APeersFileResponseCarriesTheContentTypeOfItsName) {
  std::unique_ptr<AgentProcess> agent;
  ServeSharedFile(agent, 1000);
  WriteFile(root.StorageFolder() + "/__PeerCache/notes.html", "<p>notes</p>");
  const struct {
    std::string name;
    std::string headers;  // the type's headers, in the order sent
  } cases[] = {
      {kSharedHash,
       "Content-Type: application/octet-stream\nContent-Transfer-Encoding: Binary\nContent-Disposition: attachment\n"},
      {"notes.html", "Content-Type: text/html\n"},
  };
  for (const auto& c : cases) {
    const std::string head = TestPeer::Run(
        "curl -sk --max-time 20 --cert '" + authority->File("peer-chain.pem") + "' --key '" + authority->File("peer.key") +
        "' -D - -o /dev/null https://127.0.0.1:52311/" + c.name +
        " | tr -d '\\r' | grep -i -E '^(HTTP/|content-(type|transfer-encoding|disposition):)'");
    EXPECT_EQ(head, "HTTP/1.1 200 OK\n" + c.headers) << c.name;
  }
  // The agent's server names no content-types file: it has the built-in types and writes none.
  std::error_code ignored;
  for (auto entry = std::filesystem::recursive_directory_iterator(
           root.Path(), std::filesystem::directory_options::skip_permission_denied, ignored);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored))
    EXPECT_NE(entry->path().filename(), "ContentTypeHeaders.txt") << entry->path();
  agent->Signal(SIGTERM);
  EXPECT_EQ(agent->Wait(), 0) << agent->StandardError();
}

// Peers of the deployment, each at an address of its own, that take a large file a byte a second
// hold all of the server's connections only until their responses fall below the minimum rate:
// an honest peer that comes while they hold them is served whole soon after, not after the
// write timeout.
TEST_F(AgentHttpsServer, SlowReadersGiveWayToAnHonestPeer) {
  Install(root, SettingLine("_TVKClient_Ombrel_Enabled", "1"));
  const std::string shared = root.StorageFolder() + "/__PeerCache/" + kSharedHash;
  std::filesystem::create_directories(root.StorageFolder() + "/__PeerCache");
  TestPeer::Run("head -c 4000000 /dev/urandom > '" + shared + "'");
  SetRoutes({authority->IssueRoute("/key-exchange")});
  authority->IssuePeer("peer", "client-ca", "20200101000000Z", "20990101000000Z", 1);
  TestPeer::Run("cat '" + authority->File("peer.pem") + "' '" + authority->File("client-ca.pem") + "' > '" +
                authority->File("peer-chain.pem") + "'");
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return Fetch("peer") == "200"; }, std::chrono::seconds(30))) << root.LogText();

  // 24 readers at 127.0.0.10 to .33, more than the server's 20 connections, each taking a byte
  // a second.
  const std::string stop = root.Path() + "/slow.stop";
  std::thread slow([&] {
    TestPeer::Run("python3 -c 'import os, socket, ssl, threading, time\n"
                  "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
                  "ctx.check_hostname = False\n"
                  "ctx.verify_mode = ssl.CERT_NONE\n"
                  "ctx.load_cert_chain(\"" + authority->File("peer-chain.pem") + "\", \"" + authority->File("peer.key") + "\")\n"
                  "def read(i):\n"
                  "    try:\n"
                  "        s = socket.socket()\n"
                  "        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)\n"
                  "        s.bind((\"127.0.0.%d\" % (10 + i), 0))\n"
                  "        s.connect((\"127.0.0.1\", 52311))\n"
                  "        t = ctx.wrap_socket(s)\n"
                  "        t.sendall(b\"GET /" + std::string(kSharedHash) + " HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\")\n"
                  "        while not os.path.exists(\"" + stop + "\") and t.recv(1): time.sleep(1)\n"
                  "    except OSError: pass\n"
                  "readers = [threading.Thread(target=read, args=(i,), daemon=True) for i in range(24)]\n"
                  "for r in readers: r.start()\n"
                  "while not os.path.exists(\"" + stop + "\"): time.sleep(0.2)' 2>&1");
  });
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // They hold every connection now.
  int status = -1;
  TestPeer::Run("curl -sk --max-time 3 --cert '" + authority->File("peer-chain.pem") + "' --key '" +
                    authority->File("peer.key") + "' -o /dev/null https://127.0.0.1:52311/" + kSharedHash,
                &status);
  EXPECT_NE(status, 0);
  const auto asked = std::chrono::steady_clock::now();
  std::string body;
  const std::string answer = Fetch("peer", &body, 120);
  const auto took = std::chrono::steady_clock::now() - asked;
  WriteFile(stop, "");
  slow.join();
  EXPECT_EQ(answer, "200") << root.LogText();
  EXPECT_TRUE(body == ReadFile(shared)) << body.size();
  EXPECT_LT(took, std::chrono::seconds(75));

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A host of the network with no credentials keeps 16 plain sockets to the port, opening a new
// one the moment one is closed: a peer of the deployment at another address is served every time
// it asks meanwhile.
TEST_F(AgentHttpsServer, AHostReopeningSocketsAsFastAsItCanLeavesPeersAtOtherAddressesServed) {
  std::unique_ptr<AgentProcess> agent;
  const std::string shared = ServeSharedFile(agent, 100000);
  TestPeer::LanNamespace lan("10.79.0", "fl");
  ASSERT_TRUE(lan.Ready()) << lan.Output();

  const std::string stop = root.Path() + "/flood.stop";
  std::string opened;
  std::thread flood([&] {
    opened = TestPeer::Run(lan.Exec("python3 -c 'import os, selectors, socket\n"
                                    "sel = selectors.DefaultSelector()\n"
                                    "opened = 0\n"
                                    "def reopen():\n"
                                    "    global opened\n"
                                    "    s = socket.socket()\n"
                                    "    s.setblocking(False)\n"
                                    "    s.connect_ex((\"" + lan.LocalAddress() + "\", 52311))\n"
                                    "    sel.register(s, selectors.EVENT_READ)\n"
                                    "    opened += 1\n"
                                    "for i in range(16): reopen()\n"
                                    "while not os.path.exists(\"" + stop + "\"):\n"
                                    "    for key, events in sel.select(0.1):\n"
                                    "        s = key.fileobj\n"
                                    "        try:\n"
                                    "            if s.recv(4096): continue\n"
                                    "        except BlockingIOError: continue\n"
                                    "        except OSError: pass\n"
                                    "        sel.unregister(s)\n"
                                    "        s.close()\n"
                                    "        reopen()\n"
                                    "print(opened)' 2>&1"));
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int whole = WholeFetches(8, shared, 10);
  WriteFile(stop, "");
  flood.join();
  std::cout << "honest fetches whole under the flood: " << whole << " of 8; flood connections: " << opened;
  EXPECT_EQ(whole, 8) << root.LogText();
  // The flood did flood.
  EXPECT_GT(std::atol(opened.c_str()), 1000) << opened;

  agent->Signal(SIGTERM);
  EXPECT_EQ(agent->Wait(), 0) << agent->StandardError();
}

// 24 peers of the deployment at one address of the network take a large file at 5,000 bytes a
// second each, above the minimum rate, and open a new connection whenever one ends: they hold a
// few of the server's connections, and a peer at another address is served whole meanwhile.
TEST_F(AgentHttpsServer, SlowReadersAtOneAddressLeaveConnectionsForOthers) {
  std::unique_ptr<AgentProcess> agent;
  const std::string shared = ServeSharedFile(agent, 4000000);
  TestPeer::LanNamespace lan("10.79.1", "sl");
  ASSERT_TRUE(lan.Ready()) << lan.Output();

  const std::string stop = root.Path() + "/slow.stop";
  std::string report;
  std::thread slow([&] {
    report = TestPeer::Run(lan.Exec("python3 -c 'import os, socket, ssl, threading, time\n" + PeerContextScript() +
                                    "served = [0]\n"
                                    "def read():\n"
                                    "    while not os.path.exists(\"" + stop + "\"):\n"
                                    "        try:\n"
                                    "            s = socket.socket()\n"
                                    "            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)\n"
                                    "            s.connect((\"" + lan.LocalAddress() + "\", 52311))\n"
                                    "            t = ctx.wrap_socket(s)\n"
                                    "            t.sendall(b\"GET /" + std::string(kSharedHash) + " HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\")\n"
                                    "            start = time.monotonic()\n"
                                    "            got = 0\n"
                                    "            while not os.path.exists(\"" + stop + "\"):\n"
                                    "                d = t.recv(1000)\n"
                                    "                if not d: break\n"
                                    "                got += len(d)\n"
                                    "                time.sleep(max(0, start + got / 5000 - time.monotonic()))\n"
                                    "            if got > 10000: served[0] += 1\n"
                                    "            else: time.sleep(0.2)\n"
                                    "            t.close()\n"
                                    "        except OSError: time.sleep(0.05)\n"
                                    "readers = [threading.Thread(target=read, daemon=True) for i in range(24)]\n"
                                    "for r in readers: r.start()\n"
                                    "while not os.path.exists(\"" + stop + "\"): time.sleep(0.2)\n"
                                    "for r in readers: r.join(5)\n"
                                    "print(served[0])' 2>&1"));
  });
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const int whole = WholeFetches(3, shared, 20);
  WriteFile(stop, "");
  slow.join();
  std::cout << "honest fetches whole beside the slow readers: " << whole << " of 3; slow readers served over 10 kB: "
            << report;
  EXPECT_EQ(whole, 3) << root.LogText();
  // The slow readers were served too, only not on every connection.
  EXPECT_GE(std::atol(report.c_str()), 1) << report;

  agent->Signal(SIGTERM);
  EXPECT_EQ(agent->Wait(), 0) << agent->StandardError();
}

}  // namespace
