// The FIPS facet of the evaluation context: the state of the cryptographic module as the
// host's start-up left it, for the "cryptography" inspector. The host fills a status record;
// the inspector copies what it shows.
#pragma once

#include <cstdint>
#include <string>

struct FipsStatus {
  // The library's default properties select FIPS.
  bool fipsMode = false;
  // The start-up wanted FIPS mode.
  bool desiredFipsMode = false;
  // What the last start-up recorded; empty when nothing was.
  std::string statusText;
  // Set once a report was built; the two values and the text are meaningful only then.
  bool reportStatusPresent = false;
  std::uint8_t reportStatusValues[2] = {};
  std::string reportStatusText;
  // The library's version line.
  std::string libraryVersion;
};

class InspectorFipsContext {
 public:
  virtual ~InspectorFipsContext() = default;
  virtual void GetFipsStatus(FipsStatus& status) = 0;
};
