// The sending side of a throttled transfer's back channel: the receiver reports, on the same
// connection, how many bytes arrived and when (a flag byte 0, then records of a 4-byte count and
// a 4-byte arrival time, big-endian, split across reads anywhere). The maker reads them into its
// dynamic policy and owns the time-debt throttle that paces the sends with that policy.
#pragma once

#include <cstdint>

#include "http/client/dynamic_throttle_policy.h"
#include "http/client/transfer_throttle.h"
#include "platform/streams/data_receiver.h"

// Reads the back-channel stream into arrival reports for `receiver`: positions counted from 0,
// arrival times unwrapped past 2^32.
class ArrivalStreamReader : public DataReceiver {
 public:
  static constexpr std::size_t RecordSize = 8;

  explicit ArrivalStreamReader(ArrivalTimeReceiver& receiver) : receiver_(receiver) {}

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override { receiver_.End(); }

 private:
  void TakeRecord(const unsigned char* record);

  ArrivalTimeReceiver& receiver_;
  std::uint64_t position_ = 0;
  std::uint32_t previousTime_ = 0;
  std::uint32_t wraps_ = 0;
  bool flagRead_ = false;
  std::uint8_t flag_ = 0;
  unsigned char partial_[RecordSize] = {};
  std::size_t partialLength_ = 0;
};

class ArrivalTimeMaker : public DataReceiver {
 public:
  explicit ArrivalTimeMaker(MonotonicClock clock);
  ArrivalTimeMaker(const ArrivalTimeMaker&) = delete;
  ArrivalTimeMaker& operator=(const ArrivalTimeMaker&) = delete;

  // Dynamic throttling as the requester asked for it, in bytes per second (0: no maximum, no
  // minimum) and a percentage of the measured bandwidth (0 or above 100: all of it).
  void ConfigureDynamic(double maximumBytesPerSecond, double minimumBytesPerSecond, double percentage);
  // A fixed maximum rate in bytes per second (0: no limit).
  void ConfigureFixed(double bytesPerSecond);

  void Begin() override { reader_.Begin(); }
  void Receive(UText bytes) override { reader_.Receive(bytes); }
  void End() override { reader_.End(); }

  DynamicThrottlePolicy& Policy() { return policy_; }
  TimeDebtDataThrottle& Throttle() { return throttle_; }

 private:
  DynamicThrottlePolicy policy_;
  TimeDebtDataThrottle throttle_;
  ArrivalStreamReader reader_;
};
