/*
 * Converts keys, certificates, requests and names to and from text by running BIO-based readers
 * and writers over memory. Output is collected through WrittenText, apart from names, and input is
 * parsed through ReadFromMemory. Key files take the same path: a file is read whole before it is
 * parsed, and its new content is complete in memory before it is written. Failures leave as
 * exceptions, except where a function answers with an empty string or false.
 */
#include "crypto/pem_texts.h"

#include <cstdio>

#include <openssl/pem.h>

#include "crypto/openssl/bio.h"
#include "crypto/openssl/crypto_module_state.h"
#include "data/streams/data_feeding.h"
#include "platform/files/file_error.h"
#include "text/charset/text_file.h"
#include "text/strings/local_conversions.h"

namespace {

// The one-line form without spaces around "=".
constexpr unsigned long kOneLineNameFlags = XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ;
// XN_FLAG_ONELINE is 0x82031F, and clearing XN_FLAG_SPC_EQ (0x800000) leaves 0x2031F. Library
// headers with other bits stop the build instead of silently changing how names are printed.
static_assert(kOneLineNameFlags == 0x2031F);

// Runs `write` on a BIO whose writes collect in the returned string.
template <typename Write>
std::string WrittenText(Write&& write) {
  // If `write` throws, the part collected so far is destroyed with this frame and the caller gets
  // no text.
  std::string text;
  StringReceiver receiver(text);
  OwnedBIO bio = NewDataWriterBIO(receiver);
  write(bio.get());
  return text;
}

// The result is returned by value, so an owned object outlives the BIO, which is freed on return.
template <typename Read>
auto ReadFromMemory(UText bytes, Read&& read) {
  OwnedBIO bio = NewMemoryBIO(bytes);
  return read(bio.get());
}

template <typename WriteOne>
std::string StackText(const STACK_OF(X509) * stack, X509StackSpan span, WriteOne&& writeOne) {
  // sk_X509_num gives -1 for a null stack; here that counts as no certificates.
  const int count = stack ? sk_X509_num(stack) : 0;
  const int first = span.first < 0 ? 0 : span.first;
  // With three certificates, {1, -1} becomes 1 to 3 and writes the second and third, and {2, 9}
  // writes the third alone. A `first` at or past `last`, as in {5, -1}, runs no loop step.
  const int last = span.last < 0 || span.last > count ? count : span.last;
  return WrittenText([&](BIO* bio) {
    for (int i = first; i < last; ++i) {
      writeOne(bio, sk_X509_value(stack, i));
      (void)BIO_write(bio, "\n", 1);
    }
  });
}

// The key file is read whole through its row (the key storage's), never through a link the row
// does not follow.
OwnedKey ReadPrivateKeyFileOnce(const FileLocation& location, UText password) {
  const std::string pem = ReadFileAsStdString(location);
  return ReadFromMemory(UText(pem), [&](BIO* bio) { return ReadPrivateKeyFromBIO(bio, password); });
}

// A private key's file, owner-only when new.
constexpr unsigned kKeyFileMode = 0600;

}  // namespace

void FreeX509Req(X509_REQ* request) { X509_REQ_free(request); }

// The null cipher is what leaves the key unencrypted, so the returned string holds the bare key.
std::string PrivateKeyToPEMString(EVP_PKEY* key) {
  return WrittenText([&](BIO* bio) { WritePrivateKey(bio, key, nullptr, UText()); });
}

OwnedKey ReadPrivateKeyFromMemory(UText pem, UText password) {
  return ReadFromMemory(pem, [&](BIO* bio) { return ReadPrivateKeyFromBIO(bio, password); });
}

void WritePrivateKeyFile(EVP_PKEY* key, const FileLocation& location, UText password) {
  RequireOpenSSLInitialized();
  // Encryption finishes in memory first, so a failure here leaves before the file is touched.
  const std::string pem = WrittenText([&](BIO* bio) { WritePrivateKey(bio, key, EVP_aes_256_cbc(), password); });
  // Replaced in one step once the new content is on disk.
  WriteFileContents(UText(pem), location, kKeyFileMode);
}

std::string PublicKeyToPEMString(EVP_PKEY* key) {
  RequireOpenSSLInitialized();
  return WrittenText([&](BIO* bio) { PEMWritePublicKey(bio, key); });
}

OwnedKey ReadPublicKeyFromMemory(UText pem) {
  RequireOpenSSLInitialized();
  return ReadFromMemory(pem, [](BIO* bio) { return ReadPublicKey(bio); });
}

std::string X509ToPEMString(X509* certificate) {
  RequireOpenSSLInitialized();
  return WrittenText([&](BIO* bio) { WriteX509PEM(bio, certificate); });
}

std::string X509ToTextAndPEMString(X509* certificate) {
  RequireOpenSSLInitialized();
  return WrittenText([&](BIO* bio) { WriteX509TextAndPEM(bio, certificate); });
}

std::string X509StackToPEMString(const STACK_OF(X509) * stack, X509StackSpan span) {
  RequireOpenSSLInitialized();
  return StackText(stack, span, WriteX509PEM);
}

std::string X509StackToTextString(const STACK_OF(X509) * stack, X509StackSpan span) {
  RequireOpenSSLInitialized();
  return StackText(stack, span, WriteX509TextAndPEM);
}

OwnedX509Stack ReadX509StackFromMemory(UText pem) {
  RequireOpenSSLInitialized();
  return ReadFromMemory(pem, [](BIO* bio) { return ReadX509StackPEM(bio); });
}

OwnedX509 X509FromPEMBytes(UText pem) {
  RequireOpenSSLInitialized();
  return ReadFromMemory(pem, [](BIO* bio) { return ReadX509FromPEM(bio); });
}

std::string X509ReqToPEMString(X509_REQ* request) {
  RequireOpenSSLInitialized();
  return WrittenText([&](BIO* bio) {
    if (PEM_write_bio_X509_REQ(bio, request) == 0) throw PEMWriteX509_REQ_Failed();
  });
}

OwnedX509Req ReadX509ReqFromMemory(UText pem) {
  RequireOpenSSLInitialized();
  return ReadFromMemory(pem, [](BIO* bio) {
    OwnedX509Req request(PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr));
    if (!request) throw PEMReadX509_REQ_Failed();
    return request;
  });
}

std::string X509NameToText(const X509_NAME* name) {
  OwnedBIO memory(BIO_new(BIO_s_mem()));
  // Failures give an empty string here, not an exception.
  if (!memory || X509_NAME_print_ex(memory.get(), name, 0, kOneLineNameFlags) < 0) return {};
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero and goes away with
  // the BIO, so the text is copied out by length.
  const long length = BIO_get_mem_data(memory.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

OwnedKey ReadPrivateKeyFile(const FileLocation& location, UText password) {
  RequireOpenSSLInitialized();
  // Every failure of the first try is dropped, even a missing file; the file is then read again
  // and the second failure reaches the caller.
  try {
    return ReadPrivateKeyFileOnce(location, password);
  } catch (...) {
    // The second try below reports the failure.
  }
  // With Latin-1 as the local encoding, "é" is tried first as the bytes C3 A9 and then as E9.
  const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(password);
  return ReadPrivateKeyFileOnce(location, local.AsUText());
}

bool PrivateKeyFileOpens(const FileLocation& location, UText password) {
  // A failed read passes through as an exception; false would mean a null key.
  return ReadPrivateKeyFile(location, password) != nullptr;
}

bool CanReadPrivateKeyFile(const FileLocation& location, UText password) {
  try {
    return PrivateKeyFileOpens(location, password);
  } catch (...) {
    return false;
  }
}

void RewritePrivateKeyFile(const FileLocation& location, UText oldPassword, UText newPassword) {
  // The key must open under the old password before anything is written, so a wrong password
  // leaves the file unchanged.
  OwnedKey key = ReadPrivateKeyFile(location, oldPassword);
  WritePrivateKeyFile(key.get(), location, newPassword);
}
