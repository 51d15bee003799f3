#include "crypto/x509_crl.h"

#include <openssl/asn1t.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "crypto/asn1_item_codec.h"
#include "crypto/asn1_time.h"
#include "crypto/certificate_files.h"
#include "crypto/keys.h"
#include "crypto/openssl/bio.h"

namespace {

// [1] IMPLICIT SET OF CertificateList: DER sorts the lists by their encodings.
DECLARE_ASN1_ITEM(X509_CRLStack)
ASN1_ITEM_TEMPLATE(X509_CRLStack) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF | ASN1_TFLG_IMPLICIT, 1, X509_CRL_stack, X509_CRL)
ASN1_ITEM_TEMPLATE_END(X509_CRLStack)

}  // namespace

void FreeX509CRL(X509_CRL* crl) { X509_CRL_free(crl); }

OwnedX509CRL NewX509CRL() {
  X509_CRL* crl = X509_CRL_new();
  if (!crl) throw CreateX509_CRL_Failed();
  return OwnedX509CRL(crl);
}

OwnedX509CRL DuplicateX509CRL(const X509_CRL* crl) {
  X509_CRL* copy = X509_CRL_dup(crl);
  if (!copy) throw DuplicateX509_CRL_Failed();
  return OwnedX509CRL(copy);
}

void SetCRLIssuerName(X509_CRL* crl, const X509_NAME* name) {
  if (X509_CRL_set_issuer_name(crl, name) == 0) throw SetCRLIssuerName_Failed();
}

void SetCRLLastUpdate(X509_CRL* crl, const ASN1_TIME* time) {
  if (X509_CRL_set1_lastUpdate(crl, time) == 0) throw SetCRLLastUpdate_Failed();
}

void SetCRLNextUpdate(X509_CRL* crl, const ASN1_TIME* time) {
  if (X509_CRL_set1_nextUpdate(crl, time) == 0) throw SetCRLNextUpdate_Failed();
}

void AddRevokedEntry(X509_CRL* crl, X509_REVOKED*& entry) {
  if (X509_CRL_add0_revoked(crl, entry) == 0) throw AddX509_REVOKED_Failed();
  entry = nullptr;
}

void SortCRL(X509_CRL* crl) {
  if (X509_CRL_sort(crl) == 0) throw SortCRL_Failed();
}

void SignCRL(X509_CRL* crl, EVP_PKEY* key, const EVP_MD* digest) {
  if (X509_CRL_sign(crl, key, digest) == 0) throw SignCRL_Failed();
}

void AddCRLExtension(X509_CRL* crl, X509_EXTENSION* extension) {
  if (X509_CRL_add_ext(crl, extension, -1) == 0) throw AddCRLExtension_Failed();
}

void DeleteCRLExtensionsByNID(X509_CRL* crl, int nid) {
  const ASN1_OBJECT* type = OBJ_nid2obj(nid);
  if (!type) throw DeleteCRLExtensionsByNID_Failed();
  for (int i = X509_CRL_get_ext_count(crl) - 1; i >= 0; --i) {
    if (OBJ_cmp(X509_EXTENSION_get_object(X509_CRL_get_ext(crl, i)), type) == 0)
      X509_EXTENSION_free(X509_CRL_delete_ext(crl, i));
  }
}

OwnedAuthorityKeyID CRLAuthorityKeyID(const X509_CRL* crl) {
  if (!crl) return nullptr;
  return OwnedAuthorityKeyID(
      static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, nullptr, nullptr)));
}

bool VerifyCRL(X509_CRL* crl, EVP_PKEY* key) { return key && X509_CRL_verify(crl, key) > 0; }

std::size_t X509CRLEncodedSize(const X509_CRL* crl) { return ASN1ItemEncodedSize(crl, ASN1_ITEM_rptr(X509_CRL)); }

void EncodeX509CRLDER(MutableUText& range, const X509_CRL* crl) { EncodeASN1Item(range, crl, ASN1_ITEM_rptr(X509_CRL)); }

void ReadX509CRL(UText bytes, OwnedX509CRL& crl) {
  void* value = crl.release();
  const bool decoded = DecodeASN1ItemInto(bytes, &value, ASN1_ITEM_rptr(X509_CRL));
  crl.reset(static_cast<X509_CRL*>(value));
  if (!decoded) throw ReadX509_CRLFailed();
}

OwnedX509CRL ReadPEMCRLFile(const FileLocation& location) {
  const std::string bytes = ReadCertificateFileBytes(location);
  OwnedBIO file = NewMemoryBIO(UText(bytes));
  OwnedX509CRL crl(PEM_read_bio_X509_CRL(file.get(), nullptr, nullptr, nullptr));
  if (!crl) throw ReadCRLFile_Failed();
  return crl;
}

namespace X509CRL {

X509* FindIssuer(X509_CRL* crl, const STACK_OF(X509) * certificates) {
  const X509_NAME* issuer = X509_CRL_get_issuer(crl);
  OwnedAuthorityKeyID authority = CRLAuthorityKeyID(crl);
  const ASN1_OCTET_STRING* keyId = authority ? authority->keyid : nullptr;
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    X509* candidate = sk_X509_value(certificates, i);
    try {
      if (!candidate || X509_NAME_cmp(X509_get_subject_name(candidate), issuer) != 0) continue;
      if (keyId) {
        X509_check_purpose(candidate, -1, 0);
        const ASN1_OCTET_STRING* subjectKeyId = X509_get0_subject_key_id(candidate);
        if (subjectKeyId && ASN1_OCTET_STRING_cmp(subjectKeyId, keyId) != 0) continue;
      }
      OwnedKey key(X509_get_pubkey(candidate));
      if (VerifyCRL(crl, key.get())) return candidate;
    } catch (const std::exception&) {
      // A certificate that cannot be tested is not the issuer.
    }
  }
  return nullptr;
}

bool IsNewerThan(const X509_CRL* crl, const X509_CRL* other) {
  DateTime mine, theirs;
  try {
    mine = ParseASN1UTCTime(X509_CRL_get0_lastUpdate(crl));
  } catch (const InvalidASN1_TIME&) {
    return false;
  }
  try {
    theirs = ParseASN1UTCTime(X509_CRL_get0_lastUpdate(other));
  } catch (const InvalidASN1_TIME&) {
    return true;
  }
  return theirs.Less(mine);
}

}  // namespace X509CRL

void FreeX509CRLStack(STACK_OF(X509_CRL) * stack) { sk_X509_CRL_pop_free(stack, X509_CRL_free); }

OwnedX509CRLStack NewX509CRLStack() {
  STACK_OF(X509_CRL)* stack = sk_X509_CRL_new_null();
  if (!stack) throw CreateX509_CRLStackFailed();
  return OwnedX509CRLStack(stack);
}

OwnedX509CRLStack DuplicateX509CRLStack(const STACK_OF(X509_CRL) * stack) {
  OwnedX509CRLStack copy = NewX509CRLStack();
  for (int i = 0; i < sk_X509_CRL_num(stack); ++i) {
    OwnedX509CRL crl = DuplicateX509CRL(sk_X509_CRL_value(stack, i));
    X509CRLStack::Push(copy.get(), crl);
  }
  return copy;
}

std::size_t X509CRLStackEncodedSize(const STACK_OF(X509_CRL) * stack) {
  return ASN1ItemEncodedSize(stack, ASN1_ITEM_rptr(X509_CRLStack));
}

void EncodeX509CRLStackDER(MutableUText& range, const STACK_OF(X509_CRL) * stack) {
  if (EncodeASN1Item(range, stack, ASN1_ITEM_rptr(X509_CRLStack)) == 0) throw WriteX509_CRLStackFailed();
}

std::string X509CRLStackToString(const STACK_OF(X509_CRL) * stack) {
  std::string bytes(X509CRLStackEncodedSize(stack), '\0');
  if (bytes.empty()) return bytes;
  MutableUText range(bytes.data(), bytes.data() + bytes.size());
  EncodeX509CRLStackDER(range, stack);
  return bytes;
}

void ReadX509CRLStack(UText bytes, OwnedX509CRLStack& stack) {
  void* value = stack.release();
  const bool decoded = DecodeASN1ItemInto(bytes, &value, ASN1_ITEM_rptr(X509_CRLStack));
  stack.reset(static_cast<STACK_OF(X509_CRL)*>(value));
  if (!decoded) throw ReadX509_CRLStackFailed();
}

namespace X509CRLStack {

void Push(STACK_OF(X509_CRL) * stack, OwnedX509CRL& crl) {
  if (!crl || sk_X509_CRL_push(stack, crl.get()) <= 0) throw AddX509_CRLFailed();
  crl.release();
}

OwnedX509CRL Remove(STACK_OF(X509_CRL) * stack, X509_CRL* crl) {
  for (int i = 0; i < sk_X509_CRL_num(stack); ++i)
    if (sk_X509_CRL_value(stack, i) == crl) return OwnedX509CRL(sk_X509_CRL_delete(stack, i));
  throw RemoveX509_CRLFailed();
}

}  // namespace X509CRLStack
