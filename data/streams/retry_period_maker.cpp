#include "data/streams/retry_period_maker.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "platform/ascii.h"

namespace {

struct RetryUnit {
  std::string_view text;
  std::uint64_t seconds;
};

// In byte order, for the binary search; each text begins with its one blank.
constexpr std::array<RetryUnit, 10> kUnits{{
    {" day", 86400},
    {" days", 86400},
    {" hour", 3600},
    {" hours", 3600},
    {" minute", 60},
    {" minutes", 60},
    {" second", 1},
    {" seconds", 1},
    {" week", 604800},
    {" weeks", 604800},
}};

}  // namespace

void ActionRetryPeriodMaker::Receive(UText bytes) {
  for (const char* p = bytes.begin; p < bytes.end && text_.Length() < text_.Capacity; ++p)
    text_.Append(static_cast<char>(Ascii::LoweringTable[static_cast<unsigned char>(*p)]));
}

void ActionRetryPeriodMaker::End() {
  const std::int64_t period = Period(text_.Text());
  if (target_) *target_ = period;
}

std::int64_t ActionRetryPeriodMaker::Period(UText text) {
  const char* p = text.begin;
  std::uint32_t count = 0;
  for (; p < text.end && *p >= '0' && *p <= '9'; ++p) count = count * 10u + static_cast<std::uint32_t>(*p - '0');
  const std::string_view unit(p, static_cast<std::size_t>(text.end - p));
  const auto found = std::lower_bound(kUnits.begin(), kUnits.end(), unit,
                                      [](const RetryUnit& u, std::string_view t) { return u.text < t; });
  if (found == kUnits.end() || found->text != unit) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t seconds = std::uint64_t{count} * found->seconds;
  if (seconds > kMax / 1000000u) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(seconds * 1000000u);
}
