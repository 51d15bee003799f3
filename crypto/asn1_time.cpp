#include "crypto/asn1_time.h"

#include <openssl/x509.h>

void FreeASN1UTCTime(ASN1_TIME* time) { ASN1_TIME_free(time); }

namespace {

int TwoDigits(const unsigned char* text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

}  // namespace

DateTime ParseASN1UTCTime(const ASN1_TIME* time) {
  if (!time) throw InvalidASN1_TIME();
  const unsigned char* text = ASN1_STRING_get0_data(time);
  const int length = ASN1_STRING_length(time);
  if (!text || (length != 13 && length != 15) || text[length - 1] != 'Z') throw InvalidASN1_TIME();
  for (int i = 0; i < length - 1; ++i)
    if (text[i] < '0' || text[i] > '9') throw InvalidASN1_TIME();

  const unsigned char* fields = text + (length - 13);
  const int shortYear = TwoDigits(fields);
  int year;
  if (length == 15)
    year = TwoDigits(text) * 100 + shortYear;
  else
    year = shortYear + (fields[0] < '5' ? 2000 : 1900);

  DateTime value;
  value.date.year = year;
  value.date.month = static_cast<std::uint32_t>(TwoDigits(fields + 2));
  value.date.day = static_cast<std::uint8_t>(TwoDigits(fields + 4));
  value.time.hour = static_cast<std::uint8_t>(TwoDigits(fields + 6));
  value.time.minute = static_cast<std::uint8_t>(TwoDigits(fields + 8));
  value.time.second = static_cast<std::uint8_t>(TwoDigits(fields + 10));
  if (!value.IsValid()) throw InvalidASN1_TIME();
  return value;
}

std::int64_t ASN1TimeToMicroseconds(const ASN1_TIME* time) { return ParseASN1UTCTime(time).ToMicroseconds(); }

OwnedASN1Time NewASN1UTCTime(long seconds) {
  OwnedASN1Time time(ASN1_TIME_new());
  if (!time || !X509_gmtime_adj(time.get(), seconds)) throw NewASN1UTCTimeFailed();
  return time;
}

OwnedASN1Time NewASN1UTCTimeNow() {
  OwnedASN1Time time(ASN1_TIME_new());
  if (!time || !X509_gmtime_adj(time.get(), 0)) throw NewASN1UTCTimeNowFailed();
  return time;
}

OwnedASN1Time NewASN1TimeFromDateTime(const DateTime& value) {
  DateTime epoch;
  epoch.date = Date{1, 1, 1970};
  const std::int64_t seconds = value.SecondsBetween(epoch);
  OwnedASN1Time time(ASN1_TIME_set(nullptr, static_cast<time_t>(seconds)));
  if (!time) throw NewASN1UTCTimeFailed();
  return time;
}
