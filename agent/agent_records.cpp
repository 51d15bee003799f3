#include "agent/agent_records.h"

#include <memory>
#include <string>

#include "agent/core/client_log.h"
#include "sites/masthead.h"
#include "uichannel/messages/ui_message_queue.h"

void ClientBlacklistLog::Report(UText description) {
  LogMessage(UText("Inspector blacklisted: " + description.ToStdString()));
}

void ClientBlacklistLog::ReportUnmatchedEntry(UText entry) {
  LogMessage(UText("Inspector blacklist entry matches no inspector: " + entry.ToStdString()));
}

void ClientUploadManagerLog::Report(UText line) {
  UIDataHolder record = std::make_unique<UILogData>(line, false);
  queue_.Push(record);
}

void ClientUploadManagerLog::ReportDiagnostic(UText line) {
  UIDataHolder record = std::make_unique<UILogData>(UText("UploadManager: " + line.ToStdString()), true);
  queue_.Push(record);
}

void DigestList::SetSha256AndSha1(DigestAlgorithmList& list) { list = DigestAlgorithmList{"sha256", "sha1"}; }

void DigestList::SetSha384AndSha256(DigestAlgorithmList& list) { list = DigestAlgorithmList{"sha384", "sha256"}; }

PendingSigningDigests& ThePendingSigningDigests() {
  static PendingSigningDigests pending;
  return pending;
}

void SetPendingSigningDigests(const Masthead& masthead) {
  auto fill = [](DigestAlgorithmList& list, const std::vector<std::string>& names) {
    list = DigestAlgorithmList();
    for (const std::string& name : names) {
      try {
        list.Add(UText(name));
      } catch (const DebuggableException&) {
        // A name this build does not know selects nothing.
      }
    }
  };
  fill(ThePendingSigningDigests().download, masthead.downloadHashAlgorithms);
  fill(ThePendingSigningDigests().signature, masthead.signatureHashAlgorithms);
}

void ApplyPendingSigningDigests() {
  const PendingSigningDigests& pending = ThePendingSigningDigests();
  const DigestAlgorithmList download =
      pending.download.Size() ? pending.download : SigningDigestSettings::DefaultDownloadDigests();
  const DigestAlgorithmList signature =
      pending.signature.Size() ? pending.signature : SigningDigestSettings::DefaultSignatureDigests();
  TheSigningDigestSettings().Set(download, signature, false);
}
