// The client family over a host of this test that fills every facet the agent's host has, over
// a host with storage only (as the query tools have), and without any context.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "inspectors/agent/client_context.h"
#include "inspectors/agent/client_identity.h"
#include "inspectors/agent/evaluation_manager_context.h"
#include "inspectors/agent/tests/client_file_facet.h"
#include "inspectors/agent/wake_on_lan_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "platform/system_paths.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/tests/process_root.h"
#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"

namespace {

const std::int64_t kT = 1709283600LL * 1000000;  // 2024-03-01 09:00:00 UTC

// The storage of a test root: "store" with its "__TVKData" folder.
std::string StorageRoot() { return ProcessRoot() + "/store"; }

class StorageOnlyHost : public InspectorContext, public ClientFileFacet {
 public:
  StorageOnlyHost() {
    std::filesystem::create_directories(StorageRoot() + "/__TVKData");
    storageLocation = [] { return FileLocation(UText(StorageRoot())); };
    storageFolder = [] { return FileLocation(UText(StorageRoot() + "/__TVKData")); };
  }
};

class AgentHost : public StorageOnlyHost,
                  public WakeOnLanContext,
                  public AuthenticationContext,
                  public InspectorCharacterSetContext,
                  public InspectorPluginBlackListContext,
                  public InspectorEvaluationManagerContext {
 public:
  static inline bool registered = true;
  static inline bool hasCertificate = false;
  static inline std::int64_t lastCommand = 0;

  AgentHost() {
    ReportCharacterSetName = [](InspectorCharacterSetContext&, std::string& name) { name = "UTF-8"; };
    QvfCharacterSetName = [](InspectorCharacterSetContext&, std::string& name) { name = "windows-1252"; };
    LocalCharacterSetName = [](InspectorCharacterSetContext&, std::string& name) { name = "ISO-8859-1"; };
    ListCharacterSetNames = [](InspectorCharacterSetContext&, std::vector<std::string>& names) {
      names = {"ISO-8859-1", "UTF-8", "windows-1252"};
    };
    ListBannedPrefetchPlugins = [](InspectorPluginBlackListContext&, std::vector<std::string>& names) {
      names = {"slowplugin"};
    };
    LastCommandTime = [] { return lastCommand; };
    LastReportTime = [] { return std::int64_t{-5}; };
  }
  bool GetRegistrationSubnetText(CidrText& text) override {
    text = FormatCidrText(Subnet(IPAddress::V4(10, 1, 2, 0), 24));
    return registered;
  }
  bool GetRegistrationMacAddress(MacAddressText& text) override {
    text = MacAddressText(UText("00-1b-21-0a-0b-0c"));
    return registered;
  }
  bool GetRegistrationAddress(IPAddress& address) override {
    address = IPAddress::V4(10, 1, 2, 3);
    return registered;
  }
  bool GetRegistrationSubnet(Subnet& subnet) override {
    subnet = Subnet(IPAddress::V4(10, 1, 2, 0), 24);
    return registered;
  }
  bool IsAuthenticating() override { return hasCertificate; }
  bool HasClientCertificate() override { return hasCertificate; }
  X509CertificateRecord ClientCertificate() override {
    X509CertificateRecord record;
    record.subject = inspector_string(UText("CN=computer 42"));
    return record;
  }
};

TEST(Client, AgentHostProperties) {
  AgentHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  AgentHost::registered = true;
  AgentHost::hasCertificate = false;
  AgentHost::lastCommand = 0;
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"brand of client", "string: Vantor"},
           {"build target of client", "string: Solaris 11 Sparc"},
           {"registration address of client", "ipv4or6 address: 10.1.2.3"},
           {"registration subnet address of client", "ipv4or6 address: 10.1.2.0"},
           {"registration cidr address of client", "string: 10.1.2.3/24"},
           {"registration mac address of client", "string: 00-1b-21-0a-0b-0c"},
           {"pathname of data folder of client", "string: " + StorageRoot() + "/__TVKData"},
           {"pathname of storage folder of client", "string: " + StorageRoot()},
           {"authenticating of client", "boolean: False"},
           {"exists certificate of client", "boolean: False"},
           {"exists last command time of client", "boolean: False"},
           {"exists last report time of client", "boolean: False"},
           {"character sets of client", "string: ISO-8859-1; UTF-8; windows-1252"},
           {"number of character sets of client", "integer: 3"},
           {"banned prefetch plugins of client", "string: slowplugin"},
           {"report character set of client", "string: UTF-8"},
           {"qvf character set of client", "string: windows-1252"},
           {"deployment character set of client", "string: windows-1252"},
           {"local character set of client", "string: ISO-8859-1"},
           // Properties of "application", "file" and "filesystem object" reach the client too.
           {"exists size of client", "boolean: True"},
       }) {
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }

  AgentHost::hasCertificate = true;
  AgentHost::lastCommand = kT;
  EXPECT_EQ(Evaluate(*guard, "subject of certificate of client"), "string: CN=computer 42");
  EXPECT_EQ(Evaluate(*guard, "authenticating of client"), "boolean: True");
  EXPECT_EQ(Evaluate(*guard, "last command time of client"), "time: Fri, 01 Mar 2024 09:00:00 +0000");

  // Before the first registration the adapter is unknown.
  AgentHost::registered = false;
  for (const char* property : {"registration address", "registration subnet address", "registration cidr address",
                               "registration mac address"}) {
    EXPECT_EQ(Evaluate(*guard, std::string("exists ") + property + " of client"), "boolean: False") << property;
  }
}

TEST(Client, QueryToolHostFallsBackToProcessEncodings) {
  StorageOnlyHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "deployment character set of client"), "string: " + QvfTextEncodingName());
  EXPECT_EQ(Evaluate(*guard, "qvf character set of client"), "string: " + QvfTextEncodingName());
  EXPECT_EQ(Evaluate(*guard, "local character set of client"), "string: " + LocalTextEncodingName());
  for (const char* text : {"report character set of client", "character sets of client",
                           "registration address of client", "authenticating of client",
                           "last report time of client"}) {
    EXPECT_EQ(Evaluate(*guard, text), "Error: NoInspectorContext") << text;
  }
  EXPECT_EQ(Evaluate("brand of client"), "string: Vantor");
}

TEST(Client, ExecutableIsReadOnceThenNeedsNoContext) {
  StorageOnlyHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(Evaluate(*guard, "pathname of client"), "string: /proc/self/exe");
  EXPECT_EQ(Evaluate("size of client"), "integer: " + std::to_string(std::filesystem::file_size(self)));
}

// Evaluating threads that ask at the same time build the client once. (The info text is cached
// for the process as well; the logical-domain test below is the one that first asks for it.)
TEST(Client, FirstEvaluationsOnSeveralThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      StorageOnlyHost host;
      CompiledGuardPtr guard(CompiledGuard::Create(&host));
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Evaluate(*guard, "pathname of client"), "string: /proc/self/exe");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(Client, MissingFolderHasNoValueAndEmptyEntryIsAnError) {
  class NoData : public StorageOnlyHost {
   public:
    NoData() {
      storageFolder = [] { return FileLocation(UText(StorageRoot() + "/missing")); };
      storageLocation = nullptr;
    }
  } host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "exists data folder of client"), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "storage folder of client"), "Error: InspectorStorageContextError");
}

TEST(ClientIdentity, MembersOnlyWhenKnown) {
  ClientIdentityInfo info;
  EXPECT_EQ(ClientIdentityText(info), "{}");
  info.hardwareSerial = "SN \"7\"";
  EXPECT_EQ(ClientIdentityText(info), R"({"hardwareSerial":"SN \"7\""})");
  info.osUuid.bytes[15] = 1;
  EXPECT_EQ(ClientIdentityText(info),
            R"({"hardwareSerial":"SN \"7\"","osUuid":"00000000-0000-0000-0000-000000000001"})");
}

TEST(ClientIdentity, InfoFromTheLogicalDomain) {
  const std::string folder = SystemPaths::Map("/etc/v12n");
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/serial") << "AK00123";
  std::ofstream(folder + "/uuid") << "0123456789abcdef0fedcba987654321";
  const std::string python = TestPeer::TrimTrailingNewlines(
      TestPeer::Run("python3 -c 'import uuid; print(uuid.UUID(\"0123456789abcdef0fedcba987654321\"))'"));
  StorageOnlyHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "info of client"),
            "string: {\"hardwareSerial\":\"AK00123\",\"hardwareUuid\":\"" + python + "\"}");
  std::filesystem::remove_all(folder);
  // Computed once: the files are gone, the text stays.
  EXPECT_NE(Evaluate(*guard, "info of client").find("AK00123"), std::string::npos);
}

}  // namespace
