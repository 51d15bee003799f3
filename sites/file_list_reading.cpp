/*
 * Reads a file list from disk or memory by pushing its bytes through a chain of receivers that
 * ends in a MultipartFileListMaker, which delivers to the caller's receiver. The signed readers
 * give the maker a verifier that checks signed layers against the policy. ReadSignedFileList adds
 * a second attempt under the default digests, and LoadMastheadAndPolicies calls it with
 * certificates taken from the masthead.
 */
#include "sites/file_list_reading.h"

#include "crypto/compression_remover.h"
#include "crypto/signing_digest_settings.h"
#include "data/streams/file_feeding.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "data/streams/ignore_receivers.h"
#include "sites/file_list_signature_policy.h"
#include "sites/masthead_reading.h"

void FileListSignatureVerifier::Verify(const SignedLayer& layer) const {
  // A new set for each layer keeps the signatures of one list from counting for another.
  PKCS7MessageSet set;
  VerifySignedLayer(layer, set, *policy_);
}

namespace {

// The file's bytes, inflated when they are in the compressed form, into the reader.
void FeedStoredList(const FileLocation& file, MultipartFileListMaker& maker) {
  // Built from the end of the chain backwards, as each stage takes the one it feeds. The caller
  // must already have called Start or Reset on the maker.
  MessageMaker messages(maker);
  LineMaker lines(messages);
  CompressionRemover plain(lines, kMostInflatedFileListBytes);
  ReadFileLines(file, plain, 0);
}

}  // namespace

void ReadMultipartFileListFile(const FileLocation& file, FileListReceiver& output, SignatureAcceptancePolicy& policy) {
  const FileListSignatureVerifier verifier(policy);
  MultipartFileListMaker maker;
  maker.Start(verifier, output);
  FeedStoredList(file, maker);
}

void ReadMultipartFileList(const FileLocation& file, FileListReceiver& output) {
  MultipartFileListMaker maker;
  maker.Reset(output);
  FeedStoredList(file, maker);
}

void ReadFileListFile(const FileLocation& file, STDFileList& list, SignatureAcceptancePolicy& policy) {
  ReadMultipartFileListFile(file, list, policy);
  list.SetChanged(false);
}

void ReadFileListData(UText message, STDFileList& list, SignatureAcceptancePolicy& policy) {
  const FileListSignatureVerifier verifier(policy);
  MultipartFileListMaker maker;
  maker.Start(verifier, list);
  MessageMaker messages(maker);
  // No CompressionRemover stands in this chain, so received data is taken as plain.
  LineMaker lines(messages);
  DataReceiver::ReceiveWhole(lines, message);
  list.SetChanged(true);
}

bool ReadSignedFileList(const FileLocation& file, STDFileList& list, SignatureAcceptancePolicy& policy) {
  SigningDigestSettings& digests = TheSigningDigestSettings();
  // Both lists are copied before anything changes, because the reset below replaces the settings
  // and a failed retry has to put them back.
  const DigestAlgorithmList download = digests.DownloadDigests();
  const DigestAlgorithmList signature = digests.SignatureDigests();
  try {
    ReadFileListFile(file, list, policy);
    return true;
  } catch (const NoAuthorizedSignature&) {
    // With the default signature digests already in force, a second read would only repeat the
    // first, so the refusal goes straight to the caller.
    if (signature.Equals(SigningDigestSettings::DefaultSignatureDigests())) throw;
  }
  // A list signed under the defaults keeps them in force: the masthead changed, and the site's
  // content is still signed as before, so later reads and checks must not refuse it again.
  digests.ResetToDefaults();
  try {
    ReadFileListFile(file, list, policy);
  } catch (...) {
    digests.Set(download, signature, false);
    throw;
  }
  return false;
}

namespace VuzazuVede {

bool LoadMastheadAndPolicies(const FileLocation& masthead, const FileLocation& fileList, LogLine log) {
  try {
    MastheadHeaderSet headers;
    PKCS7MessageSet signatures;
    ParseAcceptedMastheadFile(masthead, headers, signatures);

    STDFileList list(true, nullptr);
    FileListSignaturePolicy listPolicy(true, 0, false, false, std::string());
    // The certificates must be in the policy before the list is read, as its signature is checked
    // during that read.
    SignaturePolicy::AddCertificates(listPolicy, signatures);
    // The read stands first in the condition so that it runs even when log is null.
    if (!ReadSignedFileList(fileList, list, listPolicy) && log)
      log("Action site masthead changed - using default signature algorithms");
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace VuzazuVede
