// The timed pairs: a time range "*" an integer or a boolean (either side) is the pair of the
// two, range first, of the types "timed( time range, integer )" and "timed( time range,
// boolean )"; the pair refers to the operand values, it does not copy them.
#include <string>

#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/static_registrations.h"

namespace {

void Pair(void* result, void* range, void* other) {
  auto* items = static_cast<TupleValue*>(result);
  items[0] = {range, &items[1]};
  items[1] = {other, nullptr};
}
void RangeFirst(void* result, void* left, void* right, void*) { Pair(result, left, right); }
void RangeSecond(void* result, void* left, void* right, void*) { Pair(result, right, left); }

struct TimedPairFile {
  const std::string withInteger = "timed" + MakeTupleTypeName("time range", "integer");
  const std::string withBoolean = "timed" + MakeTupleTypeName("time range", "boolean");
  StaticRegistrations<0, 4> r;
  TimedPairFile() {
    r.Binary(2, "time range", "integer", withInteger.c_str(), RangeFirst);
    r.Binary(2, "integer", "time range", withInteger.c_str(), RangeSecond);
    r.Binary(2, "time range", "boolean", withBoolean.c_str(), RangeFirst);
    r.Binary(2, "boolean", "time range", withBoolean.c_str(), RangeSecond);
  }
};

const TimedPairFile timedPairFile;

}  // namespace
