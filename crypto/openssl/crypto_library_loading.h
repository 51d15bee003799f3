// Loading the cryptographic library up front, where a failure can still stop the agent with
// its reason: bound on first use, a library that will not load would end the process inside
// whichever call happened to be the first.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"

// The library, or one of its functions, could not be loaded; the text is the loader's.
class CryptoLoadFailure : public DebuggableException {
 public:
  explicit CryptoLoadFailure(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  UText GetMessage() const override { return UText(text_); }

 private:
  std::string text_;
};
struct Crypto_wrapper_load_library_Failed : CryptoLoadFailure {
  using CryptoLoadFailure::CryptoLoadFailure;
};
struct Crypto_wrapper_load_function_Failed : CryptoLoadFailure {
  using CryptoLoadFailure::CryptoLoadFailure;
};

// Loads the cryptographic library and binds every function of it the program may call;
// nothing where the build links it at program load.
void LoadCryptoLibrary();
