// Calendar arithmetic in unsigned 32-bit day numbers, as the time types and text parsers
// expect it; only the month tables validate their input.
#include "relevance/datetime/date_time.h"

#include <atomic>
#include <ctime>

namespace {

constexpr std::uint32_t DaysInMonthTable[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::uint32_t DaysBeforeMonthTable[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

void CheckMonth(std::uint32_t month) {
  if (month < 1 || month > 12) throw InvalidMonth();
}

}  // namespace

bool IsLeapYear(std::uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::uint32_t DaysBeforeYear(std::uint32_t year) {
  if (year == 0) return 0;
  const std::uint32_t y = year - 1;
  return 365u * year + 1u + y / 4 - y / 100 + y / 400;
}

std::uint32_t YearOfDayNumber(std::uint32_t n) {
  if (n == 0) return 0;
  std::uint32_t a = n - 1;
  a = a - a / 146097;
  const std::uint32_t b = a + a / 36524;
  return (b - b / 1461) / 365;
}

std::uint32_t DaysInMonth(std::uint32_t month, bool leap) {
  CheckMonth(month);
  return month == 2 && leap ? 29 : DaysInMonthTable[month];
}

std::uint32_t DaysBeforeMonth(std::uint32_t month, bool leap) {
  CheckMonth(month);
  return DaysBeforeMonthTable[month] + (leap && month > 2 ? 1 : 0);
}

std::uint32_t MonthOfDayOfYear(std::uint32_t d, bool leap) {
  if (leap && d > 58) --d;
  std::uint32_t month = 1;
  for (std::uint32_t m = 2; m <= 12; ++m) {
    if (DaysBeforeMonthTable[m] <= d) month = m;
  }
  return month;
}

// ---- Date

bool Date::IsValid() const {
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= DaysInMonth(month, IsLeapYear(static_cast<std::uint32_t>(year)));
}

std::uint16_t Date::DayOfYear() const {
  return static_cast<std::uint16_t>(day + DaysBeforeMonth(month, IsLeapYear(static_cast<std::uint32_t>(year))) - 1);
}

void Date::SetDayOfYear(std::uint32_t d) {
  const bool leap = IsLeapYear(static_cast<std::uint32_t>(year));
  month = MonthOfDayOfYear(d, leap);
  day = static_cast<std::uint8_t>(d - DaysBeforeMonth(month, leap) + 1);
}

std::uint32_t Date::DayNumber() const { return DaysBeforeYear(static_cast<std::uint32_t>(year)) + DayOfYear(); }

void Date::FromDayNumber(std::uint32_t n) {
  const std::uint32_t y = YearOfDayNumber(n);
  year = static_cast<std::int32_t>(y);
  SetDayOfYear(n - DaysBeforeYear(y));
}

unsigned Date::DayOfWeek() const { return (DayNumber() + 6) % 7; }

void Date::AddDays(std::uint32_t n) { FromDayNumber(DayNumber() + n); }
void Date::SubtractDays(std::uint32_t n) { FromDayNumber(DayNumber() - n); }

void Date::AddSignedDays(std::int32_t n) {
  if (n < 0) {
    SubtractDays(0u - static_cast<std::uint32_t>(n));
  } else {
    AddDays(static_cast<std::uint32_t>(n));
  }
}

std::int32_t Date::DaysBetween(const Date& other) const {
  return static_cast<std::int32_t>(DayNumber() - other.DayNumber());
}

bool Date::Equals(const Date& other) const { return day == other.day && month == other.month && year == other.year; }

bool Date::Less(const Date& other) const {
  const auto y = static_cast<std::uint32_t>(year);
  const auto oy = static_cast<std::uint32_t>(other.year);
  if (y != oy) return y < oy;
  if (month != other.month) return month < other.month;
  return day < other.day;
}

// ---- TimeOfDay

bool TimeOfDay::IsValid() const { return hour <= 23 && minute <= 59 && second <= 59; }

std::uint32_t TimeOfDay::SecondsSinceMidnight() const { return hour * 3600u + minute * 60u + second; }

void TimeOfDay::FromSeconds(std::uint32_t s) {
  s %= 86400;
  hour = static_cast<std::uint8_t>(s / 3600);
  minute = static_cast<std::uint8_t>((s / 60) % 60);
  second = static_cast<std::uint8_t>(s % 60);
}

void TimeOfDay::AddSeconds(std::uint32_t s) { FromSeconds(SecondsSinceMidnight() + s % 86400); }
void TimeOfDay::SubtractSeconds(std::uint32_t s) { FromSeconds(SecondsSinceMidnight() - s % 86400 + 86400); }

void TimeOfDay::AddSignedSeconds(std::int32_t s) {
  if (s < 0) {
    SubtractSeconds(0u - static_cast<std::uint32_t>(s));
  } else {
    AddSeconds(static_cast<std::uint32_t>(s));
  }
}

std::int32_t TimeOfDay::SecondsBetween(const TimeOfDay& other) const {
  return static_cast<std::int32_t>(SecondsSinceMidnight()) - static_cast<std::int32_t>(other.SecondsSinceMidnight());
}

bool TimeOfDay::Equals(const TimeOfDay& other) const {
  return hour == other.hour && minute == other.minute && second == other.second;
}

bool TimeOfDay::Less(const TimeOfDay& other) const {
  if (hour != other.hour) return hour < other.hour;
  if (minute != other.minute) return minute < other.minute;
  return second < other.second;
}

// ---- DateTime

void DateTime::AddSeconds(std::int64_t n) {
  std::int64_t q = n / 86400;
  std::int64_t r = n % 86400;
  if (n < 0 && r != 0) {
    q -= 1;
    r += 86400;
  }
  date.AddSignedDays(static_cast<std::int32_t>(q));
  const std::uint32_t s = time.SecondsSinceMidnight();
  const std::uint32_t sum = s + static_cast<std::uint32_t>(r);
  if (sum > 86399) {
    date.AddDays(1);
    time.FromSeconds(sum - 86400);
  } else {
    time.FromSeconds(sum);
  }
}

void DateTime::SetZone(const ZoneOffset& z) {
  AddSeconds(static_cast<std::int32_t>(static_cast<std::uint32_t>(z.seconds) - static_cast<std::uint32_t>(zone.seconds)));
  zone = z;
}

DateTime DateTime::FromMicroseconds(std::int64_t t, const ZoneOffset& z) {
  DateTime result;
  result.AddSeconds(t / 1000000);
  result.SetZone(z);
  return result;
}

std::int64_t DateTime::ToMicroseconds() const {
  const auto days = static_cast<std::int64_t>(date.DayNumber()) - static_cast<std::int64_t>(DayNumberOf1970);
  return days * 86400000000LL + time.hour * 3600000000LL + time.minute * 60000000LL + time.second * 1000000LL -
         zone.microseconds;
}

std::int64_t DateTime::SecondsBetween(const DateTime& other) const {
  DateTime o = other;
  o.SetZone(zone);
  return static_cast<std::int64_t>(date.DaysBetween(o.date)) * 86400 + time.SecondsBetween(o.time);
}

bool DateTime::Equals(const DateTime& other) const {
  DateTime o = other;
  o.SetZone(zone);
  return date.Equals(o.date) && time.Equals(o.time);
}

bool DateTime::Less(const DateTime& other) const {
  DateTime o = other;
  o.SetZone(zone);
  return date.Equals(o.date) ? time.Less(o.time) : date.Less(o.date);
}

// ---- Clocks

namespace {

// The offset between two broken-down readings of the same instant.
std::int32_t OffsetSeconds(const std::tm& local, const std::tm& utc) {
  const long yl = local.tm_year + 1899L;
  const long yu = utc.tm_year + 1899L;
  const long leapDays = (yl >> 2) - (yu >> 2) - (yl / 100 - yu / 100) + ((yl / 100) >> 2) - ((yu / 100) >> 2);
  const long days = 365L * (local.tm_year - utc.tm_year) + leapDays + (local.tm_yday - utc.tm_yday);
  const long seconds =
      ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 + local.tm_sec - utc.tm_sec;
  return static_cast<std::int32_t>(seconds);
}

ZoneOffset OffsetAt(std::time_t now) {
  std::tm utc{};
  std::tm local{};
  gmtime_r(&now, &utc);
  localtime_r(&now, &local);
  return ZoneOffset::FromSeconds(OffsetSeconds(local, utc));
}

}  // namespace

ZoneOffset LocalTimeZoneOffset() { return OffsetAt(std::time(nullptr)); }

std::int64_t CurrentTimeValue() {
  const std::time_t now = std::time(nullptr);
  // Bulk work asks many times a second; the zone conversions are done once per second.
  thread_local std::time_t lastSecond = -1;
  thread_local std::int64_t lastValue = 0;
  if (now == lastSecond) return lastValue;
  std::tm local{};
  localtime_r(&now, &local);
  DateTime value;
  value.date.day = static_cast<std::uint8_t>(local.tm_mday);
  value.date.month = static_cast<std::uint32_t>(local.tm_mon + 1);
  value.date.year = local.tm_year + 1900;
  value.time.hour = static_cast<std::uint8_t>(local.tm_hour);
  value.time.minute = static_cast<std::uint8_t>(local.tm_min);
  value.time.second = static_cast<std::uint8_t>(local.tm_sec);
  value.zone = OffsetAt(now);
  lastValue = value.ToMicroseconds();
  lastSecond = now;
  return lastValue;
}

DateTime NowWithLocalZone() { return DateTime::FromMicroseconds(CurrentTimeValue(), LocalTimeZoneOffset()); }

DateTime CurrentDateTimeNoZone() { return DateTime::FromMicroseconds(CurrentTimeValue(), ZoneOffset{}); }

std::int64_t WallClockMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::int64_t CurrentTimeMicroseconds() {
  const std::int64_t now = WallClockMicroseconds();
  // Initialised once from the first caller's reading, so the first call answers 0.
  static const std::int64_t start = now;
  return now - start;
}

void PrimeLocalTimeZone() {
  // localtime_r need not read TZ again (glibc's does not); tzset does.
  tzset();
  const std::time_t zero = 0;
  std::tm scratch{};
  localtime_r(&zero, &scratch);
}
