// Shared pieces of the client-certificate tests: one agent root for the whole test process (the
// key storage folder and the masthead location are fixed on first use), and the deployment's
// certificate authority for client certificates, run as `openssl ca` over the test PKI: server
// signing certificates under the SHA-384 and SHA-256 registrars, client CAs beneath them, and
// client certificates issued from the agent's own requests with chosen dates and extensions.
#pragma once

#include <openssl/objects.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "crypto/client/certificate_request.h"
#include "crypto/client/tests/client_test_support.h"
#include "crypto/system_object_ids.h"
#include "sites/testing/test_pki.h"

namespace ClientCertificateTest {

using ClientTest::ReadAll;
using ClientTest::WriteAll;
using SitesTest::TestPKI;

inline std::string Shell(const std::string& command) {
  int status = -1;
  const std::string out = TestPeer::Run(command + " 2>&1", &status);
  if (status != 0) throw std::runtime_error(command + ": " + out);
  return out;
}

inline std::string DottedOID(int nid) {
  char text[128] = {};
  OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(nid), 1);
  return text;
}

// The root that stands in for "/" in every test of the binary that uses the agent's folders.
inline const std::string& AgentRoot() {
  static const ClientTest::TempRoot root;
  return root.Path();
}

struct ClientIssue {
  std::string start = "20200101000000Z";
  std::string end = "20990101000000Z";
  // The "TVK Client Certificate Version" value; negative: no such extension.
  int version = -1;
  bool customAuthority = false;
  // Replaces the request's subject.
  std::string subject;
  const char* digest = "sha384";
  // A subjectAltName value ("DNS:a,DNS:b"); the request's own extensions are not copied.
  std::string altNames;
};

inline ClientIssue Dated(const char* start, const char* end, int version) {
  ClientIssue issue;
  issue.start = start;
  issue.end = end;
  issue.version = version;
  return issue;
}

// The test PKI with the deployment's server certificates and client CAs.
class ClientPKI {
 public:
  static ClientPKI& Instance() {
    static ClientPKI pki;
    return pki;
  }

  TestPKI& PKI() const { return TestPKI::Instance(); }
  std::string File(const std::string& name) const { return PKI().File(name); }
  std::string PEM(const std::string& name) const { return PKI().PEM(name); }

  // A masthead of the deployment signed by `signer` (a server signing certificate), with
  // `headers` (lines ending in CR LF) added.
  std::string Masthead(const std::string& signer, const std::string& registrar, const std::string& headers = "") const {
    const std::string body =
        "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n" + headers +
        "X-Tarnel-Site-Name: ActionSite\r\n"
        "Organization: Test Org\r\n"
        "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather.exe?id=1\r\n"
        "X-Tarnel-Site-Registration-Url: http://server.example:52311/cgi-bin/register.exe\r\n"
        "\r\n--mh\r\nContent-Type: text/plain\r\n\r\nWelcome.\r\n\r\n--mh--\r\n";
    return PKI().Sign(body, signer, {registrar});
  }

  // The PEM certificate `ca` issues for the request with openssl ca.
  std::string Issue(const std::string& requestPEM, const std::string& ca, const ClientIssue& options) {
    const std::string folder = File("clientca");
    WriteAll(folder + "/request.pem", requestPEM);
    std::string extensions = "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature,keyEncipherment\n";
    if (options.version >= 0)
      extensions += DottedOID(TVKClientCertificateVersionObjectId()) + "=ASN1:INTEGER:" +
                    std::to_string(options.version) + "\n";
    if (!options.altNames.empty()) extensions += "subjectAltName=" + options.altNames + "\n";
    if (options.customAuthority)
      extensions += DottedOID(TVKUsedCustomCertificateAuthorityObjectId()) + "=ASN1:INTEGER:1\n";
    WriteAll(folder + "/extensions.cnf", extensions);
    const std::string subject = options.subject.empty() ? "" : " -subj '" + options.subject + "'";
    Shell("cd '" + folder + "' && openssl ca -config ca.cnf -batch -notext -preserveDN -in request.pem -out issued.pem" +
          " -cert '" + File(ca + ".pem") + "' -keyfile '" + File(ca + ".key") + "' -md " + options.digest + " -startdate " + options.start +
          " -enddate " + options.end + " -extfile extensions.cnf" + subject);
    return ReadAll(folder + "/issued.pem");
  }

  // A revocation list of the SHA-384 client CA, made with openssl ca -gencrl.
  std::string RevocationList() {
    const std::string folder = File("clientca");
    Shell("cd '" + folder + "' && openssl ca -config ca.cnf -gencrl -cert '" + File("clientca384.pem") +
          "' -keyfile '" + File("clientca384.key") + "' -out list.crl");
    return ReadAll(folder + "/list.crl");
  }

 private:
  ClientPKI() {
    TestPKI& pki = PKI();
    pki.Issue("server384", "/O=Test Org/CN=Test Server Signing (SHA-384)/name=Server:server.example", "registrar384",
              501, SitesTest::Authority("sha384"));
    pki.Issue("server256", "/O=Test Org/CN=Test Server Signing (SHA-256)/name=Server:server.example", "registrar256",
              502, SitesTest::Authority("sha256"));
    pki.Issue("clientca384", "/O=Test Org/CN=Client CA (SHA-384)", "server384", 503, SitesTest::Authority("sha384"));
    pki.Issue("clientca256", "/O=Test Org/CN=Client CA (SHA-256)", "server384", 504, SitesTest::Authority("sha256"));
    pki.Issue("otherca384", "/O=Test Org/CN=Client CA of another server", "server256", 505,
              SitesTest::Authority("sha384"));
    const std::string folder = File("clientca");
    std::filesystem::create_directories(folder + "/new");
    WriteAll(folder + "/index.txt", "");
    WriteAll(folder + "/serial", "1000\n");
    WriteAll(folder + "/crlnumber", "01\n");
    WriteAll(folder + "/ca.cnf",
             "[ca]\ndefault_ca = client\n"
             "[client]\ndir = " + folder + "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/new\n"
             "serial = $dir/serial\ncrlnumber = $dir/crlnumber\ndefault_md = sha384\ndefault_crl_days = 30\n"
             "policy = anything\nunique_subject = no\n"
             "[anything]\nname = optional\ncommonName = optional\norganizationName = optional\n");
  }
};

// A new key and the agent's request for the computer, in PEM.
inline std::string RequestFor(CertificateRequest& request, std::uint64_t computerId) {
  request.GenerateKey();
  request.Build(computerId);
  return request.ToPEMText();
}

}  // namespace ClientCertificateTest
