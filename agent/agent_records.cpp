#include "agent/agent_records.h"

#include <memory>
#include <string>

#include "agent/core/client_log.h"
#include "uichannel/messages/ui_message_queue.h"

void ClientBlacklistLog::Report(UText description) {
  LogMessage(UText("Inspector blacklisted: " + description.ToStdString()));
}

void ClientUploadManagerLog::Report(UText line) {
  UIDataHolder record = std::make_unique<UILogData>(line, false);
  queue_.Push(record);
}

void ClientUploadManagerLog::ReportDiagnostic(UText line) {
  UIDataHolder record = std::make_unique<UILogData>(UText("UploadManager: " + line.ToStdString()), true);
  queue_.Push(record);
}
