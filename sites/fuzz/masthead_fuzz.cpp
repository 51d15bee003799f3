// Feeds arbitrary bytes to the masthead readers as a relay or a LAN peer's masthead reaches
// them: the start-up read that takes its few unsigned headers before any trust store exists,
// then the accepted read (envelopes peeled, headers typed, every layer's signature checked
// against the built-in roots). Any failure must be one of the readers' exceptions, never a
// crash or a sanitizer report, and no content comes out of a masthead whose signature fails.
//   cmake --preset fuzz && cmake --build --preset fuzz --target masthead_fuzz
//   build/fuzz/sites/masthead_fuzz -max_total_time=60 SCRATCH sites/fuzz/corpus/masthead
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "crypto/pkcs7_message_set.h"
#include "sites/fuzz/fuzz_setup.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/masthead_reading.h"
#include "xml/mime/masthead_maker.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SignedContentFuzz::StartModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UText message(reinterpret_cast<const char*>(data), size);
  try {
    const UnverifiedMasthead unverified = MastheadMaker::Read(message);
    (void)unverified.StartUpHeaders();
    if (unverified.Layers().size() > MastheadMaker::kMaxEnvelopes) std::abort();
  } catch (const std::exception&) {
  }
  MastheadHeaderSet headers;
  PKCS7MessageSet set;
  try {
    (void)ParseAcceptedMasthead(message, headers, set);
    // Only a signer of the built-in roots opens a masthead: no input made up here has one.
    std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
