// The values the service management inspectors read out of the library: "smf value" (one
// value of a property with its library type, and its casts to the core types), "smf time"
// (seconds and nanoseconds) and "smf fmri" (an FMRI text). Each type registers from an
// initialiser of its own.
#include "inspectors/zones/smf_evaluators.h"

namespace {

using namespace SMFEvaluators;

const char* const kText = "string";

struct ValueFamily {
  StaticRegistrations<1, 5> r;
  ValueFamily() {
    const char* t = "smf value";
    r.Type(t, sizeof(smf_value), nullptr, nullptr, DestroySMFValue<smf_value>);
    r.Property("type", "types", "", t, kText, OfValue<&smf_value::TypeName>, nullptr, NoCacheHook);
    r.Cast(kText, t, kText, Cast<&smf_value::Text>, NoCacheHook);
    r.Cast("integer", t, "integer", Cast<&smf_value::Integer>, NoCacheHook);
    r.Cast("boolean", t, "boolean", Cast<&smf_value::Boolean>, NoCacheHook);
    r.Cast("smf time", t, "smf time", Cast<&smf_value::Time>, NoCacheHook);
  }
};

struct TimeFamily {
  StaticRegistrations<1, 3> r;
  TimeFamily() {
    const char* t = "smf time";
    r.Type(t, sizeof(smf_time), nullptr, nullptr);
    r.Property("seconds value", "seconds values", "", t, "integer", OfValue<&smf_time::SecondsValue>, nullptr, NoCacheHook);
    r.Property("nanoseconds value", "nanoseconds values", "", t, "integer", OfValue<&smf_time::NanosecondsValue>, nullptr,
               NoCacheHook);
    r.Cast(kText, t, kText, Cast<&smf_time::Text>, NoCacheHook);
  }
};

struct FMRIFamily {
  StaticRegistrations<1, 1> r;
  FMRIFamily() {
    const char* t = "smf fmri";
    r.Type(t, sizeof(smf_fmri), nullptr, nullptr, DestroySMFValue<smf_fmri>);
    r.Cast(kText, t, kText, Cast<&smf_fmri::Text>, NoCacheHook);
  }
};

const ValueFamily valueFamily;
const TimeFamily timeFamily;
const FMRIFamily fmriFamily;

}  // namespace
