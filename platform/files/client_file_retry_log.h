// The agent's file retry log: every retrying file operation that is handed the default log
// reports a late success ("Retry warning, ...") or a final failure ("Retry error, ...") as one
// line. Lines go to the failure log until the agent's start-up installs its own log writer.
#pragma once

#include "platform/files/file_error.h"

class ClientFileRetryLog : public FileRetryLog {
 public:
  using LineWriter = void (*)(UText line);
  // A null writer restores the failure log.
  static void InstallLineWriter(LineWriter writer);
  // Null while the lines go to the failure log.
  static LineWriter InstalledLineWriter();

  void RetryWarning(UText operation, const FileLocation& location, const FileLocation* second, int attempt) override;
  void RetryError(UText operation, const FileLocation& location, const FileLocation* second, int attempt) override;
};

// The process's one instance; it holds no state and may be used from any thread.
ClientFileRetryLog& DefaultFileRetryLog();
