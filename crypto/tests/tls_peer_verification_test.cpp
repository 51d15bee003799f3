/*
 * Runs real TLS handshakes against an openssl s_server to see which server certificates the
 * client's verification callbacks accept. Certificates are issued from the Root CA's key, written
 * to files for the server, and in some cases revoked through an indirect list placed in the
 * process-wide revocation set. Handshake attaches the credentials to the connection, and the
 * callback finds its trust store and strictness there. Tests collect mismatches into a report that
 * reads just "done" when there are none. The last two tests cover the growth of a C string buffer.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "crypto/certificate_revocation_set.h"
#include "crypto/client_certificate_version.h"
#include "crypto/indirect_revocation.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "crypto/tls_peer_verification.h"
#include "crypto/x509_store.h"

using namespace CryptoTest;

namespace {

// A certificate of the Root CA for the shared key, written with that key for openssl s_server.
struct ServerIdentity {
  // Both members are file paths, as the server's command line needs them, not the PEM text.
  std::string certificate;
  std::string key;
};

// `caKey` has to be the Root CA's key, since the issuer name is fixed to "Root". The serial number
// also names the files, so using one twice in the same folder overwrites the earlier identity. A
// `version` of 0 adds no version extension.
ServerIdentity Issue(const Material& m, EVP_PKEY* caKey, const char* name, long serial, const char* notBefore,
                     const char* notAfter, long version = 0) {
  OwnedX509 certificate = MakeCertificate(SharedKey(), name, "Root", serial, notBefore, notAfter);
  if (version) {
    ASN1_INTEGER* number = MakeASN1Integer(static_cast<std::int32_t>(version));
    OwnedX509Extension extension = MakeX509Extension(ClientCertificateVersionExtension(), false, number);
    FreeASN1Integer(number);
    AddX509Extension(certificate.get(), extension.get());
  }
  // Comes after the extension is added, because the signature covers it.
  X509Certificate::Sign(certificate.get(), caKey, EVP_sha256());
  const std::string base = m.folder.File("server" + std::to_string(serial));
  WriteAll(base + ".pem", PEMOf(certificate.get()));
  OwnedBIO out = NewBIO(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and the server can load it without
  // asking for a passphrase.
  PEM_write_bio_PrivateKey(out.get(), SharedKey(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  WriteAll(base + ".key", std::string(data, static_cast<std::size_t>(length)));
  return {base + ".pem", base + ".key"};
}

// One handshake of a client over `context` with an openssl s_server showing the identity;
// true when the client completed it.
bool Handshake(const ServerIdentity& server, SSL_CTX* context, ClientAuthCredData* credentials,
               SSL_verify_cb callback) {
  ::signal(SIGPIPE, SIG_IGN);  // a server that hung up fails the write, not the process
  // Port 0 lets the system pick a free port, so parallel runs do not collide. The server exits
  // after one connection, and the timeout ends it if none arrives.
  const std::string command = "timeout 30 openssl s_server -accept 127.0.0.1:0 -naccept 1 -www -cert '" +
                              server.certificate + "' -key '" + server.key + "' < /dev/null 2>&1";
  FILE* peer = ::popen(command.c_str(), "r");
  if (!peer) return false;
  int port = 0;
  char line[512];
  while (port == 0 && std::fgets(line, sizeof line, peer)) {
    const std::string text = line;
    if (text.rfind("ACCEPT", 0) == 0) port = std::atoi(text.substr(text.rfind(':') + 1).c_str());
  }
  bool completed = false;
  if (port != 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      SSL* ssl = SSL_new(context);
      SSL_set_fd(ssl, fd);
      // Set before SSL_connect, because the callback runs during the handshake and looks the
      // credentials up by this index. Only the pointer is stored, so the caller's object must
      // outlive the connection.
      if (credentials) SSL_set_ex_data(ssl, ClientAuthCredExDataIndex(), credentials);
      SSL_set_verify(ssl, SSL_VERIFY_PEER, callback);
      completed = SSL_connect(ssl) == 1;
      if (completed) SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::close(fd);
  }
  // Reads the server's remaining output so that it cannot block on a full pipe while pclose waits
  // for it to exit.
  while (std::fgets(line, sizeof line, peer)) {
  }
  ::pclose(peer);
  return completed;
}

struct ClientContext {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  // `caFile`: what OpenSSL's own verification trusts (the preverify verdict).
  explicit ClientContext(const std::string& caFile = "") {
    // Without a file the context trusts no authority, so OpenSSL's own verdict on a server
    // certificate is a failure.
    if (!caFile.empty()) SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
  }
  ~ClientContext() { SSL_CTX_free(context); }
};

// Counts certificates and revocation lists alike.
int StoreSize(X509_STORE* store) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(store)); }

// A list of the Root CA, supported by the CA's certificate, with an indirect list of the
// Root issuer naming the serial numbers.
void RevokeIndirectly(EVP_PKEY* caKey, X509* ca, std::vector<long> serials) {
  // The outer list has no entries of its own. The serial numbers stand only in the indirect list
  // inside it, so a refusal shows that the inner list was consulted.
  OwnedX509CRL crl = MakeCRL("Root", caKey, "20240101000000Z", {});
  OwnedIndirectRevocationList list(X509_CRL_INFO_LEGACY_new());
  // The new structure comes with an empty name, which is freed before its pointer is replaced.
  X509_NAME_free(list->issuer);
  list->issuer = X509_NAME_dup(X509_get_subject_name(ca));
  ASN1_TIME_set_string(list->lastUpdate, "20240101000000Z");
  X509_ALGOR_set0(list->sig_alg, OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL, nullptr);
  list->revoked = sk_X509_REVOKED_new_null();
  for (long serial : serials) {
    X509_REVOKED* entry = X509_REVOKED_new();
    ASN1_INTEGER* number = MakeASN1Integer(static_cast<std::int32_t>(serial));
    // The entry keeps its own copies of the number and the date, so the number is freed here and
    // `lastUpdate` stays with the list. The entry itself passes to the list when pushed.
    X509_REVOKED_set_serialNumber(entry, number);
    FreeASN1Integer(number);
    X509_REVOKED_set_revocationDate(entry, list->lastUpdate);
    sk_X509_REVOKED_push(list->revoked, entry);
  }
  // Both extensions must be in place before SignCRL, or the signature would not cover them.
  AddIndirectRevocationList(crl.get(), list.get());
  OwnedX509Stack supporting = StackOf({ca});
  AddCrlSupportingCertificates(crl.get(), supporting.get());
  SignCRL(crl.get(), caKey, EVP_sha256());
  // The set is a single shared instance, so the revocation outlasts this call and affects the
  // handshakes that follow.
  CertificateRevocationSet::Instance().AddCRL(crl.get(), supporting.get());
}

}  // namespace

TEST(TLSPeerVerification, HandshakesWithOpenSSLServer) {
  EXPECT_EQ(WithModule([] {
              Material m;
              OwnedX509 ca = m.Certificate("ca.pem");
              OwnedKey caKey = m.Key("ca.key");
              const ServerIdentity good{m.folder.File("s.pem"), m.folder.File("s.key")};
              const ServerIdentity foreign{m.folder.File("x.pem"), m.folder.File("x.key")};
              const ServerIdentity expired =
                  Issue(m, caKey.get(), "Old", 30, "20100101000000Z", "20110101000000Z");
              // The final argument gives this certificate a client version extension, which the
              // revoked relay below does not have. Both are then revoked by serial number, 40 and
              // 41; the expired one, 30, is not.
              const ServerIdentity computer = Issue(m, caKey.get(), "Computer", 40, "20200101000000Z",
                                                    "20400101000000Z", 1);
              const ServerIdentity plainRevoked =
                  Issue(m, caKey.get(), "Relay", 41, "20200101000000Z", "20400101000000Z");
              RevokeIndirectly(caKey.get(), ca.get(), {40, 41});

              std::string report;
              OwnedX509Store store = NewX509Store();
              X509Store::AddCertificate(store.get(), ca.get());
              ClientContext trusting(m.folder.File("ca.pem"));
              // The rows differ in strictness and in whether a trust store is supplied. When
              // strict, a foreign or revoked certificate is refused but an expired one passes.
              // When not strict, the same foreign and revoked certificates are accepted.
              const struct {
                const char* label;
                const ServerIdentity& server;
                bool strict;
                bool withStore;
                bool accepted;
              } cases[] = {
                  {"good", good, true, true, true},
                  {"expired, dates tolerated", expired, true, true, true},
                  {"foreign", foreign, true, true, false},
                  {"foreign, not strict", foreign, false, true, true},
                  {"foreign, no trust store", foreign, true, false, false},
                  {"foreign, no trust store, not strict", foreign, false, false, true},
                  {"indirectly revoked", plainRevoked, true, true, false},
                  {"indirectly revoked computer certificate", computer, true, true, false},
                  {"indirectly revoked, not strict", plainRevoked, false, true, true},
              };
              for (const auto& c : cases) {
                // New for each handshake, so nothing the callback records carries over to the next
                // row.
                ClientAuthCredData credentials;
                credentials.trustStore = c.withStore ? store.get() : nullptr;
                credentials.strict = c.strict ? 1 : 0;
                if (Handshake(c.server, trusting.context, &credentials, VerifyPeerCertificate) != c.accepted)
                  report += std::string(c.label) + (c.accepted ? ": refused\n" : ": accepted\n");
              }
              // Asks the revocation check directly as well, because a refused handshake alone does
              // not say which rule refused it. The temporary BIO and certificate live until the
              // whole condition has been evaluated.
              if (!IsComputerCertificateRevoked(OwnedX509(PEM_read_bio_X509(
                                                    NewMemoryBIO(UText(ReadAll(computer.certificate))).get(),
                                                    nullptr, nullptr, nullptr)).get(),
                                                store.get()))
                report += "the computer certificate is not revoked\n";

              // The lenient callback forgives an expiry only.
              if (!Handshake(expired, trusting.context, nullptr, AcceptExpiredPeer)) report += "lenient: expired refused\n";
              // No credentials are attached for this callback, so there is no trust store to
              // consult and the outcome rests on the CA loaded into the context.
              if (Handshake(foreign, trusting.context, nullptr, AcceptExpiredPeer)) report += "lenient: foreign accepted\n";
              return report + "done";
            }),
            "done");
}

TEST(TLSPeerVerification, AuthorityRulesAddTheAuthorityToTheTrustStoreOnce) {
  EXPECT_EQ(WithModule([] {
              Material m;
              OwnedX509 ca = m.Certificate("ca.pem");
              OwnedKey caKey = m.Key("ca.key");
              const ServerIdentity custom = Issue(m, caKey.get(), "CustomServerTLSCertificate relay", 50,
                                                  "20200101000000Z", "20400101000000Z");
              std::string report;
              OwnedX509Store store = NewX509Store();
              X509Store::AddCertificate(store.get(), ca.get());
              ClientContext untrusting;  // OpenSSL's own verdict alone would refuse
              // The store is shared by both rounds while the credentials are new. The second round
              // thus meets a store that the first has already changed.
              for (int round = 0; round < 2; ++round) {
                ClientAuthCredData credentials;
                credentials.trustStore = store.get();
                credentials.strict = 1;
                if (!Handshake(custom, untrusting.context, &credentials, VerifyPeerCertificate))
                  report += "round " + std::to_string(round) + " refused\n";
                // The mark must be set in the second round too, when the authority is already in
                // the store.
                if (credentials.authorityAccepted != 1) report += "not marked accepted by authority\n";
                // The store began with the CA alone, so 2 means one object was added. Still
                // finding 2 after the second round shows that it was not added again.
                if (StoreSize(store.get()) != 2) report += "store holds " + std::to_string(StoreSize(store.get())) + "\n";
              }
              return report + "done";
            }),
            "done");
}

TEST(AppendCStringChar, GrowsBy256WhenFull) {
  std::size_t length = 0, capacity = 0;
  char* text = nullptr;
  // A null text with capacity 0 is a valid start. The length counts the terminating zero, so one
  // character gives 2.
  AppendCStringChar('a', length, text, capacity);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(capacity, 256u);
  EXPECT_STREQ(text, "a");
  // 254 more characters make 255, and with the terminator the 256 bytes are exactly full without
  // growing.
  for (int i = 0; i < 254; ++i) AppendCStringChar('b', length, text, capacity);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(capacity, 256u);
  // This needs a 257th byte, so the capacity rises by 256 to 512. The new character takes the old
  // terminator's place, index 255.
  AppendCStringChar('c', length, text, capacity);
  EXPECT_EQ(capacity, 512u);
  EXPECT_EQ(length, 257u);
  EXPECT_EQ(std::string(text).size(), 256u);
  EXPECT_EQ(text[255], 'c');
  // The caller owns the buffer and releases it with free.
  std::free(text);
}

TEST(AppendCStringChar, GrownBlockHoldsTheWholeCapacity) {
  // A one-byte block without a string yet: growing must not leave a capacity beyond the block.
  std::size_t length = 0, capacity = 1;
  // Allocated with malloc, like a block the function made itself, so that it can be grown and
  // later freed. Capacity goes from 1 to 257, which holds 256 characters, and then to 513 for the
  // rest of the 300.
  char* text = static_cast<char*>(std::malloc(1));
  for (int i = 0; i < 300; ++i) AppendCStringChar('x', length, text, capacity);
  EXPECT_EQ(length, 301u);
  EXPECT_EQ(capacity, 513u);
  EXPECT_EQ(std::string(text), std::string(300, 'x'));
  std::free(text);
}
