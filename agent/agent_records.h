// The loggers the agent hands to lower parts: the one the relevance registry reports
// blacklisted inspectors to, and the one the upload manager writes its lines to (queued for
// the user-interface session, from the upload manager's worker thread).
#pragma once

#include "http/client/upload_manager.h"
#include "relevance/engine/inspector_blacklist.h"

#include "crypto/signing_digest_settings.h"

class UIMessageQueue;
struct Masthead;

// The two choices of digest list the run function makes: each empties the list first.
namespace DigestList {
void SetSha256AndSha1(DigestAlgorithmList& list);
void SetSha384AndSha256(DigestAlgorithmList& list);
}  // namespace DigestList

// The masthead's download and signature digest names, held until the workers are configured.
struct PendingSigningDigests {
  DigestAlgorithmList download;
  DigestAlgorithmList signature;
};
PendingSigningDigests& ThePendingSigningDigests();
// The masthead's lists (names this build does not know are left out).
void SetPendingSigningDigests(const Masthead& masthead);
// Hands copies of the pending lists to the signing-digest settings; an empty list keeps the
// settings' default. SHA-1 signatures stay refused.
void ApplyPendingSigningDigests();

class ClientBlacklistLog : public InspectorBlacklistLog {
 public:
  // "Inspector blacklisted: " and the description.
  void Report(UText description) override;
  // An entry that names no property or cast would otherwise leave it available unnoticed.
  void ReportUnmatchedEntry(UText entry) override;
};

class ClientUploadManagerLog : public UploadManagerLog {
 public:
  explicit ClientUploadManagerLog(UIMessageQueue& queue) : queue_(queue) {}
  // A log record with the local time, the line and flag 0.
  void Report(UText line) override;
  // The same with "UploadManager: " in front and flag 1.
  void ReportDiagnostic(UText line) override;

 private:
  UIMessageQueue& queue_;
};
