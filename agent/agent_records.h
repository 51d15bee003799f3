// The loggers the agent hands to lower parts: the one the relevance registry reports
// blacklisted inspectors to, and the one the upload manager writes its lines to (queued for
// the user-interface session, from the upload manager's worker thread).
#pragma once

#include "http/client/upload_manager.h"
#include "relevance/engine/inspector_blacklist.h"

class UIMessageQueue;

class ClientBlacklistLog : public InspectorBlacklistLog {
 public:
  // "Inspector blacklisted: " and the description.
  void Report(UText description) override;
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
