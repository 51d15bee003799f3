// Effective dates as text. The reader takes the form the writer makes (the weekday is
// optional and not checked), with blanks between the parts, and nothing else.
#include "settings/effective_date_text.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "relevance/datetime/date_time.h"
#include "text/format/date_time_text.h"

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

struct Reader {
  const char* at;
  const char* end;

  void SkipBlanks() {
    while (at < end && *at == ' ') ++at;
  }
  bool Digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
      if (at >= end || !std::isdigit(static_cast<unsigned char>(*at))) return false;
      value = value * 10 + (*at - '0');
    }
    return true;
  }
  bool DigitRun(int minimum, int maximum, int& value) {
    value = 0;
    int count = 0;
    while (at < end && std::isdigit(static_cast<unsigned char>(*at)) && count < maximum) {
      value = value * 10 + (*at++ - '0');
      ++count;
    }
    return count >= minimum;
  }
  bool Literal(char c) {
    if (at >= end || *at != c) return false;
    ++at;
    return true;
  }
};

}  // namespace

std::string FormatEffectiveDate(std::int64_t microseconds) {
  const ZoneOffset zone = LocalTimeZoneOffset();
  const TextDateTime local = DateTimeFromMicroseconds(microseconds, zone.seconds);
  const std::int32_t minutes = (zone.seconds < 0 ? -zone.seconds : zone.seconds) / 60;
  char offset[16];
  std::snprintf(offset, sizeof offset, "%c%02d%02d", zone.seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return FormatDateText(local.date).AsUText().ToStdString() + " " +
         FormatTimeOfDayText(local.time).AsUText().ToStdString() + " " + offset;
}

bool ParseEffectiveDate(UText text, std::int64_t& microseconds) {
  Reader r{text.begin, text.end};
  r.SkipBlanks();
  // An optional weekday name and comma.
  const char* comma = static_cast<const char*>(std::memchr(r.at, ',', text.Length() - (r.at - text.begin)));
  if (comma && comma - r.at <= 9) {
    r.at = comma + 1;
    r.SkipBlanks();
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zoneHours = 0, zoneMinutes = 0;
  if (!r.DigitRun(1, 2, day)) return false;
  r.SkipBlanks();
  if (r.end - r.at < 3) return false;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (strncasecmp(r.at, kMonths[m], 3) == 0) month = m + 1;
  if (!month) return false;
  r.at += 3;
  r.SkipBlanks();
  if (!r.DigitRun(4, 4, year)) return false;
  r.SkipBlanks();
  if (!r.Digits(2, hour) || !r.Literal(':') || !r.Digits(2, minute) || !r.Literal(':') || !r.Digits(2, second))
    return false;
  r.SkipBlanks();
  if (r.at >= r.end || (*r.at != '+' && *r.at != '-')) return false;
  const bool west = *r.at++ == '-';
  if (!r.Digits(2, zoneHours) || !r.Digits(2, zoneMinutes)) return false;
  r.SkipBlanks();
  if (r.at != r.end) return false;

  DateTime value;
  value.date.day = static_cast<std::uint8_t>(day);
  value.date.month = static_cast<std::uint32_t>(month);
  value.date.year = year;
  value.time.hour = static_cast<std::uint8_t>(hour);
  value.time.minute = static_cast<std::uint8_t>(minute);
  value.time.second = static_cast<std::uint8_t>(second);
  if (!value.IsValid() || zoneMinutes > 59) return false;
  const std::int32_t zoneSeconds = (zoneHours * 3600 + zoneMinutes * 60) * (west ? -1 : 1);
  value.zone = ZoneOffset::FromSeconds(zoneSeconds);
  microseconds = value.ToMicroseconds();
  return true;
}
