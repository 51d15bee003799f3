// What the signed-content fuzz targets share: a scratch root of their own for the agent's fixed
// paths, and the cryptographic module started once, as the agent starts it, before the first
// input.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "crypto/crypto_module.h"
#include "platform/files/file_location.h"

namespace SignedContentFuzz {

inline void StartModule() {
  static char scratch[] = "/tmp/signed_content_fuzz_XXXXXX";
  if (!::mkdtemp(scratch)) std::abort();
  std::atexit([] { std::filesystem::remove_all(scratch); });
  ::setenv("TVK_ROOT", scratch, 1);
  if (!InitializeCryptoModule(FileLocation(std::string(scratch) + "/none.kvmh"), nullptr, 0)) std::abort();
}

}  // namespace SignedContentFuzz
