/*
 * Checks that PKCS#7 signed data and certificate revocation lists are read, matched, verified and
 * stored as expected, with the openssl program as an independent signer where a real message is
 * needed. The signature tests decode such a message, tie its signer info to a certificate and
 * stream the content through the digests before verifying. The revocation tests feed lists into a
 * set together with candidate issuers, then ask the set about a leaf or a chain. Several tests
 * provoke OpenSSL failures and clear the thread's error queue afterwards, so that no stale entry
 * reaches later code.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "crypto/certificate_revocation_set.h"
#include "crypto/indirect_revocation.h"
#include "crypto/pkcs7.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "platform/files/storage_locations.h"
#include "data/streams/const_data_reader.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// Streams the content through the signature's digests and checks its first signer.
void VerifyFirstSigner(PKCS7* p7, const std::string& content, X509* certificate) {
  ConstDataReader reader{UText(content)};
  OwnedBIO chain = PKCS7DataDecode(p7, nullptr, reader, nullptr);
  char buffer[256];
  // The bytes read are thrown away: reading them is what feeds the digest filters in the chain.
  // The loop has to run to the end, because PKCS7SignatureVerify takes the digest from this same
  // chain, and a partial read would leave out the content's tail.
  while (BIO_read(chain.get(), buffer, sizeof buffer) > 0) {
  }
  // The signer info is borrowed from the message's own stack, so it must not be freed here and
  // lives no longer than p7.
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  PKCS7SignatureVerify(chain.get(), p7, signer, certificate);
}

}  // namespace

TEST(PKCS7, SignaturesOfTheOpensslToolVerifyAndAnEditedByteFails) {
  Material fixture;
  const std::string content = ReadAll(fixture.folder.File("content"));
  OwnedX509 signer = fixture.Certificate("s.pem");
  for (const char* tool : {"smime", "cms"}) {
    for (const char* digest : {"sha256", "sha384", "sha1"}) {
      SCOPED_TRACE(std::string(tool) + " " + digest);
      OwnedPKCS7 p7 = Decode(fixture.Sign(tool, digest));
      EXPECT_NE(PKCS7_ctrl(p7.get(), PKCS7_OP_GET_DETACHED_SIGNATURE, 0, nullptr), 0);
      EXPECT_NO_THROW(VerifyFirstSigner(p7.get(), content, signer.get()));
      std::string edited = content;
      // Flips the lowest bit of the first byte, so the fixture's "signed content" becomes "rigned
      // content" (0x73 to 0x72). The length stays the same, which leaves the digest as the only
      // thing that can tell the two apart.
      edited[0] ^= 1;
      EXPECT_THROW(VerifyFirstSigner(p7.get(), edited, signer.get()), PKCS7SignatureVerifyFailed);
      ERR_clear_error();
    }
  }
}

TEST(PKCS7, SignerInfoMatchesOnlyItsIssuerAndSerial) {
  Material fixture;
  OwnedPKCS7 p7 = Decode(fixture.Sign("smime", "sha256"));
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
  // The stranger has the signer's subject, CN=Signer, but is self-signed, so its issuer is
  // CN=Signer where the signer's is CN=Root. A match made on the subject name would wrongly accept
  // it.
  OwnedX509 mine = fixture.Certificate("s.pem"), stranger = fixture.Certificate("x.pem");
  EXPECT_TRUE(PKCS7SignerInfo::MatchesCertificate(signer, mine.get()));
  EXPECT_FALSE(PKCS7SignerInfo::MatchesCertificate(signer, stranger.get()));
  // A null certificate counts as no match and does not throw.
  EXPECT_FALSE(PKCS7SignerInfo::MatchesCertificate(signer, nullptr));
  OwnedX509Stack extra = StackOf({mine.get()});
  OwnedX509ReferenceStack signers = PKCS7Signers(p7.get(), extra.get());
  ASSERT_TRUE(signers);
  EXPECT_EQ(X509_cmp(sk_X509_value(signers.get(), 0), mine.get()), 0);
}

TEST(PKCS7, ContentAccessorsCheckTheTypeAndDEREqualsTheLibrarys) {
  OwnedPKCS7 signedData = NewPKCS7();
  // A new PKCS7 object has no type yet, and the accessor refuses that just as it refuses a wrong
  // type.
  EXPECT_THROW(PKCS7SignedContent(signedData.get()), WrongPKCS7Type);
  PKCS7SetType(signedData.get(), NID_pkcs7_signed);
  EXPECT_NO_THROW(PKCS7SignedContent(signedData.get()));
  EXPECT_THROW(PKCS7EnvelopedContent(signedData.get()), WrongPKCS7Type);
  OwnedPKCS7 enveloped = NewPKCS7();
  PKCS7SetType(enveloped.get(), NID_pkcs7_enveloped);
  EXPECT_THROW(PKCS7SignedContent(enveloped.get()), WrongPKCS7Type);

  OwnedX509 certificate = SelfSigned("Root", 1);
  PKCS7AddCertificate(signedData.get(), certificate.get());
  PKCS7ContentNew(signedData.get(), NID_pkcs7_data);
  // A null pointer makes i2d_PKCS7 allocate the buffer, which is why OPENSSL_free follows. The
  // string is built with an explicit length because DER may contain zero bytes.
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(signedData.get(), &der);
  EXPECT_EQ(WritePKCS7ToString(signedData.get()), std::string(reinterpret_cast<char*>(der), length));
  OPENSSL_free(der);
}

// PKCS7AddSigner takes the handle by reference. On success the message owns the signer info and
// the handle becomes null, so the caller can't free it twice; on refusal the handle is untouched
// and the caller must still free it.
TEST(PKCS7, AddSignerClearsTheHandleOnlyOnSuccess) {
  OwnedPKCS7 p7 = NewPKCS7();
  PKCS7SetType(p7.get(), NID_pkcs7_signed);
  PKCS7_SIGNER_INFO* signer = PKCS7_SIGNER_INFO_new();
  OwnedX509 certificate = SelfSigned("Root", 1);
  PKCS7_SIGNER_INFO_set(signer, certificate.get(), SharedKey(), EVP_sha256());
  PKCS7AddSigner(p7.get(), signer);
  EXPECT_EQ(signer, nullptr);
  // Plain data has no place for signers, so adding one to it is refused.
  OwnedPKCS7 data = NewPKCS7();
  PKCS7SetType(data.get(), NID_pkcs7_data);
  PKCS7_SIGNER_INFO* refused = PKCS7_SIGNER_INFO_new();
  PKCS7_SIGNER_INFO* kept = refused;
  EXPECT_THROW(PKCS7AddSigner(data.get(), refused), PKCS7AddSignerFailed);
  EXPECT_EQ(refused, kept);
  PKCS7_SIGNER_INFO_free(refused);
  ERR_clear_error();
}

namespace {

// An issuer and a leaf it issued, with serials 1 and 42. The issuer has a key of its own, and that
// key signs both certificates as well as the lists in the tests. issuerKey must stay declared
// before issuer, whose initializer uses it.
struct RevocationFixture {
  OwnedKey issuerKey = ECKey();
  OwnedX509 issuer = MakeCertificate(issuerKey.get(), "Issuer", "Issuer", 1);
  OwnedX509 leaf = MakeCertificate(SharedKey(), "Leaf", "Issuer", 42);
  RevocationFixture() {
    SignWith(issuer.get(), issuerKey.get());
    SignWith(leaf.get(), issuerKey.get());
  }
  OwnedX509Stack Candidates() { return StackOf({issuer.get()}); }
};

}  // namespace

TEST(CertificateRevocationSet, AuthenticatedListsRevokeAndNewerOnesReplaceOlder) {
  RevocationFixture f;
  CertificateRevocationSet set;
  OwnedX509CRL revoking = MakeCRL("Issuer", f.issuerKey.get(), "20240101000000Z", {42});
  // Without a candidate issuer the list's signature can't be checked. AddCRL then leaves the list
  // out without throwing, so a caller learns of it only by asking the set.
  OwnedX509Stack none = NewX509Stack();
  set.AddCRL(revoking.get(), none.get());
  EXPECT_TRUE(set.IsEmpty()) << "no issuer among the candidates";
  OwnedX509Stack candidates = f.Candidates();
  set.AddCRL(revoking.get(), candidates.get());
  EXPECT_TRUE(set.IsRevoked(f.leaf.get(), f.issuer.get()));
  OwnedX509Stack chain = StackOf({f.leaf.get(), f.issuer.get()});
  EXPECT_THROW(set.RequireChainNotRevoked(chain.get()), CertificateRevoked);
  // Here the leaf has no issuer beside it in the chain, so it isn't reported as revoked although
  // serial 42 is listed. A chain has to include the issuer for the lookup to work.
  OwnedX509Stack alone = StackOf({f.leaf.get()});
  EXPECT_FALSE(set.AnyRevokedInChain(alone.get()));

  // Neither list names serial 42. Had the one from 2023 or the one with the same 2024 date
  // replaced the revoking list, the leaf would no longer count as revoked.
  OwnedX509CRL older = MakeCRL("Issuer", f.issuerKey.get(), "20230101000000Z", {});
  OwnedX509CRL same = MakeCRL("Issuer", f.issuerKey.get(), "20240101000000Z", {});
  set.AddCRL(older.get(), candidates.get());
  set.AddCRL(same.get(), candidates.get());
  EXPECT_TRUE(set.IsRevoked(f.leaf.get(), f.issuer.get())) << "older and equally new lists add nothing";
  OwnedX509CRL newer = MakeCRL("Issuer", f.issuerKey.get(), "20250101000000Z", {});
  set.AddCRL(newer.get(), candidates.get());
  EXPECT_FALSE(set.IsRevoked(f.leaf.get(), f.issuer.get()));
  // The 2025 list took the place of the 2024 one: one issuer's lists don't pile up in the set.
  EXPECT_EQ(sk_X509_CRL_num(set.CopyCRLs().get()), 1);
}

TEST(CertificateRevocationSet, ListedSerialRevokesEvenUnderACriticalExtension) {
  RevocationFixture f;
  OwnedX509CRL crl = MakeCRL("Issuer", f.issuerKey.get(), "20240101000000Z", {42});
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>("\x02\x01\x01"), 3);
  // The 1 marks the extension critical. The call copies the value, so the octet string can be
  // freed straight after.
  X509_EXTENSION* critical = X509_EXTENSION_create_by_NID(nullptr, NID_delta_crl, 1, value);
  ASN1_OCTET_STRING_free(value);
  AddCRLExtension(crl.get(), critical);
  X509_EXTENSION_free(critical);
  // A list's signature covers its extensions, so signing has to come after the extension is added;
  // the signature from MakeCRL no longer fits the changed list.
  SignCRL(crl.get(), f.issuerKey.get(), EVP_sha256());
  CertificateRevocationSet set;
  OwnedX509Stack candidates = f.Candidates();
  set.AddCRL(crl.get(), candidates.get());
  EXPECT_TRUE(set.IsRevoked(f.leaf.get(), f.issuer.get()));
}

TEST(CertificateRevocationSet, StoreFileRoundTripsByteForByte) {
  TempFolder folder;
  Material openssl;
  // A list made and signed by the openssl program, carried as the store's implicit set.
  const std::string d = openssl.folder.Path();
  // The empty index file serves as the certificate database that `openssl ca` needs, and crl2pkcs7
  // wraps the resulting list in signed data that AddCRLsOfSignedData can read.
  TestPeer::Run("cd '" + d +
                "' && printf '[ca]\\ndefault_ca=c\\n[c]\\ndatabase=index\\ndefault_md=sha256\\ndefault_crl_days=9\\n' > ca.cnf"
                " && : > index && openssl ca -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out crl.pem 2>/dev/null"
                " && openssl crl2pkcs7 -in crl.pem -outform DER -out crl.p7 2>/dev/null");
  OwnedPKCS7 p7 = Decode(ReadAll(openssl.folder.File("crl.p7")));
  OwnedX509 ca = openssl.Certificate("ca.pem");
  OwnedX509Stack candidates = StackOf({ca.get()});
  CertificateRevocationSet set;
  CertificateRevocationSet::AddCRLsOfSignedData(p7.get(), candidates.get(), set);
  ASSERT_FALSE(set.IsEmpty());

  // The store where the agent keeps it, under a storage folder of the test's own.
  StorageLocations::SetStorageLocation(FileLocation(folder.File("storage")));
  std::filesystem::create_directories(folder.File("storage/__TVKData/__Global"));
  const FileLocation store(folder.File("storage/__TVKData/__Global/__revocations"));
  const StoredRow row = StoredRow::Revocations;
  CertificateRevocationSet::SaveToFile(row, store, set);
  const std::string saved = ReadAll(store.Text());
  ASSERT_FALSE(saved.empty());
  // The cast matters where plain char is signed: there the byte 0xA1 would read as -95 and never
  // equal 161.
  EXPECT_EQ(static_cast<unsigned char>(saved[0]), 0xA1);
  CertificateRevocationSet loaded;
  CertificateRevocationSet::LoadFromFile(row, store, loaded);
  // The file holds the set's encoding and nothing else, so loading and saving again must give the
  // same bytes.
  EXPECT_EQ(loaded.EncodedBytes(), saved);
  CertificateRevocationSet::SaveToFile(row, store, loaded);
  EXPECT_EQ(ReadAll(store.Text()), saved);

  CertificateRevocationSet empty;
  CertificateRevocationSet::SaveToFile(row, store, empty);
  EXPECT_EQ(ReadAll(store.Text()), saved) << "an empty set leaves the store as it was";
  WriteAll(store.Text(), "not a store");
  EXPECT_THROW(CertificateRevocationSet::LoadFromFile(row, store, loaded), ReadX509_CRLStackFailed);
  // `loaded` held a list before this call. A failed load therefore drops the earlier contents and
  // doesn't keep them.
  EXPECT_TRUE(loaded.IsEmpty());
  ERR_clear_error();
}

namespace {

// A policy that either accepts every list or throws. It never returns false, so the refusing form
// stands for a policy that can't reach a decision.
struct Accepting : IndirectRevocationPolicy {
  bool accept;
  explicit Accepting(bool a) : accept(a) {}
  bool Applies(X509*, X509_CRL*) override {
    if (!accept) throw std::runtime_error("cannot decide");
    return true;
  }
};

}  // namespace

TEST(IndirectRevocation, CarriedListsRevokeOtherIssuersWhenThePolicyAccepts) {
  RevocationFixture f;
  OwnedX509 other = MakeCertificate(SharedKey(), "Computer", "Other CA", 9);
  OwnedX509CRL crl = MakeCRL("Issuer", f.issuerKey.get(), "20240101000000Z", {});
  OwnedIndirectRevocationList list(X509_CRL_INFO_LEGACY_new());
  // The new structure comes with an empty issuer name, which is freed before the pointer is
  // replaced; otherwise it would leak.
  X509_NAME_free(list->issuer);
  list->issuer = X509_NAME_dup(X509_get_issuer_name(other.get()));
  ASN1_TIME_set_string(list->lastUpdate, "20240101000000Z");
  X509_ALGOR_set0(list->sig_alg, OBJ_nid2obj(NID_ecdsa_with_SHA256), V_ASN1_UNDEF, nullptr);
  // The list of revoked entries is optional in the structure and starts out null, so the stack
  // must exist before the push. The push hands the entry over to the list.
  list->revoked = sk_X509_REVOKED_new_null();
  X509_REVOKED* entry = X509_REVOKED_new();
  X509_REVOKED_set_serialNumber(entry, const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(other.get())));
  X509_REVOKED_set_revocationDate(entry, list->lastUpdate);
  sk_X509_REVOKED_push(list->revoked, entry);
  AddIndirectRevocationList(crl.get(), list.get());
  // The same list is added twice on purpose: the index counts both, giving a size of 2, and
  // RemoveAllFor must take both out.
  AddIndirectRevocationList(crl.get(), list.get());
  OwnedX509Stack supporting = StackOf({f.issuer.get()});
  AddCrlSupportingCertificates(crl.get(), supporting.get());
  SignCRL(crl.get(), f.issuerKey.get(), EVP_sha256());

  OwnedX509Stack back = GetCRLSupportingCertificates(crl.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(X509_cmp(sk_X509_value(back.get(), 0), f.issuer.get()), 0);

  IndirectRevocationIndex index;
  index.Add(crl.get());
  EXPECT_EQ(index.Size(), 2u);
  index.RemoveAllFor(crl.get());
  EXPECT_EQ(index.Size(), 0u);

  CertificateRevocationSet set;
  OwnedX509Stack none = NewX509Stack();
  set.AddCRL(crl.get(), none.get());  // the issuer comes from the supporting certificates
  ASSERT_FALSE(set.IsEmpty());
  Accepting yes(true), no(false);
  EXPECT_TRUE(set.IsIndirectlyRevoked(other.get(), yes));
  // The policy's exception doesn't escape from the query; the certificate simply isn't counted as
  // revoked.
  EXPECT_FALSE(set.IsIndirectlyRevoked(other.get(), no));
  EXPECT_FALSE(set.IsIndirectlyRevoked(f.leaf.get(), yes));
  // The leaf comes first and isn't listed, so the check has to go on to the second certificate
  // before it throws.
  OwnedX509Stack both = StackOf({f.leaf.get(), other.get()});
  EXPECT_THROW(set.RequireChainNotIndirectlyRevoked(both.get(), yes), CertificateIndirectlyRevoked);
}
