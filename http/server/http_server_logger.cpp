/*
 * Keeps one process-wide logger pointer that can be swapped atomically, with a logger that drops
 * everything standing in while the pointer is null.
 */
#include "http/server/http_server_logger.h"

#include <atomic>

namespace {

class SilentLogger final : public HTTPServerLogger {
 public:
  void LogError(UText) override {}
  void LogMessage(UText) override {}
  bool WantsMessages() const override { return false; }
  void LogDetail(UText) override {}
};

// Initialized at compile time, so code running during static initialization can already log.
constinit SilentLogger silentLogger;
std::atomic<HTTPServerLogger*> installedLogger{nullptr};

}  // namespace

HTTPServerLogger& HTTPServerLogger::Instance() {
  HTTPServerLogger* logger = installedLogger.load(std::memory_order_acquire);
  return logger ? *logger : silentLogger;
}

void HTTPServerLogger::Install(HTTPServerLogger* logger) { installedLogger.store(logger, std::memory_order_release); }
