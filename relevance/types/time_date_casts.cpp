// The calendar day of a time: read in the zone that is local now ("local date", keyed by that
// zone) or in universal time ("universal date"). Days before the year 0 give no value (the
// greatest time falls in the year 294247).
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/time_texts.h"
#include "relevance/types/time_zone_dependency.h"

namespace {

using namespace EvaluatorAdapters;

// The day is counted from 1 January 1970 in whole days toward minus infinity of the zone's
// clock reading (universal time minus the zone value): a reading through the calendar core
// would drop a fraction of a second toward zero, moving an instant just before a midnight of
// 1969 or earlier to the next day, and would wrap its day numbers below the year 0.
inspector_date DateInZone(std::int64_t zone, std::int64_t time) {
  return inspector_date::PlusDays(inspector_date::Make(1, 1, 1970), Int64SubtractChecked(time, zone));
}

inspector_date AsLocalDate(const std::int64_t& time) { return DateInZone(LocalTimeZoneValue(), time); }
inspector_date AsUniversalDate(const std::int64_t& time) { return DateInZone(0, time); }

struct TimeDateCasts {
  StaticRegistrations<0, 2> r;
  TimeDateCasts() {
    r.Cast("local date", "time", "date", Unary<&AsLocalDate>, LocalTimeZoneKey);
    r.Cast("universal date", "time", "date", Unary<&AsUniversalDate>);
  }
};

const TimeDateCasts timeDateCasts;

}  // namespace
