// Sets TZ for a scope, with the C library's zone data read again, and puts it back after.
#pragma once

#include <cstdlib>
#include <string>

#include "relevance/datetime/date_time.h"

class ZoneSetting {
 public:
  explicit ZoneSetting(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
    setenv("TZ", zone, 1);
    PrimeLocalTimeZone();
  }
  ~ZoneSetting() {
    if (hadOld_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    PrimeLocalTimeZone();
  }
  ZoneSetting(const ZoneSetting&) = delete;
  ZoneSetting& operator=(const ZoneSetting&) = delete;

 private:
  std::string saved_;
  bool hadOld_ = false;
};
