/*
 * Checks the attribute by which one signer of a message vouches for another signer's attributes,
 * from its encoding up to verification of whole messages. TwoDigestMessage builds a message with
 * two signers that hash each other's attributes; the tests decode its bytes, change one detail and
 * ask MultiVerdict what verification says. Bodies run through WithModule cannot rely on single
 * expectations, so they collect a report in which each mismatch adds text and which must equal
 * "done" at the end. Attributes, times and signer infos are passed on by ownership, mostly through
 * raw OpenSSL pointers.
 */
#include <gtest/gtest.h>

#include <ctime>

#include <openssl/err.h>

#include "crypto/multiple_signatures.h"
#include "crypto/signed_attributes.h"
#include "crypto/signer_infos.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

OpenSSLHashValue DigestOf(const EVP_MD* digest, const std::string& bytes) {
  OpenSSLHashReceiver receiver(digest);
  DataReceiver::ReceiveWhole(receiver, UText(bytes));
  return receiver.GetHashValue();
}

std::string Bytes(const ASN1_STRING* value) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
}

OwnedMultipleSignatures Decoded(const std::string& der) {
  ASN1_OCTET_STRING* value = MakeASN1OctetString(UText(der));
  // Frees the octet string when decoding raises too, which is what the refused values below do.
  struct Free {
    ASN1_OCTET_STRING* value;
    ~Free() { FreeASN1OctetString(value); }
  } owner{value};
  return DeserializeMultipleSignaturesAttribute(value);
}

std::string Serialized(const PKCS7_MULTIPLE_SIGNATURES* record) {
  // The new string belongs to the caller, so its bytes are copied before it is freed.
  ASN1_OCTET_STRING* value = SerializeMultipleSignaturesAttribute(record);
  std::string bytes = Bytes(value);
  FreeASN1OctetString(value);
  return bytes;
}

int Nid(const X509_ALGOR* algorithm) { return OBJ_obj2nid(algorithm->algorithm); }

// The lower-case hexadecimal digest, under `digest`, of what the other signers see of a set.
OpenSSLHashValue HashForOthers(const STACK_OF(X509_ATTRIBUTE) * attributes, int digest) {
  HashSet hashes;
  // The set asks for a single digest, so the hash looked up on the next line is the one made here.
  HashSignedAttributesForOthers(attributes, hashes, IntSet::FromOne(digest));
  return hashes.Find(digest)->GetHashValue();
}

// The new time belongs to the caller until MakeSignedAttributes takes it over and sets the
// caller's pointer to null, which is why callers keep it in a variable.
ASN1_TIME* Now() { return ASN1_TIME_set(nullptr, std::time(nullptr)); }

// A detached message over the content signed by one key with SHA-256 and SHA-384, each
// signer info carrying the multiple-signatures attribute for the other, as the agent signs.
// `alter` edits the SHA-384 signer's attributes after the SHA-256 signer has hashed them.
struct TwoDigestMessage {
  OwnedPKCS7 p7;
  std::string der;

  // Order matters throughout: make both attribute sets, hash them, apply alter, add the cross
  // attributes, and sign last, because the signature covers the finished set.
  TwoDigestMessage(const Material& m, const std::function<void(STACK_OF(X509_ATTRIBUTE)*)>& alter = nullptr) {
    OwnedX509 certificate = m.Certificate("s.pem");
    OwnedKey key = m.Key("s.key");
    const int digests[2] = {NID_sha256, NID_sha384};
    OwnedX509AttributeStack attributes[2];
    for (int i = 0; i < 2; ++i) {
      ASN1_TIME* time = Now();
      attributes[i] = MakeSignedAttributes(DigestOf(EVP_get_digestbynid(digests[i]), m.content), NID_pkcs7_data, time);
    }
    // Both hashes first: each set is hashed before the other gains its attribute.
    OpenSSLHashValue hashes[2];
    // Entry i is the hash of the other signer's set under signer i's own digest: entry 0 is the
    // SHA-256 of the SHA-384 signer's attributes.
    for (int i = 0; i < 2; ++i) hashes[i] = HashForOthers(attributes[1 - i].get(), digests[i]);
    // Comes after hashing but before signing, so the changed signer's own signature is valid and
    // only the hash held by its partner is out of date.
    if (alter) alter(attributes[1].get());
    for (int i = 0; i < 2; ++i) {
      // The record in signer i names the partner's body digest, so the SHA-256 signer carries
      // SHA-384, and the other way round. Verification uses this to find the partner.
      OwnedMultipleSignatures record =
          MakeMultipleSignaturesAttribute(hashes[i], digests[1 - i], EVP_PKEY_get_base_id(key.get()));
      X509_ATTRIBUTE* attribute = MultipleSignaturesAttribute(record.get());
      // The set takes the attribute over, so it is not freed here.
      PushX509Attribute(attributes[i].get(), attribute);
    }
    p7 = NewPKCS7();
    PKCS7SetType(p7.get(), NID_pkcs7_signed);
    PKCS7ContentNew(p7.get(), NID_pkcs7_data);
    // Detached: the encoding does not hold the content, so a verifier has to be given it
    // separately.
    PKCS7SetDetached(p7.get(), 1);
    PKCS7AddCertificate(p7.get(), certificate.get());
    for (int i = 0; i < 2; ++i) {
      // Released from its owner because the signer info takes the set over; freeing it here as
      // well would free it twice.
      STACK_OF(X509_ATTRIBUTE)* moved = attributes[i].release();
      PKCS7_SIGNER_INFO* signer =
          CreateSignedSignerInfo(moved, certificate.get(), key.get(), EVP_get_digestbynid(digests[i])).release();
      PKCS7AddSigner(p7.get(), signer);
    }
    der = WritePKCS7ToString(p7.get());
  }

  PKCS7_SIGNER_INFO* Signer(int index) const { return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), index); }
};

// "passed", or the class of what VerifyMultipleSignatures raised.
std::string MultiVerdict(PKCS7* p7, int index, const IntSet& allowed) {
  // The stack is borrowed from the message, so the message must outlive the call.
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  // Only these two classes become a verdict. Any other exception leaves the function and is not
  // mistaken for an expected refusal.
  try {
    VerifyMultipleSignatures(signers, sk_PKCS7_SIGNER_INFO_value(signers, index), allowed, p7->d.sign->cert);
    return "passed";
  } catch (const VerifyMultiSignaturesFailed&) {
    return "VerifyMultiSignaturesFailed";
  } catch (const DeserializePKCS7MultipleSignaturesAttributeFailed&) {
    return "DeserializePKCS7MultipleSignaturesAttributeFailed";
  }
}

const IntSet kAllowed = IntSet::FromTwo(NID_sha256, NID_sha384);

}  // namespace

TEST(MultipleSignaturesAttribute, EncodingMatchesOpenSSLAndRoundTrips) {
  TempFolder folder;
  const OpenSSLHashValue hash = DigestOf(EVP_sha256(), "signed attributes");
  // The arguments are the hash of the partner's attributes, the partner's body digest and its
  // signature algorithm, in that order.
  OwnedMultipleSignatures record = MakeMultipleSignaturesAttribute(hash, NID_sha384, NID_rsaEncryption);
  const std::string der = Serialized(record.get());

  // The same structure made by openssl's own encoder from a description.
  WriteAll(folder.File("conf"),
           "asn1=SEQUENCE:outer\n[outer]\nbody=SEQUENCE:sha384\nsig=SEQUENCE:rsa\nhash=OCTWRAP,SEQUENCE:inner\n"
           "[sha384]\na=OID:sha384\nb=NULL\n[rsa]\na=OID:rsaEncryption\nb=NULL\n"
           "[inner]\nalg=SEQUENCE:sha256\nh=FORMAT:ASCII,OCTETSTRING:" +
               hash.ToHexString() + "\n[sha256]\na=OID:sha256\nb=NULL\n");
  TestPeer::Run("openssl asn1parse -genconf '" + folder.File("conf") + "' -noout -out '" + folder.File("der") + "'");
  // Comparing whole encodings covers the nesting too: the hash with its algorithm is a sequence
  // wrapped in an octet string, and each algorithm carries an explicit NULL.
  EXPECT_EQ(der, ReadAll(folder.File("der")));

  OwnedMultipleSignatures back = Decoded(der);
  EXPECT_EQ(Nid(back->bodyHashAlgorithm), NID_sha384);
  EXPECT_EQ(Nid(back->signatureAlgorithm), NID_rsaEncryption);
  EXPECT_EQ(Nid(back->signedAttributesHash->hashAlgorithm), NID_sha256);
  const std::string hex = Bytes(back->signedAttributesHash->hash);
  // The hash travels as text, two hexadecimal digits for each of the 32 bytes of SHA-256.
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex, hash.ToHexString());
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Serialized(back.get()), der);
}

TEST(MultipleSignaturesAttribute, ARecordThatCannotBeEncodedRaisesInsteadOfAShortAttribute) {
  const OpenSSLHashValue hash = DigestOf(EVP_sha256(), "x");
  // An algorithm identifier without an object identifier has no encoding.
  X509_ALGOR* PKCS7_MULTIPLE_SIGNATURES::*outer[] = {&PKCS7_MULTIPLE_SIGNATURES::bodyHashAlgorithm,
                                                      &PKCS7_MULTIPLE_SIGNATURES::signatureAlgorithm};
  // Rounds 0 and 1 reach the outer algorithms through the member pointers; round 2 takes the one
  // nested in the attributes hash.
  for (int field = 0; field < 3; ++field) {
    OwnedMultipleSignatures record = MakeMultipleSignaturesAttribute(hash, NID_sha384, NID_rsaEncryption);
    // A reference to the pointer, so that the empty algorithm assigned below lands in the record,
    // whose owner then frees it.
    X509_ALGOR*& algorithm = field < 2 ? record.get()->*outer[field] : record->signedAttributesHash->hashAlgorithm;
    X509_ALGOR_free(algorithm);
    algorithm = X509_ALGOR_new();
    ASSERT_NE(algorithm, nullptr);
    EXPECT_THROW(SerializeMultipleSignaturesAttribute(record.get()), SerializePKCS7MultipleSignaturesAttributeFailed)
        << field;
    // Building the attribute goes through the same encoding and has to raise as well, before any
    // attribute is returned.
    EXPECT_THROW(MultipleSignaturesAttribute(record.get()), SerializePKCS7MultipleSignaturesAttributeFailed) << field;
    ERR_clear_error();
  }
}

TEST(MultipleSignaturesAttribute, DecodingRefusesWhatIsNotTheExactSequence) {
  OwnedMultipleSignatures record =
      MakeMultipleSignaturesAttribute(DigestOf(EVP_sha256(), "x"), NID_sha384, NID_rsaEncryption);
  const std::string der = Serialized(record.get());
  // 0x73 is 115 bytes of content: two algorithms of 15 bytes each and 85 for the wrapped hash. The
  // rows below are built on this number.
  ASSERT_EQ(static_cast<unsigned char>(der[1]), 0x73u);  // short-form length: header of two bytes
  const std::string content = der.substr(2);

  // The indefinite form is accepted if two zero bytes close it.
  EXPECT_NO_THROW(Decoded(std::string("\x30\x80", 2) + content + std::string("\0\0", 2)));
  // 0x74 claims 116 bytes. In the first row an extra byte makes that true, so the sequence is well
  // formed but has something after its last component; in the third row only 115 follow. 0x1E is
  // 30, exactly the two algorithms without the hash.
  const struct {
    const char* label;
    std::string value;
  } refused[] = {
      {"a byte after the third component", std::string("\x30\x74", 2) + content + std::string("\0", 1)},
      {"indefinite without end of contents", std::string("\x30\x80", 2) + content},
      {"length past the value", std::string("\x30\x74", 2) + content},
      {"truncated", der.substr(0, der.size() - 1)},
      {"only two components", std::string("\x30\x1E", 2) + content.substr(0, 30)},
      {"empty", ""},
  };
  for (const auto& c : refused) {
    EXPECT_THROW(Decoded(c.value), DeserializePKCS7MultipleSignaturesAttributeFailed) << c.label;
    ERR_clear_error();
  }
}

TEST(MultipleSignaturesAttribute, HashForOthersLeavesOutMultipleSignaturesAttributes) {
  ASN1_TIME* time = Now();
  OwnedX509AttributeStack attributes =
      MakeSignedAttributes(DigestOf(EVP_sha256(), "content"), NID_pkcs7_data, time);
  // Null because the attribute set has taken the time over.
  EXPECT_EQ(time, nullptr);
  ASSERT_EQ(sk_X509_ATTRIBUTE_num(attributes.get()), 3);
  // The altered-signer test replaces the entry at index 1 and relies on the signing time being
  // there.
  const int order[] = {NID_pkcs9_contentType, NID_pkcs9_signingTime, NID_pkcs9_messageDigest};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(attributes.get(), i))), order[i]);

  const OpenSSLHashValue before = HashForOthers(attributes.get(), NID_sha384);
  // What is hashed is the set's signed encoding, which openssl's digest gives the same.
  char area[2048];
  WorkBuffer encoding{MutableUText(area, sizeof area)};
  WriteX509AttributeStackInto(encoding, attributes.get());
  // 0x31 is the tag of a SET. Signed attributes are hashed under this tag, although inside a
  // signer info they are stored under a context tag.
  EXPECT_EQ(static_cast<unsigned char>(encoding.Written().begin[0]), 0x31u);
  EXPECT_EQ(before, DigestOf(EVP_sha384(), std::string(encoding.Written().begin, encoding.Written().Length())));

  OwnedMultipleSignatures record = MakeMultipleSignaturesAttribute(before, NID_sha256, NID_rsaEncryption);
  X509_ATTRIBUTE* attribute = MultipleSignaturesAttribute(record.get());
  EXPECT_TRUE(IsMultipleSignaturesAttribute(attribute));
  // Adding the attribute must not change the hash for others. Otherwise two signers could never
  // refer to each other, since each set gains its attribute after the other has hashed it.
  PushX509Attribute(attributes.get(), attribute);
  EXPECT_EQ(attribute, nullptr);
  EXPECT_EQ(HashForOthers(attributes.get(), NID_sha384), before);
  // A received attribute carries the library's own number for the identifier; it is left out all the same.
  X509_ATTRIBUTE* received = CreateX509Attribute(NID_id_smime_aa_signatureType, V_ASN1_OCTET_STRING,
                                                 MakeASN1OctetString(UText("x")));
  EXPECT_TRUE(IsMultipleSignaturesAttribute(received));
  PushX509Attribute(attributes.get(), received);
  EXPECT_EQ(HashForOthers(attributes.get(), NID_sha384), before);

  ASN1_TIME* second = Now();
  // Without the content type, two attributes are left and the signing time moves to the front.
  OwnedX509AttributeStack without = MakeSignedAttributesWithoutContentType(DigestOf(EVP_sha256(), "content"), second);
  ASSERT_EQ(sk_X509_ATTRIBUTE_num(without.get()), 2);
  EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(without.get(), 0))), NID_pkcs9_signingTime);
}

TEST(MultipleSignaturesAttribute, TwoDigestMessageVerifiesHereAndWithOpenSSL) {
  EXPECT_EQ(WithModule([] {
              Material m;
              std::string report;
              TwoDigestMessage message(m);
              WriteAll(m.folder.File("two.der"), message.der);
              for (const char* tool : {"smime", "cms"}) {
                int status = -1;
                // With -binary the content is not converted to canonical text, which would change
                // its digest. The content is passed as a file because the message is detached.
                TestPeer::Run("cd '" + m.folder.Path() + "' && openssl " + tool +
                                  " -verify -binary -inform DER -in two.der -content content -CAfile ca.pem"
                                  " -out /dev/null 2>/dev/null",
                              &status);
                if (status != 0) report += std::string(tool) + " refused the message\n";
              }

              // As received: the attributes come back under the library's number for the identifier.
              OwnedPKCS7 received = Decode(message.der);
              for (int i = 0; i < 2; ++i) {
                const std::string verdict = MultiVerdict(received.get(), i, kAllowed);
                if (verdict != "passed") report += "signer " + std::to_string(i) + ": " + verdict + "\n";
              }
              OwnedX509 root = m.Certificate("ca.pem");
              TrustingPolicy policy(root.get());
              PKCS7MessageSet set;
              const std::string outcome = Outcome(set, received.get(), m.content, policy);
              // The outcome alone would not show that both signers were verified, so their number
              // is checked too.
              if (outcome != "accepted" || set.VerifiedSignerCount() != 2) report += "message set: " + outcome + "\n";
              return report + "done";
            }),
            "done");
}

TEST(MultipleSignaturesAttribute, AlteredOrRemovedSignerIsNoticed) {
  EXPECT_EQ(WithModule([] {
              Material m;
              std::string report;
              const auto expect = [&](const std::string& label, const std::string& got, const std::string& wanted) {
                // Looks for the wanted text inside the result, so a longer outcome that contains
                // the class name also passes.
                if (!Contains(got, wanted)) report += label + ": " + got + "\n";
              };

              // The SHA-384 signer's signing time changes after the SHA-256 signer hashed it.
              TwoDigestMessage altered(m, [](STACK_OF(X509_ATTRIBUTE) * attributes) {
                // Index 1 is the signing time. Deleting hands the attribute back to the caller,
                // who has to free it.
                X509_ATTRIBUTE* old = sk_X509_ATTRIBUTE_delete(attributes, 1);
                FreeX509Attribute(old);
                // A fixed time far from the current one, so the replacement is certain to differ
                // from what was hashed.
                ASN1_TIME* time = ASN1_TIME_set(nullptr, 1000000000);
                X509_ATTRIBUTE* replacement = MakeSigningTimeAttribute(time);
                sk_X509_ATTRIBUTE_insert(attributes, replacement, 1);
              });
              OwnedPKCS7 received = Decode(altered.der);
              // Signer 0 holds the hash of the attributes as they were before the change. Signer 1
              // holds the hash of signer 0's set, which nobody touched, so it still passes.
              expect("altered, sha256 signer", MultiVerdict(received.get(), 0, kAllowed), "VerifyMultiSignaturesFailed");
              expect("altered, sha384 signer", MultiVerdict(received.get(), 1, kAllowed), "passed");
              // Its body digest not allowed, the attribute is passed over.
              expect("sha256 only", MultiVerdict(received.get(), 0, IntSet::FromOne(NID_sha256)), "passed");

              // The SHA-384 signature stripped: the SHA-256 signer's attribute finds no partner.
              TwoDigestMessage whole(m);
              OwnedPKCS7 stripped = Decode(whole.der);
              // Removing a signer from the stack does not free it, hence the outer call.
              PKCS7_SIGNER_INFO_free(sk_PKCS7_SIGNER_INFO_delete(PKCS7_get_signer_info(stripped.get()), 1));
              expect("stripped", MultiVerdict(stripped.get(), 0, kAllowed), "VerifyMultiSignaturesFailed");
              OwnedX509 root = m.Certificate("ca.pem");
              TrustingPolicy policy(root.get());
              PKCS7MessageSet set;
              // The same failure has to come through the message set, not just from the direct
              // call.
              expect("stripped message", Outcome(set, stripped.get(), m.content, policy),
                     "VerifyMultiSignaturesFailed)");

              // The partner must be signed by the same subject: naming another certificate as
              // the SHA-384 signer's breaks the pair.
              OwnedPKCS7 foreign = Decode(whole.der);
              OwnedX509 second = m.Certificate("t.pem");
              // The stack frees the certificates it holds, so it gets a duplicate while second
              // keeps its own.
              sk_X509_push(foreign->d.sign->cert, X509_dup(second.get()));
              PKCS7_SIGNER_INFO* other = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(foreign.get()), 1);
              // Changes the signer's reference alone, through the serial number; the issuer stays.
              // The attribute hashes still match, so the subject is what separates the pair.
              ASN1_INTEGER_set(other->issuer_and_serial->serial, 8);
              expect("other subject", MultiVerdict(foreign.get(), 0, kAllowed), "VerifyMultiSignaturesFailed");

              // A value that is no byte string does not decode.
              OwnedPKCS7 boolean = Decode(whole.der);
              // This is the live stack inside the signer info, so edits to it change the message
              // itself.
              STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(
                  sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(boolean.get()), 0));
              // The multiple-signatures attribute stands last, after the three ordinary ones.
              const int last = sk_X509_ATTRIBUTE_num(attributes) - 1;
              X509_ATTRIBUTE_free(sk_X509_ATTRIBUTE_delete(attributes, last));
              // Same identifier, but a boolean in place of the octet string, so it is recognized
              // as the attribute and then fails to decode.
              sk_X509_ATTRIBUTE_push(attributes, MakeBooleanAttribute(NID_id_smime_aa_signatureType, true));
              expect("boolean value", MultiVerdict(boolean.get(), 0, kAllowed),
                     "DeserializePKCS7MultipleSignaturesAttributeFailed");
              ERR_clear_error();
              return report + "done";
            }),
            "done");
}

TEST(SignerInfos, WrappersKeepWithinTheCursorAndRoundTrip) {
  EXPECT_EQ(WithModule([] {
              Material m;
              std::string report;
              OwnedX509 certificate = m.Certificate("s.pem");
              OwnedKey key = m.Key("s.key"), stranger = m.Key("x.key");
              try {
                // The private key does not belong to the certificate, which has to be noticed when
                // the signer info is made.
                MakeSignerInfo(certificate.get(), stranger.get(), EVP_sha256());
                report += "a key of another certificate was taken\n";
              } catch (const DebuggableException&) {
              }
              ERR_clear_error();

              TwoDigestMessage message(m);
              PKCS7_SIGNER_INFO* signer = message.Signer(0);
              // Named a bound, but used below as the exact size: the write has to end right at it.
              const std::size_t size = SignerInfoWrittenSizeBound(signer);
              // One byte more than needed, all set to 0x5A, so that a write beyond the cursor's
              // end shows in the last byte.
              std::string buffer(size + 1, '\x5A');
              auto* begin = reinterpret_cast<unsigned char*>(buffer.data());
              // Ends one byte early, the smallest shortage there is.
              WriteCursor tooSmall{begin, begin + size - 1};
              try {
                WriteSignerInfo(tooSmall, signer);
                report += "wrote past the cursor\n";
              } catch (const WritePKCS7SignerInfoFailed&) {
              }
              // A refused write must leave both the cursor and the buffer as they were.
              if (tooSmall.next != begin || buffer.find_first_not_of('\x5A') != std::string::npos)
                report += "a refused write stored bytes\n";
              WriteCursor cursor{begin, begin + size};
              WriteSignerInfo(cursor, signer);
              if (cursor.next != begin + size || buffer[size] != '\x5A') report += "write did not end at its size\n";

              ReadCursor reading{begin, begin + size};
              OwnedSignerInfo back = ReadSignerInfo(reading);
              if (reading.next != begin + size) report += "read did not advance\n";
              STACK_OF(X509_ATTRIBUTE)* original = PKCS7_get_signed_attributes(signer);
              // A copy of its own, so it stays valid apart from back, whose set is only borrowed.
              OwnedX509AttributeStack copy = DuplicateX509AttributeStack(PKCS7_get_signed_attributes(back.get()));
              // The count is compared as well because the hash leaves out multiple-signatures
              // attributes, so the loss of one would not change it.
              if (sk_X509_ATTRIBUTE_num(copy.get()) != sk_X509_ATTRIBUTE_num(original) ||
                  HashForOthers(copy.get(), NID_sha256) != HashForOthers(original, NID_sha256))
                report += "signed attributes differ after the round trip\n";
              // Begins on the length byte instead of the sequence tag, so there is no signer info
              // at this position.
              ReadCursor garbage{begin + 1, begin + size};
              try {
                ReadSignerInfo(garbage);
                report += "read a signer info from the middle\n";
              } catch (const ReadPKCS7SignerInfoFailed&) {
              }
              ERR_clear_error();

              // The same shortage of one byte, now for the attribute set written alone.
              std::string attributes(X509AttributeStackWrittenSizeBound(original), '\0');
              auto* at = reinterpret_cast<unsigned char*>(attributes.data());
              WriteCursor short1{at, at + attributes.size() - 1};
              try {
                WriteX509AttributeStack(short1, original);
                report += "attribute set written past the cursor\n";
              } catch (const WriteX509AttributeStackFailed&) {
              }
              return report + "done";
            }),
            "done");
}
