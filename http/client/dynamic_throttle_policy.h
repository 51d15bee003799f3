// The dynamic cost model of a throttled transfer. Arrival reports of the receiving side tell
// it how fast the path delivers (the bandwidth estimate), how long a report takes to come back
// (the latency) and how many bytes the path holds; each send is then charged the time it takes
// at a fraction of the bandwidth, plus penalties for a path that is kept too full or for
// deliveries that come later than the path's best.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "http/client/transfer_throttle.h"
#include "settings/transfer_connection.h"

// Delays measured within one send: the best {send time, remote arrival time} sample for each
// 64-byte slot of delivered offset, the best sample overall (the reference) and the best sample
// for offsets within a slot (the partial).
class ArrivalDelayTable {
 public:
  struct Sample {
    std::int64_t sent = 0;
    std::int64_t arrived = 0;
    bool IsEmpty() const { return sent == 0 && arrived == 0; }
    std::int64_t Delay() const { return arrived - sent; }
  };
  static constexpr std::uint64_t SlotBytes = 64;

  ArrivalDelayTable() { slots_.reserve(128); }
  void Clear();
  // Takes the sample of `delivered` bytes of one send, sent at `sent` and complete at the remote
  // time `arrived`; returns how much later it came than the best seen for that offset (>= 0
  // except against the sample of its own slot).
  std::int64_t Lateness(std::uint64_t delivered, std::int64_t sent, std::int64_t arrived);

  // Whether `a`'s one-way delay is no more than a thousandth of the remote time between them
  // above `kept`'s.
  static bool NoWorse(const Sample& a, const Sample& kept);

  const Sample& Reference() const { return reference_; }
  std::uint64_t ReferenceOffset() const { return referenceOffset_; }
  std::size_t SlotCount() const { return slots_.size(); }

 private:
  std::vector<Sample> slots_;
  Sample reference_;
  std::uint64_t referenceOffset_ = 0;
  Sample partial_;
  std::uint64_t partialOffset_ = 0;
};

// How late an arrival report is against the earliest report pattern seen: a base pair {remote
// time, local time} that a report replaces unless it comes later than the base predicts.
class ArrivalReportFilter {
 public:
  void Clear() { hasBase_ = false; }
  std::int64_t Delay(std::int64_t remote, std::int64_t local);
  bool HasBase() const { return hasBase_; }
  std::int64_t BaseRemote() const { return baseRemote_; }
  std::int64_t BaseLocal() const { return baseLocal_; }

 private:
  bool hasBase_ = false;
  std::int64_t baseRemote_ = 0;
  std::int64_t baseLocal_ = 0;
};

class DynamicThrottlePolicy : public TimeDebtPolicy, public ArrivalTimeReceiver {
 public:
  // The stored maximum rate when there is no limit: 2^64 - 1 bytes per second.
  static constexpr double NoRateLimit = 18446744073709551615.0 / 1e6;
  static constexpr double LeastMaximumRate = 1024.0 / 10 / 1e6;
  // A round trip taken while there is nothing to measure it by.
  static constexpr std::int64_t UnknownLatency = 3600000000;

  explicit DynamicThrottlePolicy(MonotonicClock clock) : clock_(std::move(clock)) {}

  // At least a tenth of 1024 bytes per second.
  void SetMaximumRate(double rate);
  // The part of the estimated bandwidth to use: at most 1, at least 0.001.
  void SetFraction(double fraction);

  void Start(std::int64_t now) override;
  TimeDebt Cost(std::int64_t now, std::uint64_t sent, std::uint64_t offered) override;
  // True while the estimate is no more than about a block per round trip.
  bool BlockLimitsMeasure(std::uint32_t block) const override;
  // Ends a transfer for both roles (the policy's and the arrival side's); nothing to do.
  void End() override {}

  // The arrival side: reports of the back channel (the reader calls Begin, Arrival and End).
  void ResetArrivals();
  void OnArrival(std::uint64_t position, std::uint64_t count, std::int64_t arrival);
  void EndArrivals() { End(); }
  void Begin() override { ResetArrivals(); }
  void Arrival(std::uint64_t position, std::uint64_t count, std::int64_t arrival) override {
    OnArrival(position, count, arrival);
  }

  // The rate sends are charged at: the maximum until something is acknowledged, then at most
  // the fraction of the bandwidth estimate.
  double CurrentRate() const;
  // The bytes the path may hold: the fraction of the largest arrival and the capacity allowance.
  double Capacity() const;
  // A round trip as the report filter and the delay table's reference sample give it.
  std::int64_t Latency() const;

  double MaximumRate() const { return maximumRate_; }
  double Fraction() const { return fraction_; }
  double BandwidthEstimate() const { return bandwidth_; }
  std::uint64_t AcknowledgedEnd() const { return acknowledgedEnd_; }
  std::uint64_t CapacityAllowance() const { return capacityAllowance_; }

 private:
  struct SendRecord {
    std::uint64_t position;
    std::uint64_t count;
    std::int64_t sentAt;
  };

  MonotonicClock clock_;
  std::int64_t startTime_ = 0;
  std::deque<SendRecord> inFlight_;
  ArrivalDelayTable delays_;
  ArrivalReportFilter reports_;
  double fraction_ = 1.0;
  double maximumRate_ = NoRateLimit;
  double bandwidth_ = ThrottleRate::PerSecond(1024);
  // Delivered bytes over their whole round trip: what lateness is weighed against.
  double transitBandwidth_ = ThrottleRate::PerSecond(1024);
  std::uint64_t capacityAllowance_ = 1073741824;
  TimeDebt arrivalPenalties_;
  std::uint64_t largestSend_ = 0;
  std::uint64_t bytesSent_ = 0;
  std::int64_t lastSendTime_ = 0;
  std::uint64_t largestArrival_ = 0;
  std::uint64_t acknowledgedEnd_ = 0;
  std::uint64_t lastMatched_ = 0;
  TimeDebt lastLatenessPenalty_;
  std::int64_t lastArrivalTime_ = 0;
  // The path's delivery rate as the receiver saw it inside sends: between two reports of one
  // send, the bytes over the remote time between them, counted only where that time is short
  // against the round trip (bytes arriving one after another, not a wait for acknowledgements
  // or a pause between sends), and only for sends long enough on the path to be timed; summed
  // over the recent sends.
  void CloseSpan();
  static constexpr std::uint64_t NoSpan = ~std::uint64_t{0};
  std::uint64_t spanSend_ = NoSpan;
  std::uint64_t spanLastDelivered_ = 0;
  std::int64_t spanLastArrival_ = 0;
  double sendBytes_ = 0;
  double sendTime_ = 0;
  double spanBytes_ = 0;
  double spanTime_ = 0;
};
