// ASN.1 times (UTCTime YYMMDDHHMMSSZ and GeneralizedTime YYYYMMDDHHMMSSZ) to and from the
// system's DateTime. The certificate and revocation-list code reads validity and update times
// through here; every ASN1_TIME made here belongs to the caller.
#pragma once

#include <cstdint>
#include <memory>

#include <openssl/asn1.h>

#include "crypto/openssl/openssl_error.h"
#include "relevance/datetime/date_time.h"

struct InvalidASN1_TIME : OpenSSLError {};
struct NewASN1UTCTimeFailed : OpenSSLError {};
struct NewASN1UTCTimeNowFailed : OpenSSLError {};

void FreeASN1UTCTime(ASN1_TIME* time);
struct ASN1TimeDeleter {
  void operator()(ASN1_TIME* time) const { FreeASN1UTCTime(time); }
};
using OwnedASN1Time = std::unique_ptr<ASN1_TIME, ASN1TimeDeleter>;

// UTC, whole seconds; two-digit years below 50 are 20YY, the others 19YY.
DateTime ParseASN1UTCTime(const ASN1_TIME* time);
// Microseconds since 1970 of ParseASN1UTCTime.
std::int64_t ASN1TimeToMicroseconds(const ASN1_TIME* time);
// Now plus `seconds`.
OwnedASN1Time NewASN1UTCTime(long seconds);
OwnedASN1Time NewASN1UTCTimeNow();
OwnedASN1Time NewASN1TimeFromDateTime(const DateTime& value);
