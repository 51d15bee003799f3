/*
 * Turns the lazy loader's three outcomes into a plain return or one of two exceptions carrying the
 * loader's failure text.
 */
#include "crypto/openssl/crypto_library_loading.h"

#include "platform/lazy_binding.h"

void LoadCryptoLibrary() {
  std::string failure;
  switch (LazyBinding::TryLoad("crypto", failure)) {
    case LazyBinding::LoadResult::Loaded:
      return;
    case LazyBinding::LoadResult::LibraryMissing:
      throw Crypto_wrapper_load_library_Failed(failure);
    case LazyBinding::LoadResult::FunctionMissing:
      throw Crypto_wrapper_load_function_Failed(failure);
  }
}
