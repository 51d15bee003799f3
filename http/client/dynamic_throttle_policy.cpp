// The policy's estimates only ever use differences of times: remote arrival times and local
// send times come from two clocks whose offset cancels out of every delay compared here.
#include "http/client/dynamic_throttle_policy.h"

#include <algorithm>
#include <cmath>

namespace {

// The least capacity allowance: one small packet beyond the reference offset.
constexpr std::uint64_t LeastPacket = 552;
// A report this many latencies after the last send with no arrival since counts as a stall.
constexpr std::int64_t StallLatencies = 4;
// The left-unsent penalty for an offer the sender could have split.
constexpr std::int64_t SplitPenaltyFactor = 100;
constexpr std::int64_t LargestLatenessFactor = 10;
// The spans of earlier sends weigh less by this at each send's end (about the last 64 count).
constexpr double SpanDecay = 63.0 / 64.0;
// The spans must add up to this much remote time before they are trusted over the round trip.
constexpr double LeastSpanTime = 2000;
// Reports further apart than half the round trip are a wait (for acknowledgements, say), not
// a delivery; a send is measured once its deliveries took an eighth of the round trip.
constexpr std::int64_t SpanGapLatencyDivisor = 2;
constexpr std::int64_t SpanLeastLatencyDivisor = 8;

using ThrottleRate::AddTimes;
using ThrottleRate::TimeFor;

}  // namespace

void ArrivalDelayTable::Clear() {
  slots_.clear();
  reference_ = Sample();
  referenceOffset_ = 0;
  partial_ = Sample();
  partialOffset_ = 0;
}

bool ArrivalDelayTable::NoWorse(const Sample& a, const Sample& kept) {
  if (a.IsEmpty()) return false;
  if (kept.IsEmpty()) return true;
  const std::int64_t remoteBetween = kept.arrived - a.arrived;
  return remoteBetween / 1000 <= remoteBetween - (kept.sent - a.sent);
}

std::int64_t ArrivalDelayTable::Lateness(std::uint64_t delivered, std::int64_t sent, std::int64_t arrived) {
  const Sample sample{sent, arrived};
  const std::uint64_t index = delivered / SlotBytes;
  const std::uint64_t inSlot = delivered % SlotBytes;
  if (slots_.size() < index + 1) slots_.resize(index + 1);
  if (inSlot != 0 && delivered > partialOffset_) {
    partialOffset_ = delivered;
    partial_ = sample;
  }
  if (NoWorse(sample, reference_)) {
    reference_ = sample;
    referenceOffset_ = delivered;
  }
  // A better delay for this offset is a better delay for every smaller one too.
  for (std::uint64_t slot = index + 1; slot-- > 0;) {
    if (!NoWorse(sample, slots_[slot])) break;
    slots_[slot] = sample;
  }
  if (delivered >= partialOffset_ && NoWorse(sample, partial_)) partial_ = sample;

  if (inSlot == 0) return sample.Delay() - slots_[index].Delay();
  const Sample& best = index + 1 < slots_.size() && partialOffset_ >= SlotBytes * (index + 1) ? slots_[index + 1] : partial_;
  return std::max<std::int64_t>(0, sample.Delay() - best.Delay());
}

std::int64_t ArrivalReportFilter::Delay(std::int64_t remote, std::int64_t local) {
  if (hasBase_) {
    const std::int64_t localSince = local - baseLocal_;
    const std::int64_t remoteSince = remote - baseRemote_;
    if (-localSince / 1000 > remoteSince - localSince) return localSince - remoteSince;
  }
  hasBase_ = true;
  baseRemote_ = remote;
  baseLocal_ = local;
  return 0;
}

void DynamicThrottlePolicy::SetMaximumRate(double rate) { maximumRate_ = std::max(rate, LeastMaximumRate); }

void DynamicThrottlePolicy::SetFraction(double fraction) {
  fraction_ = std::min(fraction, 1.0);
  if (!(fraction_ > 0.001)) fraction_ = 0.001;
}

void DynamicThrottlePolicy::Start(std::int64_t now) {
  inFlight_.clear();
  delays_.Clear();
  reports_.Clear();
  startTime_ = now;
  bandwidth_ = transitBandwidth_ = ThrottleRate::PerSecond(1024);
  capacityAllowance_ = 1073741824;
  arrivalPenalties_ = TimeDebt();
  largestSend_ = 0;
  bytesSent_ = 0;
  lastSendTime_ = 0;
  spanSend_ = NoSpan;
  spanBytes_ = spanTime_ = 0;
}

bool DynamicThrottlePolicy::BlockLimitsMeasure(std::uint32_t block) const {
  if (acknowledgedEnd_ == 0 || !reports_.HasBase() || delays_.Reference().IsEmpty()) return false;
  if (fraction_ * bandwidth_ >= maximumRate_) return false;
  return static_cast<double>(ThrottleRate::BytesIn(bandwidth_, Latency())) < 2.0 * block;
}

void DynamicThrottlePolicy::CloseSpan() {
  if (spanSend_ == NoSpan) return;
  spanSend_ = NoSpan;
  // A send that took little time on the path tells more of the receiver's timing than of it.
  if (!(sendTime_ > 0) || sendTime_ < static_cast<double>(Latency() / SpanLeastLatencyDivisor)) return;
  spanBytes_ = spanBytes_ * SpanDecay + sendBytes_;
  spanTime_ = spanTime_ * SpanDecay + sendTime_;
  if (spanTime_ >= LeastSpanTime) bandwidth_ = std::max(bandwidth_, spanBytes_ / spanTime_);
}

void DynamicThrottlePolicy::ResetArrivals() {
  spanSend_ = NoSpan;
  largestArrival_ = 0;
  acknowledgedEnd_ = 0;
  lastMatched_ = 0;
  lastLatenessPenalty_ = TimeDebt();
  lastArrivalTime_ = 0;
}

double DynamicThrottlePolicy::CurrentRate() const {
  if (acknowledgedEnd_ == 0) return maximumRate_;
  return std::min(maximumRate_, fraction_ * bandwidth_);
}

double DynamicThrottlePolicy::Capacity() const {
  return fraction_ * (static_cast<double>(largestArrival_) + static_cast<double>(capacityAllowance_));
}

std::int64_t DynamicThrottlePolicy::Latency() const {
  if (!reports_.HasBase() || delays_.Reference().IsEmpty()) return UnknownLatency;
  const std::int64_t latency = (reports_.BaseLocal() - delays_.Reference().sent) -
                               (reports_.BaseRemote() - delays_.Reference().arrived);
  return std::max<std::int64_t>(latency, 1);
}

TimeDebt DynamicThrottlePolicy::Cost(std::int64_t now, std::uint64_t sent, std::uint64_t offered) {
  const std::int64_t sinceStart = now - startTime_;
  inFlight_.push_back({bytesSent_, sent, sinceStart});
  bytesSent_ += sent;
  largestSend_ = std::max(largestSend_, sent);
  const double rate = CurrentRate();
  const double capacity = Capacity();

  TimeDebt cost = arrivalPenalties_;
  arrivalPenalties_ = TimeDebt();

  // Stalled: nothing arrived for several round trips while more than the path holds is out.
  if (lastSendTime_ > AddTimes(lastArrivalTime_, ThrottleRate::MultiplyTime(Latency(), StallLatencies))) {
    const double outstanding = static_cast<double>(bytesSent_) - static_cast<double>(acknowledgedEnd_);
    if (outstanding > capacity) cost += {TimeFor(outstanding - capacity, bandwidth_) / 2, 0};
  }
  lastSendTime_ = sinceStart;

  cost += {TimeFor(static_cast<double>(sent), rate), 0};

  const std::uint64_t unsent = offered > sent ? offered - sent : 0;
  if (unsent != 0 && sent != largestSend_) {
    const std::int64_t largest = TimeFor(static_cast<double>(largestSend_), rate);
    std::int64_t penalty = TimeFor(static_cast<double>(std::min(largestSend_ - sent, unsent)), rate);
    // The sender took less than it could have sent whole in one go.
    if (sent <= unsent && sent + unsent <= largestSend_)
      penalty = AddTimes(penalty, ThrottleRate::MultiplyTime(largest, SplitPenaltyFactor));
    cost += {largest, penalty};
  }

  if (acknowledgedEnd_ != 0) {
    const double inTransit =
        static_cast<double>(bytesSent_) - static_cast<double>(sent) - static_cast<double>(acknowledgedEnd_);
    if (inTransit > capacity) {
      const std::int64_t half = TimeFor(inTransit - capacity, bandwidth_) / 2;
      cost += {half, half};
    }
  }
  return cost;
}

void DynamicThrottlePolicy::OnArrival(std::uint64_t position, std::uint64_t count, std::int64_t arrival) {
  acknowledgedEnd_ = position + count;
  const std::int64_t local = clock_() - startTime_;
  lastArrivalTime_ = local;
  if (count == 0) return;
  largestArrival_ = std::max(largestArrival_, count);

  while (!inFlight_.empty() && inFlight_.front().position + inFlight_.front().count <= position) inFlight_.pop_front();
  if (inFlight_.empty()) return;
  const SendRecord match = inFlight_.front();
  if (match.position > position || position + count > match.position + match.count) return;
  const std::uint64_t delivered = position + count - match.position;
  if (match.position != spanSend_) {
    CloseSpan();
    spanSend_ = match.position;
    sendBytes_ = sendTime_ = 0;
    spanLastDelivered_ = delivered;
    spanLastArrival_ = arrival;
  } else if (delivered > spanLastDelivered_ && arrival >= spanLastArrival_) {
    const std::int64_t between = arrival - spanLastArrival_;
    if (between <= Latency() / SpanGapLatencyDivisor) {
      sendBytes_ += static_cast<double>(delivered - spanLastDelivered_);
      sendTime_ += static_cast<double>(between);
    }
    spanLastDelivered_ = delivered;
    spanLastArrival_ = arrival;
  }

  const std::int64_t lateness = delays_.Lateness(delivered, match.sentAt, arrival);
  const std::int64_t reportDelay = reports_.Delay(arrival, local);
  const std::int64_t transit = local - match.sentAt - lateness - reportDelay;
  transitBandwidth_ = std::max(transitBandwidth_, ThrottleRate::Of(static_cast<double>(delivered), transit));
  bandwidth_ = std::max(bandwidth_, transitBandwidth_);

  const std::uint64_t offset = delays_.ReferenceOffset();
  capacityAllowance_ = std::max(ThrottleRate::BytesIn(bandwidth_, Latency()), offset + LeastPacket) - offset;

  // A send's lateness counts once, with the value of its last arrival.
  if (match.position != lastMatched_) {
    arrivalPenalties_ += lastLatenessPenalty_;
    lastMatched_ = match.position;
  }
  // Lateness is weighed against the time a delivery takes with its round trip, as before the
  // path's own rate was measured: a few milliseconds of jitter are no lateness on a long path.
  std::int64_t deliveryTime = TimeFor(static_cast<double>(delivered), transitBandwidth_);
  if (deliveryTime < 2) deliveryTime = 1;
  const std::int64_t multiple = ThrottleRate::MultiplyTime(lateness, 2) / deliveryTime - 1;
  if (multiple <= 0) {
    lastLatenessPenalty_ = TimeDebt();
    return;
  }
  const double scale = static_cast<double>(std::min(multiple, LargestLatenessFactor)) / fraction_;
  lastLatenessPenalty_ = {0, static_cast<std::int64_t>(std::min(scale * scale * static_cast<double>(deliveryTime), 9.2e18))};
}
