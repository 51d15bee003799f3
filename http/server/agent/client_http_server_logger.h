// The agent's logger of its HTTPS servers: every text goes to the main thread as a log message
// on the UI message queue, which writes errors and notices to the agent's log and debug texts
// only as debug output.
#pragma once

#include "http/server/http_server_logger.h"

class UIMessageQueue;

class ClientHTTPServerLogger : public HTTPServerLogger {
 public:
  explicit ClientHTTPServerLogger(UIMessageQueue& queue) : queue_(queue) {}
  void LogError(UText text) override { Post(text, false); }
  void LogMessage(UText text) override { Post(text, true); }
  void LogDetail(UText text) override { Post(text, false); }

 private:
  void Post(UText text, bool debug);
  UIMessageQueue& queue_;
};

// The process's one logger over the UI message queue, installed as every server's; it lives
// until the process ends. The program calls it once at start-up.
ClientHTTPServerLogger& InstallClientHTTPServerLogger();
