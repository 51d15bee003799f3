/*
 * Makes detached PKCS#7 signatures whose signer infos refer to one another, and wraps them as
 * S/MIME messages. A HashSet is filled from the content first; MakeDetachedSignature then has
 * AddSigners build the signer infos and adds the certificates. The hashes must be complete by
 * then, because the signed attributes are made from their values. The signing functions at the end
 * differ in where the content comes from: a file as it stands, a file copied with CR LF line ends,
 * or a text in memory.
 */
#include "crypto/multiple_signature_signing.h"

#include <memory>

#include <openssl/pkcs7.h>

#include "crypto/digest_registration.h"
#include "crypto/file_appending_data_sink.h"
#include "crypto/multiple_signatures.h"
#include "crypto/openssl/bio.h"
#include "crypto/openssl/crypto_module_state.h"
#include "crypto/signed_attributes.h"
#include "crypto/signed_hash.h"
#include "crypto/smime_writer.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_stack.h"
#include "data/streams/data_feeding.h"
#include "data/streams/file_feeding.h"
#include "data/streams/line_maker.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/shared_temporary_file.h"
#include "xml/mime/data_tee.h"
#include "xml/mime/digest_names.h"
#include "text/charset/text_file.h"
#include "xml/mime/transfer_decodings.h"

namespace {

// One signer info to be: its signed attributes and, for each other digest of the content
// hashes, the digest of those attributes as the other signer infos see them.
struct PendingSigner {
  // One digest serves twice: its content hash goes into the attributes, and the attributes are
  // then signed under it.
  int digest;
  X509* certificate;
  OwnedX509AttributeStack attributes;
  std::unique_ptr<HashSet> attributeHashes;
};

IntSet HashedDigests(const HashSet& contentHashes) { return contentHashes.Algorithms(); }

// Every line break of the stream becomes CR LF on its way to `target`.
class CRLFCanonicalizer {
 public:
  explicit CRLFCanonicalizer(DataReceiver& target) {
    flattener_.Reset(UText("\r\n"), target);
    lines_.SetReceiver(flattener_);
  }
  DataReceiver& Input() { return lines_; }

 private:
  LineFlattener flattener_;
  // Feeds flattener_, so it is declared after it and destroyed before it.
  LineMaker lines_;
};

}  // namespace

namespace OpenSSLUtility {

std::string SignString(UText data, EVP_PKEY* key, const EVP_MD* digest) {
  OwnedEVPMDContext context = NewEVPMDContext();
  char area[512];
  // EVP_PKEY_get_size is the upper bound for a signature of this key: 512 bytes for 4096-bit RSA,
  // which just fills the stack area.
  WorkBuffer signature(MutableUText(area, sizeof area), static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t length = 0;
  // The first Final only reports the largest possible length, which is checked against the buffer
  // before the second one writes. The second sets `length` to the bytes really written, which may
  // be fewer, as with ECDSA, so Advance must use the value it leaves.
  if (EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key) != 1 ||
      EVP_DigestSignUpdate(context.get(), data.begin, data.Length()) != 1 ||
      EVP_DigestSignFinal(context.get(), nullptr, &length) != 1 || length > signature.Capacity() ||
      EVP_DigestSignFinal(context.get(), signature.Position(), &length) != 1)
    throw SignStringFailed();
  signature.Advance(length);
  const UText written = signature.Written();
  return std::string(written.begin, written.Length());
}

}  // namespace OpenSSLUtility

IntSet DigestSetFromName(UText name) {
  if (name.View() == "all") return IntSet::FromTwo(NID_sha1, NID_sha256);
  return IntSet::FromOne(ParseDigestAlgorithm(name));
}

IntSet UnionOfSignerDigests(const SignerList& signers) {
  IntSet all;
  for (const SignerSpecification& signer : signers) all.InsertAll(signer.digests);
  return all;
}

bool AllSignersHavePublicKeys(const SignerList& signers) {
  for (const SignerSpecification& signer : signers)
    if (!X509Certificate::PublicKey(signer.certificate)) return false;
  return true;
}

// Works in two passes, because a signer info can name the others only once the attributes of all
// of them exist. With one signer and content hashes for SHA-1 and SHA-256, the first pass makes
// record A (SHA-1), whose attributes are hashed under SHA-256, and record B (SHA-256), whose
// attributes are hashed under SHA-1. The second pass gives A a reference with B's SHA-1 hash and
// the body digest SHA-256, and B the reverse.
void AddSigners(PKCS7* p7, EVP_PKEY* key, const SignerList& signers, HashSet& contentHashes, UText intendedSite) {
  const IntSet hashed = HashedDigests(contentHashes);
  std::vector<PendingSigner> pending;
  for (const SignerSpecification& signer : signers) {
    IntSet digests = signer.digests;
    // A digest without a content hash is dropped, since the result of Find is dereferenced below.
    // A signer left with no digest adds no signer info.
    digests.RetainOnly(hashed);
    for (int digest : digests) {
      PendingSigner next{digest, signer.certificate,
                         SignedAttributesNow(contentHashes.Find(digest)->GetHashValue(), intendedSite),
                         std::make_unique<HashSet>()};
      IntSet others = hashed;
      others.Erase(digest);
      // Attributes pushed in the second pass do not outdate these hashes, because the hashing
      // leaves multiple-signatures attributes out.
      HashSignedAttributesForOthers(next.attributes.get(), *next.attributeHashes, others);
      pending.push_back(std::move(next));
    }
  }
  const int keyType = EVP_PKEY_get_base_id(key);
  for (PendingSigner& record : pending) {
    for (const PendingSigner& other : pending) {
      if (&other == &record) continue;
      OpenSSLHashReceiver* seen = other.attributeHashes->Find(record.digest);
      // Nothing is found when both records use the same digest, as it was erased from `others`
      // above. Two certificates that both sign under SHA-256 only therefore get no reference to
      // each other.
      if (!seen) continue;
      OwnedMultipleSignatures reference = MakeMultipleSignaturesAttribute(seen->GetHashValue(), other.digest, keyType);
      X509_ATTRIBUTE* attribute = MultipleSignaturesAttribute(reference.get());
      try {
        PushX509Attribute(record.attributes.get(), attribute);
      } catch (...) {
        // The stack owns the attribute only after a push that succeeded; until then it has to be
        // freed here.
        FreeX509Attribute(attribute);
        throw;
      }
    }
    // The attributes must be complete here, since they are what gets signed. The move takes only
    // the attribute stack; attributeHashes stays in the record, where later rounds of the loop
    // still read it.
    AddSignerInfo(p7, SignAttributes(std::move(record.attributes), record.certificate, key,
                                     AddDigestByNid(record.digest)));
  }
}

OwnedPKCS7 MakeDetachedSignature(const SignerList& signers, EVP_PKEY* key, HashSet& contentHashes,
                                 STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates) {
  if (!AllSignersHavePublicKeys(signers))
    throw ExceptionPL(UText("Could not find public keys in signing certificate."));
  OwnedPKCS7 p7 = NewDetachedSignedPKCS7();
  AddSigners(p7.get(), key, signers, contentHashes, intendedSite);
  if (!omitCertificates) {
    OwnedX509Stack certificates = NewX509Stack();
    // Several entries may share one certificate, for example with different digests; it is pushed
    // once.
    for (const SignerSpecification& signer : signers) X509Stack::PushUnique(certificates.get(), signer.certificate);
    PKCS7AddCertificates(p7.get(), certificates.get());
    if (extraCertificates) PKCS7AddCertificates(p7.get(), extraCertificates);
  }
  return p7;
}

OwnedPKCS7 MakeDetachedSignature(X509* certificate, EVP_PKEY* key, HashSet& contentHashes,
                                 STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates) {
  // Taking the digests from the content hashes themselves means that AddSigners drops none of
  // them.
  return MakeDetachedSignature(SignerList{{certificate, HashedDigests(contentHashes)}}, key, contentHashes,
                               extraCertificates, intendedSite, omitCertificates);
}

void SignFileToSMIMEFile(const FileLocation& input, const FileLocation& output, const SignerList& signers,
                         EVP_PKEY* key, STACK_OF(X509) * extraCertificates, STACK_OF(X509_CRL) * crls,
                         bool omitCertificates) {
  RequireOpenSSLInitialized();
  HashSet contentHashes;
  // The union of the digests lets one pass over the file serve all signers.
  contentHashes.SetAlgorithms(UnionOfSignerDigests(signers));
  ReadFileLines(input, contentHashes, 0);
  OwnedPKCS7 p7 = MakeDetachedSignature(signers, key, contentHashes, extraCertificates, UText(), omitCertificates);
  if (crls) PKCS7AddCRLs(p7.get(), crls);
  // Both files are reached as the file layer reaches a path: a stored one through its row.
  const std::string bytes = ReadFileAsStdString(input);
  OwnedBIO content = NewMemoryBIO(UText(bytes));
  std::string written;
  StringReceiver collected(written);
  OwnedBIO message = NewDataWriterBIO(collected);
  // The message is collected in memory and `output` is written only after this call has succeeded,
  // so a failure here leaves that file untouched.
  if (SMIME_write_PKCS7(message.get(), p7.get(), content.get(), PKCS7_DETACHED) != 1) throw WritePKCS7Failed();
  BIOFlush(message.get());
  WriteFileContents(UText(written), output);
}

void SignTextFileToSMIMEFile(const FileLocation& input, const FileLocation& output, const SignerList& signers,
                             EVP_PKEY* key, STACK_OF(X509) * extraCertificates, STACK_OF(X509_CRL) * crls,
                             bool omitCertificates) {
  RequireOpenSSLInitialized();
  // Has to live until the signing below returns, as the copy is read there both for the hashes and
  // for the message.
  const SharedTemporaryFile canonical;
  FileAppendingDataSink sink(canonical.Location());
  CRLFCanonicalizer lines(sink);
  ReadFileLines(input, lines.Input(), 0);
  SignFileToSMIMEFile(canonical.Location(), output, signers, key, extraCertificates, crls, omitCertificates);
}

std::string SignTextBytesToSMIME(UText text, const SignerList& signers, EVP_PKEY* key,
                                 STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates) {
  RequireOpenSSLInitialized();
  const IntSet digests = UnionOfSignerDigests(signers);
  HashSet contentHashes;
  contentHashes.SetAlgorithms(digests);
  std::string canonical;
  StringReceiver builder(canonical);
  DataTee2 tee;
  // The tee gives the same bytes to the hashes and to `canonical`, so what is hashed is what the
  // message carries. For "a\nb" both receive the four bytes of "a\r\nb".
  tee.SetOutputs(contentHashes, builder);
  CRLFCanonicalizer lines(tee);
  DataReceiver::ReceiveWhole(lines.Input(), text);
  OwnedPKCS7 p7 = MakeDetachedSignature(signers, key, contentHashes, extraCertificates, intendedSite, omitCertificates);
  std::string message;
  StringReceiver output(message);
  WriteSMIMESigned(output, UText(canonical), p7.get(), digests);
  return message;
}
