#include "crypto/smime_writer.h"

#include <string_view>

#include "crypto/asn1_time.h"
#include "crypto/digest_registration.h"
#include "crypto/openssl/bio.h"
#include "crypto/signed_attributes.h"
#include "inspectors/general/random_values.h"

namespace {

using namespace std::string_view_literals;

constexpr UText kCRLF("\r\n"sv);
constexpr UText kSignatureHeaders(
    "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
    "\r\n"sv);

// Both writers open the message the same way; they differ in the Content-Type line.
template <typename Put>
void WriteHeaders(Put&& put, const std::string& contentType, UText boundary) {
  put(UText("MIME-Version: 1.0\r\n"));
  put(UText(contentType));
  put(kCRLF);
  put(UText("This is an S/MIME signed message\r\n\r\n--"));
  put(boundary);
  put(kCRLF);
}

template <typename Put>
void WriteSignaturePartHeaders(Put&& put, UText boundary) {
  put(UText("--"));
  put(boundary);
  put(kCRLF);
  put(kSignatureHeaders);
}

template <typename Put>
void WriteClosingBoundary(Put&& put, UText boundary) {
  put(UText("--"));
  put(boundary);
  put(UText("--\r\n"));
}

std::string ContentTypeLine(UText micalg, bool quoted, UText boundary) {
  std::string line = "Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=";
  if (quoted) line += '"';
  line.append(micalg.begin, micalg.Length());
  if (quoted) line += '"';
  line += "; boundary=\"";
  line.append(boundary.begin, boundary.Length());
  line += "\"\r\n";
  return line;
}

std::string RandomHexBoundary() {
  std::string boundary = "----";
  for (unsigned char byte : RandomBytes(16)) {
    boundary += HexDigitCharacter(byte >> 4);
    boundary += HexDigitCharacter(byte & 15);
  }
  return boundary;
}

}  // namespace

OwnedPKCS7 NewDetachedSignedPKCS7() {
  OwnedPKCS7 p7 = NewPKCS7();
  PKCS7SetType(p7.get(), NID_pkcs7_signed);
  PKCS7ContentNew(p7.get(), NID_pkcs7_data);
  PKCS7SetDetached(p7.get(), 1);
  return p7;
}

OwnedX509AttributeStack SignedAttributesNow(const OpenSSLHashValue& hash, UText intendedSite) {
  OwnedASN1Time now = NewASN1UTCTimeNow();
  ASN1_TIME* time = now.get();
  OwnedX509AttributeStack attributes = MakeSignedAttributes(hash, NID_pkcs7_data, time);
  if (!time) (void)now.release();
  if (!intendedSite.IsEmpty()) {
    X509_ATTRIBUTE* site = MakeIntendedSiteAttribute(intendedSite);
    try {
      PushX509Attribute(attributes.get(), site);
    } catch (...) {
      FreeX509Attribute(site);
      throw;
    }
  }
  return attributes;
}

OwnedSignerInfo SignAttributes(OwnedX509AttributeStack attributes, X509* certificate, EVP_PKEY* key,
                               const EVP_MD* digest) {
  STACK_OF(X509_ATTRIBUTE)* taken = attributes.get();
  OwnedSignerInfo signer = CreateSignedSignerInfo(taken, certificate, key, digest);
  (void)attributes.release();
  return signer;
}

void AddSignerInfo(PKCS7* p7, OwnedSignerInfo signer) {
  PKCS7_SIGNER_INFO* taken = signer.get();
  PKCS7AddSigner(p7, taken);
  (void)signer.release();
}

void AddSignerWithAttributes(PKCS7* p7, X509* certificate, EVP_PKEY* key, const OpenSSLHashValue& contentHash,
                             const EVP_MD* digest, UText intendedSite) {
  AddSignerInfo(p7, SignAttributes(SignedAttributesNow(contentHash, intendedSite), certificate, key, digest));
}

void WritePKCS7Base64(DataReceiver& receiver, PKCS7* p7) {
  ExceptionKeepingWriter forward(receiver);
  OwnedBIO chain = NewBIO(BIO_f_base64());
  OwnedBIO writer = NewDataWriterBIO(forward);
  BIOChain::Push(chain, writer);
  forward.Run([&] {
    WritePKCS7(chain.get(), p7);
    BIOFlush(chain.get());
  });
}

std::string MicalgText(const IntSet& digests) {
  std::string text;
  for (int nid : {NID_sha1, NID_sha256, NID_sha384}) {
    if (!digests.Contains(nid)) continue;
    if (!text.empty()) text += ',';
    text += EVP_MD_get0_name(AddDigestByNid(nid));
  }
  return text;
}

void WriteSMIMESigned(DataReceiver& receiver, UText content, PKCS7* signature, const IntSet& digests) {
  const std::string boundary = RandomHexBoundary();
  auto put = [&](UText bytes) { receiver.Receive(bytes); };
  receiver.Begin();
  WriteHeaders(put, ContentTypeLine(UText(MicalgText(digests)), true, UText(boundary)), UText(boundary));
  put(content);
  put(kCRLF);
  WriteSignaturePartHeaders(put, UText(boundary));
  WritePKCS7Base64(receiver, signature);
  put(kCRLF);
  WriteClosingBoundary(put, UText(boundary));
  receiver.End();
}

DataReceiver& PKCS7Signer::Prepare(DataReceiver& output, X509* certificate, EVP_PKEY* key, UText digestName,
                                   STACK_OF(X509) * extraCertificates) {
  output_ = &output;
  certificate_ = certificate;
  key_ = key;
  extraCertificates_ = extraCertificates;
  micalg_.assign(digestName.begin, digestName.Length());
  digest_ = LookupDigestFor(digestName);
  contentHash_.reset();
  contentHash_.emplace(digest_);
  return *this;
}

void PKCS7Signer::Begin() {
  p7_ = NewDetachedSignedPKCS7();
  PKCS7AddCertificate(p7_.get(), certificate_);
  if (extraCertificates_) PKCS7AddCertificates(p7_.get(), extraCertificates_);
  contentHash_->Begin();
  output_->Begin();
  WriteHeaders([this](UText bytes) { Put(bytes); }, ContentTypeLine(UText(micalg_), false, Boundary()), Boundary());
}

void PKCS7Signer::Receive(UText bytes) {
  Put(bytes);
  contentHash_->Receive(bytes);
}

void PKCS7Signer::End() {
  auto put = [this](UText bytes) { Put(bytes); };
  put(kCRLF);
  WriteSignaturePartHeaders(put, Boundary());
  AddSignerWithAttributes(p7_.get(), certificate_, key_, contentHash_->GetHashValue(), digest_, UText());
  WritePKCS7Base64(*output_, p7_.get());
  put(UText("\r\n\r\n"));
  WriteClosingBoundary(put, Boundary());
  output_->End();
}

void SignedDataWriter::Begin(DataReceiver& target, X509* certificate, EVP_PKEY* key, UText digestName,
                             STACK_OF(X509) * extraCertificates) {
  target_ = &target;
  appender_.SetReceiver(target);
  content_ = &signer_.Prepare(appender_, certificate, key, digestName, extraCertificates);
}

void SignedDataWriter::Begin() {
  target_->Begin();
  content_->Begin();
}

void SignedDataWriter::Receive(UText bytes) { content_->Receive(bytes); }

void SignedDataWriter::End() {
  content_->End();
  target_->End();
}
