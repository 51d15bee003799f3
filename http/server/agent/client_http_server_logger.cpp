#include "http/server/agent/client_http_server_logger.h"

#include <memory>

#include "uichannel/messages/ui_message_queue.h"

void ClientHTTPServerLogger::Post(UText text, bool debug) {
  UIDataHolder message = std::make_unique<UILogData>(text, debug);
  queue_.Push(message);
}

ClientHTTPServerLogger& InstallClientHTTPServerLogger() {
  // Never destroyed: servers on other threads may log until the process ends.
  static ClientHTTPServerLogger* const logger = new ClientHTTPServerLogger(TheUIMessageQueue());
  HTTPServerLogger::Install(logger);
  return *logger;
}
