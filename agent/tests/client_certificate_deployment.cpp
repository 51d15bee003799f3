#include "agent/tests/client_certificate_deployment.h"

#include <openssl/objects.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "agent/core/tests/core_test_support.h"
#include "crypto/system_object_ids.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"

namespace AgentTests {

namespace {

using GatherTests::JsonText;

std::string Shell(const std::string& command) {
  int status = -1;
  const std::string out = TestPeer::Run("(" + command + ") 2>&1", &status);
  if (status != 0) throw std::runtime_error(command + ": " + out);
  return out;
}

std::string DottedOID(int nid) {
  char text[128] = {};
  OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(nid), 1);
  return text;
}

constexpr char kAuthorityExtensions[] = "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign,digitalSignature\n";
constexpr char kLeafExtensions[] = "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature,keyEncipherment\n";

// `name`.key and `name`.pem with `subject`, issued by `issuer` (self-signed when empty).
std::string Issue(const std::string& name, const std::string& subject, const std::string& issuer,
                  const std::string& extensions, int serial) {
  const std::string issuedBy = issuer.empty() ? "-signkey " + name + ".key"
                                              : "-CA " + issuer + ".pem -CAkey " + issuer + ".key";
  return "printf '" + extensions + "' > " + name + ".ext && openssl genrsa -out " + name +
         ".key 2048 && openssl req -new -key " + name + ".key -subj '" + subject + "' -out " + name +
         ".csr && openssl x509 -req -in " + name + ".csr " + issuedBy + " -set_serial " + std::to_string(serial) + " -days 3650 " +
         "-sha384 -extfile " + name + ".ext -out " + name + ".pem";
}

}  // namespace

ClientCertificateAuthority::ClientCertificateAuthority(const LocalDeployment& deployment, const std::string& address)
    : folder_(deployment.Folder()) {
  // The masthead's signer becomes the deployment's server signing certificate: the relay's
  // chain ends in it, and the client authority's issuer is the masthead's "Server:" signer.
  Shell("cd '" + folder_ + "' && " +
        Issue("action-signer", "/O=Local Deployment/CN=ServerSigningCertificate (SHA-384)/name=Server:" + address,
              "registrar-sha384", kAuthorityExtensions, 7001) +
        " && " + Issue("client-ca", "/O=Local Deployment/CN=Client Certificate Authority", "action-signer",
                       kAuthorityExtensions, 7002) +
        " && " + Issue("relay-tls", "/CN=" + address, "client-ca",
                       std::string(kLeafExtensions) + "subjectAltName=IP:" + address + "\n", 7003) +
        " && cat relay-tls.pem client-ca.pem action-signer.pem > relay-chain.pem && " +
        Issue("foreign-ca", "/O=Another Deployment/CN=Client Certificate Authority", "", kAuthorityExtensions, 7004) +
        " && mkdir -p ca/new && : > ca/index.txt && echo 1000 > ca/serial");
  CoreTests::WriteFile(File("ca/ca.cnf"), "[ca]\ndefault_ca = client\n[client]\ndir = " + folder_ +
                                              "/ca\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/new\n"
                                              "serial = $dir/serial\ndefault_md = sha384\npolicy = anything\n"
                                              "unique_subject = no\n[anything]\nname = optional\n"
                                              "commonName = optional\norganizationName = optional\n");
}

TestPeer::FakeRelayOptions ClientCertificateAuthority::RelayOptions() const {
  TestPeer::FakeRelayOptions options;
  options.clientCAs = CAFile();
  options.acceptExpired = true;
  options.serverChain = File("relay-chain.pem");
  options.serverKey = File("relay-tls.key");
  return options;
}

std::string ClientCertificateAuthority::VersionExtension(int version) {
  return DottedOID(TVKClientCertificateVersionObjectId()) + "=ASN1:INTEGER:" + std::to_string(version) + "\n";
}

std::string ClientCertificateAuthority::IssueRoute(const std::string& prefix, const std::string& extensions,
                                                   int days) const {
  return "{\"prefix\": " + JsonText(prefix) + ", \"headers\": {\"x-vantor-zozureva-status\": \"1\"}, \"issue\": {\"ca\": " +
         JsonText(CAFile()) + ", \"key\": " + JsonText(File("client-ca.key")) + ", \"digest\": \"sha384\", \"days\": " +
         std::to_string(days) + ", \"ext\": " + JsonText(std::string(kLeafExtensions) + extensions) + "}}";
}

std::string ClientCertificateAuthority::IssueDated(const std::string& requestFile, const std::string& start,
                                                   const std::string& end, int version) const {
  CoreTests::WriteFile(File("ca/dated.ext"), std::string(kLeafExtensions) + VersionExtension(version));
  Shell("cd '" + folder_ + "' && openssl ca -config ca/ca.cnf -batch -notext -preserveDN -in '" + requestFile +
        "' -out ca/dated.pem -cert client-ca.pem -keyfile client-ca.key -md sha384 -startdate " + start +
        " -enddate " + end + " -extfile ca/dated.ext");
  return CoreTests::ReadFile(File("ca/dated.pem"));
}

void ClientCertificateAuthority::IssuePeer(const std::string& name, const std::string& issuer,
                                           const std::string& start, const std::string& end, int version) const {
  Shell("cd '" + folder_ + "' && openssl req -new -newkey rsa:2048 -nodes -keyout " + name + ".key -subj '/name=ComputerID:77' -out " +
        name + ".csr");
  CoreTests::WriteFile(File("ca/peer.ext"), std::string(kLeafExtensions) + (version >= 0 ? VersionExtension(version) : ""));
  Shell("cd '" + folder_ + "' && openssl ca -config ca/ca.cnf -batch -notext -preserveDN -in " + name +
        ".csr -out " + name + ".pem -cert " + issuer + ".pem -keyfile " + issuer +
        ".key -md sha384 -startdate " + start + " -enddate " + end + " -extfile ca/peer.ext");
}

std::string AuthenticatingRegistration() {
  return PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                     "\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-authenticating\": \"true\", "
                     "\"x-vantor-clientregister-version\": \"11.0.5.203\", \"x-vantor-localrelay-version\": \"11.0.5.203\"",
                     "");
}

std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

void AuthenticatingRelayEndToEnd::SetUp() {
  // First: the relay and the agents started below live in the namespace.
  ASSERT_EQ(TestPeer::EnterNetworkNamespace(), "");
  ASSERT_NO_FATAL_FAILURE(PrepareNetwork());
  authority = std::make_unique<ClientCertificateAuthority>(deployment, RelayAddress());
  std::filesystem::create_directories(root.Path() + "/relay");
  TestPeer::FakeRelayOptions options = authority->RelayOptions();
  options.address = RelayAddress();
  options.tlsOnHttp = OnePort();
  relay = std::make_unique<TestPeer::FakeRelay>(root.Path() + "/relay", options);
  ASSERT_TRUE(relay->Ready());
  content = ActionFile(deployment, 17, "#!/bin/sh\nexit 0\n");
  Install(root);
}

void AuthenticatingRelayEndToEnd::Install(const AgentRoot& agentRoot, const std::string& settings,
                                          const std::string& mastheadHeaders) {
  std::filesystem::create_directories(agentRoot.Path() + "/opt/TVKClient/bin");
  std::error_code ignored;
  std::filesystem::remove(agentRoot.Path() + "/opt/TVKClient/bin/TVKClient", ignored);
  std::filesystem::create_symlink(TVKCLIENT_LOCAL_PROGRAM, agentRoot.Path() + "/opt/TVKClient/bin/TVKClient");
  WriteMasthead(agentRoot, mastheadHeaders);
  CoreTests::WriteFile(agentRoot.StorageFolder() + "/tvkclient.config.default",
                       SettingLine("_TVKClient_Log_Days", "10") + SettingLine("_TVKClient_Report_MinimumInterval", "0") +
                           settings);
}

void AuthenticatingRelayEndToEnd::WriteMasthead(const AgentRoot& agentRoot, const std::string& mastheadHeaders) {
  deployment.WriteMasthead(agentRoot.MastheadPath(), RelayPort());
  if (mastheadHeaders.empty() && RelayAddress() == "127.0.0.1") return;
  const std::string folder = deployment.Folder();
  std::string body = CoreTests::ReadFile(folder + "/masthead.eml");
  const std::string address = RelayAddress();
  for (std::size_t at = body.find("127.0.0.1:"); at != std::string::npos; at = body.find("127.0.0.1:", at + address.size()))
    body.replace(at, 9, address);
  body.insert(body.find("\r\n\r\n") + 2, mastheadHeaders);
  CoreTests::WriteFile(folder + "/masthead.eml", body);
  Shell("cd '" + folder + "' && openssl smime -sign -in masthead.eml -signer action-signer.pem -inkey "
        "action-signer.key -md sha256 -certfile registrar-sha384.pem -out '" + agentRoot.MastheadPath() + "'");
}

void AuthenticatingRelayEndToEnd::SetRoutes(const std::vector<std::string>& routes) {
  std::vector<std::string> first{AuthenticatingRegistration()};
  first.insert(first.end(), routes.begin(), routes.end());
  relay->SetScript(StandardRelayScript(deployment, Base(), content, first));
}

std::size_t AuthenticatingRelayEndToEnd::Requests(const std::string& pathPrefix) const {
  std::size_t count = 0;
  for (const std::string& line : relay->Requests()) count += line.find("\"path\": \"" + pathPrefix) != std::string::npos;
  return count;
}

void AuthenticatingRelayEndToEnd::Enrol() {
  AgentProcess agent(root, LocalAgentOptions());
  ASSERT_TRUE(agent.WaitForLog("Completed automatic client authentication key exchange.")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
  agent.Signal(SIGTERM);
  ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
}

std::string CertificateHex(const std::string& pemFile) {
  return TestPeer::Run("openssl x509 -in '" + pemFile + "' -outform DER | od -An -v -tx1 | tr -d ' \\n'");
}

std::vector<std::string> PresentedCertificates(const TestPeer::FakeRelay& relay) {
  std::vector<std::string> certificates;
  for (const std::string& line : relay.Requests()) {
    if (line.find("\"kind\": \"tls\"") == std::string::npos) continue;
    const std::size_t at = line.find("\"clientCert\": \"");
    certificates.push_back(at == std::string::npos ? std::string()
                                                   : line.substr(at + 15, line.find('"', at + 15) - at - 15));
  }
  return certificates;
}

}  // namespace AgentTests
