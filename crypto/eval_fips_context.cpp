/*
 * Fills a FIPS status from two sources: the crypto module's state, and a process-wide report
 * record with its own mutex. Set and Clear change that record under the lock and GetFipsStatus
 * copies it under the same lock, so values of one report are not paired with the text of another.
 */
#include "crypto/eval_fips_context.h"

#include <mutex>

#include "crypto/openssl/crypto_module_state.h"

namespace {

struct ReportStatus {
  std::mutex mutex;
  bool present = false;
  std::uint8_t values[2] = {};
  std::string text;
};

// Never destroyed: evaluation threads may still ask at exit.
ReportStatus& TheReportStatus() {
  // Initialising a local static is thread-safe, so simultaneous first calls share one record.
  static ReportStatus* status = new ReportStatus;
  return *status;
}

}  // namespace

void EvalFipsContext::GetFipsStatus(FipsStatus& status) {
  // Before start-up there is no version line: the inspector then shows no version.
  status.libraryVersion = IsOpenSSLInitialized() ? GetOpenSSLVersionText() : std::string();
  status.fipsMode = IsFIPSModeEnabled();
  status.desiredFipsMode = CryptoModuleStatus::FipsModeFlag();
  status.statusText = CryptoModuleStatus::Text();
  ReportStatus& report = TheReportStatus();
  std::lock_guard<std::mutex> lock(report.mutex);
  status.reportStatusPresent = report.present;
  // With no report, the values and text in `status` keep what the caller had there;
  // reportStatusPresent tells whether they count.
  if (report.present) {
    status.reportStatusValues[0] = report.values[0];
    status.reportStatusValues[1] = report.values[1];
    status.reportStatusText = report.text;
  }
}

namespace FipsReportStatus {

void Set(std::uint8_t first, std::uint8_t second, std::string text) {
  ReportStatus& report = TheReportStatus();
  std::lock_guard<std::mutex> lock(report.mutex);
  report.present = true;
  report.values[0] = first;
  report.values[1] = second;
  report.text = std::move(text);
}

void Clear() {
  ReportStatus& report = TheReportStatus();
  std::lock_guard<std::mutex> lock(report.mutex);
  report.present = false;
  report.values[0] = report.values[1] = 0;
  report.text.clear();
}

}  // namespace FipsReportStatus
