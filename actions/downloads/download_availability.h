// The relay's answer to an itemized download request, one line per download:
// "{k}={aid},{k}={index},{alg or "hash"}={digest},{k}={state}" (each value may be "null";
// keys other than the third are not read). ParseDownloadAvailability turns one line into the
// record of which download it answers and whether the relay holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"
#include "xml/mime/file_digests.h"

struct NextKeyOrValueException : DebuggableException {};
// Carries the whole line.
struct NotADownloadResponse : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

enum class DownloadAvailabilityStatus : std::int32_t { Available = 0, NotAvailable = 1, NoActiveDownloadSpace = 2 };

// A digest as the relay wrote it: the algorithm and the hexadecimal text, kept as text so that
// a digest that is no hexadecimal makes its line match nothing rather than fail the answer.
struct AvailabilityDigest {
  int algorithm = 0;
  std::string text;
  // The same algorithm and digits (in either case) as the set digest `hash`.
  bool Names(const OpenSSLHashValue& hash) const;
};

struct DownloadAvailability {
  std::optional<AvailabilityDigest> digest;
  std::optional<std::uint32_t> actionId;
  std::optional<std::uint32_t> index;
  DownloadAvailabilityStatus status = DownloadAvailabilityStatus::NotAvailable;
};

// From one past `at` (the "," that ended the previous value) up to the first "=" at or after it.
UText NextKey(const char* at, const char* end);
// From after the first "=" at or after `at` up to the next "," or the end.
UText NextValue(const char* at, const char* end);

// NotADownloadResponse for a line short of four values, an unknown state word, or one naming
// its download neither by action id and index nor by digest; the number parser's and the
// digest's own failures pass through.
DownloadAvailability ParseDownloadAvailability(UText line);
