// Sets TZ for a scope, with the C library's zone data read again, and puts it back after.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "relevance/datetime/date_time.h"
#include "relevance/engine/compiled_guard.h"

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

// Evaluates `text` under UTC, then checks whether its result is still confirmed once the local
// zone has become Asia/Kolkata: results that read the local zone must not be.
inline void ExpectConfirmationAcrossZoneChange(const char* text, bool holdsAfterZoneChange) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  EvaluationPath path;
  {
    ZoneSetting zone("UTC");
    guard->Restart();
    guard->Parse(UText(text));
    guard->EndParse();
    ASSERT_NE(guard->FirstWithPath(path), nullptr) << text;
    ASSERT_TRUE(path.IsUsable()) << text;
    EXPECT_TRUE(guard->StillHolds(path)) << text;
  }
  ZoneSetting zone("Asia/Kolkata");
  EXPECT_EQ(guard->StillHolds(path), holdsAfterZoneChange) << text;
}
