// Ombrel's relay records against python3 struct, and its relay exchange against the fake relay
// over TLS with the client's certificate: what is posted, what each answer leads to, and that
// no message file stays behind.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/relay_urls.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/peers/ombrel.h"
#include "agent/peers/ombrel_debug_log.h"
#include "agent/peers/ombrel_relay_message.h"
#include "crypto/client/client_authentication.h"
#include "data/streams/const_data_reader.h"
#include "data/system/tests/scratch_tree.h"
#include "platform/streams/data_receiver.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"

namespace {

// Checks the binary form of relay messages against Python's struct module, then posts such
// messages to a fake relay and looks at the request, the debug log and the folder of message
// files. The relay is one object for the whole process: its requests add up and its script stays
// until replaced, so tests compare counts from before and after and set the answer before they
// send. Its certificate also signs the client's, so ClientMaterial depends on it. The last fixture
// swaps the manager's static hooks to report cached files and restores them afterwards.
struct Collected : DataReceiver {
  void Receive(UText bytes) override { text.append(bytes.begin, bytes.Length()); }
  std::string text;
};

// The bytes python3's struct packs for `format` and `values` (a Python argument list).
std::string Packed(const std::string& format, const std::string& values) {
  // The bytes travel as hex because zero bytes and newlines in a packed record would not survive
  // as printed text that is then trimmed.
  const std::string hex = TestPeer::TrimTrailingNewlines(
      TestPeer::Run("python3 -c \"import struct; print(struct.pack('" + format + "', " + values + ").hex())\""));
  std::string bytes;
  // Takes two digits at a time, so "6162" becomes "ab". If Python printed nothing, the result is
  // empty and the comparison in the test fails.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The 34-byte example: kind 1, client 5, reserved 0, hash "ab", priority 3, no peers or hashes.
const char kExampleFormat[] = "<IQII2sIII";
// The "<" in the format means little-endian without padding, so the sizes just add up: 4 + 8 + 4 +
// 4 + 2 + 4 + 4 + 4 = 34. The 2 before b'ab' is the hash's length.
const char kExampleValues[] = "1, 5, 0, 2, b'ab', 3, 0, 0";

// The same message as the packed example. Reserved, peers and hashes are left at their defaults,
// which must be written as the zeros in kExampleValues.
OmbrelRelayMessage Example() {
  OmbrelRelayMessage message;
  message.kind = 1;
  message.clientId = 5;
  message.hash = "ab";
  message.priority = 3;
  return message;
}

std::string Written(const OmbrelRelayMessage& message) {
  Collected out;
  WriteRelayMessage(out, message);
  return out.text;
}

// Returns the type name of the exception thrown, or an empty string when the read succeeds. The
// message is the caller's, so a test can also look at what a failed read left in it.
std::string ReadFailure(const std::string& bytes, OmbrelRelayMessage& message) {
  ConstDataReader reader{UText(bytes)};
  try {
    ReadRelayMessage(reader, bytes.size(), message);
  } catch (const std::exception& failure) {
    return typeid(failure).name();
  }
  return "";
}

TEST(OmbrelRelayMessage, BinaryFormAgainstPythonStruct) {
  EXPECT_EQ(Written(Example()), Packed(kExampleFormat, kExampleValues));
  EXPECT_EQ(Written(Example()).size(), 34u);
  // The example without its two hash bytes: an empty hash still writes its length.
  EXPECT_EQ(Written(OmbrelRelayMessage()).size(), 32u);

  OmbrelRelayMessage full = Example();
  full.kind = 4;
  // The second peer has an empty address and priority 0, so a zero length in the middle of the
  // list is covered as well.
  full.peers = {{7, "10.0.0.2", 50}, {8, "", 0}};
  full.hashes = {"h1", "hash2"};
  EXPECT_EQ(Written(full), Packed("<IQII2sII Q I8s I Q I I I I2s I5s",
                                  "4, 5, 0, 2, b'ab', 3, 2, 7, 8, b'10.0.0.2', 50, 8, 0, 0, 2, 2, b'h1', 5, b'hash2'"));

  // Read back, with trailing bytes left alone.
  OmbrelRelayMessage read;
  const std::string bytes = Written(full) + "trailing";
  EXPECT_EQ(ReadFailure(bytes, read), "");
  EXPECT_TRUE(read.valid);
  EXPECT_EQ(read.kind, 4u);
  EXPECT_EQ(read.hash, "ab");
  ASSERT_EQ(read.peers.size(), 2u);
  EXPECT_EQ(read.peers[0].address, "10.0.0.2");
  EXPECT_EQ(read.peers[0].priority, 50u);
  EXPECT_EQ(read.hashes, (std::vector<std::string>{"h1", "hash2"}));

  OmbrelRelayMessage example;
  // These bytes come from Python, not from WriteRelayMessage, so a mistake shared by the writer
  // and the reader could not hide here.
  EXPECT_EQ(ReadFailure(Packed(kExampleFormat, kExampleValues), example), "");
  EXPECT_TRUE(example.valid);
  EXPECT_EQ(example.clientId, 5u);
  EXPECT_EQ(example.priority, 3u);
}

// Counts and lengths past what the answer holds are refused before anything is sized for them.
TEST(OmbrelRelayMessage, ShortOrOverstatedAnswersFail) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string example = Packed(kExampleFormat, kExampleValues);
  // The hash starts at byte 20, so 21 bytes hold just one of its two. In the huge peer count case
  // only the 4 bytes of the hash count follow, far less than the count promises.
  const Case cases[] = {
      {"empty", ""},
      {"cut in the hash", example.substr(0, 21)},
      {"one peer promised, none there", Packed("<IQII2sIII", "1, 5, 0, 2, b'ab', 3, 1, 0")},
      {"a huge peer count", Packed("<IQII2sIII", "1, 5, 0, 2, b'ab', 3, 0xFFFFFFFF, 0")},
      {"a huge hash count", Packed("<IQII2sIII", "1, 5, 0, 2, b'ab', 3, 0, 0x7FFFFFFF")},
      {"a hash length with all bits set", Packed("<IQII", "1, 5, 0, 0xFFFFFFFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OmbrelRelayMessage message;
    // The exact type is compared, so an allocation failure or a length error thrown by a container
    // would not pass as a refusal.
    EXPECT_EQ(ReadFailure(c.bytes, message), typeid(OmbrelRelayMessageTruncated).name());
    EXPECT_FALSE(message.valid);
    // Capacity is tested, not size: a vector that was reserved or filled and then cleared has size
    // 0 but keeps its capacity. Zero shows that nothing was allocated for the promised entries.
    EXPECT_LE(message.peers.capacity() + message.hashes.capacity(), 0u);
  }
}

TEST(OmbrelRelayMessage, CodesOfTheKinds) {
  const std::pair<std::uint32_t, const char*> cases[] = {{0, "U-UNK-0"}, {1, "U-ASK-1"}, {2, "U-DFR-2"},
                                                         {3, "U-DIP-3"}, {4, "U-FAV-4"}, {5, "U-FNA-5"},
                                                         {6, "U-RES-6"}, {7, "U-UNK-0"}};
  // Kind 7 lies past the last code and falls back to U-UNK-0, with the digit 0 and not its own.
  for (const auto& [kind, code] : cases) EXPECT_STREQ(OmbrelMessageCode(kind), code) << kind;
}

TestPeer::FakeRelay& Relay() {
  // Started on first use and kept until the process ends. The folder is created first because the
  // relay is constructed with its path.
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    const std::string folder = CoreTests::Root() + "/ombrel_relay";
    std::filesystem::create_directories(folder);
    return std::make_unique<TestPeer::FakeRelay>(folder);
  }();
  return *relay;
}

// A key and a certificate the fake relay signed, installed as the client's material.
class ClientMaterial {
 public:
  // The relay's own certificate and key act as the CA, so the relay must be up first. A
  // constructor cannot use ASSERT, so a failed openssl step or an unreadable file leaves a null
  // member, which tests detect through Ready().
  explicit ClientMaterial(const ScratchTree& tree) {
    const std::string d = tree.Folder("client");
    TestPeer::Run("cd '" + d + "' && openssl req -newkey rsa:2048 -nodes -subj /CN=agent -keyout k -out r 2>/dev/null"
                  " && openssl x509 -req -in r -CA '" + Relay().CertificateFile() + "' -CAkey '" + Relay().KeyFile() +
                  "' -CAcreateserial -days 1 -out c 2>/dev/null");
    FILE* keyFile = std::fopen((d + "/k").c_str(), "r");
    FILE* certificateFile = std::fopen((d + "/c").c_str(), "r");
    if (keyFile) key_ = PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    if (certificateFile) certificate_ = PEM_read_X509(certificateFile, nullptr, nullptr, nullptr);
    if (keyFile) std::fclose(keyFile);
    if (certificateFile) std::fclose(certificateFile);
    InstallClientAuthenticationMaterial(key_, certificate_, nullptr, nullptr);
  }
  ~ClientMaterial() {
    // Taken out of use before the two objects are freed, so that the installed material never
    // refers to a freed key or certificate. Both free functions accept null, which covers a
    // construction that failed halfway.
    InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
    EVP_PKEY_free(key_);
    X509_free(certificate_);
  }
  bool Ready() const { return key_ && certificate_; }

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

std::string PythonOfLastRequest(const std::string& expression) {
  // The relay's log holds one JSON object per line, and the last one is bound to r. The expression
  // ends up inside a double-quoted shell string, so it must use single quotes only. A missing
  // value prints as "None".
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c \"import json; r = json.loads(open('" + Relay().LogPath() + "').readlines()[-1]); print(" +
      expression + ")\""));
}

class OmbrelRelayExchange : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(Relay().Ready());
    CoreTests::UseClientSettings({{"_TVKClient_Comm_ForceHttpsOnRelay", "1"}});
    // The download area of the agent's storage, where the message files are written.
    folder = CoreTests::StorageFolder() + "/__Download";
    // Files left by an earlier test would spoil the checks that the folder is empty, and could
    // occupy the name the next message takes.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    OmbrelDebugLog::Configure(FileLocation(tree.At("ombrel.log")), 1 << 20);
  }
  void TearDown() override { OmbrelDebugLog::Configure(FileLocation(), 0); }
  // The answer to the next post: the status and a body that python3 packs.
  void Answer(int status, const std::string& format, const std::string& values) {
    // latin-1 maps the byte values 0 to 255 one to one onto characters, so a binary body can pass
    // through the JSON script unchanged. Tests turn request bodies back into bytes in the same
    // way.
    Relay().SetScript(TestPeer::TrimTrailingNewlines(TestPeer::Run(
        "python3 -c \"import json, struct; b = struct.pack('" + format + "', " + values +
        "); print(json.dumps({'routes': [{'path': '/file-request-tracker', 'status': " + std::to_string(status) +
        ", 'body': b.decode('latin-1')}]}))\"")));
  }
  std::string DebugLines() const { return CoreTests::ReadFile(tree.At("ombrel.log")); }

  ScratchTree tree;
  std::string folder;
};

TEST_F(OmbrelRelayExchange, AnswersAndFailuresOfThePost) {
  ClientMaterial material(tree);
  ASSERT_TRUE(material.Ready());
  struct Case {
    const char* name;
    int status;
    const char* format;
    const char* values;
    const char* line;
  };
  // The third answer is 12 bytes and ends before the reserved field. The fourth is complete up to
  // a peer count it cannot back. Both arrive with status 200, so it is reading the message that
  // fails, not the HTTP exchange.
  const Case cases[] = {
      {"the example as answer", 200, kExampleFormat, kExampleValues,
       "Successfully sent U-ASK-1 message to the relay 127.0.0.1. "},
      {"404", 404, "<I", "0", "Error: NOT OK HTTP response to U-ASK-1 message sent to the relay 127.0.0.1. Status: <404>"},
      {"a cut answer", 200, "<IQ", "2, 5",
       "Error: Exception caught sending U-ASK-1 message to the relay 127.0.0.1. Exception content: <"},
      {"a huge count", 200, "<IQII2sIII", "2, 5, 0, 2, b'ab', 3, 0xFFFFFFFF, 0",
       "Error: Exception caught sending U-ASK-1 message to the relay 127.0.0.1. Exception content: <"},
  };
  Ombrel ombrel;
  OmbrelClientHTTPRequestSender& sender = ombrel.RelaySender();
  sender.Initialize(UText("127.0.0.1"), static_cast<std::uint32_t>(Relay().TlsPort()), UText("file-request-tracker"),
                    FileLocation(folder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two cases expect the same line, so without this the third case's entry would
    // satisfy the fourth.
    std::filesystem::remove(tree.At("ombrel.log"));
    Answer(c.status, c.format, c.values);
    const std::size_t before = Relay().Requests().size();
    sender.Send(Example());
    ASSERT_EQ(Relay().Requests().size(), before + 1);
    EXPECT_EQ(PythonOfLastRequest("r['path']"), "/file-request-tracker");
    EXPECT_EQ(PythonOfLastRequest("r['headers'].get('x-vantor-zozureva')"), "1");
    EXPECT_EQ(PythonOfLastRequest("r['headers'].get('content-type')"), "application/octet-stream");
    // The request is the same in all cases; only the answer varies.
    EXPECT_EQ(PythonOfLastRequest("r['body'].encode('latin-1').hex()"),
              TestPeer::Hex(Packed(kExampleFormat, kExampleValues)));
    EXPECT_NE(PythonOfLastRequest("r['clientCert']"), "None");
    EXPECT_NE(DebugLines().find(c.line), std::string::npos) << DebugLines();
    // Only an answer that could be read is logged as received. It is named U-ASK-1 because the
    // example sent back as the answer has kind 1.
    if (c.status == 200 && std::string(c.name) == "the example as answer") {
      EXPECT_NE(DebugLines().find("Ombrel: Received U-ASK-1 message from relay"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no om_message file remains";
  }
}

// A link planted at the next message's name in the download area is never written through: it
// goes aside by the stored things' rule, the message is posted from a file of its own, and the
// file the link names stays byte for byte.
TEST_F(OmbrelRelayExchange, ALinkAtTheMessagesNameIsNotFollowed) {
  ClientMaterial material(tree);
  ASSERT_TRUE(material.Ready());
  const std::string outside = tree.Write("outside", "someone else's\n");
  // A new sender names its first message file om_message_request_1, so the link is in the way of
  // the very next Send.
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/om_message_request_1").c_str()), 0);
  Ombrel ombrel;
  OmbrelClientHTTPRequestSender& sender = ombrel.RelaySender();
  sender.Initialize(UText("127.0.0.1"), static_cast<std::uint32_t>(Relay().TlsPort()), UText("file-request-tracker"),
                    FileLocation(folder));
  Answer(200, kExampleFormat, kExampleValues);
  const std::size_t before = Relay().Requests().size();
  sender.Send(Example());
  ASSERT_EQ(Relay().Requests().size(), before + 1);
  EXPECT_EQ(PythonOfLastRequest("r['body'].encode('latin-1').hex()"),
            TestPeer::Hex(Packed(kExampleFormat, kExampleValues)));
  EXPECT_EQ(CoreTests::ReadFile(outside), "someone else's\n");
  // symlink_status looks at the name itself and does not follow a link, so this holds only if
  // neither the link nor the message file is left there.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/om_message_request_1")));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/om_message_request_1.bak"));
}

TEST_F(OmbrelRelayExchange, TransportFailureAndUninitialisedSender) {
  Ombrel ombrel;
  OmbrelClientHTTPRequestSender& sender = ombrel.RelaySender();
  // Sending before Initialize must neither throw nor create a file; it only leaves a line in the
  // log.
  sender.Send(Example());
  EXPECT_NE(DebugLines().find("Error: OmbrelClientHTTPRequestSender not initialized."), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // The clear-text port answers TLS with plain bytes: no HTTP status, a transport error.
  sender.Initialize(UText("127.0.0.1"), static_cast<std::uint32_t>(Relay().ClearTextTlsPort()),
                    UText("file-request-tracker"), FileLocation(folder));
  sender.Send(Example());
  EXPECT_NE(DebugLines().find("Error: Transport error sending U-ASK-1 message to the relay 127.0.0.1. Status: <"),
            std::string::npos)
      << DebugLines();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // An answer far past any genuine one is refused while it is read, a transport error too.
  ClientMaterial material(tree);
  ASSERT_TRUE(material.Ready());
  // The next failure logs the same text as the one above, so the old line has to go before it can
  // be looked for again.
  std::filesystem::remove(tree.At("ombrel.log"));
  // The body is 67108864 bytes, 64 MiB, and comes with status 200, so neither the status nor the
  // connection is a reason to refuse it. Only its size is.
  Relay().SetScript("{\"routes\": [{\"path\": \"/file-request-tracker\", \"status\": 200, \"bodySize\": 67108864, "
                    "\"noLength\": true}]}");
  sender.Initialize(UText("127.0.0.1"), static_cast<std::uint32_t>(Relay().TlsPort()), UText("file-request-tracker"),
                    FileLocation(folder));
  sender.Send(Example());
  EXPECT_NE(DebugLines().find("Error: Transport error sending U-ASK-1 message to the relay 127.0.0.1. Status: <"),
            std::string::npos)
      << DebugLines();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}


// The folders the relay-mode configuration finds through the manager's hooks.
std::string peerCacheForTest;
// The hooks capture nothing and read these strings when they are called, so a test can change a
// folder after the hooks are installed.
std::string downloadFolderForTest;

class OmbrelCachedFilesReport : public OmbrelRelayExchange {
 protected:
  void SetUp() override {
    OmbrelRelayExchange::SetUp();
    // Hooks() returns a reference to state shared by all managers, so the previous hooks are kept
    // and put back in TearDown.
    saved = Ombrel::Hooks();
    Ombrel::Hooks().peerCacheFolder = [] { return FileLocation(peerCacheForTest); };
    Ombrel::Hooks().downloadFolder = [] { return FileLocation(downloadFolderForTest); };
    Ombrel::Hooks().hostsRelayService = nullptr;
    // The peer cache of the agent's storage.
    peerCacheForTest = CoreTests::StorageFolder() + "/__PeerCache";
    std::filesystem::remove_all(peerCacheForTest);
    std::filesystem::create_directories(peerCacheForTest);
    downloadFolderForTest = folder;
    ClientSettings::SetCurrentRelay(false, UText("127.0.0.1:" + std::to_string(Relay().TlsPort())));
    CoreTests::UseClientSettings({{"_TVKClient_Comm_ForceHttpsOnRelay", "1"},
                                  {"_TVKClient_Ombrel_Enabled", "1"},
                                  {"_TVKClient_Ombrel_DisableMulticast", "1"}});
    // The report is posted while the manager is being configured, so its answer has to be in place
    // before the test body starts.
    Answer(200, kExampleFormat, kExampleValues);
  }
  void TearDown() override {
    Ombrel::Hooks() = saved;
    std::filesystem::remove_all(peerCacheForTest);
    // One test replaces this folder with a plain file. remove_all handles either, and a real
    // folder is put back for whatever runs next.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ClientSettings::SetCurrentRelay(false, UText());
    OmbrelRelayExchange::TearDown();
  }
  // Start-up's two configuration steps on a manager in relay mode whose listener is served.
  void Configure(Ombrel& ombrel) {
    ombrel.SetListenerEnabled(true);
    ombrel.Configure();
    ombrel.ConfigurePeerGroup();
  }

  OmbrelHooks saved;
  CoreTests::NewLogEntries log;
};

// Relay mode reports what the peer cache holds under hash names: a name that is no hash (an
// undecodable one among them) and a folder are left out, each named in the debug log, and the
// configuration goes on.
TEST_F(OmbrelCachedFilesReport, OnlyHashNamedFilesAreReported) {
  ClientMaterial material(tree);
  ASSERT_TRUE(material.Ready());
  // Two names of 40 hex digits, one in lower and one in upper case: both count as hashes, and the
  // report keeps the case as it stands.
  CoreTests::WriteFile(peerCacheForTest + "/a9993e364706816aba3e25717850c26c9cd0d89d", "abc");
  CoreTests::WriteFile(peerCacheForTest + "/84983E441C3BD26EBAAE4AA1F95129E5E54670F1", "abd");
  CoreTests::WriteFile(peerCacheForTest + "/notes.txt", "x");
  CoreTests::WriteFile(peerCacheForTest + "/\xff\xfe", "y");
  std::filesystem::create_directories(peerCacheForTest + "/0123abcd");
  Ombrel ombrel;
  const std::size_t before = Relay().Requests().size();
  EXPECT_NO_THROW(Configure(ombrel));
  EXPECT_TRUE(ombrel.RelayMode());
  // One request carries the whole report, however many files the cache holds.
  ASSERT_EQ(Relay().Requests().size(), before + 1);
  // Kind 4 (not passive), the two hashes in listing order, nothing else.
  EXPECT_EQ(PythonOfLastRequest("__import__('struct').unpack_from('<I', r['body'].encode('latin-1'))[0]"), "4");
  const std::string body = PythonOfLastRequest("r['body'].encode('latin-1').hex()");
  EXPECT_NE(body.find(TestPeer::Hex("a9993e364706816aba3e25717850c26c9cd0d89d")), std::string::npos);
  EXPECT_NE(body.find(TestPeer::Hex("84983E441C3BD26EBAAE4AA1F95129E5E54670F1")), std::string::npos);
  // Names are searched for in hex because the body is compared as hex; absence of the pattern
  // means the name was not sent.
  EXPECT_EQ(body.find(TestPeer::Hex("notes.txt")), std::string::npos);
  EXPECT_EQ(body.find(TestPeer::Hex("0123abcd")), std::string::npos);
  EXPECT_NE(DebugLines().find("Ombrel: Sending message U-FAV-4 for cached files."), std::string::npos);
  EXPECT_NE(DebugLines().find("Ombrel: Cached file notes.txt is not a hash: not reported."), std::string::npos)
      << DebugLines();
  EXPECT_TRUE(std::filesystem::exists(peerCacheForTest + "/notes.txt")) << "nothing is removed from the cache";
}

// The report cannot be posted (no message file can be made in the download folder): the
// agent's configuration goes on in relay mode, with a line that says why.
TEST_F(OmbrelCachedFilesReport, AReportThatCannotBeMadeStopsNoConfiguration) {
  ClientMaterial material(tree);
  ASSERT_TRUE(material.Ready());
  CoreTests::WriteFile(peerCacheForTest + "/a9993e364706816aba3e25717850c26c9cd0d89d", "abc");
  // A plain file in the folder's place makes creating anything below it fail for every user, root
  // included, which removing write permission would not do.
  std::filesystem::remove_all(downloadFolderForTest);
  CoreTests::WriteFile(downloadFolderForTest, "not a folder");
  Ombrel ombrel;
  // Drops the entries logged so far, so that the next Take returns only what the configuration
  // wrote.
  log.Take();
  EXPECT_NO_THROW(Configure(ombrel));
  EXPECT_TRUE(ombrel.RelayMode());
  EXPECT_TRUE(ombrel.Enabled());
  const std::vector<std::string> lines = log.Take();
  // Other lines may be logged around this one, so any match will do. The text ends at the colon
  // because the reason that follows depends on the system.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Ombrel: The cached files could not be reported to the relay: ") != std::string::npos;
  })) << lines.size();
}

}  // namespace
