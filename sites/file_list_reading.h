// Reading a site's file list into an STDFileList with its signature checked: every list of the
// message comes signed and each signature must satisfy the file-list policy, else nothing is
// delivered. A read refused under the current signature digests is tried once more under the
// default ones. Also the start-up check of the action site's masthead and file list.
#pragma once

#include <cstdint>

#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"
#include "platform/files/file_location.h"
#include "sites/std_file_list.h"
#include "xml/content/multipart_file_list_maker.h"

// Checks each signed list of a file-list message with the policy (a message set per list).
class FileListSignatureVerifier : public SignedPartVerifier {
 public:
  explicit FileListSignatureVerifier(SignatureAcceptancePolicy& policy) : policy_(&policy) {}
  void Verify(const SignedLayer& layer) const override;

 private:
  SignatureAcceptancePolicy* policy_;
};

// A stored list may be kept compressed ("##SC001"); nothing states its size, so it may inflate
// to this much before InflatedSizeLimitExceeded.
inline constexpr std::uint64_t kMostInflatedFileListBytes = std::uint64_t{1} << 30;
// A list as the relay sends it, far above any real site's: what a gather lets land on disk.
inline constexpr std::uint64_t kMostReceivedFileListBytes = std::uint64_t{64} << 20;

// A stored list, plain or compressed, into any list receiver, every list of the message signed
// and accepted by `policy` (a site's file-list policy or a custom site's). The readers'
// failures and the policy's refusal propagate.
void ReadMultipartFileListFile(const FileLocation& file, FileListReceiver& output, SignatureAcceptancePolicy& policy);
// A stored list the agent wrote itself, plain or compressed, read without a signature check: a
// signed wrapper is opened and its signature dropped.
void ReadMultipartFileList(const FileLocation& file, FileListReceiver& output);

// A stored list, plain or compressed; afterwards the list counts as unchanged. The readers'
// failures and the policy's refusal (NoAuthorizedSignature) propagate.
void ReadFileListFile(const FileLocation& file, STDFileList& list, SignatureAcceptancePolicy& policy);
// A received list; afterwards the list counts as changed.
void ReadFileListData(UText message, STDFileList& list, SignatureAcceptancePolicy& policy);
// ReadFileListFile; when the signature is refused and the signature digests are not the
// defaults, once more under the default digests, which hold for that read only. True when read
// under the current digests, false when only under the defaults.
bool ReadSignedFileList(const FileLocation& file, STDFileList& list, SignatureAcceptancePolicy& policy);

namespace VuzazuVede {
using LogLine = void (*)(const char* line);
// Whether the action site's masthead and its file list verify; every failure is false. `log`
// (may be null) is told when the list verified only under the default digests.
bool LoadMastheadAndPolicies(const FileLocation& masthead, const FileLocation& fileList, LogLine log = nullptr);
}  // namespace VuzazuVede
