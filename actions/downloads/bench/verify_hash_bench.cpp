// Times VerifyFileHash over one file, the way the download steps check a downloaded file:
// prints the seconds of one check and the digest. run_peers.sh sets it beside sha256sum.
// Usage: actions_downloads_bench <file> [hash type, default sha256]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "actions/downloads/download_cache.h"
#include "crypto/crypto_module.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file> [hash type]\n", argv[0]);
    return 2;
  }
  const char* type = argc > 2 ? argv[2] : "sha256";
  // The ordinary-mode module; no masthead is needed for digests.
  if (!InitializeCryptoModule(FileLocation("/nonexistent/masthead"), nullptr, 0)) {
    std::fprintf(stderr, "no crypto module\n");
    return 1;
  }
  Interruptor interruptor;
  std::string digest;
  const auto start = std::chrono::steady_clock::now();
  const HashCheck result = VerifyFileHash(FileLocation(argv[1]), UText(""), UText(type), digest, interruptor);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %s %d\n", elapsed.count(), digest.c_str(), static_cast<int>(result));
  return 0;
}
