// The TLS parameters the HTTPS servers share: the process-wide cipher list (replaced from the
// masthead, copied by each server as it starts), its split into the TLS 1.2 cipher list and
// the TLS 1.3 suites, the names of the ciphers a context can use, and the Diffie-Hellman keys
// of the named finite-field groups.
#pragma once

#include <pthread.h>

#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// A POSIX threads call failed; the message is the system's text for its error code.
class PthreadError : public ExceptionPL {
 public:
  explicit PthreadError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

// Nothing for 0, else PthreadError.
void ThrowIfPthreadError(int code);

// SSL_new refused to make a connection object for a context.
struct SSL_new_Failed : OpenSSLError {};

// The cipher list of the process, kept in the local 8-bit encoding under a read-write lock:
// any thread may read it while the main thread replaces it.
class CipherListSetting {
 public:
  CipherListSetting();
  ~CipherListSetting();
  CipherListSetting(const CipherListSetting&) = delete;
  CipherListSetting& operator=(const CipherListSetting&) = delete;

  static CipherListSetting& Instance();

  // Replaces the list with the UTF-8 text (not checked); an empty text restores the default.
  void Set(UText utf8);
  // The list in UTF-8.
  AutoUString<UTF8> Get() const;
  // A copy in the local 8-bit encoding, zero-terminated.
  std::string Copy() const;

 private:
  mutable pthread_rwlock_t lock_;
  std::string text_;
};

struct CipherListParts {
  std::string tls12Ciphers;  // the entries that are not TLS 1.3 suite names, joined with ":"
  std::string tls13Suites;   // the TLS 1.3 suite names, joined with ":"
};

// Splits at ":", strips ASCII white space around each entry and keeps empty ones; an entry
// equal (exactly) to one of the five TLS 1.3 suite names goes to the suites.
CipherListParts SplitCipherList(UText list);

// The names of the ciphers the context offers under its protocol versions and security
// settings, in its list's order; empty for a null context. SSL_new_Failed when no
// connection object can be made for it.
std::vector<AutoUString<UTF8>> ListSupportedCipherNames(SSL_CTX* context);

// A key of a named group of RFC 7919 ("ffdhe2048" ... "ffdhe8192") that the caller frees;
// OpenSSLError when a step fails.
EVP_PKEY* MakeFFDHKey(const char* group);
EVP_PKEY* MakeFFDHE2048Key();
EVP_PKEY* MakeFFDHE3072Key();
EVP_PKEY* MakeFFDHE4096Key();
EVP_PKEY* MakeFFDHE6144Key();
EVP_PKEY* MakeFFDHE8192Key();
