// Records are taken whole: a record split across reads waits in an 8-byte buffer for its rest.
// The receiver's 32-bit clock wraps about every 71 minutes; each wrap adds 2^32 µs.
#include "http/client/arrival_time_maker.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t BigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace

ArrivalTimeMaker::ArrivalTimeMaker(MonotonicClock clock)
    : policy_(clock), throttle_(policy_, clock), reader_(policy_) {}

void ArrivalTimeMaker::ConfigureDynamic(double maximumBytesPerSecond, double minimumBytesPerSecond,
                                        double percentage) {
  policy_.SetMaximumRate(maximumBytesPerSecond == 0 ? DynamicThrottlePolicy::NoRateLimit
                                                    : ThrottleRate::PerSecond(maximumBytesPerSecond));
  throttle_.SetMinimumRate(ThrottleRate::PerSecond(minimumBytesPerSecond));
  policy_.SetFraction(percentage == 0 ? 1.0 : percentage / 100);
}

void ArrivalTimeMaker::ConfigureFixed(double bytesPerSecond) {
  policy_.SetMaximumRate(bytesPerSecond == 0 ? DynamicThrottlePolicy::NoRateLimit
                                             : ThrottleRate::PerSecond(bytesPerSecond));
}

void ArrivalStreamReader::Begin() {
  position_ = 0;
  previousTime_ = 0;
  wraps_ = 0;
  flagRead_ = false;
  partialLength_ = 0;
  receiver_.Begin();
}

void ArrivalStreamReader::Receive(UText bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.begin);
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.end);
  if (!flagRead_ && p < end) {
    flag_ = *p++;
    flagRead_ = true;
  }
  // A stream that does not start with 0 carries no records.
  if (!flagRead_ || flag_ != 0) return;
  if (partialLength_ != 0) {
    const std::size_t taken = std::min<std::size_t>(RecordSize - partialLength_, static_cast<std::size_t>(end - p));
    std::memcpy(partial_ + partialLength_, p, taken);
    partialLength_ += taken;
    p += taken;
    if (partialLength_ < RecordSize) return;
    partialLength_ = 0;
    TakeRecord(partial_);
  }
  for (; end - p >= static_cast<std::ptrdiff_t>(RecordSize); p += RecordSize) TakeRecord(p);
  partialLength_ = static_cast<std::size_t>(end - p);
  if (partialLength_) std::memcpy(partial_, p, partialLength_);
}

void ArrivalStreamReader::TakeRecord(const unsigned char* record) {
  const std::uint32_t count = BigEndian32(record);
  const std::uint32_t time = BigEndian32(record + 4);
  if (time < previousTime_) ++wraps_;
  previousTime_ = time;
  const std::int64_t arrival = static_cast<std::int64_t>((std::uint64_t{wraps_} << 32) | time);
  receiver_.Arrival(position_, count, arrival);
  position_ += count;
}
