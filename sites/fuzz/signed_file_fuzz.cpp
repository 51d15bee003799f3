// Feeds arbitrary bytes to the signed-file readers up to their signature check: the first
// byte's low bit chooses a signed message as an action's signature is read (the signed
// content's digests, every detached PKCS#7 block, the signer's chain) or a site's file list as
// a gather receives it (every list of the message signed, its entries read into the list).
// Under a file-list policy with no trusted authority nothing may be accepted; any failure must
// be one of the readers' exceptions, never a crash or a sanitizer report.
//   cmake --preset fuzz && cmake --build --preset fuzz --target signed_file_fuzz
//   build/fuzz/sites/signed_file_fuzz -max_total_time=60 SCRATCH sites/fuzz/corpus/signed_file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "crypto/pkcs7_message_set.h"
#include "crypto/signed_message_reader.h"
#include "sites/file_list_reading.h"
#include "sites/file_list_signature_policy.h"
#include "sites/fuzz/fuzz_setup.h"
#include "sites/std_file_list.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SignedContentFuzz::StartModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const UText message(reinterpret_cast<const char*>(data) + 1, size - 1);
  FileListSignaturePolicy policy(false, 0, false, false, std::string());
  try {
    if (data[0] & 1) {
      STDFileList list(data[0] & 2);
      ReadFileListData(message, list, policy);
    } else {
      PKCS7MessageSet set;
      MakeSignedMessage(message, policy, set);
    }
    std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
