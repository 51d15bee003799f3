// The calendar day of a time: read in the zone that is local now ("local date", keyed by that
// zone) or in universal time ("universal date"). Days before the year 0 give no value (the
// greatest time falls in the year 294247).
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/time_texts.h"
#include "relevance/types/time_zone_dependency.h"

namespace {

using namespace EvaluatorAdapters;

inspector_date AsLocalDate(const std::int64_t& time) { return inspector_date::FromTimeInZone(LocalTimeZoneValue(), time); }
inspector_date AsUniversalDate(const std::int64_t& time) { return inspector_date::FromTimeInZone(0, time); }

struct TimeDateCasts {
  StaticRegistrations<0, 2> r;
  TimeDateCasts() {
    r.Cast("local date", "time", "date", Unary<&AsLocalDate>, LocalTimeZoneKey);
    r.Cast("universal date", "time", "date", Unary<&AsUniversalDate>);
  }
};

const TimeDateCasts timeDateCasts;

}  // namespace
