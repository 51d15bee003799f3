/*
 * Checks that priming makes a changed TZ take effect in a process that has already used another
 * zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "relevance/datetime/date_time.h"

namespace {

// Sets TZ for one test and puts the old value back, re-reading it both times.
class ZoneSetting {
 public:
  // Only the variable changes here, so a test must call PrimeLocalTimeZone before asking for the
  // offset.
  explicit ZoneSetting(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
    setenv("TZ", zone, 1);
  }
  ~ZoneSetting() {
    if (hadOld_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  // Tells an unset TZ from an empty one, which saved_ alone cannot.
  bool hadOld_ = false;
};

TEST(LocalZone, PrimingReadsAChangedZoneSetting) {
  {
    ZoneSetting zone("UTC");
    PrimeLocalTimeZone();
    EXPECT_EQ(LocalTimeZoneOffset().seconds, 0);
  }
  ZoneSetting zone("Asia/Kolkata");
  PrimeLocalTimeZone();
  EXPECT_EQ(LocalTimeZoneOffset().seconds, 19800);
  EXPECT_EQ(LocalTimeZoneOffset().microseconds, 19800000000);
}

}  // namespace
