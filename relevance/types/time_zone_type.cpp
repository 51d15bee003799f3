// The time zone type: universal time minus local time in microseconds (a zone east of UTC is
// negative), the local and universal zones, zone arithmetic with intervals, equality, unique
// values, the zone text in both directions, and the global dependency "TimeZoneDependency".
#include "relevance/types/time_zone_dependency.h"

#include "relevance/types/aggregate_family.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/time_texts.h"

namespace {

using namespace Int64Value;

struct ZoneName {
  static const char* Get() { return "time zone"; }
};

void Equal(void* result, void* left, void* right, void*) {
  *static_cast<unsigned char*>(result) = Int64Equal(ValueOf<Int>(left), ValueOf<Int>(right)) ? 1 : 0;
}

// The zone is read anew at each evaluation; a stored result is tied to it by the dependency named
// at the registration.
int LocalZone(void* result, void*, void*, void*, void*) { return Put(result, LocalTimeZoneValue()); }
int FromTextIndex(void* result, void* index, void*, void*, void*) {
  return Put(result, TimeZoneFromText(StringValueBytes(index)));
}
void FromText(void* result, void* operand, void*) { Put(result, TimeZoneFromText(StringValueBytes(operand))); }
// A zone whose offset does not fit the text form raises NoSuchObject here, before a result is
// made.
void AsString(void* result, void* operand, void*) { MakeStringValue(result, UText(TimeZoneAsString(ValueOf<Int>(operand)))); }

struct TimeZoneFile {
  StaticRegistrations<2, 16> r;
  // The storage handed over for the global dependency, aligned for any standard type. It lies
  // inside this object, so the dependency must be unregistered before the object goes.
  alignas(std::max_align_t) unsigned char dependencyBlock[GlobalDependencyBlockSize];
  GlobalDependency* dependency = nullptr;

  TimeZoneFile() {
    r.Type("time zone", sizeof(Int), nullptr, Fold);
    // LocalTimeZoneKey is the callback that supplies the zone's current value for this dependency.
    // The pointer kept here serves TimeZoneDependencyKey and the destructor.
    dependency = RegisterGlobalDependency(dependencyBlock, sizeof dependencyBlock, "TimeZoneDependency", LocalTimeZoneKey);
    // Universal time minus itself is 0, so this zone is a constant and needs no key for the local
    // zone.
    r.Property("universal time zone", "universal time zones", "", "", "time zone", Constant<0>);
    r.Property("local time zone", "local time zones", "", "", "time zone", LocalZone, nullptr, TimeZoneDependencyKey);
    // Unlike times of day, zones are not wrapped at one day: the sum is only checked for overflow,
    // so arithmetic can make zones that have no text.
    r.Binary(0, "time zone", "time interval", "time zone", Binary<Int64AddChecked>);
    r.Binary(0, "time interval", "time zone", "time zone", Binary<Int64AddChecked>);
    r.Binary(1, "time zone", "time interval", "time zone", Binary<Int64SubtractChecked>);
    // The sign follows the stored form: +0100 minus +0000 is -1 hour, not 1 hour.
    r.Binary(1, "time zone", "time zone", "time interval", Binary<Int64SubtractChecked>);
    r.Binary(6, "time zone", "time zone", "boolean", Equal);
    r.Property("time zone", "time zones", "string", "", "time zone", FromTextIndex);
    r.Cast("time zone", "string", "time zone", FromText);
    r.Cast("string", "time zone", "string", AsString);
    AggregateFamily<Int, Order, ZoneName>::Register(r, false, false);
  }
  // The body of a destructor runs before the members are destroyed, so dependencyBlock still
  // exists during this call.
  ~TimeZoneFile() { UnregisterGlobalDependency(dependency); }
};

const TimeZoneFile timeZoneFile;

}  // namespace

void LocalTimeZoneKey(CacheKey& key) { AddToKey(key, LocalTimeZoneValue()); }

// This needs the static object above to be constructed already, since its constructor sets the
// pointer that is dereferenced here.
void TimeZoneDependencyKey(CacheKey& key) { key.AddGlobalDependency(*timeZoneFile.dependency); }
