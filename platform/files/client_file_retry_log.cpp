#include "platform/files/client_file_retry_log.h"

#include <atomic>
#include <string>

#include "platform/failure_log.h"
#include "platform/files/file_location.h"

namespace {

std::atomic<ClientFileRetryLog::LineWriter> lineWriter{nullptr};

void WriteRetryLine(const char* head, const char* outcome, UText operation, const FileLocation& location,
                    const FileLocation* second, int attempt) {
  std::string line = head;
  line += std::to_string(attempt);
  line += outcome;
  line.append(operation.begin, operation.Length());
  line += " (";
  line += location.DisplayText();
  if (second) {
    line += ", ";
    line += second->DisplayText();
  }
  line += ")";
  const ClientFileRetryLog::LineWriter writer = lineWriter.load();
  if (writer)
    writer(UText(line));
  else
    FailureLog::Write(UText(line));
}

}  // namespace

void ClientFileRetryLog::InstallLineWriter(LineWriter writer) { lineWriter.store(writer); }
ClientFileRetryLog::LineWriter ClientFileRetryLog::InstalledLineWriter() { return lineWriter.load(); }

void ClientFileRetryLog::RetryWarning(UText operation, const FileLocation& location, const FileLocation* second,
                                      int attempt) {
  WriteRetryLine("Retry warning, attempt ", " succeeded for ", operation, location, second, attempt);
}

void ClientFileRetryLog::RetryError(UText operation, const FileLocation& location, const FileLocation* second,
                                    int attempt) {
  WriteRetryLine("Retry error, attempt ", " failed for ", operation, location, second, attempt);
}

ClientFileRetryLog& DefaultFileRetryLog() {
  static ClientFileRetryLog log;
  return log;
}
