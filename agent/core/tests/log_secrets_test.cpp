#include "agent/core/log_secrets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string Masked(const std::string& text) { return LogSecrets::Masked(UText(text)); }

TEST(LogSecrets, HeldTextsAreMaskedWhereverALineHoldsThem) {
  EXPECT_FALSE(LogSecrets::Any());
  EXPECT_EQ(Masked("copy /tmp/s3cr3t/a failed"), "copy /tmp/s3cr3t/a failed");
  {
    const LogSecrets::Hold hold({"s3cr3t", "", "s3cr3t-long"});
    EXPECT_TRUE(LogSecrets::Any());
    const struct {
      std::string line, logged;
    } cases[] = {
        {"Retry error, attempt 3 failed for copy (/tmp/s3cr3t/a, /tmp/b)",
         "Retry error, attempt 3 failed for copy (/tmp/****/a, /tmp/b)"},
        {"s3cr3ts3cr3t and s3cr3t", "******** and ****"},
        // The longer secret holding the shorter is masked whole.
        {"x=s3cr3t-long", "x=****"},
        {"nothing held here", "nothing held here"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Masked(c.line), c.logged) << c.line;
    {
      const LogSecrets::Hold other({"s3cr3t"});
      EXPECT_EQ(Masked("s3cr3t"), "****");
    }
    // The same text held twice stays masked while one holder remains.
    EXPECT_EQ(Masked("s3cr3t"), "****");
  }
  EXPECT_FALSE(LogSecrets::Any());
  EXPECT_EQ(Masked("s3cr3t"), "s3cr3t");
}

}  // namespace
