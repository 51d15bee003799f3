/*
 * Tests certificate stacks, revocation lists and stacks of such lists. Two matters run through the
 * tests: who owns an element after it was pushed, popped or removed, and which order an encoding
 * puts the elements in. Expected encodings are assembled from the DER of the single elements and
 * compared with the tail of the whole. Decoding replaces what the caller's handle held, and on
 * failure leaves that handle null. Issuer searches are tried on stacks of near misses before the
 * right certificate is added.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "crypto/asn1_integer.h"
#include "crypto/openssl/bio.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_extensions.h"
#include "crypto/x509_stack.h"
#include "platform/files/action_paths.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

std::vector<std::string> Names(const STACK_OF(X509) * stack) {
  std::vector<std::string> names;
  // For a null stack the library's count is -1, so the loop does not run and the list is empty.
  for (int i = 0; i < sk_X509_num(stack); ++i)
    names.push_back(X509Certificate::CommonName(sk_X509_value(stack, i)).ToStdString());
  return names;
}

std::string CRLDER(const X509_CRL* crl) {
  std::string bytes(X509CRLEncodedSize(crl), '\0');
  // The size is asked first, so the string has exactly the room that encoding needs. The range is
  // a throwaway view of the string; the string itself keeps its full length.
  MutableUText range(bytes.data(), bytes.data() + bytes.size());
  EncodeX509CRLDER(range, crl);
  return bytes;
}

}  // namespace

TEST(X509Stack, OwningStacksHoldTheirOwnReferences) {
  OwnedX509Stack stack = NewX509Stack();
  {
    OwnedX509 a = SelfSigned("A", 1);
    // The certificate's own handle ends with this block. The name can be read afterwards only
    // because the stack took a reference of its own.
    X509Stack::Push(stack.get(), a.get());
  }
  EXPECT_EQ(Names(stack.get()), std::vector<std::string>{"A"});
  OwnedX509 b = SelfSigned("B", 2);
  EXPECT_EQ(X509Stack::PushUnique(stack.get(), b.get()), 1);
  // The duplicate is another object with the same contents. It is still recognised, so the
  // comparison is by contents and not by pointer; 0 means nothing was added, and the count stays
  // at 2.
  EXPECT_EQ(X509Stack::PushUnique(stack.get(), DuplicateX509(b.get()).get()), 0);
  EXPECT_EQ(sk_X509_num(stack.get()), 2);

  OwnedX509 strong = X509Stack::GetStrongRefAt(stack.get(), 1);
  EXPECT_EQ(strong.get(), b.get());
  // Valid indexes run from 0 to the count less one. With two certificates, -1 and 2 are the
  // nearest values outside on either side.
  EXPECT_THROW(X509Stack::GetStrongRefAt(stack.get(), -1), InvalidIndexForX509Stack);
  EXPECT_THROW(X509Stack::GetStrongRefAt(stack.get(), 2), InvalidIndexForX509Stack);

  // Pop takes from the end and hands the reference to the caller. The next call discards its
  // result, which releases that reference, and the third finds the stack empty.
  OwnedX509 popped = X509Stack::Pop(stack.get());
  EXPECT_EQ(popped.get(), b.get());
  X509Stack::Pop(stack.get());
  EXPECT_THROW(X509Stack::Pop(stack.get()), PopX509Failed);

  // A reference stack borrows: freeing it leaves the certificates alone.
  OwnedX509 c = SelfSigned("C", 3);
  {
    OwnedX509ReferenceStack borrowed = NewX509ReferenceStack();
    sk_X509_push(borrowed.get(), c.get());
  }
  EXPECT_EQ(X509Certificate::CommonName(c.get()).View(), "C");
}

TEST(X509Stack, ConcatDuplicateAndSortedUnion) {
  OwnedX509 a = SelfSigned("A", 1), b = SelfSigned("B", 2), c = SelfSigned("C", 3);
  OwnedX509Stack first = NewX509Stack(), second = NewX509Stack();
  X509Stack::Push(first.get(), a.get());
  X509Stack::Push(first.get(), b.get());
  // The second stack gets a duplicate of B, so the two B certificates are equal but can be told
  // apart by pointer.
  X509Stack::Push(second.get(), DuplicateX509(b.get()).get());
  X509Stack::Push(second.get(), c.get());

  // Joining keeps the order of both stacks and removes nothing, hence B twice.
  EXPECT_EQ(Names(X509Stack::Concat(first.get(), second.get()).get()),
            (std::vector<std::string>{"A", "B", "B", "C"}));
  EXPECT_EQ(Names(DuplicateX509Stack(first.get()).get()), (std::vector<std::string>{"A", "B"}));

  OwnedX509Stack merged = X509Stack::SortedUnion(first.get(), second.get());
  ASSERT_EQ(sk_X509_num(merged.get()), 3);
  // Strictly ascending neighbours prove two things at once, that the result is sorted and that no
  // equal pair is left. The order is that of X509_cmp, not that of the names, so names are not
  // compared here.
  for (int i = 1; i < 3; ++i) EXPECT_LT(X509_cmp(sk_X509_value(merged.get(), i - 1), sk_X509_value(merged.get(), i)), 0);
  // Of the two equal B certificates the one of the first stack stays.
  bool keptFirstB = false;
  // Pointers are compared because the two B certificates have equal contents.
  for (int i = 0; i < 3; ++i) keptFirstB |= sk_X509_value(merged.get(), i) == b.get();
  EXPECT_TRUE(keptFirstB);
  // A null stack counts as an empty one.
  EXPECT_EQ(sk_X509_num(X509Stack::SortedUnion(nullptr, second.get()).get()), 2);
}

TEST(X509Stack, FindIssuerCertificateInStackOrder) {
  OwnedKey caKey = ECKey();
  OwnedX509 ca = MakeCertificate(caKey.get(), "Issuer", "Issuer", 1);
  SignWith(ca.get(), caKey.get());
  // The leaf names Issuer as its issuer and is signed with that certificate's key, so both the
  // name and the signature lead to it.
  OwnedX509 leaf = MakeCertificate(SharedKey(), "Leaf", "Issuer", 2);
  SignWith(leaf.get(), caKey.get());
  OwnedX509Stack stack = NewX509Stack();
  // The temporary certificate lives on in the stack after its handle is gone. It carries another
  // name, so the search has a candidate to pass over and must raise.
  X509Stack::Push(stack.get(), SelfSigned("Other", 3).get());
  EXPECT_THROW(FindIssuerCertificate(stack.get(), leaf.get()), FindIssuerCertificateFailed);
  X509Stack::Push(stack.get(), ca.get());
  // The result is the pushed certificate itself, not a copy, and the stack keeps its own reference
  // to it.
  EXPECT_EQ(FindIssuerCertificate(stack.get(), leaf.get()), ca.get());
  EXPECT_THROW(FindIssuerCertificate(nullptr, leaf.get()), FindIssuerCertificateFailed);
  EXPECT_THROW(FindIssuerCertificate(stack.get(), nullptr), FindIssuerCertificateFailed);
}

TEST(X509Stack, ReadsEveryCertificateOfAPEMStream) {
  OwnedX509 a = SelfSigned("A", 1), b = SelfSigned("B", 2), c = SelfSigned("C", 3);
  // The blocks are written as B, A, C so that a reader that sorted them would be noticed.
  const std::string three = PEMOf(b.get()) + PEMOf(a.get()) + PEMOf(c.get());
  OwnedBIO bio = NewMemoryBIO(UText(three));
  EXPECT_EQ(Names(ReadX509StackPEM(bio.get()).get()), (std::vector<std::string>{"B", "A", "C"}));

  // Text after the last block simply ends the reading once a certificate was found. A stream
  // without a single certificate, as below, is an error.
  const std::string trailing = PEMOf(a.get()) + "some trailing text\n";
  OwnedBIO withText = NewMemoryBIO(UText(trailing));
  EXPECT_EQ(Names(ReadX509StackPEM(withText.get()).get()), std::vector<std::string>{"A"});

  OwnedBIO none = NewMemoryBIO(UText("nothing\n"));
  EXPECT_THROW(ReadX509StackPEM(none.get()), PEMReadX509Failed);
  ERR_clear_error();
}

TEST(X509Stack, DEREncodingIsASortedImplicitSet) {
  OwnedX509Stack empty = NewX509Stack();
  // An empty set is still two bytes: the tag a1, context-specific and constructed with number 1,
  // and the length 00.
  EXPECT_EQ(TestPeer::Hex(X509StackToString(empty.get())), "a100");

  OwnedX509 a = SelfSigned("A", 1), b = SelfSigned("B", 2);
  std::string derA = X509ToDER(a.get()), derB = X509ToDER(b.get());
  OwnedX509Stack stack = NewX509Stack();
  // The certificate with the greater encoding goes in first, so an encoder that kept stack order
  // would fail the comparison below whichever way the two encodings happen to compare.
  X509Stack::Push(stack.get(), derA < derB ? b.get() : a.get());
  X509Stack::Push(stack.get(), derA < derB ? a.get() : b.get());
  const std::string encoded = X509StackToString(stack.get());
  EXPECT_EQ(encoded.size(), X509StackEncodedSize(stack.get()));
  const std::string body = derA < derB ? derA + derB : derB + derA;
  ASSERT_GT(encoded.size(), body.size());
  EXPECT_EQ(static_cast<unsigned char>(encoded[0]), 0xA1);
  // Only the tail is compared, because the number of length bytes in the header depends on the
  // size of the contents.
  EXPECT_EQ(encoded.substr(encoded.size() - body.size()), body);

  // Decoding keeps the encoded order, into the caller's stack.
  OwnedX509Stack decoded = NewX509Stack();
  // This certificate must be gone after reading: the contents are replaced, not appended to.
  X509Stack::Push(decoded.get(), SelfSigned("Replaced", 9).get());
  ReadX509Stack(UText(encoded), decoded);
  ASSERT_EQ(sk_X509_num(decoded.get()), 2);
  // The contents start with the smaller of the two encodings, so its length marks where the first
  // certificate ends.
  EXPECT_EQ(X509ToDER(sk_X509_value(decoded.get(), 0)), body.substr(0, std::min(derA, derB).size()));

  EXPECT_THROW(ReadX509Stack(UText(encoded.substr(0, encoded.size() / 2)), decoded), ReadX509StackFailed);
  // After a failure the caller has no stack left, not even the earlier contents, so the handle
  // must be checked before it is used again.
  EXPECT_EQ(decoded, nullptr);
  ERR_clear_error();
}

TEST(X509CRL, FindIssuerMatchesNameKeyIdentifierAndSignature) {
  OwnedKey issuerKey = ECKey();
  // KEY1 becomes the list's authority key identifier, which the candidates below are measured
  // against.
  OwnedX509CRL crl = MakeCRL("CRL Issuer", issuerKey.get(), "20240101000000Z", {5, 3}, "KEY1");

  // Right name, other key identifier: skipped though its key would verify.
  OwnedX509 wrongId = MakeCertificate(issuerKey.get(), "CRL Issuer", "CRL Issuer", 1);
  AddSubjectKeyIdentifier(wrongId.get(), "4B455932");  // "KEY2"
  SignWith(wrongId.get(), issuerKey.get());
  // Right name, no identifier, wrong key: tried and refused.
  OwnedX509 wrongKey = MakeCertificate(SharedKey(), "CRL Issuer", "CRL Issuer", 2);
  SignWith(wrongKey.get(), SharedKey());
  // Right name, no identifier, right key: the issuer.
  OwnedX509 issuer = MakeCertificate(issuerKey.get(), "CRL Issuer", "CRL Issuer", 3);
  SignWith(issuer.get(), issuerKey.get());

  OwnedX509Stack stack = NewX509Stack();
  X509Stack::Push(stack.get(), SelfSigned("Elsewhere", 4).get());
  X509Stack::Push(stack.get(), wrongId.get());
  X509Stack::Push(stack.get(), wrongKey.get());
  // Another name, another key identifier and a failing signature are each not enough, and finding
  // nobody gives null instead of an exception. Adding the right certificate is then the only
  // change before the second search.
  EXPECT_EQ(X509CRL::FindIssuer(crl.get(), stack.get()), nullptr);
  X509Stack::Push(stack.get(), issuer.get());
  EXPECT_EQ(X509CRL::FindIssuer(crl.get(), stack.get()), issuer.get());

  OwnedAuthorityKeyID identifier = CRLAuthorityKeyID(crl.get());
  ASSERT_NE(identifier, nullptr);
  // The four bytes are those of the text KEY1.
  EXPECT_EQ(ASN1_STRING_length(identifier->keyid), 4);
  EXPECT_EQ(CRLAuthorityKeyID(nullptr), nullptr);
  EXPECT_TRUE(VerifyCRL(crl.get(), X509Certificate::PublicKey(issuer.get()).get()));
  // A null key answers false, just as a null list gives a null identifier above.
  EXPECT_FALSE(VerifyCRL(crl.get(), nullptr));
  ERR_clear_error();

  // The openssl command agrees that the issuer signed it.
  TempFolder folder;
  {
    // The inner block ends the BIO first and the file second, in reverse order of declaration, so
    // the list is written out before the openssl command opens it.
    UnixPlatform::FileWritingPath file;
    ActionPaths::OpenForWriting(FileLocation(folder.File("crl.pem")), file,
                                UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
    OwnedBIO out = NewOpenedFileBIO(file);
    PEM_write_bio_X509_CRL(out.get(), crl.get());
  }
  WriteAll(folder.File("issuer.pem"), PEMOf(issuer.get()));
  // Starting from -1 means that a command whose status is never stored cannot look like a success.
  int status = -1;
  TestPeer::Run("openssl crl -in '" + folder.File("crl.pem") + "' -CAfile '" + folder.File("issuer.pem") +
                    "' -noout 2>&1",
                &status);
  EXPECT_EQ(status, 0);
}

TEST(X509CRL, NewerByLastUpdate) {
  OwnedKey key = ECKey();
  OwnedX509CRL older = MakeCRL("N", key.get(), "20240101000000Z", {});
  OwnedX509CRL newer = MakeCRL("N", key.get(), "20240102000000Z", {});
  OwnedX509CRL same = MakeCRL("N", key.get(), "20240101000000Z", {});
  EXPECT_TRUE(X509CRL::IsNewerThan(newer.get(), older.get()));
  EXPECT_FALSE(X509CRL::IsNewerThan(older.get(), newer.get()));
  // Equal times make neither list the newer one, in either direction, so the comparison is strict.
  EXPECT_FALSE(X509CRL::IsNewerThan(older.get(), same.get()));
  EXPECT_FALSE(X509CRL::IsNewerThan(same.get(), older.get()));
  // A lastUpdate that does not parse loses against any other.
  OwnedX509CRL broken = MakeCRL("N", key.get(), "20240101000000Z", {});
  // The time 2024010100Z stops after the hour, without minutes and seconds. The cast is needed
  // because the getter hands out the list's own field as const.
  ASN1_STRING_set(const_cast<ASN1_TIME*>(X509_CRL_get0_lastUpdate(broken.get())), "2024010100Z", -1);
  EXPECT_FALSE(X509CRL::IsNewerThan(broken.get(), older.get()));
  EXPECT_TRUE(X509CRL::IsNewerThan(older.get(), broken.get()));
}

TEST(X509CRL, DeleteExtensionsByNIDKeepsTheOthersInOrder) {
  OwnedKey key = ECKey();
  OwnedX509CRL crl = NewX509CRL();
  // The integer is freed once the extension has been built from it, and the extension's handle
  // ends with the lambda, so the list must hold its own copy.
  auto add = [&](int nid, std::int32_t value) {
    ASN1_INTEGER* number = MakeASN1Integer(value);
    OwnedX509Extension extension = MakeX509Extension(nid, false, number);
    FreeASN1Integer(number);
    AddCRLExtension(crl.get(), extension.get());
  };
  // The two kinds alternate, so after a deletion the next match has moved to another index: with
  // the extension at 0 gone, the third one added stands at 1. Those with values 1 and 3 go, and 2
  // and 4 stay.
  add(NID_crl_number, 1);
  add(NID_delta_crl, 2);
  add(NID_crl_number, 3);
  add(NID_delta_crl, 4);
  DeleteCRLExtensionsByNID(crl.get(), NID_crl_number);
  ASSERT_EQ(X509_CRL_get_ext_count(crl.get()), 2);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_CRL_get_ext(crl.get(), 0))), NID_delta_crl);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_CRL_get_ext(crl.get(), 1))), NID_delta_crl);
  OwnedAuthorityKeyID none = CRLAuthorityKeyID(crl.get());
  EXPECT_EQ(none, nullptr);
  // An identifier number that the library does not know is an error, unlike a known one that the
  // list happens not to contain.
  EXPECT_THROW(DeleteCRLExtensionsByNID(crl.get(), 999999), DeleteCRLExtensionsByNID_Failed);
  ERR_clear_error();
}

TEST(X509CRL, SingleListsDecodeIntoTheCallersHandle) {
  OwnedKey key = ECKey();
  OwnedX509CRL crl = MakeCRL("D", key.get(), "20240101000000Z", {9, 1, 5});
  // Sorted by serial number.
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
  ASSERT_EQ(sk_X509_REVOKED_num(revoked), 3);
  // The serial numbers were given as 9, 1, 5, so finding 1 at the front shows the sorting.
  EXPECT_EQ(ASN1IntegerValue(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, 0))), 1);
  const std::string der = CRLDER(crl.get());
  // The handle starts out filled, which shows that reading replaces an earlier list. A null handle
  // works as well, as the end of the test shows.
  OwnedX509CRL decoded = DuplicateX509CRL(crl.get());
  ReadX509CRL(UText(der), decoded);
  EXPECT_EQ(CRLDER(decoded.get()), der);
  // Ten bytes short, the list no longer fills the length in its header. The old value is gone
  // after the failure and the handle is null.
  EXPECT_THROW(ReadX509CRL(UText(der.substr(0, der.size() - 10)), decoded), ReadX509_CRLFailed);
  EXPECT_EQ(decoded, nullptr);
  OwnedX509CRL fresh;
  ReadX509CRL(UText(der), fresh);
  EXPECT_NE(fresh, nullptr);
  ERR_clear_error();
}

TEST(X509CRLStack, EncodedInTheOrderOfTheirEncodings) {
  OwnedX509CRLStack empty = NewX509CRLStack();
  EXPECT_EQ(TestPeer::Hex(X509CRLStackToString(empty.get())), "a100");

  OwnedKey key = ECKey();
  OwnedX509CRL first = MakeCRL("First", key.get(), "20240101000000Z", {1});
  OwnedX509CRL second = MakeCRL("Second", key.get(), "20240101000000Z", {2});
  const std::string derFirst = CRLDER(first.get()), derSecond = CRLDER(second.get());
  const std::string sorted = derFirst < derSecond ? derFirst + derSecond : derSecond + derFirst;

  OwnedX509CRLStack stack = NewX509CRLStack();
  // The raw pointer is saved before the push, because the push empties the handle and the removal
  // at the end has to name this very list.
  X509_CRL* secondHandle = second.get();
  // Push takes the handle itself and moves the list into the stack, leaving both handles null,
  // whereas the certificate stack adds a reference and leaves the caller's handle alone. The
  // greater encoding goes in first here too, so the encoder has to reorder.
  X509CRLStack::Push(stack.get(), derFirst < derSecond ? second : first);
  X509CRLStack::Push(stack.get(), derFirst < derSecond ? first : second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  const std::string encoded = X509CRLStackToString(stack.get());
  EXPECT_EQ(encoded.size(), X509CRLStackEncodedSize(stack.get()));
  EXPECT_EQ(encoded.substr(encoded.size() - sorted.size()), sorted);

  OwnedX509CRLStack decoded = NewX509CRLStack();
  ReadX509CRLStack(UText(encoded), decoded);
  ASSERT_EQ(sk_X509_CRL_num(decoded.get()), 2);
  // Decoding keeps the order of the encoding, so joining the two lists again gives the sorted
  // contents and not the order of the pushes.
  EXPECT_EQ(CRLDER(sk_X509_CRL_value(decoded.get(), 0)) + CRLDER(sk_X509_CRL_value(decoded.get(), 1)), sorted);
  // The header announces five bytes of contents and only one follows.
  EXPECT_THROW(ReadX509CRLStack(UText("\xA1\x05\x30"), decoded), ReadX509_CRLStackFailed);
  EXPECT_EQ(decoded, nullptr);

  OwnedX509CRLStack copy = DuplicateX509CRLStack(stack.get());
  EXPECT_EQ(X509CRLStackToString(copy.get()), encoded);
  // Only the very list comes out, not an equal copy of it.
  EXPECT_THROW(X509CRLStack::Remove(stack.get(), sk_X509_CRL_value(copy.get(), 0)), RemoveX509_CRLFailed);
  // The removed list passes back to the caller with the same pointer as before the push, and the
  // stack is left with one element.
  OwnedX509CRL removed = X509CRLStack::Remove(stack.get(), secondHandle);
  EXPECT_EQ(removed.get(), secondHandle);
  EXPECT_EQ(sk_X509_CRL_num(stack.get()), 1);
  ERR_clear_error();
}
