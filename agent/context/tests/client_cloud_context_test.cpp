// The cloud context against metadata services on 169.254.169.254 and 127.0.0.1 inside a
// network and mount namespace that the test makes (unshare -rnm), with a private /etc/hosts
// naming the Google metadata host; nothing leaves the namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/context/client_cloud_context.h"
#include "agent/core/control_manager.h"
#include "platform/files/storage_locations.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/tests/process_root.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

std::vector<std::string> debugLines;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word == "EMPTY" ? std::string() : word);
  return words;
}

// What the requests carried, one line each: method, path, token and lifetime headers.
std::string Requests(const std::string& log) {
  return TestPeer::Run("python3 -c 'import json,sys\n"
                       "for l in open(sys.argv[1]):\n"
                       "  r=json.loads(l); h=r[\"headers\"]\n"
                       "  print(r[\"method\"], r[\"path\"], h.get(\"x-aws-ec2-metadata-token\", \"-\"),"
                       " h.get(\"x-aws-ec2-metadata-token-ttl-seconds\", \"-\"), \"ua\" if \"user-agent\" in h else \"\")' '" +
                       log + "' 2>/dev/null");
}

}  // namespace

// Run by the outer test inside the namespace; prints what happened.
TEST(CloudNamespace, DISABLED_Run) {
  const std::string log = ProcessRoot() + "/cloud.log";
  std::vector<std::string> arguments = {"--log", log};
  for (const std::string& word : Words(Env("CLOUD_PEER_ARGS"))) arguments.push_back(word);
  TestPeer::HttpPeerProcess peer(std::string(TVK_SOURCE_DIR) + "/agent/context/tests/cloud_peer.py", arguments);
  ASSERT_GT(peer.Port(), 0);
  std::string settings;
  const auto setting = [&](const std::string& name, const std::string& value) {
    settings += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue=" + value + "\n";
  };
  setting("_TVKClient_CloudContext_AzureIMDSVersion",
          "http://127.0.0.1:" + std::to_string(peer.Port()) + "/metadata/instance?api-version=" + Env("CLOUD_AZURE_VERSION"));
  if (!Env("CLOUD_IMDS").empty()) setting("_TVKClient_CloudContext_IMDSConfig", Env("CLOUD_IMDS"));
  ResetAgentConfiguration(settings);
  StorageLocations::SetStorageLocation(FileLocation(ProcessRoot() + "/var/opt/TVKClient"));
  std::filesystem::create_directories(StorageLocations::NamedFolder().Text());
  InvalidateClientOption(UText("_TVKClient_CloudContext_AzureIMDSVersion"));
  InvalidateClientOption(UText("_TVKClient_CloudContext_IMDSConfig"));
  DebugMessages::Install([](UText line) { debugLines.emplace_back(line.View()); });

  ControlManager::Instance().cloudRefresh = true;
  ClientCloudContext context;
  EXPECT_TRUE(context.NeedsRefresh());
  const CloudMetadata result = context.GetInstanceMetadata(std::atoi(Env("CLOUD_PROVIDER").c_str()));
  std::printf("RESULT %d %s\n", result.provider, result.text.c_str());
  std::printf("REFRESH %d\n", context.NeedsRefresh() ? 1 : 0);
  for (const std::string& line : debugLines) std::printf("DEBUG %s\n", line.c_str());
  std::printf("%s", Requests(log).c_str());
  DebugMessages::Install(nullptr);
}

namespace {

struct CloudCase {
  const char* what;
  std::string peer;  // cloud_peer.py arguments
  int provider;
  const char* imds;  // "" default
  std::string output;
};

std::string RunInNamespace(const CloudCase& c) {
  // The namespace's set-up and the inner run, as a script of its own.
  char name[] = "/tmp/tvk_cloudns_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  const std::string self = TestPeer::Run("readlink -f /proc/" + std::to_string(getpid()) + "/exe | tr -d '\\n'");
  std::ofstream(name) << "set -e\n"
                         "ip link set lo up\n"
                         "ip addr add 169.254.169.254/32 dev lo\n"
                         "hosts=$(mktemp)\n"
                         "printf '127.0.0.1 localhost\\n169.254.169.254 metadata.google.internal\\n' > \"$hosts\"\n"
                         "mount --bind \"$hosts\" /etc/hosts\n"
                         "export CLOUD_PEER_ARGS='" << c.peer << "' CLOUD_PROVIDER=" << c.provider
                      << " CLOUD_IMDS='" << c.imds << "' CLOUD_AZURE_VERSION=2099-01-01\n"
                         "'" << self << "' --gtest_also_run_disabled_tests --gtest_filter=CloudNamespace.DISABLED_Run\n"
                         "rm -f \"$hosts\"\n";
  const std::string command = std::string("unshare -rnm sh ") + name + " 2>&1";
  const std::string output = TestPeer::Run(command);
  std::remove(name);
  if (output.find("[  PASSED  ] 1 test") == std::string::npos) return "inner test failed:\n" + output;
  std::string kept;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("RESULT ", 0) == 0 || line.rfind("REFRESH ", 0) == 0 || line.rfind("DEBUG ", 0) == 0 ||
        line.rfind("GET ", 0) == 0 || line.rfind("PUT ", 0) == 0)
      kept += line + "\n";
  }
  return kept;
}

const char* const kDocument = "GET /latest/dynamic/instance-identity/document";

TEST(ClientCloudContext, ProvidersInNamespaces) {
  if (!TestPeer::Available("unshare") || TestPeer::Run("unshare -rnm true && echo ok") != "ok\n")
    GTEST_FAIL() << "network namespaces are not available";
  const std::string azure = "GET /metadata/instance?api-version=2099-01-01 - - \n";
  const CloudCase cases[] = {
      {"no fetch", "", 3, "", "RESULT 3 {}\nREFRESH 0\n"},
      {"azure by its option", "--azure-doc {\"az\":1}", 1, "", "RESULT 1 {\"az\":1}\nREFRESH 0\n" + azure},
      {"aws with a token of 200", "--token-body TOK --aws-doc {\"aws\":1} --aws-needs-token", 0, "",
       "RESULT 0 {\"aws\":1}\nREFRESH 0\nDEBUG Using IMDSv2\nPUT /latest/api/token - 3 \n" + std::string(kDocument) +
           " TOK - \n"},
      {"aws with a token of 201", "--token-status 201 --token-body T2 --aws-doc {\"aws\":2}", 0, "",
       "RESULT 0 {\"aws\":2}\nREFRESH 0\nDEBUG Using IMDSv2\nPUT /latest/api/token - 3 \n" + std::string(kDocument) +
           " T2 - \n"},
      {"token refused, fallback", "--token-status 403 --aws-doc {\"v1\":1}", 0, "",
       "RESULT 0 {\"v1\":1}\nREFRESH 0\nDEBUG Using IMDSv2\nDEBUG Falling back to IMDSv1\nPUT /latest/api/token - 3 \n" +
           std::string(kDocument) + " - - \n"},
      {"empty token, fallback", "--token-body EMPTY --aws-doc {\"v1\":2}", 0, "",
       "RESULT 0 {\"v1\":2}\nREFRESH 0\nDEBUG Using IMDSv2\nDEBUG Falling back to IMDSv1\nPUT /latest/api/token - 3 \n" +
           std::string(kDocument) + " - - \n"},
      {"IMDSv1 only", "--token-body TOK --aws-doc {\"v1\":3}", 0, "1",
       "RESULT 0 {\"v1\":3}\nREFRESH 0\nDEBUG Using IMDSv1\n" + std::string(kDocument) + " - - \n"},
      {"IMDSv2 only, token refused", "--token-status 403 --azure-doc {\"az\":2}", 0, "2",
       "RESULT 1 {\"az\":2}\nREFRESH 0\nDEBUG Using IMDSv2\nDEBUG Unable to get IMDSv2 token; fallback to IMDSv1 is disabled.\n"
       "PUT /latest/api/token - 3 \n" + azure},
      {"azure asked on aws", "--token-body TOK --aws-doc {\"aws\":3}", 1, "",
       "RESULT 0 {\"aws\":3}\nREFRESH 0\nDEBUG Using IMDSv2\n" + azure + "PUT /latest/api/token - 3 \n" +
           std::string(kDocument) + " TOK - \n"},
      {"any on google", "--token-status 403 --google-doc {\"gce\":1}", 4, "",
       "RESULT 2 {\"gce\":1}\nREFRESH 0\nDEBUG Using IMDSv2\nDEBUG Falling back to IMDSv1\nPUT /latest/api/token - 3 \n" +
           std::string(kDocument) + " - - \n" + azure + "GET /computeMetadata/v1/instance/?recursive=true - - \n"},
      {"no cloud", "--token-status 403", 4, "",
       "RESULT 5 {}\nREFRESH 0\nDEBUG Using IMDSv2\nDEBUG Falling back to IMDSv1\nPUT /latest/api/token - 3 \n" +
           std::string(kDocument) + " - - \n" + azure + "GET /computeMetadata/v1/instance/?recursive=true - - \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunInNamespace(c), c.output) << c.what;
}

}  // namespace
