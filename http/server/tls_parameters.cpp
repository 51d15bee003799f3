/*
 * Keeps the process's cipher list under a read-write lock, sorts such a list by protocol version,
 * lists a context's ciphers and generates finite-field Diffie-Hellman keys. Set and Copy reach the
 * shared text through LockHold, and Get converts a copy after the lock is released. The free
 * functions do not touch that shared text.
 */
#include "http/server/tls_parameters.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <exception>
#include <memory>

#include "http/server/server_defaults.h"
#include "platform/files/file_error.h"
#include "text/strings/local_conversions.h"
#include "text/strings/text_range_utilities.h"

PthreadError::PthreadError(int code) : ExceptionPL(FormatSystemError(code)), code_(code) {}

void ThrowIfPthreadError(int code) {
  if (code != 0) throw PthreadError(code);
}

namespace {

// Holds the lock for a block. Leaving it raises the unlock's failure, unless another
// failure is already on its way out.
class LockHold {
 public:
  // A failed lock throws from the constructor, so the destructor does not run and nothing is
  // unlocked that was not taken.
  LockHold(pthread_rwlock_t& lock, bool exclusive) : lock_(lock) {
    ThrowIfPthreadError(exclusive ? pthread_rwlock_wrlock(&lock_) : pthread_rwlock_rdlock(&lock_));
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  // Destructors are noexcept by default, and without noexcept(false) a throw from here would end
  // the process. An unchanged exception count means the block was left normally, so throwing is
  // allowed.
  ~LockHold() noexcept(false) {
    const int code = pthread_rwlock_unlock(&lock_);
    if (std::uncaught_exceptions() == exceptions_) ThrowIfPthreadError(code);
  }

 private:
  pthread_rwlock_t& lock_;
  int exceptions_ = std::uncaught_exceptions();
};

}  // namespace

CipherListSetting::CipherListSetting() : text_(ServerDefaults::CipherList.View()) {
  ThrowIfPthreadError(pthread_rwlock_init(&lock_, nullptr));
}

CipherListSetting::~CipherListSetting() { pthread_rwlock_destroy(&lock_); }

CipherListSetting& CipherListSetting::Instance() {
  static CipherListSetting setting;
  return setting;
}

void CipherListSetting::Set(UText utf8) {
  std::string value = utf8.IsEmpty() ? std::string(ServerDefaults::CipherList.View())
                                     : ConvertUTF8ToLocal8Bit(utf8).AsUText().ToStdString();
  // The conversion is done before locking, so the lock covers only the swap. hold is destroyed
  // before value, so the old text is freed after the unlock.
  LockHold hold(lock_, true);
  text_.swap(value);
}

std::string CipherListSetting::Copy() const {
  LockHold hold(lock_, false);
  return text_;
}

AutoUString<UTF8> CipherListSetting::Get() const {
  const std::string copy = Copy();
  return ConvertLocal8BitToUTF8(UText(copy));
}

CipherListParts SplitCipherList(UText list) {
  const std::vector<UText> suites = SplitUTextBySeparator(ServerDefaults::TLS13Suites, UText(":"), true, true);
  std::vector<UText> tls12;
  std::vector<UText> tls13;
  for (UText entry : SplitUTextBySeparator(list, UText(":"), true, true)) {
    bool isSuite = false;
    // For example, ECDHE-RSA-AES128-GCM-SHA256:TLS_AES_128_GCM_SHA256 puts the first name in tls12
    // and the second in tls13; order is kept within each.
    for (UText suite : suites) isSuite = isSuite || UTextEquals(entry, suite);
    (isSuite ? tls13 : tls12).push_back(entry);
  }
  CipherListParts parts;
  parts.tls12Ciphers = JoinUTexts(tls12, UText(":")).AsUText().ToStdString();
  parts.tls13Suites = JoinUTexts(tls13, UText(":")).AsUText().ToStdString();
  return parts;
}

std::vector<AutoUString<UTF8>> ListSupportedCipherNames(SSL_CTX* context) {
  std::vector<AutoUString<UTF8>> names;
  if (!context) return names;
  const std::unique_ptr<SSL, decltype(&SSL_free)> connection(SSL_new(context), &SSL_free);
  if (!connection) throw SSL_new_Failed();
  // The get1 call returns a new stack whose entries belong to the library, so only the stack is
  // freed. A null result counts as no ciphers.
  const std::unique_ptr<STACK_OF(SSL_CIPHER), void (*)(STACK_OF(SSL_CIPHER)*)> ciphers(
      SSL_get1_supported_ciphers(connection.get()), [](STACK_OF(SSL_CIPHER)* stack) { sk_SSL_CIPHER_free(stack); });
  const int count = ciphers ? sk_SSL_CIPHER_num(ciphers.get()) : 0;
  names.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    names.emplace_back(UText(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers.get(), i))));
  return names;
}

EVP_PKEY* MakeFFDHKey(const char* group) {
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr), &EVP_PKEY_CTX_free);
  if (!context) throw OpenSSLError();
  if (EVP_PKEY_keygen_init(context.get()) < 1) throw OpenSSLError();
  // Length 0 makes OpenSSL measure the group name itself, and the end entry stops its walk over
  // the array.
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(group), 0),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_PKEY_CTX_set_params(context.get(), parameters) < 1) throw OpenSSLError();
  // The context is freed on every way out, while the finished key passes to the caller.
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(context.get(), &key) < 1) throw OpenSSLError();
  return key;
}

EVP_PKEY* MakeFFDHE2048Key() { return MakeFFDHKey("ffdhe2048"); }
EVP_PKEY* MakeFFDHE3072Key() { return MakeFFDHKey("ffdhe3072"); }
EVP_PKEY* MakeFFDHE4096Key() { return MakeFFDHKey("ffdhe4096"); }
EVP_PKEY* MakeFFDHE6144Key() { return MakeFFDHKey("ffdhe6144"); }
EVP_PKEY* MakeFFDHE8192Key() { return MakeFFDHKey("ffdhe8192"); }
