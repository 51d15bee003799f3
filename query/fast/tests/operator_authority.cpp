/*
 * Sets up, on first use, a folder from which the openssl program can act as a certificate
 * authority, and keeps the signatures of a masthead that this authority signed. The constructor
 * has TestPKI issue the authority's own certificate, then lays out the database, serial and
 * configuration files, then signs and parses the masthead. Issue, Revoke and GenerateCRL go
 * through Run, which works in that folder, and they share the database there: a revocation appears
 * only in a list generated after it.
 */
#include "query/fast/tests/operator_authority.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <openssl/objects.h>

#include "crypto/client_certificate_version.h"
#include "settings/guard_receiver.h"
#include "sites/masthead_reading.h"
#include "sites/masthead_signature_policy.h"
#include "sites/testing/test_pki.h"
#include "testsupport/peer.h"

namespace FastQueryTest {

namespace {

using SitesTest::TestPKI;

// An action-site masthead; its signer's "Server:" label must name the gather URL's host.
constexpr char kMasthead[] =
    "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
    "X-Tarnel-Site-Name: ActionSite\r\n"
    "Organization: Test Org\r\n"
    "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather?id=1\r\n"
    "\r\n--mh\r\n"
    "Content-Type: text/plain\r\n\r\n"
    "Welcome to the site.\r\n"
    "--mh--\r\n";

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

std::string VersionMarkObjectId() {
  char text[80] = {};
  // The last argument asks for the dotted form even when OpenSSL has a name for the object; Issue
  // needs that form as a key in its extension file.
  OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(ClientCertificateVersionExtension()), 1);
  return text;
}

OperatorAuthority& OperatorAuthority::Instance() {
  static OperatorAuthority authority;
  return authority;
}

OperatorAuthority::OperatorAuthority() {
  TestPKI& pki = TestPKI::Instance();
  pki.Issue("authority", "/O=Test Org/CN=Action Site Authority/name=Server:server.example", "registrar384", 301,
            SitesTest::Authority("sha256"));
  folder_ = pki.File("ca");
  std::filesystem::create_directories(folder_ + "/new");
  // openssl ca expects its database to exist, and an empty one means nothing has been issued. The
  // serial file is read as hexadecimal, so the first operator gets 0x1000, which is 4096.
  WriteFile(folder_ + "/index.txt", "");
  WriteFile(folder_ + "/serial", "1000\n");
  WriteFile(folder_ + "/crlnumber", "01\n");
  WriteFile(folder_ + "/ca.cnf",
            "[ca]\ndefault_ca = authority\n"
            "[authority]\n"
            "dir = " + folder_ + "\n"
            "database = $dir/index.txt\nnew_certs_dir = $dir/new\nserial = $dir/serial\ncrlnumber = $dir/crlnumber\n"
            "certificate = " + pki.File("authority.pem") + "\nprivate_key = " + pki.File("authority.key") + "\n"
            "default_md = sha256\ndefault_days = 30\ndefault_crl_days = 30\nunique_subject = no\n"
            "policy = anything\n"
            "[anything]\norganizationName = optional\ncommonName = supplied\n");
  // Must come after the authority is issued, since its key signs here. MastheadSignatures is
  // static and does not call Instance, which is still constructing its object at this point.
  trust_ = MastheadSignatures("authority", {"registrar384"});
}

std::string OperatorAuthority::Run(const std::string& command) const {
  // Starting at -1 makes a status that was never filled in count as a failure, and 2>&1 puts
  // openssl's own error text into the exception.
  int status = -1;
  std::string output = TestPeer::Run("cd '" + folder_ + "' && " + command + " 2>&1", &status);
  if (status != 0) throw std::runtime_error("openssl failed: " + command + "\n" + output);
  return output;
}

void OperatorAuthority::Issue(const std::string& name, const std::string& commonName, const OperatorOptions& options) {
  const std::string file = TestPKI::Instance().File(name);
  std::string extensions = "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\n";
  if (options.versionMark) extensions += VersionMarkObjectId() + "=ASN1:INTEGER:1\n";
  WriteFile(folder_ + "/" + name + ".ext", extensions);
  // The key goes to the TestPKI folder, while the request stays in folder_. The name is unquoted
  // here, so it must be a plain shell word.
  Run("openssl req -new -newkey rsa:2048 -nodes -keyout '" + file + ".key' -subj '/O=Test Org/CN=" + commonName +
      "' -out " + name + ".csr");
  std::string command = "openssl ca -batch -notext -config ca.cnf -preserveDN -extfile " + name + ".ext -in " + name +
                        ".csr -out '" + file + ".pem'";
  if (!options.startDate.empty()) command += " -startdate " + options.startDate;
  if (!options.endDate.empty()) command += " -enddate " + options.endDate;
  Run(command);
}

void OperatorAuthority::Revoke(const std::string& name) {
  // openssl ca refuses to revoke a certificate twice, so a second call with the same name makes
  // Run throw.
  Run("openssl ca -batch -config ca.cnf -revoke '" + TestPKI::Instance().File(name) + ".pem'");
}

std::string OperatorAuthority::GenerateCRL(const std::string& file) {
  Run("openssl ca -batch -config ca.cnf -gencrl -out '" + file + "'");
  return file;
}

std::string OperatorAuthority::Sign(const std::string& content, const std::string& signer,
                                    const std::vector<std::string>& chain) {
  return TestPKI::Instance().Sign(content, signer, chain, "sha256");
}

PKCS7MessageSet OperatorAuthority::MastheadSignatures(const std::string& signer, const std::vector<std::string>& chain) {
  const std::string message = TestPKI::Instance().Sign(kMasthead, signer, chain, "sha256");
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  MastheadHeaderSet headers;
  headerMaker.SetOutput(headers, 2);
  MastheadSignaturePolicy policy;
  PKCS7MessageSet signatures;
  ParseMastheadFromData(UText(message), headerMaker, signatures,
                        SignaturePolicy::AddTrustedRoots(policy, headers, MastheadKinds::kEveryMasthead));
  return signatures;
}

}  // namespace FastQueryTest
