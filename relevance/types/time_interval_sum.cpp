// The aggregate "sum" of time intervals: exact addition of microsecond counts; once a sum
// leaves the signed 64-bit range, later values are ignored and there is no result.
#include <cstdint>

#include "platform/numbers/checked_arithmetic.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"

namespace {

struct Sum {
  std::int64_t total = 0;
  bool overflowed = false;
};

Sum& Of(void* state) { return *static_cast<Sum*>(state); }

int Begin(void*, void*, void*, void* state, void*) {
  Of(state) = Sum();
  return 0;
}
int Add(void*, void*, void* directObject, void* state, void*) {
  Sum& s = Of(state);
  if (s.overflowed) return 0;
  const std::int64_t microseconds = ValueOf<std::int64_t>(directObject);
  if (SignedAdd64Fits(s.total, microseconds))
    s.total += microseconds;
  else
    s.overflowed = true;
  return 0;
}
int Result(void* result, void*, void*, void* state, void*) {
  if (Of(state).overflowed) throw NoSuchObject();
  *static_cast<std::int64_t*>(result) = Of(state).total;
  return 1;
}
int NoMore(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

struct TimeIntervalSumFile {
  StaticRegistrations<0, 1> r;
  TimeIntervalSumFile() {
    r.Aggregate("sum", "sums", "time interval", "time interval", sizeof(Sum), nullptr, nullptr, Begin, Add, Result,
                NoMore);
  }
};

const TimeIntervalSumFile timeIntervalSumFile;

}  // namespace
