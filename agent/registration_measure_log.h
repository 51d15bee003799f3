// The measurement log as registration sees it: the report-sequence reconciliation of a
// registration answer resets the log, or trims it to the begin line of the report the server
// acknowledged.
#pragma once

#include <cstdint>

#include "actions/measure_logger.h"
#include "agent/registration/registration_hooks.h"

class ClientRegistrationMeasureLog final : public RegistrationMeasureLog {
 public:
  explicit ClientRegistrationMeasureLog(ClientMeasureLogger& logger) : logger_(logger) {}
  void Reset() override { logger_.Reset(); }
  void TrimToSize(std::uint64_t acknowledged) override {
    logger_.TrimToSize(static_cast<std::int64_t>(acknowledged));
  }

 private:
  ClientMeasureLogger& logger_;
};
